/*
 * Checks JsonMessage in both directions: members added in order and written as compact text, and
 * text parsed and read back by name. Writing must escape quotes, backslashes and control
 * characters without touching the bytes of a GBK character. Reading never fails: a missing member
 * or one of the wrong type gives a default. A refused parse leaves the message empty, whatever it
 * held before.
 */
#include <gtest/gtest.h>

#include "devicelink/json_message.h"

namespace kvq {
namespace {

TEST(JsonMessage, WritesMembersInCallOrderCompactWithGbkUnchanged) {
  JsonMessage j;
  j.AddInt("Year", 2019);
  j.AddString("name", "张三");
  j.AddBool("IsConfirm", true);
  j.AddString("q", "a\"b\\c");
  EXPECT_EQ(j.ToText(), "{\"Year\":2019,\"name\":\"张三\",\"IsConfirm\":true,\"q\":\"a\\\"b\\\\c\"}");
  EXPECT_EQ(JsonMessage().ToText(), "{}");
}

// Characters whose second GBK byte is 0x5C, the backslash: escaping that
// byte splits the character and leaves the terminal an escape it rejects.
TEST(JsonMessage, GbkCharactersEndingInABackslashByteAreNotEscaped) {
  const std::string names = "癨衆誠謀";
  ASSERT_EQ(names.size(), 8u);
  // These two asserts guard the test itself: in UTF-8 the four characters would take 12 bytes,
  // with no backslash byte to trip over.
  for (std::size_t i = 1; i < names.size(); i += 2) ASSERT_EQ(names[i], '\\');
  JsonMessage j;
  // The real backslash and quote behind the names must still be escaped, in the same string.
  j.AddString(names, names + "\\" + "\"");
  const std::string text = j.ToText();
  EXPECT_EQ(text, "{\"" + names + "\":\"" + names + "\\\\\\\"\"}");
}

TEST(JsonMessage, ControlCharactersAreEscaped) {
  JsonMessage j;
  j.AddString("c", std::string("\n\t\x01\x1f", 4));
  EXPECT_EQ(j.ToText(), "{\"c\":\"\\n\\t\\u0001\\u001F\"}");
}

TEST(JsonMessage, EmptyTextsWithoutStorageAreWrittenAsEmptyStrings) {
  JsonMessage j;
  // A default string_view has a null data pointer, unlike the empty std::string below.
  j.AddString("a", std::string_view());
  j.AddString("b", std::string());
  EXPECT_EQ(j.ToText(), "{\"a\":\"\",\"b\":\"\"}");
}

TEST(JsonMessage, ReadsWithDefaults) {
  JsonMessage j;
  ASSERT_TRUE(j.Parse(R"({"s":"text","i":42,"t":true,"f":false,"one":1,"str_true":"true","big":4294967296})"));
  EXPECT_EQ(j.GetString("s"), "text");
  EXPECT_EQ(j.GetString("missing"), "");
  EXPECT_EQ(j.GetString("i"), "");
  EXPECT_EQ(j.GetInt("i"), 42);
  EXPECT_EQ(j.GetInt("missing"), -1);
  // 4294967296 is 2^32: cut to 32 bits it would read as 0, so it gives the default instead.
  EXPECT_EQ(j.GetInt("big"), -1);
  EXPECT_TRUE(j.GetBool("t"));
  for (const char* not_true : {"f", "one", "str_true", "missing"}) EXPECT_FALSE(j.GetBool(not_true)) << not_true;
  EXPECT_TRUE(j.Has("f"));
  EXPECT_FALSE(j.Has("missing"));
}

TEST(JsonMessage, ParseAcceptsOnlyObjects) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"{}", true},
      {std::string("{\"a\":1}\0\0", 9), true},  // zero padding behind a payload
      {"[1,2]", false},
      {"\"x\"", false},
      {"", false},
      {"{\"a\":", false},
      {"{} {}", false},
      {"{\"名\":\"值\"}", true},
      {std::string(100000, '[') , false},  // deep nesting: refused, not a stack overflow
  };
  for (const auto& c : cases) {
    JsonMessage j;
    // Shows that a refused parse also drops members added earlier.
    j.AddInt("before", 1);
    EXPECT_EQ(j.Parse(c.text), c.ok) << c.text.substr(0, 20);
    if (!c.ok) {
      EXPECT_EQ(j.ToText(), "{}");
    }
  }
  JsonMessage j;
  const char text[] = "{\"a\":1}garbage";
  // The object is exactly 7 bytes long, so the garbage lies outside the given length.
  EXPECT_TRUE(j.Parse(text, 7));
  EXPECT_EQ(j.GetInt("a"), 1);
}

}  // namespace
}  // namespace kvq
