// PC side of the simulated HID bus: enumeration of the device sockets in a
// directory and handles connected to them.
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "hid_access.h"
#include "hid_sim_socket.h"
#include "platform/hid.h"
#include "platform/thread.h"

namespace kvq::plat {

namespace {

// kQuery satisfies neither test, so a handle opened with it connects and is greeted, but its Read
// and Write both return -1.
bool CanRead(HidAccess a) { return a == HidAccess::kRead || a == HidAccess::kReadWrite; }
bool CanWrite(HidAccess a) { return a == HidAccess::kWrite || a == HidAccess::kReadWrite; }

// Owns the connected socket and an eventfd, and closes both. The eventfd lets Interrupt() on one
// thread end a Read that is waiting in poll on another.
class SimHandle final : public HidDevice {
 public:
  SimHandle(int fd, int wake_fd, HidAccess access) : fd_(fd), wake_fd_(wake_fd), access_(access) {}
  ~SimHandle() override {
    ::close(fd_);
    ::close(wake_fd_);
  }
  SimHandle(const SimHandle&) = delete;
  SimHandle& operator=(const SimHandle&) = delete;

  int Write(const std::uint8_t* report, std::size_t length) override {
    // An empty report must not go out: the device side takes a zero-length packet for a hang-up
    // and would drop the handle.
    if (!CanWrite(access_) || report == nullptr || length == 0 || length > kHidReportSize) return -1;
    for (;;) {
      // The socket is blocking, so this waits while the device's queue is full. MSG_NOSIGNAL turns
      // a device that has gone into an error return instead of SIGPIPE.
      ssize_t n = ::send(fd_, report, length, MSG_NOSIGNAL);
      if (n >= 0) return static_cast<int>(n);
      if (errno != EINTR) return -1;
    }
  }

  int Read(std::uint8_t* report, std::size_t capacity, int timeout_ms) override {
    if (!CanRead(access_) || report == nullptr || capacity == 0) return -1;
    // A report already queued is taken without a poll: in a long reply most
    // are, and the poll would double the system calls per report. The poll
    // only waits for the next one.
    std::int64_t deadline = 0;  // set at the first wait; -1: none
    bool waited = false;
    for (;;) {
      if (interrupted_.load()) return -1;
      const ssize_t n = ::recv(fd_, report, capacity, MSG_DONTWAIT);
      if (n > 0) return static_cast<int>(n);
      if (n == 0) return -1;  // the device was detached
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!waited) {
        waited = true;
        // Fixed once, so signals do not stretch the timeout: with 50 ms asked and a signal after
        // 30, the next poll waits 20. A timeout of 0 polls once without waiting and returns 0 if
        // nothing is there.
        deadline = timeout_ms < 0 ? -1 : MonotonicMs() + timeout_ms;
      }
      int wait = -1;
      if (deadline >= 0) {
        std::int64_t left = deadline - MonotonicMs();
        wait = left > 0 ? static_cast<int>(left) : 0;
      }
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      int rc = ::poll(fds, 2, wait);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      // An interrupt wins over a report that arrived in the same poll. It is also lasting: the
      // flag is not cleared and the eventfd not drained, so later reads return -1 too.
      if (interrupted_.load() || fds[1].revents != 0) return -1;
      if (rc == 0) return 0;
    }
  }

  std::size_t InputReportLength() const override { return kHidReportSize; }
  std::size_t OutputReportLength() const override { return kHidReportSize; }

  void Interrupt() override {
    interrupted_.store(true);
    // The count stays in the eventfd, so a Read that has passed its flag check but not yet reached
    // poll still wakes at once.
    std::uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

 private:
  const int fd_;
  const int wake_fd_;
  const HidAccess access_;
  std::atomic<bool> interrupted_{false};
};

class SimBus final : public HidBus {
 public:
  explicit SimBus(std::string dir) : dir_(std::move(dir)) {
    if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
  }

  std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
      ::closedir(d);
    }
    // readdir promises no order; sorting keeps a device's position the same between calls. The
    // names compare as text, so "10" comes before "2".
    std::sort(names.begin(), names.end());
    std::vector<HidDeviceInfo> found;
    for (const std::string& name : names) {
      HidDeviceInfo info;
      if (!simhid::ParseSocketName(name, info.vendor_id, info.product_id)) continue;
      // 0 matches any vendor, and likewise any product below.
      if (vendor_id != 0 && info.vendor_id != vendor_id) continue;
      if (product_id != 0 && info.product_id != product_id) continue;
      info.path = dir_ + name;
      simhid::UnixAddress addr(info.path);
      // A socket file can outlive its device, so the name alone does not prove that one is
      // attached.
      if (!simhid::Answers(addr)) continue;
      found.push_back(std::move(info));
    }
    return found;
  }

  std::string Describe() const override {
    std::string dir = dir_;
    if (dir.size() > 1) dir.pop_back();  // as it was named, without the '/' added here
    return "simulated bus in " + dir;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access) override {
    int err = 0;
    return OpenHandle(path, access, &err);
  }

  HidAccessCheck CheckAccess(const std::string& path) override {
    int err = 0;
    // This is a complete open, greeting included, and the handle closes on return. Until the
    // device notices the hang-up, it counts this handle among its readers.
    std::unique_ptr<HidDevice> h = OpenHandle(path, HidAccess::kReadWrite, &err);
    return h ? HidAccessCheck{} : AccessCheckFromErrno(err);
  }

 private:
  // nullptr with *err set to the errno that says why.
  static std::unique_ptr<HidDevice> OpenHandle(const std::string& path, HidAccess access, int* err) {
    simhid::UnixAddress addr(path);
    if (!addr.ok()) {
      *err = ENOENT;
      return nullptr;
    }
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      *err = errno;
      return nullptr;
    }
    simhid::SetBuffers(fd);
    // Greet runs only on a connected socket. Both leave their reason in errno, which is saved
    // before close() can change it.
    if (!Connect(fd, addr) || !Greet(fd, access)) {
      *err = errno;
      ::close(fd);
      return nullptr;
    }
    int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
      *err = errno;
      ::close(fd);
      return nullptr;
    }
    // From here the handle owns both descriptors; every earlier failure closes what was opened so
    // far.
    return std::make_unique<SimHandle>(fd, wake, access);
  }

  // False with errno set.
  static bool Connect(int fd, const simhid::UnixAddress& addr) {
    // A full backlog refuses for a moment; the device thread takes it soon.
    int err = EAGAIN;
    // With 10 ms between tries, the sleeps add up to about one second before giving up.
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (::connect(fd, addr.addr(), addr.len()) == 0) return true;
      err = errno;
      if (err != EAGAIN && err != EINTR) return false;
      SleepMs(10);
    }
    errno = err;  // still refused: the device is too busy to take it
    return false;
  }

  static bool Greet(int fd, HidAccess access) {
    // The access value itself is the hello, and the device rejects anything above kReadWrite, so
    // the enum's numbering is part of the protocol between the two sides.
    const std::uint8_t hello = static_cast<std::uint8_t>(access);
    if (::send(fd, &hello, 1, MSG_NOSIGNAL) != 1) return false;
    const std::int64_t deadline = MonotonicMs() + simhid::kOpenTimeoutMs;
    for (;;) {
      std::int64_t left = deadline - MonotonicMs();
      if (left <= 0) {
        errno = ETIMEDOUT;
        return false;
      }
      pollfd p{fd, POLLIN, 0};
      int rc = ::poll(&p, 1, static_cast<int>(left));
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) return false;
      if (rc == 0) {
        errno = ETIMEDOUT;
        return false;
      }
      std::uint8_t ack = 0;
      // The acknowledgement is a packet of its own, and the device adds a reader to its list only
      // after sending it, so no input report can be taken for it here.
      ssize_t n = ::recv(fd, &ack, 1, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n == 1 && ack == simhid::kAck) return true;
      // The device closed the handle instead of greeting it: it is leaving.
      if (n >= 0) errno = ENODEV;
      return false;
    }
  }

  std::string dir_;
};

}  // namespace

// The directory is not looked at yet; if it is missing, Enumerate simply finds nothing.
std::unique_ptr<HidBus> MakeSimHidBus(const std::string& dir) { return std::make_unique<SimBus>(dir); }

}  // namespace kvq::plat
