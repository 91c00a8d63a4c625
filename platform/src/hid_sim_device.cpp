// Device side of the simulated HID bus: one attached device, its listening
// socket, a thread that accepts and greets handles, and the device's reader,
// which collects the handles' output reports itself.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "hid_sim_socket.h"
#include "platform/hid.h"
#include "platform/thread.h"

namespace kvq::plat {

namespace {

// A reader that takes no report for this long loses the report.
constexpr int kSendWaitMs = 2000;
// Output reports one collection takes at most.
constexpr std::size_t kMaxQueuedOutputs = 8192;
// Bound on the rounds of one collection (see CollectOutputs).
constexpr int kMaxCollectPasses = 64;

struct Conn {
  explicit Conn(int f) : fd(f) {}
  ~Conn() { ::close(fd); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  const int fd;
  bool greeted = false;  // set by the device thread before a writer is handed over
  HidAccess access = HidAccess::kQuery;
  // Set when the reader let a report go by; while set, reports that do not
  // fit are dropped at once (as a full hidraw ring drops them), so one idle
  // handle does not slow the device down for everybody.
  std::atomic<bool> stalled{false};
};

bool CanRead(HidAccess a) { return a == HidAccess::kRead || a == HidAccess::kReadWrite; }
bool CanWrite(HidAccess a) { return a == HidAccess::kWrite || a == HidAccess::kReadWrite; }

struct Output {
  std::int64_t stamp_ns;
  std::uint64_t arrival;
  std::vector<std::uint8_t> bytes;
};

class SimDevice final : public SimHidDevice {
 public:
  SimDevice(std::string path, int listen_fd, ino_t inode, int wake_fd, int collect_wake_fd)
      : path_(std::move(path)),
        listen_fd_(listen_fd),
        inode_(inode),
        wake_fd_(wake_fd),
        collect_wake_fd_(collect_wake_fd) {
    thread_ = std::thread([this] { Run(); });
  }

  ~SimDevice() override {
    Close();
    ::close(wake_fd_);
    ::close(collect_wake_fd_);
  }

  bool SendInput(const std::uint8_t* report, std::size_t length) override {
    if (report == nullptr || length == 0 || length > kHidReportSize) return false;
    std::vector<std::shared_ptr<Conn>> readers;
    {
      std::lock_guard lock(mu_);
      if (closed_) return false;
      readers = readers_;
    }
    std::vector<std::shared_ptr<Conn>> full;
    for (auto& c : readers) {
      const SendResult r = TrySend(*c, report, length);
      if (r == SendResult::kSent) {
        c->stalled.store(false);
      } else if (r == SendResult::kFull && !c->stalled.load()) {
        full.push_back(c);
      }
    }
    // Readers whose queue is full get a bounded grace period together.
    const std::int64_t deadline = MonotonicMs() + kSendWaitMs;
    while (!full.empty()) {
      const std::int64_t left = deadline - MonotonicMs();
      if (left <= 0) break;  // the slow readers lose this report
      std::vector<pollfd> fds;
      for (auto& c : full) fds.push_back(pollfd{c->fd, POLLOUT, 0});
      int rc = ::poll(fds.data(), fds.size(), static_cast<int>(left));
      if (rc < 0 && errno != EINTR) break;
      std::vector<std::shared_ptr<Conn>> still;
      for (std::size_t i = 0; i < full.size(); ++i) {
        if (fds[i].revents == 0 || TrySend(*full[i], report, length) == SendResult::kFull) {
          still.push_back(full[i]);
        }
      }
      full.swap(still);
    }
    for (auto& c : full) c->stalled.store(true);
    return true;
  }

  // The caller collects the writers' reports itself: a device thread between
  // the writer and the reader would cost a thread switch on every report, the
  // larger part of a report's round trip. Until the device reads, the reports
  // wait in the writers' sockets, and the writers wait when those are full.
  int ReadOutput(std::uint8_t* report, std::size_t capacity, int timeout_ms) override {
    std::lock_guard collecting(collect_mu_);
    const std::int64_t deadline = timeout_ms < 0 ? -1 : MonotonicMs() + timeout_ms;
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (closed_) return -1;
        if (!outputs_.empty()) {
          std::vector<std::uint8_t> bytes = std::move(outputs_.front());
          outputs_.pop_front();
          const std::size_t n = std::min(capacity, bytes.size());
          if (n > 0) std::memcpy(report, bytes.data(), n);
          return static_cast<int>(n);
        }
      }
      TakeHandedWriters();
      int wait = -1;
      if (deadline >= 0) {
        const std::int64_t left = deadline - MonotonicMs();
        wait = left > 0 ? static_cast<int>(left) : 0;
      }
      std::vector<pollfd> fds;
      fds.push_back(pollfd{collect_wake_fd_, POLLIN, 0});
      for (auto& c : writers_) fds.push_back(pollfd{c->fd, POLLIN, 0});
      const int rc = ::poll(fds.data(), fds.size(), wait);
      if (rc < 0 && errno != EINTR) return -1;
      if (fds[0].revents != 0) DrainEvent(collect_wake_fd_);
      if (rc > 0) {
        // Writers handed over while this thread waited may hold reports
        // written before the ones that woke it.
        TakeHandedWriters();
        CollectOutputs();
        continue;
      }
      if (rc == 0 && wait == 0) return 0;
    }
  }

  int ReaderCount() const override {
    std::lock_guard lock(mu_);
    return static_cast<int>(readers_.size());
  }

  void Close() override {
    std::lock_guard close_lock(close_mu_);
    if (stop_.load()) return;
    // Gone from the bus first, so enumeration stops listing it.
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_ino == inode_) ::unlink(path_.c_str());
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      readers_.clear();
    }
    stop_.store(true);
    Wake(wake_fd_);
    Wake(collect_wake_fd_);
    thread_.join();
    ::close(listen_fd_);
    // Detach the writers too; a ReadOutput that was waiting has seen the
    // close and let go of them.
    std::lock_guard collecting(collect_mu_);
    TakeHandedWriters();
    for (auto& c : writers_) ::shutdown(c->fd, SHUT_RDWR);
    writers_.clear();
  }

  std::string Path() const override { return path_; }

 private:
  enum class SendResult { kSent, kFull, kGone };

  static SendResult TrySend(Conn& c, const std::uint8_t* report, std::size_t length) {
    for (;;) {
      ssize_t n = ::send(c.fd, report, length, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return SendResult::kSent;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return SendResult::kFull;
      return SendResult::kGone;  // the hang-up is noticed where the handle is watched
    }
  }

  static void Wake(int fd) {
    std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  static void DrainEvent(int fd) {
    std::uint64_t v;
    while (::read(fd, &v, sizeof v) < 0 && errno == EINTR) {
    }
  }

  // The device thread accepts handles, greets them, hands writers over to
  // ReadOutput and watches the others (and the writers' hang-ups) so that a
  // handle that goes stops counting as a reader even while nobody reads.
  void Run() {
    while (!stop_.load()) {
      std::vector<pollfd> fds;
      fds.push_back(pollfd{wake_fd_, POLLIN, 0});
      fds.push_back(pollfd{listen_fd_, POLLIN, 0});
      for (auto& c : conns_) {
        // A handed-over writer's data is ReadOutput's: only its hang-up here.
        const bool handed = c->greeted && CanWrite(c->access);
        fds.push_back(pollfd{c->fd, static_cast<short>(handed ? 0 : POLLIN), 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents != 0) DrainEvent(wake_fd_);
      if (stop_.load()) break;
      std::vector<std::shared_ptr<Conn>> keep;
      for (std::size_t i = 0; i < conns_.size(); ++i) {
        if (Watch(conns_[i], fds[i + 2].revents)) keep.push_back(conns_[i]);
      }
      conns_.swap(keep);
      if (fds[1].revents != 0) AcceptAll();
    }
    // Detach: every handle sees the device go, even one that a SendInput
    // still holds for a moment.
    for (auto& c : conns_) ::shutdown(c->fd, SHUT_RDWR);
    conns_.clear();
  }

  // False when the device thread is done with the handle.
  bool Watch(const std::shared_ptr<Conn>& c, short revents) {
    if (revents == 0) return true;
    const bool handed = c->greeted && CanWrite(c->access);
    if (handed) {
      // Hung up: no more input for it. Reports it wrote before are still
      // collected; ReadOutput lets it go when it reads the end.
      Drop(c);
      return false;
    }
    std::uint8_t buf[kHidReportSize + 1];
    for (;;) {
      std::size_t len = 0;
      std::int64_t stamp = 0;
      const Recv r = Receive(*c, buf, sizeof buf, len, stamp);
      if (r == Recv::kEmpty) return true;
      if (r == Recv::kGone) {
        Drop(c);
        return false;
      }
      if (c->greeted) continue;  // a reader has nothing to say
      if (!Greet(c, buf, len)) {
        Drop(c);
        return false;
      }
      // Whatever a writer sent after its hello is ReadOutput's to read.
      if (CanWrite(c->access)) return true;
    }
  }

  void AcceptAll() {
    for (;;) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      simhid::SetBuffers(fd);
      int on = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
      conns_.push_back(std::make_shared<Conn>(fd));
    }
  }

  enum class Recv { kPacket, kEmpty, kGone };

  // One packet from `c` without waiting.
  Recv Receive(Conn& c, std::uint8_t* buf, std::size_t cap, std::size_t& len, std::int64_t& stamp_ns) {
    iovec iov{buf, cap};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    for (;;) {
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      ssize_t n = ::recvmsg(c.fd, &msg, MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Recv::kEmpty;
        return Recv::kGone;
      }
      if (n == 0) return Recv::kGone;
      if (msg.msg_flags & MSG_TRUNC) continue;  // not a report of ours
      stamp_ns = 0;
      for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm != nullptr; cm = CMSG_NXTHDR(&msg, cm)) {
        if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_TIMESTAMPNS) {
          timespec ts;
          std::memcpy(&ts, CMSG_DATA(cm), sizeof ts);
          stamp_ns = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        }
      }
      len = static_cast<std::size_t>(n);
      return Recv::kPacket;
    }
  }

  // The first packet of a handle is its hello. The acknowledgement goes out
  // under the lock that SendInput takes its readers with, so a report sent
  // after the handle's Open() returned reaches it; a writer is handed to
  // ReadOutput under the same lock, so a report it writes after Open()
  // returned is collected.
  bool Greet(const std::shared_ptr<Conn>& c, const std::uint8_t* buf, std::size_t len) {
    if (len != 1 || buf[0] > static_cast<std::uint8_t>(HidAccess::kReadWrite)) return false;
    c->access = static_cast<HidAccess>(buf[0]);
    c->greeted = true;
    {
      std::lock_guard lock(mu_);
      if (closed_) return false;
      if (CanWrite(c->access)) handed_.push_back(c);
      const std::uint8_t ack = simhid::kAck;
      if (::send(c->fd, &ack, 1, MSG_DONTWAIT | MSG_NOSIGNAL) != 1) {
        if (CanWrite(c->access)) handed_.pop_back();
        return false;
      }
      if (CanRead(c->access)) readers_.push_back(c);
    }
    if (CanWrite(c->access)) Wake(collect_wake_fd_);
    return true;
  }

  void Drop(const std::shared_ptr<Conn>& c) {
    std::lock_guard lock(mu_);
    readers_.erase(std::remove(readers_.begin(), readers_.end(), c), readers_.end());
  }

  // Under collect_mu_.
  void TakeHandedWriters() {
    std::lock_guard lock(mu_);
    for (auto& c : handed_) writers_.push_back(std::move(c));
    handed_.clear();
  }

  // Reports written through different handles must reach the device in the
  // order they were written. The kernel stamps each packet when it is queued;
  // collecting in rounds until a round finds nothing new guarantees that a
  // report written before one already collected is collected too, and
  // sorting by stamp then restores the writing order. Under collect_mu_.
  void CollectOutputs() {
    std::vector<Output> batch;
    std::uint8_t buf[kHidReportSize + 1];
    bool found = true;
    for (int pass = 0; found && pass < kMaxCollectPasses; ++pass) {
      found = false;
      for (std::size_t i = 0; i < writers_.size();) {
        Conn& c = *writers_[i];
        bool gone = false;
        for (;;) {
          std::size_t len = 0;
          std::int64_t stamp = 0;
          const Recv r = Receive(c, buf, sizeof buf, len, stamp);
          if (r == Recv::kEmpty) break;
          if (r == Recv::kGone) {
            gone = true;
            break;
          }
          batch.push_back(Output{stamp, arrival_++, std::vector<std::uint8_t>(buf, buf + len)});
          found = true;
        }
        if (gone) {
          Drop(writers_[i]);
          writers_.erase(writers_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          ++i;
        }
      }
      // One handle's reports are in order already.
      if (batch.size() >= kMaxQueuedOutputs || writers_.size() <= 1) break;
    }
    if (batch.empty()) return;
    std::stable_sort(batch.begin(), batch.end(), [](const Output& a, const Output& b) {
      return a.stamp_ns != b.stamp_ns ? a.stamp_ns < b.stamp_ns : a.arrival < b.arrival;
    });
    std::lock_guard lock(mu_);
    for (auto& o : batch) outputs_.push_back(std::move(o.bytes));
  }

  const std::string path_;
  const int listen_fd_;
  const ino_t inode_;
  const int wake_fd_;          // wakes the device thread
  const int collect_wake_fd_;  // wakes a waiting ReadOutput
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex close_mu_;

  mutable std::mutex mu_;  // guards the members below
  std::deque<std::vector<std::uint8_t>> outputs_;
  std::vector<std::shared_ptr<Conn>> readers_;
  std::vector<std::shared_ptr<Conn>> handed_;  // greeted writers not yet taken by ReadOutput
  bool closed_ = false;

  std::mutex collect_mu_;  // one collector at a time; guards the members below
  std::vector<std::shared_ptr<Conn>> writers_;
  std::uint64_t arrival_ = 0;

  // Device thread only.
  std::vector<std::shared_ptr<Conn>> conns_;
};

}  // namespace

std::unique_ptr<SimHidDevice> AttachSimHidDevice(const std::string& dir, std::uint16_t vendor_id,
                                                 std::uint16_t product_id,
                                                 const std::string& instance) {
  if (dir.empty() || !simhid::ValidInstance(instance)) return nullptr;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string path = dir;
  if (path.back() != '/') path += '/';
  path += simhid::SocketName(vendor_id, product_id, instance);

  simhid::UnixAddress addr(path);
  if (!addr.ok()) return nullptr;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  if (::bind(fd, addr.addr(), addr.len()) != 0) {
    // A socket file of a device that is gone may be replaced; a live one not.
    struct stat st {};
    if (errno != EADDRINUSE || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        simhid::Answers(addr) || ::unlink(path.c_str()) != 0 || ::bind(fd, addr.addr(), addr.len()) != 0) {
      ::close(fd);
      return nullptr;
    }
  }
  struct stat st {};
  int wake = -1;
  int collect_wake = -1;
  if (::listen(fd, 128) != 0 || ::stat(path.c_str(), &st) != 0 ||
      (wake = ::eventfd(0, EFD_CLOEXEC)) < 0 || (collect_wake = ::eventfd(0, EFD_CLOEXEC)) < 0) {
    if (wake >= 0) ::close(wake);
    ::unlink(path.c_str());
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<SimDevice>(path, fd, st.st_ino, wake, collect_wake);
}

}  // namespace kvq::plat
