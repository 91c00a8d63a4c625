// Reading the trajectory XML: the size text, the conversions of the sample
// attributes, and what counts as not well-formed.
#include <gtest/gtest.h>

#include <string>

#include "replay/trajectory.h"

namespace kvq::replay {
namespace {

struct SizeCase {
  const char* what;
  const char* root;  // the root element's start tag
  int width, height;
};

class TrajectorySize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TrajectorySize, IsReadFromTheSizeText) {
  const SizeCase& c = GetParam();
  // Rows hold just the start tag, so the end tag is added here to make the text well-formed. The
  // "missing" row, for example, becomes an empty root element.
  std::optional<Trajectory> t = ParseTrajectory(std::string(c.root) + "</ArrayOfPS>");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, c.width);
  EXPECT_EQ(t->height, c.height);
}

// Width and height are read separately, each from its leading number. In " 12px,7.9,3" the space
// is skipped, 12 stops at the p, 7 stops at the point, and the third part is ignored. A number too
// large for int becomes 2147483647, while -5 keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    Texts, TrajectorySize,
    ::testing::Values(SizeCase{"plain", R"(<ArrayOfPS xmlns:xsi="400,200">)", 400, 200},
                      SizeCase{"no comma", R"(<ArrayOfPS xmlns:xsi="400">)", 400, 0},
                      SizeCase{"leading digits", R"(<ArrayOfPS xmlns:xsi=" 12px,7.9,3">)", 12, 7},
                      SizeCase{"no digits", R"(<ArrayOfPS xmlns:xsi="wide,high">)", 0, 0},
                      SizeCase{"missing", R"(<ArrayOfPS>)", 0, 0},
                      SizeCase{"beyond int", R"(<ArrayOfPS xmlns:xsi="99999999999999999999,-5">)",
                               2147483647, -5}),
    [](const ::testing::TestParamInfo<SizeCase>& row) {
      std::string name = row.param.what;
      // GoogleTest accepts only letters, digits and underscores in these names, and they must be
      // unique. "no comma" becomes no_comma; a new row's text may use no other punctuation.
      for (char& ch : name) ch = ch == ' ' ? '_' : ch;
      return name;
    });

TEST(TrajectoryTest, SamplesAreReadInDocumentOrderWithTheFormatsConversions) {
  const std::optional<Trajectory> t = ParseTrajectory(R"(<?xml version="1.0"?>
<ArrayOfPS xmlns:xsi="600,300">
  <Ps act="0"><parameters><pif x="10.5" y="20" p="0.7" t="100" i="0"/></parameters></Ps>
  <Ps act="2"><parameters>
    <pif x="11" y="21" p="0.35" t="110" i="1"/>
    <pif x="abc" y=" 7.25z" p="x" t="12ms" i="2"/>
    <pif x="1e300" y="-1e300" p="1e300" t="99999999999999999999" i="3"/>
    <pif x="nan" y="inf" p="-0.5" t="-3" i="4"/>
    <pif/>
  </parameters></Ps>
  <Ps act="1"><parameters><pif x="12" y="22" p="0.2" t="130" i="5"/></parameters></Ps>
  <Ps act="2"><pif x="1" y="1" p="1" t="1"/></Ps>
  <Other><parameters><pif x="1" y="1" p="1" t="1"/></parameters></Other>
</ArrayOfPS>)");
  ASSERT_TRUE(t);
  struct Expected {
    double x, y;
    int pressure;
    std::int64_t t;
  };
  // Seven rows for nine pif elements: the last two are left out, one because it sits directly in
  // its Ps without a parameters element, the other because its parent chain starts at Other
  // instead of Ps.
  const Expected expected[] = {
      {10.5, 20, 0, 100},          // act "0": pen up, whatever p says
      {11, 21, 3, 110},            // 0.35 x 10, truncated
      {0, 7.25, 0, 12},            // what does not read is 0; leading digits count
      {1e6, -1e6, 1000, 1'000'000'000'000},  // clamped
      {0, 0, 0, -3},               // NaN and infinity read as 0; no negative pressure
      {0, 0, 0, 0},                // no attributes at all
      {12, 22, 0, 130},            // act "1": pen up
  };
  // This must stop the test on a mismatch, since the loop indexes both lists by the expected
  // count.
  ASSERT_EQ(t->samples.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(t->samples[i].x, expected[i].x);
    EXPECT_DOUBLE_EQ(t->samples[i].y, expected[i].y);
    EXPECT_EQ(t->samples[i].pressure, expected[i].pressure);
    EXPECT_EQ(t->samples[i].t, expected[i].t);
  }
}

TEST(TrajectoryTest, AWellFormedFileWithoutTheRootReadsAsEmpty) {
  // The foreign root carries a valid size text, so the zeros below show that its attribute is not
  // taken for the trajectory's size. The result is an empty trajectory, unlike the nullopt for
  // malformed text.
  const std::optional<Trajectory> t = ParseTrajectory(R"(<Other xmlns:xsi="400,200"><Ps act="2"/></Other>)");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 0);
  EXPECT_EQ(t->height, 0);
  EXPECT_TRUE(t->samples.empty());
}

TEST(TrajectoryTest, TextThatIsNotWellFormedIsRefused) {
  std::string nested;
  // The 5000 tags are balanced, so depth alone is the reason for refusing this text.
  for (int i = 0; i < 5000; ++i) nested += "<a>";
  for (int i = 0; i < 5000; ++i) nested += "</a>";
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"not XML", "%PDF-1.4 binary\x01\x02"},
      {"unclosed", R"(<ArrayOfPS xmlns:xsi="400,200"><Ps act="2">)"},
      {"two roots' garbage", "<ArrayOfPS/><"},
      {"nested deeper than the reader goes", nested},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(ParseTrajectory(text));
  }
}

}  // namespace
}  // namespace kvq::replay
