// Scanning UTF-8 and ASCII without converting: what both text directions and
// the tools that print texts share.
#include <cstdint>
#include <cstring>

#include "platform/text.h"

namespace kvq::plat {

// Measures text from its leading bytes without building a new string: the length of one UTF-8
// sequence, of a run of ASCII, and of a well-formed UTF-8 prefix. The last alternates the other
// two, skipping ASCII in bulk and checking the rest one sequence at a time. A sequence length of 0
// means empty, broken or cut short, so a loop that advances by it must handle 0 apart.
std::size_t Utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  std::uint8_t c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

std::size_t AsciiPrefixLength(std::string_view s) {
  const char* p = s.data();
  std::size_t i = 0;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  for (; i + 32 <= s.size(); i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, p + i, sizeof w);
    // One set top bit stops the wide steps, and the narrower loops find the exact place: in a long
    // text whose first high byte is at 45, i goes 32, 40, 45.
    if (((w[0] | w[1] | w[2] | w[3]) & kHigh) != 0) break;
  }
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    if ((w & kHigh) != 0) break;
  }
  while (i < s.size() && static_cast<std::uint8_t>(p[i]) < 0x80) ++i;
  return i;
}

std::size_t ValidUtf8PrefixLength(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    i += AsciiPrefixLength(s.substr(i));
    if (i == s.size()) break;
    const std::size_t n = Utf8SequenceLength(s.substr(i));
    if (n == 0) break;
    i += n;
  }
  return i;
}

}  // namespace kvq::plat
