#include "common/json_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace kvq {
namespace {

// A text is sent as it is only when no byte in it needs a look: a single
// control character, quote, backslash or byte above 0x7F anywhere (before,
// inside or after the 64-byte blocks of the vector loop) makes it not plain.
TEST(IsPlainJsonAscii, ABadByteAtAnyPositionIsSeen) {
  const unsigned char bad[] = {0x00, 0x0A, 0x1F, '"', '\\', 0x80, 0xC4, 0xFF};
  const unsigned char good[] = {0x20, 'A', '/', '+', '=', 0x7F};
  for (std::size_t n : {1u, 7u, 8u, 63u, 64u, 65u, 127u, 128u, 200u}) {
    const std::string plain(n, 'Q');
    ASSERT_TRUE(IsPlainJsonAscii(plain)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (unsigned char c : bad) {
        std::string text = plain;
        text[at] = static_cast<char>(c);
        ASSERT_FALSE(IsPlainJsonAscii(text)) << "n " << n << " at " << at << " byte " << int(c);
      }
      for (unsigned char c : good) {
        std::string text = plain;
        text[at] = static_cast<char>(c);
        ASSERT_TRUE(IsPlainJsonAscii(text)) << "n " << n << " at " << at << " byte " << int(c);
      }
    }
  }
  EXPECT_TRUE(IsPlainJsonAscii(""));
}

// GBK texts: the second byte of a character is never escaped, and a byte
// that cannot be one is never taken for it. A GBK reader must find the string
// where the writer ended it.
TEST(AppendJsonEscaped, GbkCharactersAndBrokenLeadBytes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\xD6\xD0\"", "\xD6\xD0\\\""},  // a character, then a quote
      {"\x95\\", "\x95\\"},              // 0x5C as the trail of a character
      {"\x99\"x", "?\\\"x"},               // a lead alone before a quote
      {"\x99\n", "?\\n"},                   // ... before a control character
      {"\x99" "0", "\x99" "0"},              // ... before a plain byte: kept
      {"a\x99", "a\x99"},                    // ... at the end: kept
      {"\x80\"\xFF\"", "\x80\\\"\xFF\\\""},  // no lead bytes
      // 0xAAAA is no character: a reader steps one byte at a time, so the
      // last 0xAA stands alone before the quote (0xAA 0x5C is a character).
      {"\xAA\xAA\xAA\xAA\"", "\xAA\xAA\xAA?\\\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonEscaped(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

}  // namespace
}  // namespace kvq
