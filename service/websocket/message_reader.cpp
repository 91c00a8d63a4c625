#include "websocket/message_reader.h"

#include <algorithm>
#include <cstring>

namespace kvq::ws {
namespace {

constexpr std::size_t kReadAhead = 16 * 1024;
// Payload memory grows by at most this much per receive, so a header that
// announces a large frame costs nothing until its bytes really arrive.
constexpr std::size_t kPayloadChunk = 1024 * 1024;

}  // namespace

MessageReader::MessageReader(ByteSource& source, std::uint64_t max_message_bytes)
    : source_(source), max_message_bytes_(max_message_bytes), buffer_(kReadAhead) {}

void MessageReader::Prime(std::string_view bytes) {
  if (bytes.empty()) return;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() - end_ < bytes.size()) buffer_.resize(end_ + bytes.size());
  std::memcpy(buffer_.data() + end_, bytes.data(), bytes.size());
  end_ += bytes.size();
}

bool MessageReader::Ensure(std::size_t n) {
  if (end_ - begin_ >= n) return true;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ - begin_ < n) {
    std::size_t got = source_.ReadSome(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) return false;
    end_ += got;
  }
  return true;
}

bool MessageReader::ReadPayload(const FrameHeader& header, std::string& out) {
  const std::size_t start = out.size();
  std::uint64_t remaining = header.length;

  const std::size_t buffered =
      static_cast<std::size_t>(std::min<std::uint64_t>(remaining, end_ - begin_));
  out.append(reinterpret_cast<const char*>(buffer_.data() + begin_), buffered);
  begin_ += buffered;
  remaining -= buffered;

  while (remaining > 0) {
    const std::size_t chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kPayloadChunk));
    const std::size_t old = out.size();
    out.resize(old + chunk);
    std::size_t filled = 0;
    while (filled < chunk) {
      std::size_t got = source_.ReadSome(out.data() + old + filled, chunk - filled);
      if (got == 0) return false;
      filled += got;
    }
    remaining -= chunk;
  }
  if (header.masked) {
    ApplyMask(reinterpret_cast<std::uint8_t*>(out.data() + start), out.size() - start,
              header.mask, 0);
  }
  return true;
}

ReadEvent MessageReader::Next(std::string& data) {
  for (;;) {
    if (!Ensure(2)) return ReadEvent::kPeerGone;
    const std::size_t header_size = HeaderSizeFor(buffer_[begin_], buffer_[begin_ + 1]);
    if (!Ensure(header_size)) return ReadEvent::kPeerGone;
    const FrameHeader header = DecodeHeader(buffer_.data() + begin_);
    begin_ += header.size;

    if (!header.masked) return ReadEvent::kUnmasked;

    if (IsControl(header.opcode)) {
      if (!header.fin || header.length > 125) return ReadEvent::kProtocolError;
      data.clear();
      if (!ReadPayload(header, data)) return ReadEvent::kPeerGone;
      switch (header.opcode) {
        case kOpClose:
          return ReadEvent::kClose;
        case kOpPing:
          return ReadEvent::kPing;
        case kOpPong:
          return ReadEvent::kPong;
        default:
          continue;  // reserved control opcode: nothing to do
      }
    }

    // Data frame: text, binary or continuation, all joined alike.
    if (header.length > max_message_bytes_ ||
        header.length > max_message_bytes_ - partial_.size()) {
      partial_.clear();
      partial_.shrink_to_fit();
      in_message_ = false;
      return ReadEvent::kTooLarge;
    }
    if (!ReadPayload(header, partial_)) {
      partial_.clear();
      in_message_ = false;
      return ReadEvent::kPeerGone;
    }
    if (!header.fin) {
      in_message_ = true;
      continue;
    }
    if (!in_message_ && partial_.empty()) continue;  // a lone empty frame is skipped
    in_message_ = false;
    data.swap(partial_);
    partial_.clear();
    return ReadEvent::kMessage;
  }
}

}  // namespace kvq::ws
