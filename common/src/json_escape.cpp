#include "common/json_escape.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kvq {
namespace {

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// Some byte of `v` is zero.
constexpr std::uint64_t ZeroByte(std::uint64_t v) { return (v - kOnes) & ~v & kHigh; }

// Some byte of `word` is below 0x20, a quote, a backslash or above 0x7F.
bool NeedsLook(std::uint64_t word) {
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
  return (below_space | ZeroByte(word ^ (kOnes * '"')) | ZeroByte(word ^ (kOnes * '\\')) |
          (word & kHigh)) != 0;
}

}  // namespace

bool IsPlainJsonAscii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (NeedsLook(word)) return false;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 || NeedsEscape(c)) return false;
  }
  return true;
}

void AppendJsonEscaped(std::string& out, std::string_view text, bool* ascii, JsonHexCase hex) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    // Eight bytes at a time while none of them needs a look (Base64 and
    // other long texts go through here).
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (!NeedsLook(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) {
      if (ascii != nullptr) *ascii = false;
      // A GBK lead byte: its trail byte may be '\\' (0x5C) and is no escape.
      i = c >= 0x81 && c <= 0xFE ? std::min(i + 2, n) : i + 1;
      continue;
    }
    if (!NeedsEscape(c)) {
      ++i;
      continue;
    }
    out.append(p + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: {
        const char* digits = hex == JsonHexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
        const char u[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 15]};
        out.append(u, sizeof u);
      }
    }
    run = ++i;
  }
  out.append(p + run, n - run);
}

}  // namespace kvq
