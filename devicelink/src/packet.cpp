/*
 * Builds frames made of a tag byte, a little-endian 32-bit payload length, the payload and an
 * optional CRC, and manages the memory a reply is received into. A frame reserves room for header
 * and CRC around its payload, so sealing fills them in place without moving the payload. The
 * payload has to be complete before a checked seal, because the CRC covers it.
 */
#include "devicelink/packet.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "devicelink/crc16.h"
#include "common/result_codes.h"

namespace kvq {

// Lowest byte first whatever the host's order: 1025 (0x401) is stored as 01 04 00 00.
void PutLe32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v >> 16);
  at[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t GetLe32(const std::uint8_t* at) {
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// kOk here means only that the tag is none of the special ones, not that it is the tag the caller
// expects.
int SpecialTagResult(std::uint8_t t) {
  switch (t) {
    case tag::kError: return kErrProtocol;
    case tag::kRefused: return kErrRefused;
    case tag::kStop: return kErrStop;
    case tag::kCancel: return kCancelled;
    default: return kOk;
  }
}

FrameBuffer::FrameBuffer(std::size_t payload_size, bool with_crc)
    : bytes_(kHeaderSize + payload_size + kCrcSize),
      payload_size_(payload_size),
      with_crc_(with_crc) {}

FrameBuffer FrameBuffer::FromPayload(std::string_view payload, bool with_crc) {
  FrameBuffer f(payload.size(), with_crc);
  if (!payload.empty()) std::memcpy(f.payload(), payload.data(), payload.size());
  return f;
}

bool FrameBuffer::Reset(std::size_t payload_size, bool with_crc) noexcept {
  try {
    std::vector<std::uint8_t> fresh(kHeaderSize + payload_size + kCrcSize);
    bytes_.swap(fresh);
  } catch (const std::bad_alloc&) {
    // Running out of memory also gives up the old buffer and leaves an empty frame, whereas an
    // impossible size (below) keeps the old frame as it was.
    bytes_.clear();
    bytes_.shrink_to_fit();
    payload_size_ = 0;
    sealed_size_ = 0;
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  payload_size_ = payload_size;
  sealed_size_ = 0;
  with_crc_ = with_crc;
  return true;
}

void FrameBuffer::SealBulk(std::uint8_t t) {
  // After a Reset that ran out of memory there are no bytes left, so room for the header is made
  // again.
  if (bytes_.empty()) bytes_.resize(kHeaderSize + kCrcSize);
  bytes_[0] = t;
  PutLe32(bytes_.data() + 1, static_cast<std::uint32_t>(payload_size_));
  sealed_size_ = kHeaderSize + payload_size_;
}

void FrameBuffer::SealChecked(std::uint8_t t) {
  // Must come first: the CRC runs over tag, length and payload, and is then stored low byte first,
  // 0x1234 as 34 12.
  SealBulk(t);
  const std::uint16_t crc = Crc16Modbus(bytes_.data(), kHeaderSize + payload_size_);
  bytes_[kHeaderSize + payload_size_] = static_cast<std::uint8_t>(crc & 0xFF);
  bytes_[kHeaderSize + payload_size_ + 1] = static_cast<std::uint8_t>(crc >> 8);
  sealed_size_ = kHeaderSize + payload_size_ + kCrcSize;
}

bool ReplyBuffer::Resize(std::size_t n) noexcept {
  if (n == 0) {
    Clear();
    return true;
  }
  // The block is kept while n lies between half its capacity and all of it: 1000 bytes serve 500
  // to 1000, but 499 or 1001 get a new block. Old contents are not carried over to a new block.
  if (data_ != nullptr && n <= capacity_ && capacity_ / 2 <= n) {
    size_ = n;
    return true;
  }
  Clear();
  void* p = std::malloc(n);
  if (p == nullptr) return false;
  data_ = static_cast<std::uint8_t*>(p);
  size_ = capacity_ = n;
  return true;
}

bool ReplyBuffer::Allocate(std::size_t n) noexcept {
  if (data_ == nullptr || n > capacity_ || capacity_ / 2 > n) {
    Clear();
    if (n == 0) return true;
    // calloc hands out fresh zero pages for large blocks without writing them.
    void* p = std::calloc(n, 1);
    if (p == nullptr) return false;
    data_ = static_cast<std::uint8_t*>(p);
    size_ = capacity_ = n;
    return true;
  }
  size_ = n;
  // A reused block still holds the previous reply, so it is wiped here; a block from calloc is
  // already zero.
  std::memset(data_, 0, n);
  return true;
}

void ReplyBuffer::Clear() noexcept {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

std::vector<std::uint8_t> EncodeCheckedFrame(std::uint8_t t, std::string_view payload) {
  FrameBuffer f = FrameBuffer::FromPayload(payload, true);
  f.SealChecked(t);
  return {f.data(), f.data() + f.size()};
}

std::vector<std::uint8_t> EncodeBulkFrame(std::uint8_t t, std::string_view payload) {
  FrameBuffer f = FrameBuffer::FromPayload(payload, false);
  f.SealBulk(t);
  return {f.data(), f.data() + f.size()};
}

}  // namespace kvq
