#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text.h"

namespace kvq::plat {
namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(TextTest, ConvertsBothWays) {
  struct Case {
    std::string gbk;
    std::string utf8;
  } cases[] = {
      {"", ""},
      {"ABC 123", "ABC 123"},
      {"交易流程日志.txt", U8(u8"交易流程日志.txt")},
      {"\x80", U8(u8"€")},             // code page 936 keeps the euro sign at 0x80
      {"\x81\x5C", U8(u8"乗")},        // second byte looks like a backslash
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
    EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
  }
  // Longer than the converter's work buffer.
  std::string gbk;
  std::string utf8;
  for (int i = 0; i < 5000; ++i) {
    gbk += "签名";
    utf8 += U8(u8"签名");
  }
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(Utf8ToGbk(utf8), gbk);
}

TEST(TextTest, InvalidGbkBytesBecomeReplacementCharacters) {
  const std::string fffd = U8(u8"\uFFFD");
  struct Case {
    std::string gbk;
    std::string utf8;
  } cases[] = {
      {"A\xFF" "B", "A" + fffd + "B"},
      {"\x81", fffd},                              // cut off at the end
      {"\x81 x", fffd + " x"},                     // lead byte without a second byte
      {"中\xFF文", U8(u8"中") + fffd + U8(u8"文")},
  };
  for (const Case& c : cases) EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
}

TEST(TextTest, ExactGbkConversionRefusesBrokenBytes) {
  struct Case {
    std::string gbk;
    std::optional<std::string> utf8;
  } cases[] = {
      {"", ""},
      {"ABC 123", "ABC 123"},
      {"交易流程日志.txt", U8(u8"交易流程日志.txt")},
      {"\x80", U8(u8"€")},
      {"\x81\x5C", U8(u8"乗")},
      {"A\xFF" "B", std::nullopt},
      {"\x81", std::nullopt},       // cut off at the end
      {"\x81 x", std::nullopt},     // lead byte without a second byte
      {"中\xFF文", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(GbkToUtf8Exact(c.gbk), c.utf8) << c.gbk;
}

TEST(TextTest, Utf8ThatGbkCannotHoldBecomesQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string gbk;
  } cases[] = {
      {U8(u8"a😀b"), "a?b"},           // no GBK character: one '?'
      {"x\xC3", "x?"},                 // cut off
      {"\xC0\x80", "??"},              // overlong
      {"\xED\xA0\x80", "???"},         // surrogate
      {"A\xE4\xB8", "A??"},
      {"\xFF" + U8(u8"中"), "?中"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk) << c.utf8;
}

TEST(TextTest, ExactConversionRefusesWhatItWouldChange) {
  struct Case {
    std::string utf8;
    std::optional<std::string> gbk;
  } cases[] = {
      {"", ""},
      {"C:\\Users\\Public\\a.bin", "C:\\Users\\Public\\a.bin"},
      {U8(u8"签名.xml"), "签名.xml"},
      {U8(u8"€"), "\x80"},
      {U8(u8"乗"), "\x81\x5C"},
      // Each of these was a '?' before, so two different names met.
      {U8(u8"😀.bin"), std::nullopt},
      {U8(u8"😁.bin"), std::nullopt},
      {U8(u8"a\u00A0b"), std::nullopt},  // no-break space: GBK has none
      {"x\xC3", std::nullopt},            // cut off
      {"\xC0\x80", std::nullopt},        // overlong NUL
      {"\xFF" + U8(u8"中"), std::nullopt},
      // A NUL would end the name early once handed on as a C string.
      {std::string("x.bin\0.evil", 11), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToGbkExact(c.utf8), c.gbk) << c.utf8;
}

}  // namespace
}  // namespace kvq::plat
