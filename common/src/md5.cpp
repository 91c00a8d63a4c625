/*
 * Computes MD5 digests, either piecewise through an Md5 object or in one call through Md5Of.
 * Update cuts input of any length into 64-byte blocks, keeping a partial block in buffer_ until
 * later input fills it, and ProcessBlocks folds the blocks into the four words of state_. Final
 * pads the message by calling Update itself, writes the state out as bytes and returns the object
 * to its starting state. Between calls buffered_ stays below 64, and length_ counts the bytes
 * taken in so far.
 */
#include "common/md5.h"

#include <bit>
#include <cstring>

namespace kvq::util {
namespace {

constexpr std::uint32_t kInit[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// s must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the rounds pass
// 4 to 23.
inline std::uint32_t Rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

[[maybe_unused]] inline std::uint32_t LoadLe(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

}  // namespace

Md5::Md5() { std::memcpy(state_, kInit, sizeof state_); }

// The four rounds, written so that each step's dependency on the value just
// computed (b) is as short as the function allows: the message word, the
// constant and every term that does not involve b are added to a first, while
// b is still being computed. This keeps the chain at 4-5 operations a step,
// which is what bounds MD5's speed on one core.
#define KVQ_MD5_F(a, b, c, d, k, s, t) \
  a += x[k] + (t);                      \
  a += ((c ^ d) & b) ^ d;               \
  a = b + Rotl(a, s)
// G(b, c, d) = (b & d) | (c & ~d); the two terms never share a bit, so they
// may be added separately, the one without b early.
#define KVQ_MD5_G(a, b, c, d, k, s, t) \
  a += x[k] + (t) + (c & ~d);           \
  a += b & d;                           \
  a = b + Rotl(a, s)
// b enters through the last XOR, so c ^ d can be ready before b is.
#define KVQ_MD5_H(a, b, c, d, k, s, t) \
  a += x[k] + (t);                      \
  a += (c ^ d) ^ b;                     \
  a = b + Rotl(a, s)
// b sits inside the OR here, which leaves only ~d to be prepared ahead of it.
#define KVQ_MD5_I(a, b, c, d, k, s, t) \
  a += x[k] + (t);                      \
  a += c ^ (b | ~d);                    \
  a = b + Rotl(a, s)

namespace {

// `count` blocks; the state stays in registers across the blocks of one call.
void ProcessBlocks(std::uint32_t* state, const std::uint8_t* block, std::size_t count) {
  std::uint32_t sa = state[0], sb = state[1], sc = state[2], sd = state[3];
  for (; count != 0; --count, block += 64) {
  // The step macros pick up this array by the name x, so the two must be renamed together. Copying
  // the block also removes any demand on its alignment.
  std::uint32_t x[16];
  std::memcpy(x, block, sizeof x);
  // MD5 reads its words little-endian: bytes 01 02 03 04 mean 0x04030201. The plain copy already
  // gives that on a little-endian machine; a big-endian one has to build each word.
  if constexpr (std::endian::native == std::endian::big) {
    for (int i = 0; i < 16; ++i) x[i] = LoadLe(block + 4 * i);
  }
  std::uint32_t a = sa, b = sb, c = sc, d = sd;
  // Each step overwrites its first argument, and the next call passes the variables rotated by one
  // place instead of moving their values. After four steps the roles are back where they began.
  // This round takes the message words in order.
  KVQ_MD5_F(a, b, c, d, 0, 7, 0xd76aa478);
  KVQ_MD5_F(d, a, b, c, 1, 12, 0xe8c7b756);
  KVQ_MD5_F(c, d, a, b, 2, 17, 0x242070db);
  KVQ_MD5_F(b, c, d, a, 3, 22, 0xc1bdceee);
  KVQ_MD5_F(a, b, c, d, 4, 7, 0xf57c0faf);
  KVQ_MD5_F(d, a, b, c, 5, 12, 0x4787c62a);
  KVQ_MD5_F(c, d, a, b, 6, 17, 0xa8304613);
  KVQ_MD5_F(b, c, d, a, 7, 22, 0xfd469501);
  KVQ_MD5_F(a, b, c, d, 8, 7, 0x698098d8);
  KVQ_MD5_F(d, a, b, c, 9, 12, 0x8b44f7af);
  KVQ_MD5_F(c, d, a, b, 10, 17, 0xffff5bb1);
  KVQ_MD5_F(b, c, d, a, 11, 22, 0x895cd7be);
  KVQ_MD5_F(a, b, c, d, 12, 7, 0x6b901122);
  KVQ_MD5_F(d, a, b, c, 13, 12, 0xfd987193);
  KVQ_MD5_F(c, d, a, b, 14, 17, 0xa679438e);
  KVQ_MD5_F(b, c, d, a, 15, 22, 0x49b40821);

  // Step i of this round, counted from 0, uses word (5i + 1) mod 16: 1, 6, 11, 0 and so on.
  KVQ_MD5_G(a, b, c, d, 1, 5, 0xf61e2562);
  KVQ_MD5_G(d, a, b, c, 6, 9, 0xc040b340);
  KVQ_MD5_G(c, d, a, b, 11, 14, 0x265e5a51);
  KVQ_MD5_G(b, c, d, a, 0, 20, 0xe9b6c7aa);
  KVQ_MD5_G(a, b, c, d, 5, 5, 0xd62f105d);
  KVQ_MD5_G(d, a, b, c, 10, 9, 0x02441453);
  KVQ_MD5_G(c, d, a, b, 15, 14, 0xd8a1e681);
  KVQ_MD5_G(b, c, d, a, 4, 20, 0xe7d3fbc8);
  KVQ_MD5_G(a, b, c, d, 9, 5, 0x21e1cde6);
  KVQ_MD5_G(d, a, b, c, 14, 9, 0xc33707d6);
  KVQ_MD5_G(c, d, a, b, 3, 14, 0xf4d50d87);
  KVQ_MD5_G(b, c, d, a, 8, 20, 0x455a14ed);
  KVQ_MD5_G(a, b, c, d, 13, 5, 0xa9e3e905);
  KVQ_MD5_G(d, a, b, c, 2, 9, 0xfcefa3f8);
  KVQ_MD5_G(c, d, a, b, 7, 14, 0x676f02d9);
  KVQ_MD5_G(b, c, d, a, 12, 20, 0x8d2a4c8a);

  // Word (3i + 5) mod 16: 5, 8, 11, 14, 1 and so on.
  KVQ_MD5_H(a, b, c, d, 5, 4, 0xfffa3942);
  KVQ_MD5_H(d, a, b, c, 8, 11, 0x8771f681);
  KVQ_MD5_H(c, d, a, b, 11, 16, 0x6d9d6122);
  KVQ_MD5_H(b, c, d, a, 14, 23, 0xfde5380c);
  KVQ_MD5_H(a, b, c, d, 1, 4, 0xa4beea44);
  KVQ_MD5_H(d, a, b, c, 4, 11, 0x4bdecfa9);
  KVQ_MD5_H(c, d, a, b, 7, 16, 0xf6bb4b60);
  KVQ_MD5_H(b, c, d, a, 10, 23, 0xbebfbc70);
  KVQ_MD5_H(a, b, c, d, 13, 4, 0x289b7ec6);
  KVQ_MD5_H(d, a, b, c, 0, 11, 0xeaa127fa);
  KVQ_MD5_H(c, d, a, b, 3, 16, 0xd4ef3085);
  KVQ_MD5_H(b, c, d, a, 6, 23, 0x04881d05);
  KVQ_MD5_H(a, b, c, d, 9, 4, 0xd9d4d039);
  KVQ_MD5_H(d, a, b, c, 12, 11, 0xe6db99e5);
  KVQ_MD5_H(c, d, a, b, 15, 16, 0x1fa27cf8);
  KVQ_MD5_H(b, c, d, a, 2, 23, 0xc4ac5665);

  // Word 7i mod 16: 0, 7, 14, 5 and so on.
  KVQ_MD5_I(a, b, c, d, 0, 6, 0xf4292244);
  KVQ_MD5_I(d, a, b, c, 7, 10, 0x432aff97);
  KVQ_MD5_I(c, d, a, b, 14, 15, 0xab9423a7);
  KVQ_MD5_I(b, c, d, a, 5, 21, 0xfc93a039);
  KVQ_MD5_I(a, b, c, d, 12, 6, 0x655b59c3);
  KVQ_MD5_I(d, a, b, c, 3, 10, 0x8f0ccc92);
  KVQ_MD5_I(c, d, a, b, 10, 15, 0xffeff47d);
  KVQ_MD5_I(b, c, d, a, 1, 21, 0x85845dd1);
  KVQ_MD5_I(a, b, c, d, 8, 6, 0x6fa87e4f);
  KVQ_MD5_I(d, a, b, c, 15, 10, 0xfe2ce6e0);
  KVQ_MD5_I(c, d, a, b, 6, 15, 0xa3014314);
  KVQ_MD5_I(b, c, d, a, 13, 21, 0x4e0811a1);
  KVQ_MD5_I(a, b, c, d, 4, 6, 0xf7537e82);
  KVQ_MD5_I(d, a, b, c, 11, 10, 0xbd3af235);
  KVQ_MD5_I(c, d, a, b, 2, 15, 0x2ad7d2bb);
  KVQ_MD5_I(b, c, d, a, 9, 21, 0xeb86d391);
  // The block's result is added to the state it started from, and the sum is the start of the next
  // block.
  sa += a;
  sb += b;
  sc += c;
  sd += d;
  }
  state[0] = sa;
  state[1] = sb;
  state[2] = sc;
  state[3] = sd;
}

}  // namespace

void Md5::Block(const std::uint8_t* block) { ProcessBlocks(state_, block, 1); }
#undef KVQ_MD5_F
#undef KVQ_MD5_G
#undef KVQ_MD5_H
#undef KVQ_MD5_I

void Md5::Update(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  length_ += n;
  // A partial block has to be completed first, or the bytes would be hashed out of order. With 10
  // bytes held and 100 arriving, 54 complete the block and 46 go on to the code below.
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
  // Whole blocks are hashed straight from the caller's memory without passing through buffer_. A
  // count of zero leaves the state as it was.
  ProcessBlocks(state_, p, n / 64);
  p += n / 64 * 64;
  n %= 64;
  if (n != 0) {
    std::memcpy(buffer_, p, n);
    buffered_ = n;
  }
}

Md5Digest Md5::Final() {
  // Taken before padding, since the Update calls below also raise length_.
  std::uint64_t bits = length_ * 8;
  static constexpr std::uint8_t kPad[64] = {0x80};
  // Padding must end at byte 56 of a block, leaving 8 for the length, and is at least one byte
  // long for the 0x80. With 55 bytes held it is 1 byte; with 56 it is 64 and runs into another
  // block.
  std::size_t pad = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
  Update(kPad, pad);
  std::uint8_t tail[8];
  // The bit count goes out lowest byte first; these 8 bytes complete the last block, so nothing
  // stays buffered.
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
