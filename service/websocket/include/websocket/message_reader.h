// Turns the client's frames into whole messages.
//
// The reader reads ahead: a receive may bring the rest of a header, the first
// payload bytes and the start of the next frame at once; what lies beyond the
// current frame stays buffered for the next call. Fragmented messages are
// joined; control frames that arrive between fragments are reported on their
// own and do not disturb the message being assembled. Announced lengths are
// checked against the message limit before any payload memory is taken, and
// payload memory grows only as the bytes arrive, each step admitted by the
// budget the reader shares with the other connections first.
//
// What a client sends is held to the framing rules: reserved bits, unknown
// opcodes, a continuation without a start and a new data frame inside a
// fragmented message are protocol errors, as is a close frame whose payload
// is one byte or carries a status code a peer may not send; text must be
// valid UTF-8 (checked over the joined message, so a character may be split
// across fragments).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "websocket/byte_source.h"
#include "websocket/frame.h"
#include "websocket/memory_budget.h"

namespace kvq::ws {

enum class ReadEvent {
  kMessage,        // a complete text message (joined fragments), valid UTF-8
  kBinary,         // a complete binary message
  kPing,           // a ping; answer with a pong carrying the same data
  kPong,           // an unsolicited or answered pong; nothing to do
  kClose,          // the client closes; the data holds its status code, if any
  kPeerGone,       // receive failed or the peer went away; a partial message is dropped
  kUnmasked,       // a client frame without the mask bit
  kTooLarge,       // the message would exceed the limit
  kOverBudget,     // the budget for messages still arriving has no room for this one
  kProtocolError,  // framing rules broken (1002)
  kInvalidText,    // text that is not UTF-8, also in a close reason (1007)
};

class MessageReader {
 public:
  // `budget` (may be null: no budget) admits the memory held for the
  // message being assembled; it is given back once the message is complete
  // or dropped, and when the reader goes away.
  MessageReader(ByteSource& source, std::uint64_t max_message_bytes, MemoryBudget* budget = nullptr);
  ~MessageReader();
  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  // Bytes that arrived together with the opening handshake; they come first.
  void Prime(std::string_view bytes);

  // Reads until the next event. For kMessage, kBinary, kPing, kPong and
  // kClose `data` receives the unmasked payload (UTF-8 for text; for kClose
  // the status code and reason, empty or at least two bytes).
  ReadEvent Next(std::string& data);

 private:
  enum class Payload { kRead, kGone, kOverBudget };
  bool Ensure(std::size_t n);
  // Appends the frame's payload to `out`; `budgeted`: `out` is partial_.
  Payload ReadPayload(const FrameHeader& header, std::string& out, bool budgeted);
  // Room in partial_ for `extra` more bytes, at most `frame_left` of them
  // still to come in this frame; false when the budget refuses it.
  bool Reserve(std::size_t extra, std::uint64_t frame_left);
  // Drops the message being assembled and gives its memory back.
  void DropPartial();

  ByteSource& source_;
  const std::uint64_t max_message_bytes_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  MemoryBudget* const budget_;
  std::string partial_;  // data frames of the message being assembled
  std::uint64_t held_ = 0;  // what the budget granted for partial_: at least the bytes it holds
  bool in_message_ = false;
  std::uint8_t message_opcode_ = 0;  // text or binary, while in_message_
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// A status code a peer may send in a close frame.
bool IsValidCloseCode(unsigned code);

}  // namespace kvq::ws
