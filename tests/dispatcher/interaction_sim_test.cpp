// The device library's interaction exports against the terminal simulator,
// through the dispatcher: information, form, keyboard and evaluator, their
// result messages, and the refusals answered at once.
#include <gtest/gtest.h>

#include "common/base64.h"
#include "dispatch_support.h"

namespace kvq::dispatchtest {
namespace {

// Each test gets its own dispatcher and client.
class InteractionSimTest : public ::testing::Test {
 protected:
  std::string Result(const std::string& command) {
    harness_.Send(peer_, command);
    return peer_.Next(30000);
  }
  Harness harness_;
  Peer peer_;
};

TEST_F(InteractionSimTest, EachCommandGetsItsResultMessage) {
  TempDir dir;
  const std::string photo = dir.File("photo.jpg");
  WriteFile(photo, "JPEG bytes");
  EXPECT_EQ(Result(R"({"type":9,"Retain":"请确认","Info":"您好","Timeout":30})"),
            R"({"type":9,"ret":0})");
  // The form's answer is JSON carried as a text inside JSON, hence the escaped quotes.
  EXPECT_EQ(Result(R"({"type":22,"Info":"<input name=\"phone\">","Timeout":30,"ShowInfo":"x"})"),
            R"({"type":22,"ret":0,"info":"{\"phone\":\"13800138000\"}"})");
  EXPECT_EQ(Result(R"({"type":21,"TimeOut":30,"numType":1})"),
            R"({"type":21,"ret":0,"iDisplayResult":"13800138000"})");
  EXPECT_EQ(Result(R"({"type":38,"TimeOut":30,"num":0})"),
            R"({"type":38,"ret":0,"iDisplayResult":"123456"})");
  // The photo is passed by path, so the file has to be written first.
  EXPECT_EQ(Result(R"({"type":10,"TellerName":"李四","TellerNo":"A01","TellerPhoto":")" + photo +
                   R"(","Timeout":60})"),
            R"({"type":10,"ret":0,"EvaluatorLevel":1})");
}

TEST_F(InteractionSimTest, RefusedStartsAnswerAtOnce) {
  // A missing or zero timeout, an empty form and a missing photo member expect -1; a picture path
  // that does not exist expects -6.
  const std::pair<const char*, const char*> rows[] = {
      {R"({"type":9,"Retain":"test","Info":"x"})", R"({"type":9,"ret":-1})"},
      {R"({"type":9,"Retain":"img","Info":"/no/such/picture.png","Timeout":30})",
       R"({"type":9,"ret":-6})"},
      {R"({"type":22,"Info":"","Timeout":30})", R"({"type":22,"ret":-1})"},
      {R"({"type":21,"TimeOut":0,"numType":1})", R"({"type":21,"ret":-1})"},
      {R"({"type":10,"TellerName":"a","TellerNo":"b","Timeout":60})", R"({"type":10,"ret":-1})"},
  };
  // The rows share one connection, so each also shows that the refusal before it did not block the
  // next command.
  for (const auto& [command, reply] : rows) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Result(command), reply);
  }
}

}  // namespace
}  // namespace kvq::dispatchtest
