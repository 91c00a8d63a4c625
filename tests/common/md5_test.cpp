/*
 * Checks Md5 against fixed digests and against itself: a message fed in pieces must give the
 * digest of the same message hashed at once, and Final must leave the object ready for another
 * message.
 */
#include "common/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace kvq::util {
namespace {

// RFC 1321, appendix A.5.
struct Vector {
  const char* message;
  const char* digest;
} constexpr kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321Suite) {
  for (const Vector& v : kRfc1321) {
    EXPECT_EQ(Md5Hex(std::string_view(v.message)), v.digest) << '"' << v.message << '"';
  }
}

TEST(Md5, PiecewiseUpdatesEqualOneUpdateAcrossBlockAndPaddingBoundaries) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 7 + 3);
  // Padding adds at least nine bytes to the message, so 55 bytes still end in one 64-byte block
  // (55 + 9 = 64) and 56 need a second. 119 and 120 are the same edge one block later.
  for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u}) {
    std::string_view m(message.data(), length);
    const std::string whole = Md5Hex(m);
    for (std::size_t piece : {1u, 3u, 63u, 64u, 100u}) {
      Md5 md5;
      for (std::size_t at = 0; at < length; at += piece) {
        md5.Update(m.data() + at, std::min(piece, length - at));
      }
      EXPECT_EQ(Md5Hex(md5.Final()), whole) << length << "/" << piece;
    }
  }
  // A finished object starts afresh.
  Md5 md5;
  md5.Update("abc", 3);
  // The digest is dropped on purpose: had Final kept any state or length, the second "abc" would
  // hash differently.
  md5.Final();
  md5.Update("abc", 3);
  EXPECT_EQ(Md5Hex(md5.Final()), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace kvq::util
