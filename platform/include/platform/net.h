// Blocking TCP, as the device link and the WebSocket server use it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvq::plat {

namespace detail {
// A socket descriptor shared by calls on several threads. Close() shuts the
// socket down at once, which wakes every blocked call; the descriptor itself
// is released only after the last call using it has returned, so its number
// is never reused under a call still running.
class SocketSlot {
 public:
  SocketSlot() = default;
  ~SocketSlot();
  SocketSlot(const SocketSlot&) = delete;
  SocketSlot& operator=(const SocketSlot&) = delete;

  // The current descriptor, counted as in use until Release(); -1 if none.
  int Acquire();
  void Release();
  // Installs `fd` unless one is installed (then `fd` is closed; false).
  bool Install(int fd);
  // A connect in progress on `fd`: Close() aborts it. EndConnect installs
  // the descriptor when `ok` and not aborted (else closes it) and tells.
  void BeginConnect(int fd);
  bool EndConnect(int fd, bool ok);
  // Shuts down and releases the current descriptor (and a pending connect).
  void Close();
  // The same, only while `fd` is still the current descriptor.
  void CloseIfCurrent(int fd);
  bool IsOpen() const { return fd_.load() >= 0; }

 private:
  void RetireLocked(int fd);
  std::atomic<int> fd_{-1};
  std::mutex mu_;
  int users_ = 0;
  int connecting_ = -1;
  bool connect_aborted_ = false;
  std::vector<int> retired_;
};
}  // namespace detail

// One TCP connection. Reads and writes may run on different threads at the
// same time (a cancel request is written while a worker reads); Close() may be
// called from any thread and makes a blocked read return failure.
class TcpStream {
 public:
  TcpStream() = default;
  explicit TcpStream(int native_handle);
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // Blocking IPv4 connect to a dotted-quad address or host name. Reuses an
  // open connection. On failure the stream is closed and false is returned.
  // `timeout_ms` >= 0 bounds the wait for the peer's answer; above 0, a
  // later send that makes no progress for that long fails as well.
  bool Connect(const std::string& host, std::uint16_t port, int timeout_ms = -1);
  bool IsOpen() const;

  // Sends all n bytes or fails. On failure the stream is closed.
  bool SendAll(const void* data, std::size_t n);
  // SendAll that gives up when the peer has not taken all n bytes within
  // `timeout_ms` in total (negative: no limit); the stream is closed then too.
  bool SendAllWithin(const void* data, std::size_t n, int timeout_ms);
  // Reads exactly n bytes. Peer close or error closes the stream and fails.
  bool ReadExact(void* data, std::size_t n);
  // Reads what is available, at most n bytes, waiting for at least one.
  // Returns the count, or 0 on peer close or error (the stream is closed).
  std::size_t ReadSome(void* data, std::size_t n);

  // ReadSome that waits at most `timeout_ms` (negative: no limit). 0 with
  // *timed_out set when nothing came in time; the stream stays open then.
  // Peer close or error closes the stream, as ReadSome does.
  std::size_t ReadSomeWithin(void* data, std::size_t n, int timeout_ms, bool* timed_out);
  // True once the peer has shut its sending side down or the connection
  // failed, even while received data is still unread. Does not wait.
  bool PeerHasLeft() const;

  // Shuts the connection down and releases it.
  void Close();
  // Peer address as "a.b.c.d:port", empty when not connected.
  std::string PeerAddress() const;
  // Our own address of the connection, "a.b.c.d:port".
  std::string LocalAddress() const;

 private:
  mutable detail::SocketSlot sock_;
  std::mutex connect_mu_;  // one Connect at a time
};

class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds (SO_REUSEADDR) and listens. Port 0 picks a free port.
  bool Listen(const std::string& bind_address, std::uint16_t port, int backlog = 16);
  std::uint16_t Port() const;
  // Blocks for the next client; nullptr once Close() was called or on error.
  std::unique_ptr<TcpStream> Accept();
  // Makes a blocked Accept() return nullptr. Safe from any thread.
  void Close();

 private:
  detail::SocketSlot sock_;
  std::atomic<std::uint16_t> port_{0};
};

}  // namespace kvq::plat
