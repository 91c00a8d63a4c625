// What the interaction tests share: the fingerprint tests' link fixture and
// completions, and small pictures made on the spot.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/base64.h"
#include "fp_test_support.h"

namespace kvq::interacttest {

using fptest::Answers;
using fptest::ReadFile;
using fptest::TransportName;
using fptest::WriteFile;
using InteractTest = fptest::FingerprintTest;

// A 24-bit BMP file of the given size, every pixel one colour.
inline std::string TinyBmp(int width, int height) {
  const int row = (width * 3 + 3) / 4 * 4;
  const int data = row * height;
  std::string f;
  auto le = [&f](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  f += "BM";
  le(54 + data, 4), le(0, 4), le(54, 4);
  le(40, 4), le(width, 4), le(height, 4), le(1, 2), le(24, 2), le(0, 4), le(data, 4);
  le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) f += "\x20\x80\xE0";
    f.append(row - width * 3, '\0');
  }
  return f;
}

// Width and height of a PNG file; nullopt when the bytes are no PNG.
inline std::optional<std::pair<int, int>> PngSize(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  auto be = [&png](std::size_t at) {
    return (static_cast<std::uint8_t>(png[at]) << 24) | (static_cast<std::uint8_t>(png[at + 1]) << 16) |
           (static_cast<std::uint8_t>(png[at + 2]) << 8) | static_cast<std::uint8_t>(png[at + 3]);
  };
  return std::pair<int, int>{be(16), be(20)};
}

inline std::string Decoded(const std::string& base64) {
  auto bytes = util::Base64DecodeStrict(base64);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<not base64>";
}

}  // namespace kvq::interacttest
