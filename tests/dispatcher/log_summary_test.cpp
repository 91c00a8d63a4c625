// What the service log keeps of a message: short members as sent, long texts
// by their length only, never a line break of the client's.
#include "dispatcher/log_summary.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace kvq::service::dispatch {
namespace {

TEST(LogSummary, ShortMembersStayLongTextsShowTheirLength) {
  const std::string document(5000, 'A');
  struct Case {
    std::string message;  // as the literals here: GBK
    std::string logged;
  };
  const Case cases[] = {
      {R"({"type":1,"TellerName":"张三"})", R"({"type":1,"TellerName":"张三"})"},
      {R"({"type":3,"PDFPath":")" + document + R"(","Timeout":30})",
       R"({"type":3,"PDFPath":"<5000 bytes>","Timeout":30})"},
      // A raw line break cannot start a forged line; escapes stay escapes.
      {"{\"type\":0}\r\n2026年1月1日0时0分0秒0毫秒:forged", "{\"type\":0}\\r\\n2026年1月1日0时0分0秒0毫秒:forged"},
      {R"({"Location":"a\"b\\n"})", R"({"Location":"a\"b\\n"})"},
      // A customer's texts, however short, only by their size.
      {R"({"type":9,"Info":"张三 6222021234","Timeout":30})", R"({"type":9,"Info":"<17 bytes>","Timeout":30})"},
      {"{\"x\":\"\x01\"}", "{\"x\":\"\\x01\"}"},
      // An unterminated string is cut like any other.
      {"\"" + document, "\"<5000 bytes>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageForLog(plat::GbkToUtf8(c.message)), c.logged) << c.message.substr(0, 60);
  }
}

TEST(LogSummary, ALineIsBoundedWhateverTheMessage) {
  std::string many = "[";
  for (int i = 0; i < 100000; ++i) many += "1,";
  const std::string line = MessageForLog(many);
  EXPECT_LE(line.size(), kLoggedMessageBytes + 32);
  EXPECT_NE(line.find("...<200001 bytes>"), std::string::npos) << line.substr(line.size() - 40);
  // Cut text never ends inside a character.
  std::string chinese;
  for (int i = 0; i < 2000; ++i) chinese += plat::GbkToUtf8("签");
  const std::string gbk = MessageForLog(chinese);
  EXPECT_EQ(plat::Utf8ToGbk(plat::GbkToUtf8(gbk)), gbk);
}

}  // namespace
}  // namespace kvq::service::dispatch
