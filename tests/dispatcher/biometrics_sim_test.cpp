// The device library's fingerprint and picture comparison exports against
// the terminal simulator, through the dispatcher: the read into the temporary
// picture, the read with feature and quality, the comparison of what was read,
// and the comparison of two pictures.
#include <gtest/gtest.h>

#include "devicelink/json_message.h"
#include "dispatch_support.h"
#include "sim_client_test.h"
#include "common/base64.h"

namespace kvq::dispatchtest {
namespace {

using BiometricsSimTest = SimClientTest;

TEST_F(BiometricsSimTest, ReadCompareThroughTheDispatcher) {
  JsonMessage plain = Result(R"({"type":12,"TimeOut":10})");
  EXPECT_EQ(plain.GetInt("type"), 12);
  EXPECT_EQ(plain.GetInt("ret"), 0);
  const auto picture = util::Base64DecodeStrict(plain.GetString("base64"));
  ASSERT_TRUE(picture && picture->size() > 8);
  EXPECT_EQ(std::string(picture->begin() + 1, picture->begin() + 4), "PNG");

  JsonMessage ex = Result(R"({"type":51,"TimeOut":10})");
  EXPECT_EQ(ex.GetInt("type"), 51);
  ASSERT_EQ(ex.GetInt("ret"), 0);
  const std::string feature = ex.GetString("FingerFeature");
  EXPECT_FALSE(feature.empty());
  EXPECT_FALSE(ex.GetString("Fingerprint_Base64").empty());
  EXPECT_GT(ex.GetInt("FingerQuality"), 0);

  harness_.Send(peer_, R"({"type":49,"MyType":0,"FP1":")" + feature + R"(","FP2":")" + feature +
                           R"("})");
  EXPECT_EQ(peer_.Next(), R"({"type":49,"ret":0})");
  harness_.Send(peer_, R"({"type":49,"MyType":0,"FP1":")" + feature + R"(","FP2":"eA=="})");
  EXPECT_EQ(peer_.Next(), R"({"type":49,"ret":-7})");
  // Refused before anything is sent: an immediate reply, no result message.
  harness_.Send(peer_, R"({"type":12,"TimeOut":0})");
  EXPECT_EQ(peer_.Next(), R"({"type":12,"ret":-1})");
  harness_.Send(peer_, R"({"type":49,"FP2":"eA=="})");
  EXPECT_EQ(peer_.Next(), R"({"type":49,"ret":-1})");
}

TEST_F(BiometricsSimTest, PictureComparisonThroughTheDispatcher) {
  TempDir dir;
  const std::string a = dir.File("a.jpg"), b = dir.File("b.jpg");
  WriteFile(a, std::string(400, 'a'));
  WriteFile(b, std::string(400, 'b'));
  harness_.Send(peer_, R"({"type":48,"Img1":")" + a + R"(","Img2":")" + a + R"("})");
  EXPECT_EQ(peer_.Next(), R"({"type":48,"ret":0})");
  harness_.Send(peer_, R"({"type":48,"Img1":")" + a + R"(","Img2":")" + b + R"("})");
  EXPECT_EQ(peer_.Next(), R"({"type":48,"ret":-7})");
  harness_.Send(peer_, R"({"type":48,"Img1":")" + a + R"("})");
  EXPECT_EQ(peer_.Next(), R"({"type":48,"ret":-1})");
}

}  // namespace
}  // namespace kvq::dispatchtest
