/*
 * Wraps the system calls behind the special files of the tests. Failures are kept as state instead
 * of thrown: a socket that could not be set up leaves fd_ at -1, and a failed mount leaves
 * mounted_ false with a reason, so the destructors undo only what succeeded.
 */
#include "test_support/special_files.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>

#include "test_support/temp_dir.h"

namespace kvq::testsupport {

bool MakeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0666) == 0; }

bool ReturnsWithin(const std::function<void()>& call, std::chrono::milliseconds deadline,
                   const std::vector<std::filesystem::path>& fifos) {
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(deadline) == std::future_status::ready) return true;
  for (const auto& fifo : fifos) {
    // On Linux, opening a FIFO for both reading and writing does not wait for a peer, and it
    // supplies whichever end the blocked open lacks.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  done.wait();
  return false;
}

BoundSocket::BoundSocket(const std::filesystem::path& path) : path_(path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its closing NUL: sun_path has 108 bytes on Linux, so 107 is the
  // longest that fits.
  if (path.native().size() >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 1) != 0) {
    ::close(fd_);
    // Also keeps the destructor from unlinking a file that was at the path before a failed bind.
    fd_ = -1;
  }
}

BoundSocket::~BoundSocket() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

TinyTmpfs::TinyTmpfs(std::size_t bytes) {
  if (::geteuid() != 0) {
    reason_ = "mounting a tmpfs needs root";
    return;
  }
  static int count = 0;
  path_ = ProcessTempRoot() / ("tmpfs-" + std::to_string(++count));
  std::error_code ec;
  std::filesystem::create_directories(path_, ec);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

TinyTmpfs::~TinyTmpfs() {
  // A detaching unmount succeeds even while a file on it is still open.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace kvq::testsupport
