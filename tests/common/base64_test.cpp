/*
 * Pins the Base64 codecs with fixed vectors, round trips and malformed texts. The text decoder is
 * held to a lenient rule: it stops at the first character outside the alphabet and keeps what it
 * has decoded so far. The strict and buffer decoders skip line breaks but refuse the whole text
 * for one bad character. The buffer functions are also given areas one byte too small, so the size
 * they report and the bytes they must leave alone are checked as well as the result.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kvq::util {
namespace {

// Decoded bytes become a string so that they compare with a plain literal and print readably on a
// mismatch.
std::string AsText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

struct Vector {
  const char* plain;
  const char* encoded;
};
// RFC 4648, section 10.
constexpr Vector kRfc4648[] = {
    {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, Rfc4648VectorsThroughEveryCodec) {
  for (const Vector& v : kRfc4648) {
    SCOPED_TRACE(v.plain);
    std::string plain = v.plain;
    EXPECT_EQ(Base64Encode(plain), v.encoded);
    EXPECT_EQ(AsText(Base64DecodeText(v.encoded)), plain);
    std::optional<std::vector<std::uint8_t>> strict = Base64DecodeStrict(v.encoded);
    ASSERT_TRUE(strict.has_value());
    EXPECT_EQ(AsText(*strict), plain);

    // Base64BufferSize counts the terminator: "foo" needs 4 + 1 = 5 bytes, and the empty text
    // still needs 1. The 'x' fill means a NUL found later was put there by the encoder.
    std::vector<char> area(Base64BufferSize(plain.size()), 'x');
    std::size_t written = 0;
    ASSERT_EQ(Base64EncodeBuffer(plain.data(), plain.size(), area.data(), area.size(), &written),
              Base64Status::kOk);
    EXPECT_EQ(written, std::string(v.encoded).size());
    EXPECT_STREQ(area.data(), v.encoded);  // NUL-terminated
  }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
  std::mt19937 random(7);
  // The lengths 0 to 299 go through all three remainders of a group of three bytes, so no, one and
  // two "=" all occur. The fixed seed makes a failure repeat with the same bytes.
  for (std::size_t n = 0; n < 300; ++n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    std::string text = Base64Encode(bytes.data(), bytes.size());
    ASSERT_EQ(text.size(), Base64EncodedLength(n));
    ASSERT_EQ(Base64DecodeText(text), bytes) << n;
    ASSERT_EQ(Base64DecodeStrict(text), bytes) << n;
  }
}

// A partial group gives as many whole bytes as its bits hold. "Zm-9" ends after two characters, 12
// bits, which is "f" with four bits dropped; "Zm9vY" has 30 bits, so three bytes and six bits
// dropped.
TEST(Base64, TextDecoderStopsAtFirstCharacterOutsideTheAlphabet) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Zm9vYmFy\r\nZm9v", "foobar"},  // a line break ends the text
      {"Zm9v\nYmFy", "foo"},
      {"Zm9vYg==Zm9v", "foob"},        // so does padding
      {"Zm9vYmE", "fooba"},            // partial final group without padding
      {"Zm9vY", "foo"},                // a dangling character carries no byte
      {"Zm9v YmFy", "foo"},
      {"Zm9v\x80YmFy", "foo"},
      {"*Zm9v", ""},
      {"Zm-9", "f"},                   // URL-safe characters are not the alphabet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AsText(Base64DecodeText(c.text)), c.expected);
  }
}

TEST(Base64, BufferDecoderAcceptsLineBreaksAndRejectsAnythingElse) {
  struct Case {
    const char* text;
    bool valid;
    const char* expected;
  } cases[] = {
      {"Zm9v\r\nYmFy", true, "foobar"},
      {"Zm9vYmFy\n", true, "foobar"},
      {"Zm\n9v\r\nYg==\r\n", true, "foob"},
      {"Zm9vYmE", true, "fooba"},  // unpadded final group
      {"Zm9v\rYmFy", false, ""},   // a lone carriage return
      {"Zm9v YmFy", false, ""},
      {"Zm9v\tYmFy", false, ""},
      {"Zm9v\x80YmFy", false, ""},
      {"Zm9v-_", false, ""},
      {"Zg===", false, ""},        // three "="
      {"Zg==Zg==", false, ""},     // alphabet after "="
      {"Zm9vY", false, ""},        // a lone final character
      {"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    std::optional<std::vector<std::uint8_t>> bytes = Base64DecodeStrict(text);
    // Fatal, because the valid branch dereferences the optional.
    ASSERT_EQ(bytes.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(AsText(*bytes), c.expected);
    } else {
      // The area is larger than any of the refused texts could fill, so the verdict cannot be
      // about room. Starting `written` at 99 shows that the decoder itself sets it to 0.
      std::uint8_t area[16] = {0xAA};
      std::size_t written = 99;
      EXPECT_EQ(Base64DecodeBuffer(text.data(), text.size(), area, sizeof area, &written),
                Base64Status::kInvalid);
      EXPECT_EQ(written, 0u);
      EXPECT_EQ(area[0], 0xAA);  // nothing written
    }
  }
}

TEST(Base64, BufferDecoderSizeRuleAndTooSmallArea) {
  // (6 * characters + 7) / 8 - number of "=" for padded text.
  const std::string text = "Zm9vYmE=";
  std::size_t needed = 0;
  // A null area of size 0 serves to ask for the size: (48 + 7) / 8 = 6, less one "=", gives 5.
  EXPECT_EQ(Base64DecodeBuffer(text.data(), text.size(), nullptr, 0, &needed),
            Base64Status::kBufferTooSmall);
  EXPECT_EQ(needed, (6u * 8 + 7) / 8 - 1);

  std::uint8_t area[8] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
  EXPECT_EQ(Base64DecodeBuffer(text.data(), text.size(), area, 4, &needed),
            Base64Status::kBufferTooSmall);
  EXPECT_EQ(area[0], 0x55);
  std::size_t written = 0;
  ASSERT_EQ(Base64DecodeBuffer(text.data(), text.size(), area, 5, &written), Base64Status::kOk);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area), 5), "fooba");
  // The byte after the fifth keeps its mark, so the decoder stays within the size it asked for.
  EXPECT_EQ(area[5], 0x55);
}

TEST(Base64, BufferEncoderNeedsRoomForTheTerminatorAndWritesNothingOtherwise) {
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 100u}) {
    SCOPED_TRACE(n);
    const std::size_t needed = 4 * ((n + 2) / 3) + 1;
    EXPECT_EQ(Base64BufferSize(n), needed);
    std::vector<std::uint8_t> bytes(n, 0xFB);
    // The area really has `needed` bytes although the next call claims one less, so a terminator
    // written past the claimed end would show in the comparison.
    std::vector<char> area(needed, '#');
    std::size_t written = 0;
    EXPECT_EQ(Base64EncodeBuffer(bytes.data(), n, area.data(), needed - 1, &written),
              Base64Status::kBufferTooSmall);
    // `written` has two meanings: the room required, terminator included, when the area is too
    // small, and the characters without the terminator on success. For n = 4 these are 9 and 8.
    EXPECT_EQ(written, needed);
    EXPECT_EQ(std::string(area.begin(), area.end()), std::string(needed, '#'));
    EXPECT_EQ(Base64EncodeBuffer(bytes.data(), n, area.data(), needed, &written), Base64Status::kOk);
    EXPECT_EQ(written, needed - 1);
    EXPECT_EQ(area[needed - 1], '\0');
  }
}

}  // namespace
}  // namespace kvq::util
