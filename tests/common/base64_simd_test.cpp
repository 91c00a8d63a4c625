// Every instruction-set path of the Base64 codecs against the portable one:
// the same text, the same bytes, the same verdicts.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/base64_simd.h"

namespace kvq::util {
namespace {

// What a path makes of one text, through every decoder.
struct Decoded {
  std::vector<std::uint8_t> text;
  std::optional<std::vector<std::uint8_t>> strict;
  Base64Status buffer_status;
  std::size_t buffer_written;
  std::vector<std::uint8_t> buffer;

  bool operator==(const Decoded&) const = default;
};

Decoded DecodeAll(const std::string& text) {
  Decoded d;
  d.text = Base64DecodeText(text);
  d.strict = Base64DecodeStrict(text);
  // An area larger than needed, filled with a mark: what lies beyond the
  // decoded bytes shows a path that writes too far.
  d.buffer.assign(text.size() + 64, 0xA5);
  d.buffer_status = Base64DecodeBuffer(text.data(), text.size(), d.buffer.data(), d.buffer.size(), &d.buffer_written);
  return d;
}

class Base64PathTest : public testing::TestWithParam<Base64Path> {
 protected:
  void SetUp() override {
    if (!Base64PathSupported(GetParam())) GTEST_SKIP() << "this CPU lacks " << Base64PathName(GetParam());
  }
  void TearDown() override { UseBase64Path(Base64Path::kScalar); }

  // Runs `f` on the portable path and on the one under test.
  template <typename F>
  auto OnBoth(F f) {
    UseBase64Path(Base64Path::kScalar);
    auto portable = f();
    UseBase64Path(GetParam());  // supported: SetUp checked
    auto tested = f();
    return std::make_pair(portable, tested);
  }
};

TEST_P(Base64PathTest, Rfc4648Vectors) {
  ASSERT_TRUE(UseBase64Path(GetParam()));
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(plain);
    const std::string bytes = plain;
    EXPECT_EQ(Base64Encode(bytes), encoded);
    const std::vector<std::uint8_t> expected(bytes.begin(), bytes.end());
    EXPECT_EQ(Base64DecodeText(encoded), expected);
    EXPECT_EQ(Base64DecodeStrict(encoded), expected);
  }
}

TEST_P(Base64PathTest, RandomInputsOfEveryLengthAgreeWithThePortablePath) {
  std::mt19937 random(11);
  for (std::size_t n = 0; n <= 4096; ++n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const auto [portable, tested] = OnBoth([&] { return Base64Encode(bytes.data(), n); });
    ASSERT_EQ(tested, portable) << n;
    const auto [portable_decoded, tested_decoded] = OnBoth([&] { return DecodeAll(tested); });
    ASSERT_TRUE(tested_decoded == portable_decoded) << n;
    ASSERT_EQ(tested_decoded.text, bytes) << n;
    ASSERT_EQ(tested_decoded.strict, bytes) << n;
    ASSERT_EQ(tested_decoded.buffer_written, n);
  }
}

// A character outside the alphabet at every position of texts long enough
// for the widest loop, unpadded and padded: the text decoder keeps the same
// prefix, the buffer decoders give the same verdict and the same bytes.
TEST_P(Base64PathTest, ForeignCharactersAtEveryPositionGiveTheSameVerdicts) {
  std::mt19937 random(5);
  const char foreign[] = {'=', '\n', '\r', ' ', '*', '-', '_', '\0', '\x7f', '\x80', '\xff', '.'};
  for (std::size_t n : {120u, 121u, 122u}) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::string text = Base64Encode(bytes.data(), n);
    for (std::size_t at = 0; at < text.size(); ++at) {
      for (char c : foreign) {
        for (bool insert : {false, true}) {
          std::string broken = text;
          if (insert) {
            broken.insert(at, 1, c);
          } else {
            broken[at] = c;
          }
          const auto [portable, tested] = OnBoth([&] { return DecodeAll(broken); });
          ASSERT_TRUE(tested == portable) << "n " << n << " at " << at << " char " << int(c) << " insert " << insert;
        }
      }
    }
  }
}

// Line breaks every 76 characters, as some senders wrap: the buffer decoders
// skip them on every path, the text decoder stops at the first.
TEST_P(Base64PathTest, WrappedTextAgreesWithThePortablePath) {
  std::vector<std::uint8_t> bytes(3000);
  std::mt19937 random(3);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  const std::string flat = Base64Encode(bytes.data(), bytes.size());
  for (const char* brk : {"\n", "\r\n"}) {
    std::string wrapped;
    for (std::size_t at = 0; at < flat.size(); at += 76) wrapped += flat.substr(at, 76) + brk;
    const auto [portable, tested] = OnBoth([&] { return DecodeAll(wrapped); });
    ASSERT_TRUE(tested == portable);
    EXPECT_EQ(tested.strict, bytes);
    EXPECT_EQ(tested.text.size(), 57u);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Base64PathTest,
                         testing::Values(Base64Path::kScalar, Base64Path::kSsse3, Base64Path::kAvx2),
                         [](const testing::TestParamInfo<Base64Path>& p) {
                           return std::string(Base64PathName(p.param));
                         });

}  // namespace
}  // namespace kvq::util
