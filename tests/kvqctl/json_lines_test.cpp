#include <gtest/gtest.h>

#include <string>

#include "json_lines.h"

namespace kvqctl {
namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// A text said to be plain is written around as it is; that line must be the
// one the JSON writer makes of it. Every other text goes through the writer.
// Each special byte is tried at every offset of a 32-byte word and past it.
TEST(JsonLinesTest, PlainTextsAreExactlyThoseTheWriterLeavesAlone) {
  const std::string specials[] = {"\"", "\\", std::string(1, '\0'), "\x1F", "\n", "\x7F", "/", " ", "~",
                                  U8(u8"中"), U8(u8"😀"), "\xFF", "\xC3", "\xED\xA0\x80", "\xE4\xB8"};
  for (const std::string& special : specials) {
    for (std::size_t offset = 0; offset < 70; ++offset) {
      const std::string text = std::string(offset, 'a') + special + std::string(40, 'b');
      const std::string line = ReturnLine(kvq::Variant(text));
      const bool plain = IsPlainJsonText(text);
      const std::string around = std::string(kReturnTextHead) + text + std::string(kReturnTextTail);
      EXPECT_EQ(plain, line == around) << testing::PrintToString(special) << " at " << offset;
    }
  }
  EXPECT_TRUE(IsPlainJsonText(""));
}

TEST(JsonLinesTest, BrokenUtf8BecomesReplacementCharacters) {
  const std::string fffd = U8(u8"\uFFFD");
  struct Case {
    std::string text, clean;
  } cases[] = {
      {"abc", "abc"},
      {U8(u8"签名"), U8(u8"签名")},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xE4\xB8", fffd + fffd},
      {std::string(50, 'x') + "\xC0\x80", std::string(50, 'x') + fffd + fffd},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitizeUtf8(c.text), c.clean) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace kvqctl
