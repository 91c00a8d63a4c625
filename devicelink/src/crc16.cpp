#include "devicelink/crc16.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KVQ_CRC_CLMUL 1
#endif

namespace kvq {
namespace {

// Byte table of the reflected polynomial: the portable path, and the tail of
// the folding path.
constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    std::uint16_t crc = static_cast<std::uint16_t>(b);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    t[b] = crc;
  }
  return t;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

std::uint16_t TableCrc(const std::uint8_t* data, std::size_t n, std::uint16_t crc) {
  while (n-- > 0) crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ *data++) & 0xFF]);
  return crc;
}

#ifdef KVQ_CRC_CLMUL

// Carry-less folding (as in the well-known PCLMULQDQ CRC method): the message
// is folded 128 bits at a time into an accumulator that stays congruent to it
// modulo the polynomial; the last 16 bytes go through the table.
//
// Bit order is reflected: bit j of a 64-bit lane stands for x^(63-j). A
// carry-less product of two reflected lanes comes out multiplied by x, so each
// constant is x^(N-1) mod P instead of x^N mod P.

// x^n mod P for P = x^16 + x^15 + x^2 + 1, in normal bit order.
constexpr std::uint32_t XPowModP(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x18005;
  }
  return r;
}

// A polynomial of degree < 16 as a reflected 64-bit lane.
constexpr std::uint64_t Reflect64(std::uint32_t poly) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (poly & (1u << i)) v |= std::uint64_t{1} << (63 - i);
  }
  return v;
}

// Folding over D bits: the low lane (high-degree half) is multiplied by
// x^(64+D), the high lane by x^D.
constexpr std::uint64_t kFold512High = Reflect64(XPowModP(64 + 512 - 1));
constexpr std::uint64_t kFold512Low = Reflect64(XPowModP(512 - 1));
constexpr std::uint64_t kFold1024High = Reflect64(XPowModP(64 + 1024 - 1));
constexpr std::uint64_t kFold1024Low = Reflect64(XPowModP(1024 - 1));
constexpr std::uint64_t kFold128High = Reflect64(XPowModP(64 + 128 - 1));
constexpr std::uint64_t kFold128Low = Reflect64(XPowModP(128 - 1));

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// The folded remainder through the table, then the last n < 16 bytes.
__attribute__((target("sse2"))) std::uint16_t FinishFolding(__m128i x, const std::uint8_t* data, std::size_t n) {
  std::uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x);
  return TableCrc(data, n, TableCrc(folded, sizeof folded, 0));
}

__attribute__((target("pclmul,sse2"))) std::uint16_t ClmulCrc(const std::uint8_t* data, std::size_t n,
                                                             std::uint16_t crc) {
  auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  // The running CRC enters as an XOR on the first two message bytes.
  __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(crc));
  __m128i x1 = load(data + 16);
  __m128i x2 = load(data + 32);
  __m128i x3 = load(data + 48);
  data += 64;
  n -= 64;
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Low), static_cast<long long>(kFold512High));
  while (n >= 64) {
    x0 = Fold(x0, k512, load(data));
    x1 = Fold(x1, k512, load(data + 16));
    x2 = Fold(x2, k512, load(data + 32));
    x3 = Fold(x3, k512, load(data + 48));
    data += 64;
    n -= 64;
  }
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Low), static_cast<long long>(kFold128High));
  __m128i x = Fold(x0, k128, x1);
  x = Fold(x, k128, x2);
  x = Fold(x, k128, x3);
  while (n >= 16) {
    x = Fold(x, k128, load(data));
    data += 16;
    n -= 16;
  }
  return FinishFolding(x, data, n);
}

// The same folding four times as wide, where the CPU multiplies 256-bit
// registers: 128 bytes a step in four accumulators of two lanes each. A
// checked reply is checked as it arrives, so this speed is what the receive
// pays on top of the copy.
__attribute__((target("vpclmulqdq,avx2,pclmul"))) inline __m256i Fold256(__m256i x, __m256i k, __m256i next) {
  const __m256i hi = _mm256_clmulepi64_epi128(x, k, 0x00);
  const __m256i lo = _mm256_clmulepi64_epi128(x, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(hi, lo), next);
}

__attribute__((target("avx2"))) inline __m256i Load256(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("vpclmulqdq,avx2,pclmul"))) std::uint16_t WideClmulCrc(const std::uint8_t* data,
                                                                             std::size_t n, std::uint16_t crc) {
  __m256i y0 = _mm256_xor_si256(Load256(data), _mm256_zextsi128_si256(_mm_cvtsi32_si128(crc)));
  __m256i y1 = Load256(data + 32);
  __m256i y2 = Load256(data + 64);
  __m256i y3 = Load256(data + 96);
  data += 128;
  n -= 128;
  const __m256i k1024 = _mm256_set_epi64x(static_cast<long long>(kFold1024Low), static_cast<long long>(kFold1024High),
                                          static_cast<long long>(kFold1024Low), static_cast<long long>(kFold1024High));
  while (n >= 128) {
    y0 = Fold256(y0, k1024, Load256(data));
    y1 = Fold256(y1, k1024, Load256(data + 32));
    y2 = Fold256(y2, k1024, Load256(data + 64));
    y3 = Fold256(y3, k1024, Load256(data + 96));
    data += 128;
    n -= 128;
  }
  // The eight lanes in message order, folded into one.
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Low), static_cast<long long>(kFold128High));
  __m128i x = _mm256_castsi256_si128(y0);
  x = Fold(x, k128, _mm256_extracti128_si256(y0, 1));
  x = Fold(x, k128, _mm256_castsi256_si128(y1));
  x = Fold(x, k128, _mm256_extracti128_si256(y1, 1));
  x = Fold(x, k128, _mm256_castsi256_si128(y2));
  x = Fold(x, k128, _mm256_extracti128_si256(y2, 1));
  x = Fold(x, k128, _mm256_castsi256_si128(y3));
  x = Fold(x, k128, _mm256_extracti128_si256(y3, 1));
  while (n >= 16) {
    x = Fold(x, k128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
    data += 16;
    n -= 16;
  }
  return FinishFolding(x, data, n);
}

bool HaveWideClmul() {
  static const bool have = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
  return have;
}

bool HaveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return have;
}

#endif  // KVQ_CRC_CLMUL

}  // namespace

std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t n, std::uint16_t crc) {
#ifdef KVQ_CRC_CLMUL
  if (n >= 256 && HaveWideClmul()) return WideClmulCrc(data, n, crc);
  if (n >= 128 && HaveClmul()) return ClmulCrc(data, n, crc);
#endif
  return TableCrc(data, n, crc);
}

}  // namespace kvq
