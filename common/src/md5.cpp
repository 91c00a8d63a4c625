#include "common/md5.h"

#include <cstring>

namespace kvq::util {
namespace {

constexpr std::uint32_t kInit[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// Per-step additive constants: floor(abs(sin(i + 1)) * 2^32).
constexpr std::uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

inline std::uint32_t Rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline std::uint32_t LoadLe(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

}  // namespace

Md5::Md5() { std::memcpy(state_, kInit, sizeof state_); }

// One step of a round: a = b + ((a + f(b, c, d) + x[k] + t) <<< s).
#define KVQ_MD5_STEP(f, a, b, c, d, k, s, t) \
  a += f(b, c, d) + x[k] + (t);              \
  a = b + Rotl(a, s)

namespace {
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (z & (x ^ y)); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }
}  // namespace

void Md5::Block(const std::uint8_t* block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLe(block + 4 * i);
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // Each round as four groups of four steps; the constant tables above give
  // the message word (k), the shift (s) and the additive constant (t).
  for (int i = 0; i < 16; i += 4) {
    KVQ_MD5_STEP(F, a, b, c, d, i, 7, kT[i]);
    KVQ_MD5_STEP(F, d, a, b, c, i + 1, 12, kT[i + 1]);
    KVQ_MD5_STEP(F, c, d, a, b, i + 2, 17, kT[i + 2]);
    KVQ_MD5_STEP(F, b, c, d, a, i + 3, 22, kT[i + 3]);
  }
  for (int i = 16; i < 32; i += 4) {
    KVQ_MD5_STEP(G, a, b, c, d, (5 * i + 1) & 15, 5, kT[i]);
    KVQ_MD5_STEP(G, d, a, b, c, (5 * i + 6) & 15, 9, kT[i + 1]);
    KVQ_MD5_STEP(G, c, d, a, b, (5 * i + 11) & 15, 14, kT[i + 2]);
    KVQ_MD5_STEP(G, b, c, d, a, (5 * i + 16) & 15, 20, kT[i + 3]);
  }
  for (int i = 32; i < 48; i += 4) {
    KVQ_MD5_STEP(H, a, b, c, d, (3 * i + 5) & 15, 4, kT[i]);
    KVQ_MD5_STEP(H, d, a, b, c, (3 * i + 8) & 15, 11, kT[i + 1]);
    KVQ_MD5_STEP(H, c, d, a, b, (3 * i + 11) & 15, 16, kT[i + 2]);
    KVQ_MD5_STEP(H, b, c, d, a, (3 * i + 14) & 15, 23, kT[i + 3]);
  }
  for (int i = 48; i < 64; i += 4) {
    KVQ_MD5_STEP(I, a, b, c, d, (7 * i) & 15, 6, kT[i]);
    KVQ_MD5_STEP(I, d, a, b, c, (7 * i + 7) & 15, 10, kT[i + 1]);
    KVQ_MD5_STEP(I, c, d, a, b, (7 * i + 14) & 15, 15, kT[i + 2]);
    KVQ_MD5_STEP(I, b, c, d, a, (7 * i + 21) & 15, 21, kT[i + 3]);
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}
#undef KVQ_MD5_STEP

void Md5::Update(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  length_ += n;
  if (buffered_ != 0) {
    std::size_t take = 64 - buffered_ < n ? 64 - buffered_ : n;
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    if (buffered_ < 64) return;
    Block(buffer_);
    buffered_ = 0;
  }
  for (; n >= 64; n -= 64, p += 64) Block(p);
  if (n != 0) {
    std::memcpy(buffer_, p, n);
    buffered_ = n;
  }
}

Md5Digest Md5::Final() {
  std::uint64_t bits = length_ * 8;
  static constexpr std::uint8_t kPad[64] = {0x80};
  std::size_t pad = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
  Update(kPad, pad);
  std::uint8_t tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  Update(tail, 8);
  Md5Digest digest;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (8 * j));
  *this = Md5();
  return digest;
}

Md5Digest Md5Of(const void* data, std::size_t n) {
  Md5 md5;
  md5.Update(data, n);
  return md5.Final();
}

std::string Md5Hex(const Md5Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (int i = 0; i < 16; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace kvq::util
