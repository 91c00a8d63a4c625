// What the benchmarks that start programs and talk WebSocket to them share:
// files a child publishes (its port, its report), the clock arithmetic of a
// round, the median of rounds, and a client's masked text frame.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"

namespace kvq::bench {

using Clock = std::chrono::steady_clock;

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// True once `p` exists, false after `ms` milliseconds without it.
inline bool WaitForFile(const std::filesystem::path& p, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!std::filesystem::exists(p)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A masked client text frame of any size (the shortest length form).
inline std::string MaskedText(const std::string& text) {
  std::string f;
  f.push_back(static_cast<char>(0x81));
  const std::uint64_t n = text.size();
  if (n <= 125) {
    f.push_back(static_cast<char>(0x80 | n));
  } else if (n <= 0xFFFF) {
    f.push_back(static_cast<char>(0x80 | 126));
    f.push_back(static_cast<char>(n >> 8));
    f.push_back(static_cast<char>(n));
  } else {
    f.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<char>(n >> shift));
  }
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  f.append(mask, 4);
  const std::size_t at = f.size();
  f += text;
  for (std::size_t i = 0; i < n; ++i) f[at + i] = static_cast<char>(f[at + i] ^ mask[i % 4]);
  return f;
}

// Asks for the WebSocket upgrade on a connected stream; true once the
// server's 101 head is read.
inline bool UpgradeToWebSocket(kvq::plat::TcpStream& s) {
  const std::string upgrade =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (!s.SendAll(upgrade.data(), upgrade.size())) return false;
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (s.ReadSome(&c, 1) != 1) return false;
    head.push_back(c);
  }
  return head.rfind("HTTP/1.1 101", 0) == 0;
}

}  // namespace kvq::bench
