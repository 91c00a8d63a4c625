// The device library's card read, face checks, ID capture and face upload
// against the terminal simulator, through the dispatcher: the result
// messages' members and their order, "passFlag" from the score, and the
// refusals answered at once.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "devicelink/json_message.h"
#include "dispatch_support.h"
#include "dispatcher/result_messages.h"

namespace kvq::dispatchtest {
namespace {

std::vector<std::string> Keys(const std::string& json) {
  rapidjson::Document d;
  d.Parse(json.c_str(), json.size());
  std::vector<std::string> keys;
  if (!d.IsObject()) return keys;
  for (const auto& m : d.GetObject()) keys.emplace_back(m.name.GetString());
  return keys;
}

class IdCardSimTest : public ::testing::Test {
 protected:
  std::string Next() { return peer_.Next(30000); }
  Harness harness_;
  Peer peer_;
};

// The texts first, then the whole card: two result messages.
TEST_F(IdCardSimTest, CardReadResultCarriesTheCardMembersInOrder) {
  harness_.Send(peer_, R"({"type":4})");
  JsonMessage texts;
  ASSERT_TRUE(texts.Parse(Next()));
  EXPECT_EQ(texts.GetString("base64_ID"), "");
  const std::string text = Next();
  EXPECT_EQ(Keys(text), (std::vector<std::string>{
                            "type", "ret", "name", "sex", "nation", "addr", "birth", "id_num",
                            "base64_ID", "validityTime", "depart", "BackImgBase64",
                            "FrontImgBase64"}));
  JsonMessage result;
  ASSERT_TRUE(result.Parse(text));
  EXPECT_EQ(result.GetInt("type"), 4);
  EXPECT_EQ(result.GetInt("ret"), 0);
  EXPECT_FALSE(result.GetString("name").empty());
  EXPECT_EQ(result.GetString("id_num").size(), 18u);
  EXPECT_EQ(result.GetString("name"), texts.GetString("name"));
  EXPECT_FALSE(result.GetString("base64_ID").empty());
}

// A client tells the answers that another follows by what the result
// messages' description says of them: the first of each read matches it,
// the last does not.
TEST_F(IdCardSimTest, AnswersThatAnotherFollowsAreToldAsDescribed) {
  for (const int type : {4, 5}) {
    const service::dispatch::results::ResultShape* shape = service::dispatch::results::ResultOf(type);
    ASSERT_TRUE(shape != nullptr && shape->progress.told) << type;
    const std::string empty(shape->progress.empty);
    harness_.Send(peer_, "{\"type\":" + std::to_string(type) + "}");
    JsonMessage first, last;
    ASSERT_TRUE(first.Parse(Next()) && last.Parse(Next())) << type;
    EXPECT_TRUE(first.GetInt("ret") == shape->progress.ret && first.GetString(empty).empty()) << type;
    EXPECT_FALSE(last.GetInt("ret") == shape->progress.ret && last.GetString(empty).empty()) << type;
  }
}

// Without a photo the terminal first reports the card (no score yet), then
// the check: two result messages, "passFlag" computed from the score.
TEST_F(IdCardSimTest, FaceCheckResultsComputeThePassFlagFromTheScore) {
  harness_.Send(peer_, R"({"type":5})");
  const std::string card = Next();
  const std::string check = Next();
  const std::vector<std::string> keys = {
      "type",        "ret",      "name", "sex",   "nation",        "addr",
      "birth",       "id_num",   "base64_ID", "validityTime", "depart", "base64_Face",
      "passFlag",    "time",     "score", "BackImgBase64", "FrontImgBase64"};
  EXPECT_EQ(Keys(card), keys);
  EXPECT_EQ(Keys(check), keys);
  JsonMessage first, second;
  ASSERT_TRUE(first.Parse(card) && second.Parse(check));
  EXPECT_EQ(first.GetString("score"), "");
  EXPECT_FALSE(first.GetBool("passFlag"));
  EXPECT_GT(std::stoi(second.GetString("score")), 80);
  EXPECT_TRUE(second.GetBool("passFlag"));

  // A photo of somebody else scores low.
  TempDir dir;
  const std::string photo = dir.File("someone.jpg");
  WriteFile(photo, std::string(300, 'x'));
  harness_.Send(peer_, R"({"type":47,"photo":")" + photo + R"(","MyType":1})");
  JsonMessage other;
  ASSERT_TRUE(other.Parse(Next()));
  EXPECT_EQ(other.GetInt("type"), 47);
  EXPECT_EQ(other.GetInt("ret"), 0);
  EXPECT_LT(std::stoi(other.GetString("score")), 80);
  EXPECT_FALSE(other.GetBool("passFlag"));
}

TEST_F(IdCardSimTest, RefusalsAreAnsweredAtOnce) {
  TempDir dir;
  const std::string empty = dir.File("empty.jpg");
  WriteFile(empty, "");
  harness_.Send(peer_, R"({"type":47,"photo":")" + empty + R"(","MyType":2})");
  EXPECT_EQ(Next(), R"({"type":47,"ret":-6})");
  harness_.Send(peer_, R"({"type":46,"Base64_Face":"","Base64_ID":""})");
  EXPECT_EQ(Next(), R"({"type":46,"ret":-1})");
  // The capture belongs to the USB link, which the network edition's
  // terminal has too.
  harness_.Send(peer_, R"({"type":41})");
  EXPECT_EQ(Next(), R"({"type":41,"ret":0})");
  harness_.Send(peer_, R"({"type":42})");
  const std::string capture = Next();
  EXPECT_EQ(capture.rfind(R"({"Json":"{\"Base64_Face\":)", 0), 0u) << capture;
  EXPECT_NE(capture.find(R"("type":42,"ret":0})"), std::string::npos) << capture;
}

}  // namespace
}  // namespace kvq::dispatchtest
