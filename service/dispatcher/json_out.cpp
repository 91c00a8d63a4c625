/*
 * Builds one JSON object in a buffer whose first bytes are left free, so that the WebSocket header
 * can be put in front without moving the object. The member methods append to that buffer or note
 * a long text as an insert at its offset. TakeFrame closes the object, converts it to UTF-8 if a
 * byte beyond ASCII was added, and yields an OutFrame for SendFrame. Insert offsets count from the
 * start of the buffer, header room included.
 */
#include "dispatcher/json_out.h"

#include <charconv>

#include "platform/text.h"
#include "common/base64.h"
#include "common/json_escape.h"
#include "websocket/frame.h"

namespace kvq::service::dispatch {
namespace {

// Room for the largest server frame header, written in front of the object
// once its length is known.
constexpr std::size_t kHeaderRoom = 10;

// Texts at least this long are sent from where they are when they can be.
constexpr std::size_t kBorrowFrom = 64 * 1024;

// The length goes out high byte first: for n = 300 and a 4-byte header, h[1] is 126, h[2] is 1 and
// h[3] is 44. The top bit of h[1] stays clear, as server frames are not masked.
void WriteHeader(unsigned char* h, std::size_t header, std::uint64_t n) {
  h[0] = 0x80 | ws::kOpText;
  if (header == 2) {
    h[1] = static_cast<unsigned char>(n);
  } else if (header == 4) {
    h[1] = 126;
    h[2] = static_cast<unsigned char>(n >> 8);
    h[3] = static_cast<unsigned char>(n);
  } else {
    h[1] = 127;
    for (int i = 0; i < 8; ++i) h[2 + i] = static_cast<unsigned char>(n >> (8 * (7 - i)));
  }
}

}  // namespace

// Cuts `bytes` at each insert's offset: with begin 6 and one insert at 20, the pieces are bytes 6
// to 19, the text, then the rest from 20. The offsets must therefore ascend. The views point into
// this frame, which has to outlive them.
std::vector<std::string_view> OutFrame::Parts() const {
  std::vector<std::string_view> parts;
  const std::string_view all(bytes);
  std::size_t at = begin;
  for (const auto& [offset, text] : inserts) {
    parts.push_back(all.substr(at, offset - at));
    parts.push_back(text);
    at = offset;
  }
  parts.push_back(all.substr(at));
  return parts;
}

std::string OutFrame::Joined() const {
  std::string out;
  for (std::string_view part : Parts()) out += part;
  return out;
}

JsonOut::JsonOut(std::size_t expected_bytes) {
  buf_.reserve(kHeaderRoom + 96 + expected_bytes + expected_bytes / 64);
  buf_.assign(kHeaderRoom, '\0');
  buf_.push_back('{');
}

void JsonOut::Name(std::string_view name) {
  if (!first_) buf_.push_back(',');
  first_ = false;
  buf_.push_back('"');
  AppendEscaped(buf_, name, &ascii_);
  buf_ += "\":";
}

void JsonOut::Int(std::string_view name, long long value) {
  Name(name);
  // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
  // of room.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  buf_.append(digits, end);
}

void JsonOut::Bool(std::string_view name, bool value) {
  Name(name);
  buf_ += value ? "true" : "false";
}

void JsonOut::Text(std::string_view name, std::string_view gbk_text) {
  Name(name);
  buf_.push_back('"');
  AppendEscaped(buf_, gbk_text, &ascii_);
  buf_.push_back('"');
}

void JsonOut::TextView(std::string_view name, std::string_view gbk_text) {
  // The size is tested first, so short texts are not scanned twice. A borrowed text is plain
  // ASCII, so `ascii_` needs no update.
  if (gbk_text.size() < kBorrowFrom || !IsPlainJsonAscii(gbk_text)) {
    Text(name, gbk_text);
    return;
  }
  Name(name);
  buf_.push_back('"');
  inserts_.emplace_back(buf_.size(), gbk_text);
  inserted_bytes_ += gbk_text.size();
  buf_.push_back('"');
}

void JsonOut::Base64(std::string_view name, const void* data, std::size_t n) {
  Name(name);
  buf_.push_back('"');
  const std::size_t at = buf_.size();
  buf_.resize(at + util::Base64EncodedLength(n));
  if (n > 0) util::Base64EncodeTo(static_cast<const std::uint8_t*>(data), n, buf_.data() + at);
  buf_.push_back('"');
}

std::string JsonOut::ToText() const {
  // Works on copies, so more members can still be added afterwards.
  OutFrame whole{buf_ + "}", kHeaderRoom, inserts_};
  return whole.Joined();
}

OutFrame JsonOut::TakeFrame() {
  buf_.push_back('}');
  if (!ascii_) {
    // GBK beyond ASCII: the wire carries UTF-8. (Borrowed texts are ASCII,
    // but the rest is converted together with them.)
    const OutFrame body{std::move(buf_), kHeaderRoom, std::move(inserts_)};
    const std::string utf8 = plat::GbkToUtf8(
        body.inserts.empty() ? std::string_view(body.bytes).substr(kHeaderRoom) : body.Joined());
    // The borrowed texts were copied in here, so this frame no longer depends on them.
    return OutFrame{ws::EncodeTextFrame(utf8), 0, {}};
  }
  const std::uint64_t n = buf_.size() - kHeaderRoom + inserted_bytes_;
  const std::size_t header = ws::ServerHeaderSize(n);
  // The header ends right before the '{': a 4-byte one fills bytes 6 to 9, and the frame begins at
  // 6.
  WriteHeader(reinterpret_cast<unsigned char*>(buf_.data() + kHeaderRoom - header), header, n);
  return OutFrame{std::move(buf_), kHeaderRoom - header, std::move(inserts_)};
}

bool SendFrame(ws::Connection& connection, const OutFrame& frame) {
  if (frame.inserts.empty()) return connection.SendRaw(std::string_view(frame.bytes).substr(frame.begin));
  return connection.SendRawParts(frame.Parts());
}

void AppendEscaped(std::string& out, std::string_view text, bool* ascii) {
  AppendJsonEscaped(out, text, ascii);
}

}  // namespace kvq::service::dispatch
