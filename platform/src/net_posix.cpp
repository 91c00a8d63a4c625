// Blocking TCP over BSD sockets.
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kvq::plat {

namespace detail {

// Parked descriptors are closed here whatever the user count, so no other thread may still be
// inside a call on this slot.
SocketSlot::~SocketSlot() {
  Close();
  std::lock_guard lock(mu_);
  for (int fd : retired_) ::close(fd);
  retired_.clear();
}

// Returns the descriptor and counts the caller as a user, or -1 without counting, in which case
// Release must not follow. While the count is held, the descriptor is at most shut down and
// parked, so the kernel cannot hand its number to another socket in the middle of a call.
int SocketSlot::Acquire() {
  std::lock_guard lock(mu_);
  int fd = fd_.load();
  if (fd >= 0) ++users_;
  return fd;
}

void SocketSlot::Release() {
  std::lock_guard lock(mu_);
  if (--users_ == 0) {
    for (int fd : retired_) ::close(fd);
    retired_.clear();
  }
}

// Takes ownership in both cases: when the slot is already filled, `fd` is closed before false is
// returned.
bool SocketSlot::Install(int fd) {
  std::lock_guard lock(mu_);
  if (fd_.load() >= 0) {
    ::close(fd);
    return false;
  }
  fd_.store(fd);
  return true;
}

// The connecting descriptor is kept apart from fd_, so the slot does not count as open yet, but
// Close can still find it and abort the attempt.
void SocketSlot::BeginConnect(int fd) {
  std::lock_guard lock(mu_);
  connecting_ = fd;
  connect_aborted_ = false;
  ++users_;
}

bool SocketSlot::EndConnect(int fd, bool ok) {
  std::lock_guard lock(mu_);
  connecting_ = -1;
  // A Close during the attempt wins even if the connection was made: connect_aborted_ keeps it
  // from being installed.
  bool installed = ok && !connect_aborted_ && fd_.load() < 0;
  if (installed) {
    fd_.store(fd);
  } else {
    // Not closed directly: it goes with the other parked descriptors once the last user leaves,
    // which may be this very call.
    retired_.push_back(fd);
  }
  if (--users_ == 0) {
    for (int r : retired_) ::close(r);
    retired_.clear();
  }
  return installed;
}

// The caller holds mu_. The shutdown wakes threads blocked on the socket; the close waits for the
// last of them, because closing at once would free the number while they still use it.
void SocketSlot::RetireLocked(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  if (users_ == 0) {
    ::close(fd);
  } else {
    retired_.push_back(fd);
  }
}

void SocketSlot::Close() {
  std::lock_guard lock(mu_);
  // The exchange makes a repeated Close harmless: the second one finds -1.
  int fd = fd_.exchange(-1);
  if (fd >= 0) RetireLocked(fd);
  if (connecting_ >= 0) {
    // Aborts a blocking connect(); the connecting call releases the descriptor.
    ::shutdown(connecting_, SHUT_RDWR);
    connect_aborted_ = true;
  }
}

// Closes only the descriptor the caller failed on. If that was 5 and the slot has since been
// closed and reconnected as 8, nothing happens. Callers do this before Release, while 5 cannot yet
// be reused for the new connection.
void SocketSlot::CloseIfCurrent(int fd) {
  std::lock_guard lock(mu_);
  int expected = fd;
  if (fd_.compare_exchange_strong(expected, -1)) RetireLocked(fd);
}

}  // namespace detail

namespace {

// Small writes go out at once instead of being held back to be joined with later ones.
void SetNoDelay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// An empty host means every local interface, which suits a listener; Connect refuses it
// beforehand. Numeric addresses need no lookup. For a name, the first IPv4 result is taken, and
// the lookup blocks outside any connect timeout.
bool ResolveIpv4(const std::string& host, std::uint16_t port, sockaddr_in& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  if (host.empty()) {
    out.sin_addr.s_addr = htonl(INADDR_ANY);
    return true;
  }
  if (::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return false;
  out.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  ::freeaddrinfo(res);
  return true;
}

// connect() that survives signals: an interrupted connect goes on in the
// background, so wait for it and take its result. With `timeout_ms` >= 0 a
// peer that never answers the handshake (a terminal unplugged from the
// network) fails after that long instead of after the kernel's retries.
bool ConnectBlocking(int fd, const sockaddr_in& addr, int timeout_ms) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  // If the socket cannot be made non-blocking, the connect still runs, but without the limit.
  const bool bounded = timeout_ms >= 0 && flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (!ok && (errno == EINTR || errno == EINPROGRESS)) {
    pollfd p{fd, POLLOUT, 0};
    int ready;
    while ((ready = ::poll(&p, 1, bounded ? timeout_ms : -1)) < 0 && errno == EINTR) {
    }
    int err = 0;
    socklen_t len = sizeof err;
    // Writable means only that the attempt has ended; SO_ERROR tells how. `ready` is 0 when the
    // time ran out.
    ok = ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
  }
  // Later reads pass no flags to recv and count on a blocking socket.
  if (bounded) ::fcntl(fd, F_SETFL, flags);
  return ok;
}

}  // namespace

TcpStream::TcpStream(int native_handle) {
  if (native_handle >= 0) {
    SetNoDelay(native_handle);
    sock_.Install(native_handle);
  }
}

TcpStream::~TcpStream() = default;

// connect_mu_ lets one attempt run at a time; a caller that waited finds the stream open and
// returns true, whatever host it asked for. Close does not take this lock, so it can interrupt an
// attempt.
bool TcpStream::Connect(const std::string& host, std::uint16_t port, int timeout_ms) {
  std::lock_guard lock(connect_mu_);
  if (sock_.IsOpen()) return true;
  sockaddr_in addr{};
  if (host.empty() || !ResolveIpv4(host, port, addr)) return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  SetNoDelay(fd);
  sock_.BeginConnect(fd);
  bool ok = ConnectBlocking(fd, addr, timeout_ms);
  // Zero is left out because a zero SO_SNDTIMEO means no limit. 2500 ms becomes 2 s and 500000 µs.
  if (ok && timeout_ms > 0) {
    // A peer that stops taking bytes (its window full, nobody reading) fails
    // a send after this long without progress instead of blocking it.
    timeval limit{timeout_ms / 1000, static_cast<suseconds_t>((timeout_ms % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  return sock_.EndConnect(fd, ok);
}

bool TcpStream::IsOpen() const { return sock_.IsOpen(); }

bool TcpStream::SendAll(const void* data, std::size_t n) { return SendAllWithin(data, n, -1); }

bool TcpStream::SendAllWithin(const void* data, std::size_t n, int timeout_ms) {
  int fd = sock_.Acquire();
  if (fd < 0) return false;
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole buffer, however many partial sends it takes. A negative timeout
  // never looks at it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  const char* p = static_cast<const char*>(data);
  bool ok = true;
  while (n > 0) {
    // Without a limit the send may block; with one it never does, and the
    // wait for room in the socket's buffer is what the limit bounds.
    ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL | (timeout_ms < 0 ? 0 : MSG_DONTWAIT));
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (timeout_ms >= 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Rounded up, so that a failure always comes at or after the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left > 0) {
          pollfd w{fd, POLLOUT, 0};
          const int ready = ::poll(&w, 1, static_cast<int>(left));
          // A poll that timed out also goes round: send gets one last try, and if there is still
          // no room, `left` is no longer positive and the call fails.
          if (ready >= 0 || errno == EINTR) continue;
        }
      }
      ok = false;
      break;
    }
    p += sent;
    n -= static_cast<std::size_t>(sent);
  }
  // Part of the data may be out already, so the stream is closed rather than letting a later
  // message follow a cut one.
  if (!ok) sock_.CloseIfCurrent(fd);
  sock_.Release();
  return ok;
}

// Blocks until all `n` bytes are in. On false the buffer may be partly filled and the connection
// is closed, since the bytes already taken cannot be put back.
bool TcpStream::ReadExact(void* data, std::size_t n) {
  int fd = sock_.Acquire();
  if (fd < 0) return false;
  char* p = static_cast<char*>(data);
  bool ok = true;
  while (n > 0) {
    ssize_t got = ::recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = false;
      break;
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  if (!ok) sock_.CloseIfCurrent(fd);
  sock_.Release();
  return ok;
}

std::size_t TcpStream::ReadSome(void* data, std::size_t n) {
  // A recv of zero bytes returns 0, which would be taken below for the peer's end and close the
  // stream.
  if (n == 0) return 0;
  int fd = sock_.Acquire();
  if (fd < 0) return 0;
  ssize_t got;
  do {
    got = ::recv(fd, data, n, 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) sock_.CloseIfCurrent(fd);
  sock_.Release();
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// A return of 0 has two meanings: with `*timed_out` set, nothing came and the stream stays open
// for another try; otherwise it has ended, failed or was closed, or `n` was 0. A negative timeout
// waits without limit.
std::size_t TcpStream::ReadSomeWithin(void* data, std::size_t n, int timeout_ms, bool* timed_out) {
  *timed_out = false;
  if (n == 0) return 0;
  int fd = sock_.Acquire();
  if (fd < 0) return 0;
  // What has already arrived is taken without a poll: in a long reply most
  // reads find data waiting, and the poll would double the system calls.
  ssize_t got;
  for (;;) {
    got = ::recv(fd, data, n, MSG_DONTWAIT);
    if (got >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      sock_.Release();
      *timed_out = true;
      return 0;
    }
    if (ready < 0) break;
  }
  if (got <= 0) sock_.CloseIfCurrent(fd);
  sock_.Release();
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// Asks without waiting and without consuming data, so true can come while received bytes are still
// unread. A stream closed on this side also gives true. POLLHUP and POLLERR are reported without
// being requested.
bool TcpStream::PeerHasLeft() const {
  int fd = sock_.Acquire();
  if (fd < 0) return true;
  pollfd p{fd, POLLRDHUP, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  sock_.Release();
  return ready > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void TcpStream::Close() { sock_.Close(); }

namespace {

std::string AddressText(const sockaddr_in& addr) {
  char ip[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(addr.sin_port));
}

}  // namespace

std::string TcpStream::LocalAddress() const {
  int fd = sock_.Acquire();
  if (fd < 0) return {};
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  std::string text;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET) {
    text = AddressText(addr);
  }
  sock_.Release();
  return text;
}

// Empty when the stream is closed or the socket is no longer connected.
std::string TcpStream::PeerAddress() const {
  int fd = sock_.Acquire();
  if (fd < 0) return {};
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  std::string text;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET) {
    text = AddressText(addr);
  }
  sock_.Release();
  return text;
}

TcpListener::~TcpListener() = default;

bool TcpListener::Listen(const std::string& bind_address, std::uint16_t port, int backlog) {
  if (sock_.IsOpen()) return false;
  sockaddr_in addr{};
  if (!ResolveIpv4(bind_address, port, addr)) return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Lets a restarted listener bind its port while old connections on it are still in TIME_WAIT.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return false;
  }
  // With port 0 the kernel picks a free one, so the real number is read back for Port().
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  port_.store(ntohs(bound.sin_port));
  return sock_.Install(fd);
}

std::uint16_t TcpListener::Port() const { return port_.load(); }

// Blocks until a client comes. Close from another thread shuts the socket down, which ends the
// wait with null. Other failures, such as running out of descriptors, also give null but leave the
// listener open.
std::unique_ptr<TcpStream> TcpListener::Accept() {
  int fd = sock_.Acquire();
  if (fd < 0) return nullptr;
  int client = -1;
  for (;;) {
    client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) break;
    // A client that gave up before we took it is no reason to stop serving.
    if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
    break;
  }
  sock_.Release();
  if (client < 0) return nullptr;
  return std::make_unique<TcpStream>(client);
}

void TcpListener::Close() { sock_.Close(); }

}  // namespace kvq::plat
