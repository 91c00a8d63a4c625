#include "ops/card_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kvq::ops {
namespace {

const char* U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Both families must land on the packaged fonts; anything else (a missing
// package, a desktop rule that wins) is what draws the card's texts as boxes.
TEST(CardFonts, FamiliesResolveToFontsWithChineseCharacters) {
  struct Want {
    const char8_t* family;
    std::string resolved_prefix;
  };
  const Want wants[] = {{u8"宋体", "AR PL UMing"}, {u8"楷体", "AR PL UKai"}};
  const std::vector<CardFontCheck> checks = CheckCardFonts();
  ASSERT_EQ(checks.size(), std::size(wants));
  for (std::size_t i = 0; i < checks.size(); ++i) {
    SCOPED_TRACE(checks[i].family);
    EXPECT_EQ(checks[i].family, U8(wants[i].family));
    EXPECT_TRUE(checks[i].has_chinese) << "resolved to " << checks[i].resolved;
    EXPECT_EQ(checks[i].resolved.rfind(wants[i].resolved_prefix, 0), 0u) << checks[i].resolved;
  }
}

TEST(CardTextSplit, BirthAtItsMarksOnCharacterBoundaries) {
  ASSERT_EQ(std::string("年"), "\xC4\xEA");  // the marks are GBK bytes
  // Two characters whose middle bytes are the bytes of "年": a byte search
  // would cut the first character in half.
  const std::string trap = "\xB0\xC4\xEA\xA1";
  struct Row {
    std::string birth, year, month, day;
  };
  const Row rows[] = {
      {"1990年7月15日", "1990", "7", "15"},
      {trap + "年1月2日", trap, "1", "2"},
      {"19900715", "19900715", "", ""},
      {"1990年07月15", "1990", "07", "15"},
      {"", "", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.birth);
    const BirthParts p = SplitBirth(r.birth);
    EXPECT_EQ(p.year, r.year);
    EXPECT_EQ(p.month, r.month);
    EXPECT_EQ(p.day, r.day);
  }
}

TEST(CardTextSplit, AddressAtTwentyTwoBytesNeverInsideACharacter) {
  const std::string eleven = "北京市东城区某某街道";  // 10 characters, 20 bytes
  struct Row {
    const char* what;
    std::string addr, first, second;
  };
  const Row rows[] = {
      {"22 bytes: one line", eleven + "某", eleven + "某", ""},
      {"23 bytes: one byte on the second line", eleven + "某1", eleven + "某", "1"},
      {"byte 22 mid-character: break before it", "1" + eleven + "某", "1" + eleven, "某"},
      {"dangling lead byte", std::string(22, 'a') + "\x81", std::string(22, 'a'), "\x81"},
      {"empty", "", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const AddressLines lines = SplitAddress(r.addr);
    EXPECT_EQ(lines.first, r.first);
    EXPECT_EQ(lines.second, r.second);
  }
}

}  // namespace
}  // namespace kvq::ops
