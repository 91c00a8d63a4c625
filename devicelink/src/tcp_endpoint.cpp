#include "devicelink/tcp_endpoint.h"

#include "common/result_codes.h"
#include "devicelink/packet.h"

namespace kvq {

bool TcpEndpoint::Connect(const std::string& address, std::uint16_t port) {
  // A connection the terminal has closed (it restarted after an update, or
  // dropped the link mid-transfer) is not reused: the next exchange would
  // only find that out by failing.
  if (stream_.IsOpen() && stream_.PeerHasLeft()) stream_.Close();
  if (stream_.IsOpen()) return true;
  return stream_.Connect(address, port);
}

bool TcpEndpoint::Send(const void* bytes, std::size_t n) {
  if (!stream_.IsOpen()) return false;
  return stream_.SendAll(bytes, n);
}

bool TcpEndpoint::ReadExact(void* bytes, std::size_t n) {
  ReadingScope reading(*this);
  if (!stream_.IsOpen()) return false;
  if (n == 0) return true;
  return stream_.ReadExact(bytes, n);
}

int TcpEndpoint::ReadTag() {
  std::uint8_t t = 0;
  if (!ReadExact(&t, 1)) return kTagReadFailed;
  const int value = static_cast<std::int8_t>(t);
  last_tag_.store(value);
  return value;
}

bool TcpEndpoint::ReadLength(std::uint32_t* length) {
  std::uint8_t b[4];
  if (!ReadExact(b, 4)) return false;
  *length = GetLe32(b);
  last_length_.store(*length);
  return true;
}

}  // namespace kvq
