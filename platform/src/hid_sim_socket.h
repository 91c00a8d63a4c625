// What the two sides of the simulated HID bus share: socket names, the
// open handshake and socket set-up. A device is a listening SOCK_SEQPACKET
// Unix socket named "<vid>-<pid>-<instance>.sock" (hex IDs); one packet
// carries one report. A handle opens with a 1-byte hello giving its access
// (the HidAccess value) and waits for the device's 1-byte acknowledgement,
// sent once the device counts the handle as a reader.
#pragma once
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

namespace kvq::plat::simhid {

inline constexpr std::uint8_t kAck = 0xA5;
// Room for a burst of a few thousand reports in each direction (the kernel
// may cap it at net.core.wmem_max).
inline constexpr int kSocketBufferBytes = 4 << 20;
inline constexpr int kOpenTimeoutMs = 5000;

std::string SocketName(std::uint16_t vendor_id, std::uint16_t product_id, const std::string& instance);
bool ParseSocketName(const std::string& name, std::uint16_t& vendor_id, std::uint16_t& product_id);
bool ValidInstance(const std::string& instance);
void SetBuffers(int fd);

// sockaddr_un for a socket path. A path too long for sun_path is reached
// through an O_PATH descriptor of its directory (/proc/self/fd/N/name).
class UnixAddress {
 public:
  explicit UnixAddress(const std::string& path);
  ~UnixAddress();
  UnixAddress(const UnixAddress&) = delete;
  UnixAddress& operator=(const UnixAddress&) = delete;
  bool ok() const { return ok_; }
  const sockaddr* addr() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t len() const { return sizeof addr_; }

 private:
  sockaddr_un addr_{};
  int dir_fd_ = -1;
  bool ok_ = false;
};

// True when a device listens on `addr`; a socket file left behind by a
// device that died does not answer.
bool Answers(const UnixAddress& addr);

}  // namespace kvq::plat::simhid
