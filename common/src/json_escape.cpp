#include "common/json_escape.h"

#include <cstdint>
#include <cstring>

#include "platform/text.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__) || defined(__i386__)
// 64 bytes a step: as signed bytes, everything below 0x20 and everything
// above 0x7F is less than 0x20. Returns where it stopped: n, or the start of
// a block that holds a byte to look at, or a tail shorter than a block.
__attribute__((target("avx2"))) std::size_t PlainPrefixAvx2(const char* p, std::size_t n) {
  const __m256i space = _mm256_set1_epi8(0x20);
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  std::size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    const __m256i look_a = _mm256_or_si256(_mm256_cmpgt_epi8(space, a),
                                           _mm256_or_si256(_mm256_cmpeq_epi8(a, quote), _mm256_cmpeq_epi8(a, backslash)));
    const __m256i look_b = _mm256_or_si256(_mm256_cmpgt_epi8(space, b),
                                           _mm256_or_si256(_mm256_cmpeq_epi8(b, quote), _mm256_cmpeq_epi8(b, backslash)));
    const __m256i look = _mm256_or_si256(look_a, look_b);
    if (!_mm256_testz_si256(look, look)) break;
  }
  return i;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

}  // namespace

bool IsPlainJsonAscii(std::string_view text) {
  std::size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  // Long Base64 results pass through here before they are sent as they are.
  if (text.size() >= 64 && HaveAvx2()) i = PlainPrefixAvx2(text.data(), text.size());
#endif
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
      // A GBK character: its second byte may be '\\' (0x5C) and is no escape.
      // Characters are paired exactly as a GBK reader pairs them, so that a
      // broken byte cannot shift the reader off the writer's pairs.
      const bool lead = c >= 0x81 && c <= 0xFE && i + 1 < n;
      const auto next = lead ? static_cast<unsigned char>(p[i + 1]) : 0;
      if (lead && plat::IsGbkCharacter(c, next)) {
        i += 2;
        continue;
      }
      if (lead && NeedsEscape(next)) {
        // A lead byte that is no character, before a quote or control
        // character: the escape begins with a backslash, which a reader may
        // take for the lead's second byte and so lose the quote. The broken
        // byte becomes '?', as it does in any conversion to GBK.
        out.append(p + run, i - run);
        out += '?';
        run = ++i;
        continue;
      }
      ++i;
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

std::size_t Utf8JsonStringEnd(std::string_view text, std::size_t from) {
  const char* const base = text.data();
  const std::size_t n = text.size();
  // The quote found is kept until an escape reaches it, so a string full of
  // escapes costs no search to its end for each of them.
  std::size_t quote = 0;
  bool quote_known = false;
  for (std::size_t i = from; i < n;) {
    if (!quote_known || quote < i) {
      const void* q = std::memchr(base + i, '"', n - i);
      quote = q != nullptr ? static_cast<std::size_t>(static_cast<const char*>(q) - base) : n;
      quote_known = true;
    }
    const void* escape = std::memchr(base + i, '\\', quote - i);
    if (escape == nullptr) return quote;
    i = static_cast<std::size_t>(static_cast<const char*>(escape) - base) + 2;
  }
  return n;
}

}  // namespace kvq
