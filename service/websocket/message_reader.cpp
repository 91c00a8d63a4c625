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

MessageReader::MessageReader(ByteSource& source, std::uint64_t max_message_bytes,
                             MemoryBudget* budget)
    : source_(source), max_message_bytes_(max_message_bytes), buffer_(kReadAhead), budget_(budget) {}

MessageReader::~MessageReader() {
  if (budget_ != nullptr) budget_->Give(held_);
}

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
    source_.SetBetweenMessages(end_ == begin_ && !in_message_);
    std::size_t got = source_.ReadSome(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) return false;
    end_ += got;
  }
  return true;
}

bool MessageReader::Reserve(std::size_t extra, std::uint64_t frame_left) {
  const std::size_t size = partial_.size();
  if (size + extra > held_) {
    // Doubling keeps the budget's steps few, but never beyond what this
    // frame can still fill: the announced length alone buys no memory.
    const std::size_t want = std::max(
        size + extra, static_cast<std::size_t>(std::min<std::uint64_t>(2 * std::uint64_t{held_},
                                                                       size + frame_left)));
    if (budget_ != nullptr && !budget_->Take(want - held_)) return false;
    held_ = want;
  }
  if (partial_.capacity() - size < extra) {
    // Room for the rest of the frame at once, as address space only: its
    // pages become memory as the bytes arrive (each step charged above),
    // and a message of tens of MiB is not copied and faulted in again at
    // every doubling.
    std::string grown;
    grown.reserve(static_cast<std::size_t>(size + frame_left));
    grown.append(partial_);
    partial_.swap(grown);
  }
  return true;
}

void MessageReader::DropPartial() {
  std::string().swap(partial_);
  if (budget_ != nullptr) budget_->Give(held_);
  held_ = 0;
  in_message_ = false;
}

MessageReader::Payload MessageReader::ReadPayload(const FrameHeader& header, std::string& out,
                                                  bool budgeted) {
  std::uint64_t remaining = header.length;
  std::uint64_t at = 0;  // of the frame's payload, bytes already here
  // Each piece is unmasked as it arrives, while it is still in the cache.
  auto unmask = [&](std::size_t from, std::size_t n) {
    if (header.masked) ApplyMask(reinterpret_cast<std::uint8_t*>(out.data() + from), n, header.mask, at);
    at += n;
  };

  const std::size_t buffered =
      static_cast<std::size_t>(std::min<std::uint64_t>(remaining, end_ - begin_));
  if (budgeted && !Reserve(buffered, remaining)) return Payload::kOverBudget;
  out.append(reinterpret_cast<const char*>(buffer_.data() + begin_), buffered);
  unmask(out.size() - buffered, buffered);
  begin_ += buffered;
  remaining -= buffered;

  source_.SetBetweenMessages(false);
  while (remaining > 0) {
    const std::size_t chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kPayloadChunk));
    if (budgeted && !Reserve(chunk, remaining)) return Payload::kOverBudget;
    const std::size_t old = out.size();
    out.resize(old + chunk);
    std::size_t filled = 0;
    while (filled < chunk) {
      std::size_t got = source_.ReadSome(out.data() + old + filled, chunk - filled);
      if (got == 0) return Payload::kGone;
      unmask(old + filled, got);
      filled += got;
    }
    remaining -= chunk;
  }
  return Payload::kRead;
}

ReadEvent MessageReader::Next(std::string& data) {
  for (;;) {
    // A new message (or a control frame between messages) starts its own
    // deadline, even when its first bytes are already here.
    if (!in_message_) source_.SetBetweenMessages(true);
    if (!Ensure(2)) return ReadEvent::kPeerGone;
    const std::size_t header_size = HeaderSizeFor(buffer_[begin_], buffer_[begin_ + 1]);
    if (!Ensure(header_size)) return ReadEvent::kPeerGone;
    const FrameHeader header = DecodeHeader(buffer_.data() + begin_);
    begin_ += header.size;

    if (!header.masked) return ReadEvent::kUnmasked;
    if (header.reserved != 0) return ReadEvent::kProtocolError;

    if (IsControl(header.opcode)) {
      if (!header.fin || header.length > 125) return ReadEvent::kProtocolError;
      if (header.opcode != kOpClose && header.opcode != kOpPing && header.opcode != kOpPong) {
        return ReadEvent::kProtocolError;
      }
      data.clear();
      if (ReadPayload(header, data, false) != Payload::kRead) return ReadEvent::kPeerGone;
      if (header.opcode == kOpPing) return ReadEvent::kPing;
      if (header.opcode == kOpPong) return ReadEvent::kPong;
      if (data.size() == 1) return ReadEvent::kProtocolError;
      if (data.size() >= 2) {
        const unsigned code = (static_cast<unsigned char>(data[0]) << 8) |
                              static_cast<unsigned char>(data[1]);
        if (!IsValidCloseCode(code)) return ReadEvent::kProtocolError;
        if (!IsValidUtf8(std::string_view(data).substr(2))) return ReadEvent::kInvalidText;
      }
      return ReadEvent::kClose;
    }

    // Data frame: a start (text or binary) outside a message, a continuation
    // inside one; anything else breaks the framing.
    if (header.opcode == kOpContinuation) {
      if (!in_message_) return ReadEvent::kProtocolError;
    } else if (header.opcode == kOpText || header.opcode == kOpBinary) {
      if (in_message_) return ReadEvent::kProtocolError;
      message_opcode_ = header.opcode;
    } else {
      return ReadEvent::kProtocolError;
    }

    if (header.length > max_message_bytes_ ||
        header.length > max_message_bytes_ - partial_.size()) {
      DropPartial();
      return ReadEvent::kTooLarge;
    }
    switch (ReadPayload(header, partial_, true)) {
      case Payload::kRead:
        break;
      case Payload::kGone:
        DropPartial();
        return ReadEvent::kPeerGone;
      case Payload::kOverBudget:
        DropPartial();
        return ReadEvent::kOverBudget;
    }
    if (!header.fin) {
      in_message_ = true;
      continue;
    }
    in_message_ = false;
    if (partial_.empty()) continue;  // an empty message carries no command
    data.swap(partial_);
    DropPartial();
    if (message_opcode_ == kOpBinary) return ReadEvent::kBinary;
    if (!IsValidUtf8(data)) return ReadEvent::kInvalidText;
    return ReadEvent::kMessage;
  }
}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Runs of ASCII, eight bytes at a time: documents arrive as long Base64 texts.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned min;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

bool IsValidCloseCode(unsigned code) {
  if (code >= 3000 && code <= 4999) return true;
  switch (code) {
    case 1000: case 1001: case 1002: case 1003: case 1007: case 1008:
    case 1009: case 1010: case 1011: case 1012: case 1013: case 1014:
      return true;
    default:
      return false;
  }
}

}  // namespace kvq::ws
