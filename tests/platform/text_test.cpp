#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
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

// The whole-text conversions against the same texts converted one character
// at a time, so how a text is split into ASCII and the stretches between can
// never change what comes out: second bytes in the ASCII range, lead bytes
// of refused pairs, bytes cut off at the end, each next to long ASCII runs.
struct Reference {
  std::string out;
  bool broken = false;
};

Reference GbkPieceByPiece(const std::string& gbk) {
  Reference r;
  for (std::size_t i = 0; i < gbk.size();) {
    const auto c = static_cast<unsigned char>(gbk[i]);
    const bool pair = c >= 0x81 && i + 1 < gbk.size() && IsGbkCharacter(c, static_cast<unsigned char>(gbk[i + 1]));
    const std::string piece = gbk.substr(i, pair ? 2 : 1);
    const std::optional<std::string> exact = GbkToUtf8Exact(piece);
    r.broken = r.broken || !exact;
    r.out += exact ? *exact : U8(u8"\uFFFD");
    i += piece.size();
  }
  return r;
}

Reference Utf8PieceByPiece(const std::string& utf8) {
  Reference r;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = Utf8SequenceLength(std::string_view(utf8).substr(i));
    const std::optional<std::string> exact = n == 0 ? std::nullopt : Utf8ToGbkExact(utf8.substr(i, n));
    // A NUL is refused by the exact conversion only because of C strings.
    const bool nul = n == 1 && utf8[i] == '\0';
    r.broken = r.broken || (!exact && !nul);
    r.out += nul ? std::string(1, '\0') : exact ? *exact : "?";
    i += n == 0 ? 1 : n;
  }
  return r;
}

std::string RandomText(std::mt19937& rng, const std::vector<std::string>& pieces) {
  std::string text;
  const int count = std::uniform_int_distribution<int>(0, 40)(rng);
  for (int i = 0; i < count; ++i) text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
  return text;
}

TEST(TextTest, WholeTextsConvertAsTheirCharactersDo) {
  std::mt19937 rng(20261219);
  const std::vector<std::string> gbk_pieces = {
      "A", "\\", std::string(40, 'x'), "\x80", "\xFF", "\x81", "\xFE", "\xA2", "\xA1\xA1",
      "\x81\x5C", "\x81\x7F", "\x81\x40", "中文", "\xD7\xFA", "\xAA\xA1", "\xA2\xA0", std::string(1, '\0')};
  const std::vector<std::string> utf8_pieces = {
      "A", std::string(40, 'y'), U8(u8"签名"), U8(u8"€"), U8(u8"😀"), U8(u8"\u00A0"), "\xC3", "\xE4\xB8",
      "\xC0\x80", "\xED\xA0\x80", "\xFF", "\x80", std::string(1, '\0')};
  for (int round = 0; round < 3000; ++round) {
    const std::string gbk = RandomText(rng, gbk_pieces);
    const Reference g = GbkPieceByPiece(gbk);
    ASSERT_EQ(GbkToUtf8(gbk), g.out) << testing::PrintToString(gbk);
    ASSERT_EQ(GbkToUtf8Exact(gbk), g.broken ? std::nullopt : std::optional<std::string>(g.out))
        << testing::PrintToString(gbk);

    const std::string utf8 = RandomText(rng, utf8_pieces);
    const Reference u = Utf8PieceByPiece(utf8);
    ASSERT_EQ(Utf8ToGbk(utf8), u.out) << testing::PrintToString(utf8);
  }
}

// A pair the converter refuses whose second byte is itself a lead: that byte
// pairs with the next one, even when the next one is in the ASCII range.
TEST(TextTest, RefusedPairGivesItsSecondByteToTheNextCharacter) {
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int second = 0x81; second <= 0xFE; ++second) {
      if (IsGbkCharacter(lead, second) || !IsGbkCharacter(second, 'A')) continue;
      const std::string pair = {static_cast<char>(second), 'A'};
      const std::string text = {static_cast<char>(lead), static_cast<char>(second), 'A', 'b'};
      EXPECT_EQ(GbkToUtf8(text), U8(u8"\uFFFD") + GbkToUtf8(pair) + "b");
      return;
    }
  }
  GTEST_SKIP() << "this converter refuses no pair whose second byte pairs with 'A'";
}

TEST(TextTest, ScansStopAtTheFirstByteOutsideTheirSet) {
  const std::string ascii(100, 'a');
  struct Case {
    std::string text;
    std::size_t ascii, utf8;
  } cases[] = {
      {"", 0, 0},
      {ascii, 100, 100},
      {ascii + "\x80" + ascii, 100, 100},
      {ascii.substr(0, 37) + U8(u8"中") + "\xC3", 37, 40},
      {U8(u8"😀") + ascii, 0, 104},
      {ascii.substr(0, 9) + "\xED\xA0\x80", 9, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsciiPrefixLength(c.text), c.ascii) << c.text;
    EXPECT_EQ(ValidUtf8PrefixLength(c.text), c.utf8) << c.text;
  }
}

}  // namespace
}  // namespace kvq::plat
