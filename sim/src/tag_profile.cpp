#include "sim/tag_profile.h"

#include <array>
#include <string_view>

#include "devicelink/packet.h"

namespace kvq::sim {
namespace {

struct TagRow {
  std::uint8_t tag;
  RequestForm form;
  int hid_answer_every;
  std::size_t tcp_piece_size;
  TcpSide tcp;
  const char* name;
};

constexpr auto C = RequestForm::kChecked;
constexpr auto B = RequestForm::kBulk;
constexpr auto T = RequestForm::kBare;
constexpr auto Net = TcpSide::kServed;
constexpr auto Usb = TcpSide::kRefused;
constexpr auto UsbQuiet = TcpSide::kIgnored;

// The request forms the PC uses. hid_answer_every: 1 where the PC sends with
// SendFrame / SendBulkFrame (one answer read after every report), 0 where it
// writes one short report or a bare tag and reads the reply itself. The
// file-transfer tags read answers as their senders say.
// tcp: Usb for the camera and video functions, which the terminal keeps on
// its USB side whatever link the PC has selected; UsbQuiet where the only
// answers on USB are chunk answers, which the PC never reads over TCP.
constexpr TagRow kRows[] = {
    {0x01, C, 0, 0, Net, "link check"},
    {0x0A, B, 1, 0x100000, Net, "update"},
    {0x0B, C, 1, 0, Net, "teller info"},
    {0x0C, C, 1, 0, Net, "information"},
    {0x0D, B, 1, 0, Net, "file upload"},
    {0x0E, C, 1, 0, Net, "file delete"},
    {0x0F, T, 0, 0, Net, "file list"},
    {0x10, B, 1, 0, Net, "sign"},
    {0x11, C, 1, 0, Net, "show tip"},
    {0x12, C, 1, 0, Net, "call number"},
    {0x14, C, 1, 0, Net, "evaluator"},
    {0x15, C, 1, 0, Net, "face"},
    {0x16, C, 0, 0, Net, "volume"},
    {0x17, C, 0, 0, Net, "brightness"},
    {0x18, C, 1, 0, Net, "payment info"},
    {0x1A, C, 0, 0, Net, "read ID"},
    {0x1B, T, 0, 0, Net, "cancel"},
    {0x1C, C, 1, 0, Net, "sign name"},
    {0x1D, C, 0, 0, Net, "keyboard"},
    {0x1E, C, 0, 0, Net, "fingerprint"},
    {0x24, B, 1, 0, Net, "PDF confirm"},
    {0x26, T, 0, 0, Usb, "video recording"},
    {0x27, C, 0, 0, Net, "get frame"},
    {0x28, T, 0, 0, Usb, "frame with ID info"},
    {0x2A, C, 1, 0, Net, "fingerprint operation"},
    {0x2B, T, 0, 0, Usb, "remote video"},
    {0x2F, C, 0, 0, Usb, "face with video"},
    {0x30, C, 1, 0, Net, "image compare"},
    {0x31, C, 1, 0, Net, "fingerprint compare"},
    {0x32, B, 1, 0, UsbQuiet, "start get frame"},
    {0x33, T, 0, 0, Usb, "stop get frame"},
    {0x3C, T, 0, 0, Usb, "start ID capture"},
    {0x3D, T, 0, 0, Usb, "stop ID capture"},
    {0x40, C, 1, 0, Net, "keyword template sign"},
    {0x42, B, 50, 0, Net, "update ex"},
    {0x45, C, 0, 0, Usb, "frame with feature"},
    {0x47, C, 1, 0, Net, "before calling"},
    {0x48, C, 1, 0, Net, "after calling"},
    {0x49, C, 1, 0, Net, "start evaluate"},
    {0x4D, C, 1, 0, Net, "business processing"},
    {0x4E, C, 1, 0, Net, "suspend service"},
};

// Tag 10 comes from two senders. The interactive update (its JSON names the
// file with "pFilename") reads an answer after every HID report and one byte
// after every 1 MiB over TCP; the asynchronous update reads one answer per 50
// reports and nothing over TCP.
std::optional<ChunkAnswer> UpdateChunkRule(const ChunkContext& c) {
  static constexpr std::string_view kFileMember = "\"pFilename\"";
  bool interactive = false;
  if (c.head != nullptr) {
    std::string_view head(reinterpret_cast<const char*>(c.head->data()), c.head->size());
    interactive = head.find(kFileMember) != std::string_view::npos;
  }
  if (c.transport == Transport::kTcp) {
    if (interactive) return ChunkAnswer::Success();
    return std::nullopt;
  }
  const std::size_t every = interactive ? 1 : 50;
  if ((c.index + 1) % every == 0) return ChunkAnswer::Success();
  return std::nullopt;
}

// Tag 21 comes in two forms: with a photo ("face") the PC sends with
// SendFrame and reads an answer after every HID report; without one it writes
// one short report and reads nothing.
std::optional<ChunkAnswer> FaceChunkRule(const ChunkContext& c) {
  static constexpr std::string_view kPhotoMember = "\"face\":";
  if (c.transport == Transport::kTcp || c.head == nullptr) return std::nullopt;
  std::string_view head(reinterpret_cast<const char*>(c.head->data()), c.head->size());
  if (head.find(kPhotoMember) == std::string_view::npos) return std::nullopt;
  return ChunkAnswer::Success();
}

const TagRow* FindRow(std::uint8_t tag) {
  for (const TagRow& r : kRows) {
    if (r.tag == tag) return &r;
  }
  return nullptr;
}

}  // namespace

TagProfile DefaultTagProfile(std::uint8_t tag) {
  TagProfile p;
  if (const TagRow* r = FindRow(tag)) {
    p.form = r->form;
    p.hid_answer_every = r->hid_answer_every;
    p.tcp_piece_size = r->tcp_piece_size;
    p.tcp_side = r->tcp;
  }
  if (tag == tag::kUpdate) p.chunk_rule = UpdateChunkRule;
  if (tag == tag::kFace) p.chunk_rule = FaceChunkRule;
  return p;
}

std::string TagName(std::uint8_t tag) {
  if (const TagRow* r = FindRow(tag)) return r->name;
  switch (tag) {
    case tag::kError: return "error";
    case tag::kRefused: return "refusal";
    case tag::kStop: return "stop";
    default: return "tag " + std::to_string(tag);
  }
}

}  // namespace kvq::sim
