#include "websocket/connection.h"

#include "websocket/frame.h"

namespace kvq::ws {

Connection::Connection(std::unique_ptr<plat::TcpStream> stream, std::uint64_t id)
    : stream_(std::move(stream)),
      id_(id),
      peer_(stream_->PeerAddress()),
      local_(stream_->LocalAddress()) {}

bool Connection::SendText(std::string_view utf8_text) { return SendRaw(EncodeTextFrame(utf8_text)); }

bool Connection::SendFrame(std::uint8_t opcode, std::string_view payload) {
  return SendRaw(EncodeFrame(opcode, payload));
}

bool Connection::SendRaw(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(send_mutex_);
  if (!stream_->IsOpen()) return false;
  return stream_->SendAll(bytes.data(), bytes.size());
}

bool Connection::SendRawParts(const std::vector<std::string_view>& parts) {
  std::lock_guard<std::mutex> lock(send_mutex_);
  if (!stream_->IsOpen()) return false;
  for (std::string_view part : parts) {
    if (!stream_->SendAll(part.data(), part.size())) return false;
  }
  return true;
}

void Connection::Close() { stream_->Close(); }

bool Connection::IsOpen() const { return stream_->IsOpen(); }

bool Connection::PeerHasLeft() const { return stream_->PeerHasLeft(); }

}  // namespace kvq::ws
