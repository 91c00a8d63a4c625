// The TCP carrier of the device link (network edition, mode 1).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net.h"

namespace kvq {

class TcpEndpoint {
 public:
  // Reuses a held connection; on failure the socket is forgotten.
  bool Connect(const std::string& address, std::uint16_t port);
  bool IsConnected() const { return stream_.IsOpen(); }
  // All n bytes in one go; a short send forgets the socket.
  bool Send(const void* bytes, std::size_t n);
  // Exactly n bytes; peer close or error forgets the socket. Sets the reading
  // flag while it waits.
  bool ReadExact(void* bytes, std::size_t n);
  // One tag byte as a signed value, or kTagReadFailed.
  int ReadTag();
  // Four length bytes, remembered as the last reply length.
  bool ReadLength(std::uint32_t* length);
  void Close() { stream_.Close(); }

  bool reading() const { return reading_.load(); }
  int last_tag() const { return last_tag_.load(); }
  std::uint32_t last_length() const { return last_length_.load(); }

 private:
  plat::TcpStream stream_;
  std::atomic<bool> reading_{false};
  std::atomic<int> last_tag_{0};
  std::atomic<std::uint32_t> last_length_{0};
};

}  // namespace kvq
