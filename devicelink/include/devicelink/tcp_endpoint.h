// The TCP carrier of the device link (network edition, mode 1). The
// connection, once made, is kept from one operation to the next; any send or
// receive failure forgets it so that the next link check reconnects. Every
// read ends by the endpoint's deadline (see link_deadline.h); a read that
// runs out of time forgets the connection too, since the rest of the reply
// may still come and would be read as the next one.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devicelink/link_deadline.h"
#include "platform/net.h"

namespace kvq {

// ReadTag's answer when the connection failed or the deadline passed.
inline constexpr int kTagReadFailed = -9999;

class TcpEndpoint {
 public:
  // Reuses a held connection unless the terminal has closed it; on failure
  // the socket is forgotten. A new connection waits at most the deadline's
  // fallback for the terminal to accept it, and a send on it fails when the
  // terminal takes no bytes for that long.
  bool Connect(const std::string& address, std::uint16_t port);
  bool IsConnected() const { return stream_.IsOpen(); }
  // All n bytes in one go; a short send forgets the socket.
  bool Send(const void* bytes, std::size_t n);
  // Exactly n bytes; peer close, error or the deadline forgets the socket.
  // Sets the reading flag while it waits. Only the holder of the exchange reads.
  bool ReadExact(void* bytes, std::size_t n);
  // One tag byte as a signed value (0xF9 reads as -7), or kTagReadFailed.
  // Remembered as the last reply tag.
  int ReadTag();
  // Four length bytes.
  bool ReadLength(std::uint32_t* length);
  // Closes and forgets the connection; a read blocked on another thread fails.
  void Close() { stream_.Close(); }

  // When reads give up (armed for a whole reply by the session).
  ReadDeadline& deadline() { return deadline_; }

  // Set while a read waits (or while a ReadingScope is alive).
  bool reading() const { return reading_.load() > 0; }
  int last_tag() const { return last_tag_.load(); }

  // Keeps the reading flag set across a whole receive (several reads).
  class ReadingScope {
   public:
    explicit ReadingScope(TcpEndpoint& ep) : ep_(ep) { ep_.reading_.fetch_add(1); }
    ~ReadingScope() { ep_.reading_.fetch_sub(1); }
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

   private:
    TcpEndpoint& ep_;
  };

 private:
  // A reply's tag, length and short payload usually arrive together: a
  // short read takes whatever has arrived (up to the capacity) in one
  // receive and keeps the rest for the next reads of the same reply. Long
  // reads go straight into the caller's buffer. Kept bytes belong to the
  // connection they came from and go with it.
  static constexpr std::size_t kKeptCapacity = 16 * 1024;
  bool ReadKept(std::uint8_t* out, std::size_t n);

  // Reads what has arrived, at most n bytes, waiting until `until`; 0 when
  // the connection failed or the time is up (the connection is then closed).
  std::size_t ReadSomeBy(std::uint8_t* out, std::size_t n, std::int64_t until);

  plat::TcpStream stream_;
  ReadDeadline deadline_;
  std::vector<std::uint8_t> kept_;
  std::size_t kept_begin_ = 0;
  std::size_t kept_end_ = 0;
  std::atomic<int> reading_{0};
  std::atomic<int> last_tag_{0};
};

}  // namespace kvq
