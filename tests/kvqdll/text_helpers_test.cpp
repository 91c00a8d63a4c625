// The UTF-8 helpers of the device library, called as a C caller calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvqdll/kvqdll.h"

namespace {

// In C++20 u8 literals consist of char8_t, which does not convert to std::string by itself.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

using Helper = int (*)(const char*, char*, int);

// One call and its outcome. A result of 0 or more is the text's length in bytes without the
// terminating zero; -10 means the buffer is too small, -1 that the input or a negative size is
// refused.
struct Case {
  const char* what;
  Helper helper;
  std::string in;
  // Includes the terminating zero: two Chinese characters take 4 bytes in GBK and need a size of
  // 5.
  int size;
  int rc;           // returned
  std::string out;  // in the buffer afterwards
};

// Narrow literals here are GBK, u8 ones UTF-8.
const Case kCases[] = {
    {"ascii", KVQDll_Utf8ToGbk, "ABC 123", 64, 7, "ABC 123"},
    {"empty", KVQDll_Utf8ToGbk, "", 1, 0, ""},
    {"chinese", KVQDll_Utf8ToGbk, U8(u8"请签名"), 64, 6, "请签名"},
    {"exactly fits", KVQDll_Utf8ToGbk, U8(u8"签名"), 5, 4, "签名"},
    {"one byte short", KVQDll_Utf8ToGbk, U8(u8"签名"), 4, -10, ""},
    {"only room for the zero", KVQDll_Utf8ToGbk, "a", 1, -10, ""},
    {"emoji: no GBK", KVQDll_Utf8ToGbk, U8(u8"签名😀"), 64, -1, ""},
    {"no-break space: no GBK", KVQDll_Utf8ToGbk, U8(u8"a\u00A0b"), 64, -1, ""},
    {"broken UTF-8", KVQDll_Utf8ToGbk, "x\xC3", 64, -1, ""},
    {"no room at all", KVQDll_Utf8ToGbk, "a", 0, -10, ""},
    {"negative size", KVQDll_Utf8ToGbk, "a", -1, -1, ""},
    {"gbk ascii", KVQDll_GbkToUtf8, "ABC 123", 64, 7, "ABC 123"},
    {"gbk chinese", KVQDll_GbkToUtf8, "交易流程日志.txt", 64, 22, U8(u8"交易流程日志.txt")},
    // The one byte that grows to three: the documented 3 * length + 1 suffices.
    {"euro sign", KVQDll_GbkToUtf8, "\x80", 4, 3, U8(u8"€")},
    {"euro sign short", KVQDll_GbkToUtf8, "\x80", 3, -10, ""},
    {"gbk invalid byte", KVQDll_GbkToUtf8, "中\xFF文", 64, -1, ""},
    {"gbk cut off", KVQDll_GbkToUtf8, "a\x81", 64, -1, ""},
};

TEST(KvqDllTextTest, ConvertsWholeTextsOrAnswersACode) {
  constexpr char kUntouched = '#';
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Bytes beyond `size` must stay as they were.
    std::vector<char> buffer(static_cast<std::size_t>(c.size > 0 ? c.size : 0) + 16, kUntouched);
    EXPECT_EQ(c.helper(c.in.c_str(), buffer.data(), c.size), c.rc);
    // With a positive size even a failed call leaves a terminated, empty text. With zero or less
    // there is no room for the terminator, so nothing may be written.
    if (c.size > 0) {
      EXPECT_EQ(std::string(buffer.data()), c.out);
    } else {
      EXPECT_EQ(buffer[0], kUntouched);
    }
    // For sizes of zero or less this covers the whole buffer, 16 bytes.
    for (std::size_t i = c.size > 0 ? static_cast<std::size_t>(c.size) : 0; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], kUntouched) << "written past the buffer at " << i;
    }
  }
}

TEST(KvqDllTextTest, NullsAreRefused) {
  for (Helper helper : {KVQDll_Utf8ToGbk, KVQDll_GbkToUtf8}) {
    // Filled beforehand, so the check below proves that a null input still empties the output.
    char out[8] = "stale";
    EXPECT_EQ(helper(nullptr, out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(helper("a", nullptr, 8), -1);
    EXPECT_EQ(helper(nullptr, nullptr, 0), -1);
  }
}

TEST(KvqDllTextTest, ATextComesBackAsItWent) {
  const std::string utf8 = U8(u8"张三 007 请在虚线框内签名 €");
  char gbk[64];
  const int n = KVQDll_Utf8ToGbk(utf8.c_str(), gbk, sizeof gbk);
  // Fatal, since a failed conversion would leave nothing worth converting back.
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::strlen(gbk), static_cast<std::size_t>(n));
  // A GBK byte grows to at most three in UTF-8, as the euro sign does, so 3 * 64 + 1 = 193 bytes
  // hold whatever fits in gbk.
  char back[3 * sizeof gbk + 1];
  EXPECT_EQ(KVQDll_GbkToUtf8(gbk, back, sizeof back), static_cast<int>(utf8.size()));
  EXPECT_EQ(std::string(back), utf8);
}

}  // namespace
