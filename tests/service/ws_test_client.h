// A small blocking WebSocket client over the platform's TCP stream.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "client_frames.h"
#include "platform/net.h"
#include "websocket/frame.h"

namespace kvq::ws::testing {

class TestClient {
 public:
  // Connects and performs the opening handshake; returns the response head.
  std::string Connect(std::uint16_t port, const std::string& extra_headers = "") {
    if (!stream_.Connect("127.0.0.1", port)) return {};
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n" + extra_headers + "\r\n";
    if (!stream_.SendAll(request.data(), request.size())) return {};
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      char c;
      if (stream_.ReadSome(&c, 1) != 1) return head;
      head.push_back(c);
    }
    return head;
  }

  bool SendText(const std::string& utf8) { return SendRaw(ClientFrame(kOpText, utf8)); }
  bool SendRaw(const std::string& bytes) { return stream_.SendAll(bytes.data(), bytes.size()); }

  // Next server frame as (opcode, payload); nullopt once the server closed.
  std::optional<std::pair<std::uint8_t, std::string>> ReadFrame() {
    std::uint8_t h[2];
    if (!stream_.ReadExact(h, 2)) return std::nullopt;
    std::uint64_t n = h[1] & 0x7F;
    if (n == 126 || n == 127) {
      std::uint8_t ext[8];
      const std::size_t len = n == 126 ? 2 : 8;
      if (!stream_.ReadExact(ext, len)) return std::nullopt;
      n = 0;
      for (std::size_t i = 0; i < len; ++i) n = (n << 8) | ext[i];
    }
    std::string payload(n, '\0');
    if (n > 0 && !stream_.ReadExact(payload.data(), n)) return std::nullopt;
    return std::make_pair(static_cast<std::uint8_t>(h[0] & 0x0F), std::move(payload));
  }

  // The next text frame's payload, or "<closed>".
  std::string ReadText() {
    auto f = ReadFrame();
    return f ? f->second : "<closed>";
  }

  // True when the server ends the connection (after at most a close frame).
  bool SeesEnd() {
    for (int i = 0; i < 2; ++i) {
      auto f = ReadFrame();
      if (!f) return true;
      if (f->first != kOpClose) return false;
    }
    char c;
    return stream_.ReadSome(&c, 1) == 0;
  }

  void Close() { stream_.Close(); }
  // The connection itself, for a caller that reads frames its own way.
  plat::TcpStream& stream() { return stream_; }

 private:
  plat::TcpStream stream_;
};

}  // namespace kvq::ws::testing
