/*
 * Checks Sha1 against fixed digests, from the empty message to one of a million bytes, and then
 * checks that Update gives the same digest however the message is cut.
 */
#include "common/sha1.h"

#include <gtest/gtest.h>

#include <string>

namespace kvq::util {
namespace {

// Writes the high half of each byte first and keeps leading zeros, so 0x0F becomes "0f" and the
// result lines up with the digests below.
std::string Hex(const Sha1Digest& d) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (auto b : d) {
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 15]);
  }
  return s;
}

TEST(Sha1, FipsVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    // Reports the length and not the input, which is a million characters in the last case; that
    // case fills exactly 15625 blocks, so its padding takes a block of its own.
    EXPECT_EQ(Hex(Sha1Of(c.input)), c.digest) << "input of " << c.input.size() << " bytes";
  }
}

// Feeding a message in pieces must not change the digest, whatever the
// pieces' sizes relative to the 64-byte block.
TEST(Sha1, PiecewiseUpdateMatchesOneShot) {
  std::string message;
  for (int i = 0; i < 300; ++i) message.push_back(static_cast<char>(i * 7));
  const Sha1Digest whole = Sha1Of(message);
  for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u}) {
    Sha1 sha;
    // The last piece is cut to what is left: 300 bytes in pieces of 127 go in as 127, 127 and 46.
    for (std::size_t at = 0; at < message.size(); at += piece) {
      sha.Update(message.data() + at, std::min(piece, message.size() - at));
    }
    EXPECT_EQ(sha.Final(), whole) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace kvq::util
