/*
 * Names, addresses and probes the Unix sockets of simulated HID devices. The ID pair and instance
 * are packed into a file name that can be taken apart again, so a directory listing is enough to
 * tell which device a socket stands for. To reach one, a path is turned into a UnixAddress, which
 * Answers then tries to connect to.
 */
#include "hid_sim_socket.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvq::plat::simhid {

namespace {
// Accepts exactly four lowercase digits, as "%04x" prints them: "00ab" gives 171, while "00AB" is
// refused. `value` is written only on success.
bool IsHex4(const std::string& s, std::size_t at, std::uint16_t& value) {
  if (at + 4 > s.size()) return false;
  unsigned v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    v = v * 16 + d;
  }
  value = static_cast<std::uint16_t>(v);
  return true;
}
}  // namespace

std::string SocketName(std::uint16_t vendor_id, std::uint16_t product_id, const std::string& instance) {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x-%04x-", vendor_id, product_id);
  return ids + instance + ".sock";
}

bool ParseSocketName(const std::string& name, std::uint16_t& vendor_id, std::uint16_t& product_id) {
  static const std::string kSuffix = ".sock";
  // "vvvv-pppp-" + at least one instance character + ".sock"
  if (name.size() < 10 + 1 + kSuffix.size()) return false;
  if (name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) return false;
  // The size check above makes the fixed positions readable. `vendor_id` may already be set when a
  // later part fails.
  return IsHex4(name, 0, vendor_id) && name[4] == '-' && IsHex4(name, 5, product_id) && name[9] == '-';
}

bool ValidInstance(const std::string& instance) {
  if (instance.empty() || instance.size() > 200) return false;
  for (char c : instance) {
    // A slash would move the socket to another directory, and a null byte would cut the path
    // short.
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

void SetBuffers(int fd) {
  int size = kSocketBufferBytes;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

UnixAddress::UnixAddress(const std::string& path) {
  addr_.sun_family = AF_UNIX;
  std::string target = path;
  if (target.size() >= sizeof addr_.sun_path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    dir_fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) return;
    // substr keeps the slash: with descriptor 7, "/long/dir/a.sock" becomes
    // "/proc/self/fd/7/a.sock". The descriptor must therefore stay open as long as the address is
    // used.
    target = "/proc/self/fd/" + std::to_string(dir_fd_) + path.substr(slash);
    if (target.size() >= sizeof addr_.sun_path) return;
  }
  std::memcpy(addr_.sun_path, target.c_str(), target.size() + 1);
  ok_ = true;
}

UnixAddress::~UnixAddress() {
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

bool Answers(const UnixAddress& addr) {
  if (!addr.ok()) return false;
  // Non-blocking, so a full backlog gives EAGAIN at once, which still proves a listener.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A device this user may not open is still attached, as a hidraw node is
  // listed whatever its mode.
  const bool live = ::connect(fd, addr.addr(), addr.len()) == 0 || errno == EAGAIN ||
                    errno == EACCES || errno == EPERM;
  ::close(fd);
  return live;
}

}  // namespace kvq::plat::simhid
