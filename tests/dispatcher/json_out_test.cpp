// The answers' JSON and framing, and reading GBK commands.
#include <gtest/gtest.h>

#include "devicelink/json_message.h"
#include "dispatcher/gbk_json.h"
#include "dispatcher/json_out.h"
#include "dispatcher/result_messages.h"
#include "platform/text.h"
#include "websocket/frame.h"

namespace kvq::service::dispatch {
namespace {

// A GBK character whose second byte is a backslash, and one whose second
// byte is a quote would be 0x22 (not GBK); 0x5C is the dangerous one.
const std::string kTrailBackslash = "\x95\x5C";

TEST(JsonOutTest, FramesMatchTheServersEncoderAtEveryLengthForm) {
  // Body {"a":"..."} is 8 bytes plus the text: 125, 126, 65535 and 65536 bytes.
  for (std::size_t n : {0u, 117u, 118u, 65527u, 65528u, 200000u}) {
    for (bool view : {false, true}) {
      const std::string long_text(n, 'x');
      JsonOut out;
      if (view) {
        out.TextView("a", long_text);  // long ones go out from where they are
      } else {
        out.Text("a", long_text);
      }
      const std::string text = out.ToText();
      EXPECT_EQ(text, "{\"a\":\"" + long_text + "\"}");
      EXPECT_EQ(out.TakeFrame().Joined(), ws::EncodeTextFrame(text)) << n;
    }
  }
}

TEST(JsonOutTest, LongTextsInPiecesOnlyWhenNothingNeedsChanging) {
  const std::string plain(100000, 'B');
  std::string quoted = plain;
  quoted[50000] = '"';
  JsonOut out;
  out.Int("type", 3);
  out.TextView("p", plain);
  out.TextView("q", quoted);
  out.TextView("r", plain);
  const std::string text = out.ToText();
  const OutFrame frame = out.TakeFrame();
  EXPECT_EQ(frame.inserts.size(), 2u);  // "q" had to be escaped, so it was copied
  EXPECT_EQ(frame.Joined(), ws::EncodeTextFrame(text));

  // A GBK text anywhere: the whole message is converted, borrowed parts too.
  JsonOut mixed;
  mixed.TextView("p", plain);
  mixed.Text("name", "中");
  EXPECT_EQ(mixed.TakeFrame().Joined(),
            ws::EncodeTextFrame("{\"p\":\"" + plain + "\",\"name\":\"" + plat::GbkToUtf8("中") + "\"}"));
}

TEST(JsonOutTest, EscapesOnlyWhatJsonNeedsAndKeepsGbkWhole) {
  JsonOut out;
  out.Text("t", "q\"b\\n\nr\rt\t\x01" + kTrailBackslash + "中");
  out.Int("i", -7);
  out.Bool("f", false);
  const std::string gbk = out.ToText();
  EXPECT_EQ(gbk, "{\"t\":\"q\\\"b\\\\n\\nr\\rt\\t\\u0001" + kTrailBackslash + "中\",\"i\":-7,\"f\":false}");

  // On the wire: UTF-8 that a JSON parser reads back to the same text.
  const std::string frame = out.TakeFrame().Joined();
  const std::string payload = frame.substr(2);
  JsonMessage parsed;
  ASSERT_TRUE(parsed.Parse(payload)) << payload;
  EXPECT_EQ(plat::Utf8ToGbk(parsed.GetString("t")),
            "q\"b\\n\nr\rt\t\x01" + kTrailBackslash + "中");
}

TEST(JsonOutTest, EscapesAreFoundAtEveryPositionOfLongTexts) {
  struct Special {
    std::string raw;
    std::string escaped;
  };
  const Special specials[] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"\x1f", "\\u001f"},
                              {kTrailBackslash, kTrailBackslash}, {"\x7f", "\x7f"}};
  for (const Special& special : specials) {
    for (std::size_t at = 0; at < 24; ++at) {
      const std::string before(at, 'x');
      const std::string after(24 - at, 'y');
      std::string out;
      bool ascii = true;
      AppendEscaped(out, before + special.raw + after, &ascii);
      EXPECT_EQ(out, before + special.escaped + after) << at;
      EXPECT_EQ(ascii, special.raw != kTrailBackslash) << at;
    }
  }
}

TEST(JsonOutTest, Base64MemberIsEncodedInPlace) {
  JsonOut out;
  out.Base64("data", "abcd", 4);
  out.Base64("none", nullptr, 0);
  EXPECT_EQ(out.ToText(), R"({"data":"YWJjZA==","none":""})");
}

TEST(GbkJsonTest, ReadsGbkTextsWhoseSecondByteLooksLikeAnEscape) {
  GbkJson json;
  const std::string text =
      "{\"name\":\"" + kTrailBackslash + "\",\"type\":3,\"big\":12345678901}";
  ASSERT_TRUE(json.Parse(text));
  EXPECT_EQ(json.Text("name"), kTrailBackslash);
  EXPECT_EQ(json.Int("type"), 3);
  EXPECT_EQ(json.Int("big"), -1);      // not a 32-bit integer
  EXPECT_EQ(json.Text("type"), "");    // not a text
  EXPECT_EQ(json.Int("missing"), -1);
  EXPECT_FALSE(json.Parse("[1]"));
  EXPECT_FALSE(json.Parse("{\"a\":"));
}

// A client's text: its shape is bounded before a tree is built, counting
// only what lies outside strings; parsed in its own bytes, it reads the same
// as when it is copied.
TEST(GbkJsonTest, ClientTextsShapeBoundsAndParsingInPlace) {
  // Inside the object, which is one level itself.
  const std::string deep = std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']');
  std::string values = "[";
  for (std::size_t i = 1; i < kMaxJsonValues; ++i) values += "0,";
  values += "0]";
  struct Case {
    const char* what;
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"nesting at the bound", "{\"a\":" + deep + "}", true},
      {"one level deeper", "{\"a\":[" + deep + "]}", false},
      {"values at the bound", "{\"a\":" + values + "}", true},
      {"one value more", "{\"a\":" + values.substr(0, values.size() - 1) + ",0]}", false},
      {"brackets and commas inside strings do not count",
       "{\"a\":\"" + std::string(100, '[') + std::string(kMaxJsonValues + 5, ',') + "\",\"type\":5}", true},
      {"an escaped quote does not end a string, an escaped backslash does not hide one",
       "{\"a\":\"\\\"" + std::string(kMaxJsonDepth + 1, '{') + "\\\\\",\"type\":5}", true},
      {"after many escapes the structure is counted again",
       "{\"a\":\"" + std::string(64, '\\') + "\\n\"," + "\"b\":[" + deep + "]}", false},
      {"a string that never ends", "{\"a\":\"[[[[", false},
  };
  for (const Case& c : cases) {
    GbkJson copied;
    EXPECT_EQ(copied.ParseUtf8(c.text), c.parses) << c.what;
    std::string bytes = c.text;
    GbkJson in_place;
    EXPECT_EQ(in_place.ParseUtf8InPlace(bytes), c.parses) << c.what;
    if (c.parses && copied.Has("type")) {
      EXPECT_EQ(in_place.Int("type"), 5) << c.what;
      EXPECT_EQ(in_place.Text("a"), copied.Text("a")) << c.what;
    }
  }
  // Escapes undone in place, a GBK text handed out, a NUL ends the text.
  std::string text = reinterpret_cast<const char*>(u8R"({"Base64":"QUJD\/","type":16,"Name":"\u4e2d文"})");
  GbkJson json;
  ASSERT_TRUE(json.ParseUtf8InPlace(text));
  EXPECT_EQ(json.Text("Base64"), "QUJD/");
  EXPECT_EQ(json.Int("type"), 16);
  EXPECT_EQ(json.Text("Name"), "中文");
  std::string padded = std::string("{\"type\":1}\0garbage", 18);
  ASSERT_TRUE(json.ParseUtf8InPlace(padded));
  EXPECT_EQ(json.Int("type"), 1);
}

TEST(PassFlagTest, LeadingIntegerAboveEighty) {
  struct Case {
    const char* score;
    bool pass;
  };
  for (const Case& c : {Case{"81", true}, Case{"80", false}, Case{" 99abc", true},
                        Case{"80.99", false}, Case{"+81", true}, Case{"-90", false},
                        Case{"", false}, Case{"x81", false},
                        Case{"99999999999999999999", true}}) {
    EXPECT_EQ(results::PassFlag(c.score), c.pass) << c.score;
  }
}

}  // namespace
}  // namespace kvq::service::dispatch
