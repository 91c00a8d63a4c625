// Per-tag knowledge the simulator needs before any handler runs: how the PC
// lays out a request with that tag, and which per-chunk answers the PC reads
// while it sends it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/request.h"

namespace kvq::sim {

// One answer the terminal gives while a request is still arriving.
//  HID: one input report. Default: the request tag in checked-frame layout with
//       {"isSucceed":true,"ErrorMsg":""} (or isSucceed false and the message).
//  TCP: (pieces of a long upload) one byte, by default the request tag.
// A non-empty `raw` is sent as it is instead (HID: the report's data bytes).
struct ChunkAnswer {
  bool succeed = true;
  std::string error_msg;
  std::vector<std::uint8_t> raw;

  static ChunkAnswer Success() { return {}; }
  static ChunkAnswer Failure(std::string msg) { return {false, std::move(msg), {}}; }
  static ChunkAnswer Raw(std::vector<std::uint8_t> bytes) { return {true, {}, std::move(bytes)}; }
};

// What a chunk-answer rule sees about the chunk just received.
struct ChunkContext {
  Transport transport = Transport::kHid;
  std::uint8_t tag = 0;
  std::size_t index = 0;        // HID: report of the frame, from 0; TCP: payload piece, from 0
  std::size_t count = 0;        // reports (pieces) the whole frame takes
  std::size_t received = 0;     // frame bytes received so far, header included
  std::size_t frame_size = 0;   // whole frame in bytes
  // The frame's first bytes (header and the start of the payload, at most one
  // report's worth), for rules that depend on the request's JSON.
  const std::vector<std::uint8_t>* head = nullptr;
};

// Returns the answer for this chunk, or nullopt for none.
using ChunkAnswerRule = std::function<std::optional<ChunkAnswer>(const ChunkContext&)>;

// Where the terminal takes a request. A network-edition terminal keeps its
// camera and video functions on its USB side only; what its TCP side does
// with such a request when the PC sends it there anyway:
enum class TcpSide {
  kServed,   // the request is handled as on USB
  kRefused,  // not handled; the reply is the refusal tag alone (the PC: -2)
  kIgnored,  // not handled, nothing sent: the PC reads no reply to it over TCP,
             // and an answer it does not read would be taken for the reply
             // of its next request
};

struct TagProfile {
  RequestForm form = RequestForm::kBare;
  // HID: answer after every n-th report of a multi-report request (1: every
  // report, as SendFrame / SendBulkFrame read; 0: none, as SendShortFrame).
  int hid_answer_every = 0;
  // TCP: answer one byte after every piece of this many payload bytes (0: no
  // answers; the PC's update sender reads one per 1 MiB).
  std::size_t tcp_piece_size = 0;
  // When set, decides every chunk answer instead of the two fields above.
  ChunkAnswerRule chunk_rule;
  // A request arriving over TCP: served, or logged ("taken only on USB") and
  // recorded without a handler running.
  TcpSide tcp_side = TcpSide::kServed;
};

// The PC's request forms and chunk answers per tag, as the device link sends
// them. Tags not in the table are taken as bare tags without chunk answers.
TagProfile DefaultTagProfile(std::uint8_t tag);

// A short readable name of a request tag ("link check", "cancel" ...), or
// "tag N" for tags without one. For logs.
std::string TagName(std::uint8_t tag);

}  // namespace kvq::sim
