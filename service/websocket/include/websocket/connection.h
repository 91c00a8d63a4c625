// One WebSocket client. Shared between the connection's own thread and anyone
// who answers it later (the result target holds it weakly), so a client that
// went away is never a dangling socket number: sends to it simply fail.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net.h"

namespace kvq::ws {

class Connection {
 public:
  // `send_timeout_ms`: how long one send may wait for the client to take
  // the bytes before the connection is ended (negative: no limit).
  Connection(std::unique_ptr<plat::TcpStream> stream, std::uint64_t id, int send_timeout_ms = -1);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends `utf8_text` as one text frame. Frames from different threads never
  // interleave. False (and nothing else) when the client is gone or did not
  // take the frame within the send time-out (it is then ended).
  bool SendText(std::string_view utf8_text);
  // One frame with `payload` as it is.
  bool SendFrame(std::uint8_t opcode, std::string_view payload);
  // Bytes as they are, under the same lock (the handshake response).
  bool SendRaw(std::string_view bytes);
  // Several byte ranges back to back under the same lock, as one unit (a
  // frame assembled from pieces without copying them together).
  bool SendRawParts(const std::vector<std::string_view>& parts);

  // Ends the connection; a read blocked on it returns. Any thread.
  void Close();
  bool IsOpen() const;

  // Numbers connections in accept order, starting at 1.
  std::uint64_t Id() const { return id_; }
  // "a.b.c.d:port" as accepted.
  const std::string& PeerAddress() const { return peer_; }
  // Our end of the connection, "a.b.c.d:port".
  const std::string& LocalAddress() const { return local_; }
  // True once the client has shut its side down or the connection failed,
  // even while unread data remains: what it sent before leaving needs no
  // answer any more.
  bool PeerHasLeft() const;
  // True once a send ran out of time.
  bool SendTimedOut() const { return send_timed_out_.load(); }
  // The Origin header of the client's upgrade request, empty when it sent
  // none; known from the handshake's Origin check on.
  const std::string& Origin() const { return origin_; }

 private:
  bool SendLocked(std::string_view bytes, std::chrono::steady_clock::time_point deadline);

  friend class ConnectionThread;  // the only reader

  std::unique_ptr<plat::TcpStream> stream_;
  const std::uint64_t id_;
  const std::string peer_;
  const std::string local_;
  const int send_timeout_ms_;
  std::atomic<bool> send_timed_out_{false};
  std::string origin_;  // written by the connection thread before Admit
  std::mutex send_mutex_;
};

}  // namespace kvq::ws
