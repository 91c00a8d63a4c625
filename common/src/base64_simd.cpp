// SSSE3 and AVX2 Base64 loops. Built for the baseline instruction set; each
// function carries its own target, and base64.cpp calls it only when the CPU
// reports that set.
//
// Encoding: each 3-byte group is spread over a 32-bit lane as b1 b0 b2 b1, the
// four 6-bit fields are moved into the four bytes with two multiplies, and a
// 16-entry table gives the offset from each value to its character.
//
// Decoding: a character is classified by its two nibbles; a byte is outside
// the alphabet exactly when the two table entries share a bit (bytes above
// 127 included). The offset to its value comes from a table indexed by the
// high nibble ("/" shares its nibble with "+" and is moved by one). Two
// multiply-adds pack four 6-bit values into 24 bits.
#include "base64_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kvq::util::base64_detail {
namespace {

#define KVQ_SSSE3 __attribute__((target("ssse3")))
#define KVQ_AVX2 __attribute__((target("avx2")))

// ---- SSSE3 ----

KVQ_SSSE3 inline __m128i EncodeIndices128(__m128i in) {
  in = _mm_shuffle_epi8(in, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00));
  const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
  const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003f03f0));
  const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
  return _mm_or_si128(t1, t3);
}

KVQ_SSSE3 inline __m128i IndicesToText128(__m128i indices) {
  // 0 for 0..51, 1..12 for 52..63; 13 for 0..25.
  __m128i sel = _mm_subs_epu8(indices, _mm_set1_epi8(51));
  const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
  sel = _mm_or_si128(sel, _mm_and_si128(upper, _mm_set1_epi8(13)));
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  return _mm_add_epi8(_mm_shuffle_epi8(offsets, sel), indices);
}

KVQ_SSSE3 std::size_t EncodeSsse3(const std::uint8_t* in, std::size_t n, char* out) {
  std::size_t i = 0;
  // 12 bytes per step, read as 16.
  for (; n - i >= 16; i += 12, out += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), IndicesToText128(EncodeIndices128(block)));
  }
  return i;
}

struct Lookups128 {
  __m128i lo, hi, roll;
};

KVQ_SSSE3 inline Lookups128 MakeLookups128() {
  return {_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B,
                        0x1A),
          _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                        0x10),
          _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0)};
}

// Nonzero bytes where the character is outside the alphabet.
KVQ_SSSE3 inline __m128i Outside128(const Lookups128& t, __m128i in, __m128i* hi_nibbles) {
  *hi_nibbles = _mm_and_si128(_mm_srli_epi32(in, 4), _mm_set1_epi8(0x0f));
  const __m128i lo = _mm_shuffle_epi8(t.lo, _mm_and_si128(in, _mm_set1_epi8(0x0f)));
  const __m128i hi = _mm_shuffle_epi8(t.hi, *hi_nibbles);
  return _mm_and_si128(lo, hi);
}

KVQ_SSSE3 std::size_t DecodeSsse3(const char* in, std::size_t n, std::uint8_t* out) {
  const Lookups128 t = MakeLookups128();
  std::size_t i = 0;
  // 16 characters give 12 bytes, stored as 16: the 8 characters that must
  // follow give the 4 spare bytes.
  for (; n - i >= 24; i += 16, out += 12) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i hi_nibbles;
    const __m128i outside = Outside128(t, text, &hi_nibbles);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())) != 0xFFFF) break;
    const __m128i slash = _mm_cmpeq_epi8(text, _mm_set1_epi8('/'));
    const __m128i values = _mm_add_epi8(text, _mm_shuffle_epi8(t.roll, _mm_add_epi8(slash, hi_nibbles)));
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i bytes =
        _mm_shuffle_epi8(words, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  }
  return i;
}

KVQ_SSSE3 std::size_t AlphabetRunSsse3(const char* in, std::size_t n) {
  const Lookups128 t = MakeLookups128();
  std::size_t i = 0;
  for (; n - i >= 16; i += 16) {
    __m128i hi_nibbles;
    const __m128i outside = Outside128(t, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), &hi_nibbles);
    const unsigned inside = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())));
    if (inside != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~inside));
  }
  return i;
}

// ---- AVX2 ----

KVQ_AVX2 inline __m256i Broadcast(__m128i lane) { return _mm256_broadcastsi128_si256(lane); }

KVQ_AVX2 std::size_t EncodeAvx2(const std::uint8_t* in, std::size_t n, char* out) {
  const __m256i spread = Broadcast(_mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m256i offsets =
      Broadcast(_mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                              '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0));
  std::size_t i = 0;
  // 24 bytes per step: two 12-byte halves, one per 128-bit lane, the upper
  // one read as 16 bytes from in + 12.
  for (; n - i >= 28; i += 24, out += 32) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
    __m256i v = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), spread);
    const __m256i t1 = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)),
                                          _mm256_set1_epi32(0x04000040));
    const __m256i t3 = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)),
                                          _mm256_set1_epi32(0x01000010));
    const __m256i indices = _mm256_or_si256(t1, t3);
    __m256i sel = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
    sel = _mm256_or_si256(sel, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    v = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, sel), indices);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
  }
  return i;
}

struct Lookups256 {
  __m256i lo, hi, roll;
};

KVQ_AVX2 inline Lookups256 MakeLookups256() {
  return {Broadcast(_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                  0x1B, 0x1B, 0x1A)),
          Broadcast(_mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                  0x10, 0x10, 0x10)),
          Broadcast(_mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0))};
}

KVQ_AVX2 inline __m256i Outside256(const Lookups256& t, __m256i in, __m256i* hi_nibbles) {
  *hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(in, 4), _mm256_set1_epi8(0x0f));
  const __m256i lo = _mm256_shuffle_epi8(t.lo, _mm256_and_si256(in, _mm256_set1_epi8(0x0f)));
  const __m256i hi = _mm256_shuffle_epi8(t.hi, *hi_nibbles);
  return _mm256_and_si256(lo, hi);
}

KVQ_AVX2 std::size_t DecodeAvx2(const char* in, std::size_t n, std::uint8_t* out) {
  const Lookups256 t = MakeLookups256();
  const __m256i pack = Broadcast(_mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  std::size_t i = 0;
  // 32 characters give 24 bytes, stored as 32: the 12 characters that must
  // follow give the 8 spare bytes.
  for (; n - i >= 44; i += 32, out += 24) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i hi_nibbles;
    const __m256i outside = Outside256(t, text, &hi_nibbles);
    if (!_mm256_testz_si256(outside, outside)) break;
    const __m256i slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
    const __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(t.roll, _mm256_add_epi8(slash, hi_nibbles)));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), gather);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
  }
  return i;
}

KVQ_AVX2 std::size_t AlphabetRunAvx2(const char* in, std::size_t n) {
  const Lookups256 t = MakeLookups256();
  std::size_t i = 0;
  for (; n - i >= 32; i += 32) {
    __m256i hi_nibbles;
    const __m256i outside =
        Outside256(t, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), &hi_nibbles);
    const unsigned inside =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(outside, _mm256_setzero_si256())));
    if (inside != 0xFFFFFFFFu) return i + static_cast<std::size_t>(__builtin_ctz(~inside));
  }
  return i;
}

#undef KVQ_SSSE3
#undef KVQ_AVX2

}  // namespace

const Kernels kSsse3Kernels = {EncodeSsse3, DecodeSsse3, AlphabetRunSsse3};
const Kernels kAvx2Kernels = {EncodeAvx2, DecodeAvx2, AlphabetRunAvx2};

}  // namespace kvq::util::base64_detail

#endif
