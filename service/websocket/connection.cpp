/*
 * Sends bytes to one client from whichever thread has something to say. The text, frame and raw
 * variants all funnel into SendRawParts, which takes the send lock once and passes each piece to
 * SendLocked under one common deadline.
 */
#include "websocket/connection.h"

#include "websocket/frame.h"

namespace kvq::ws {

using Clock = std::chrono::steady_clock;

// stream_ is declared before peer_ and local_ and so is initialised first; they must read the
// member, as the parameter has already been moved from.
Connection::Connection(std::unique_ptr<plat::TcpStream> stream, std::uint64_t id, int send_timeout_ms)
    : stream_(std::move(stream)),
      id_(id),
      peer_(stream_->PeerAddress()),
      local_(stream_->LocalAddress()),
      send_timeout_ms_(send_timeout_ms) {}

bool Connection::SendText(std::string_view utf8_text) { return SendRaw(EncodeTextFrame(utf8_text)); }

bool Connection::SendFrame(std::uint8_t opcode, std::string_view payload) {
  return SendRaw(EncodeFrame(opcode, payload));
}

bool Connection::SendRaw(std::string_view bytes) { return SendRawParts({bytes}); }

bool Connection::SendRawParts(const std::vector<std::string_view>& parts) {
  // The time-out counts from the call, so a sender that waited for the lock
  // behind a stuck one does not get a fresh allowance on a dead client.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(send_timeout_ms_);
  std::lock_guard<std::mutex> lock(send_mutex_);
  if (!stream_->IsOpen()) return false;
  for (std::string_view part : parts) {
    if (!SendLocked(part, deadline)) return false;
  }
  return true;
}

bool Connection::SendLocked(std::string_view bytes, Clock::time_point deadline) {
  if (send_timeout_ms_ < 0) return stream_->SendAll(bytes.data(), bytes.size());
  // Rounded up, so that 0.4 ms left still waits 1 ms instead of giving up before the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  const int wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
  if (stream_->SendAllWithin(bytes.data(), bytes.size(), wait_ms)) return true;
  // A failure before the deadline means the connection broke, so only a late one is marked as a
  // time-out for the connection thread to log.
  if (Clock::now() >= deadline) send_timed_out_.store(true);
  return false;
}

void Connection::Close() { stream_->Close(); }

bool Connection::IsOpen() const { return stream_->IsOpen(); }

bool Connection::PeerHasLeft() const { return stream_->PeerHasLeft(); }

}  // namespace kvq::ws
