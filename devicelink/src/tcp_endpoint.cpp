/*
 * Holds one connection to the terminal and reads exact byte counts from it. A short read takes in
 * whatever has arrived, and later reads use up those kept bytes before asking the stream again.
 * Connect comes first: on a closed stream Send and ReadExact fail.
 */
#include "devicelink/tcp_endpoint.h"

#include <algorithm>
#include <cstring>

#include "common/result_codes.h"
#include "devicelink/packet.h"

namespace kvq {

bool TcpEndpoint::Connect(const std::string& address, std::uint16_t port) {
  // A connection the terminal has closed (it restarted after an update, or
  // dropped the link mid-transfer) is not reused: the next exchange would
  // only find that out by failing.
  if (stream_.IsOpen() && stream_.PeerHasLeft()) stream_.Close();
  if (stream_.IsOpen()) return true;
  kept_begin_ = kept_end_ = 0;  // what the last connection left unread
  return stream_.Connect(address, port, deadline_.fallback_ms());
}

bool TcpEndpoint::Send(const void* bytes, std::size_t n) {
  if (!stream_.IsOpen()) return false;
  return stream_.SendAll(bytes, n);
}

bool TcpEndpoint::ReadExact(void* bytes, std::size_t n) {
  ReadingScope reading(*this);
  if (!stream_.IsOpen()) return false;
  if (n == 0) return true;
  return ReadKept(static_cast<std::uint8_t*>(bytes), n);
}

std::size_t TcpEndpoint::ReadSomeBy(std::uint8_t* out, std::size_t n, std::int64_t until) {
  bool timed_out = false;
  const std::size_t got = stream_.ReadSomeWithin(out, n, ReadDeadline::Left(until), &timed_out);
  // The rest of a late reply would be read as the start of the next one.
  if (timed_out) stream_.Close();
  return got;
}

bool TcpEndpoint::ReadKept(std::uint8_t* out, std::size_t n) {
  // One deadline covers every stream read below, so a slow trickle of bytes does not extend the
  // wait.
  const std::int64_t until = deadline_.ForRead();
  const std::size_t from_kept = std::min(n, kept_end_ - kept_begin_);
  if (from_kept > 0) {
    std::memcpy(out, kept_.data() + kept_begin_, from_kept);
    kept_begin_ += from_kept;
    if (from_kept == n) return true;
  }
  out += from_kept;
  n -= from_kept;
  kept_begin_ = kept_end_ = 0;
  // A large read goes straight into the caller's memory, without a second copy.
  if (n >= kKeptCapacity) {
    while (n > 0) {
      const std::size_t got = ReadSomeBy(out, n, until);
      if (got == 0) return false;
      out += got;
      n -= got;
    }
    return true;
  }
  if (kept_.empty()) kept_.resize(kKeptCapacity);
  // If 20 bytes arrive for a 1-byte tag, 19 stay kept, and the 4-byte length is then served from
  // them.
  while (kept_end_ < n) {
    const std::size_t got = ReadSomeBy(kept_.data() + kept_end_, kept_.size() - kept_end_, until);
    if (got == 0) {
      kept_end_ = 0;
      return false;
    }
    kept_end_ += got;
  }
  std::memcpy(out, kept_.data(), n);
  kept_begin_ = n;
  return true;
}

int TcpEndpoint::ReadTag() {
  std::uint8_t t = 0;
  if (!ReadExact(&t, 1)) return kTagReadFailed;
  // Widened as a signed byte: 0xF0 becomes -16, and comparing it with an unsigned tag needs a cast
  // back.
  const int value = static_cast<std::int8_t>(t);
  last_tag_.store(value);
  return value;
}

bool TcpEndpoint::ReadLength(std::uint32_t* length) {
  std::uint8_t b[4];
  if (!ReadExact(b, 4)) return false;
  *length = GetLe32(b);
  return true;
}

}  // namespace kvq
