// What a signing, an ID card read and a fingerprint read leave in the logs,
// through the dispatcher and the real device library against the terminal
// simulator: the requests and replies are there, with the sizes of what they
// carried, but none of the customer's data the client received (pictures,
// trajectory, name, ID number, address, fingerprint feature) is in the
// library's transaction log or the service log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicelink/json_message.h"
#include "dispatch_support.h"
#include "sim_client_test.h"
#include "platform/text.h"

namespace kvq::dispatchtest {
namespace {

bool IsBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

std::size_t LongestBase64Run(const std::string& text) {
  std::size_t longest = 0, run = 0;
  for (char c : text) {
    run = IsBase64Character(c) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// A picture or document shows up in a log as a long run of Base64; anything
// shorter than this is a path, a number or a size.
constexpr std::size_t kLongestAllowedRun = 160;

class LogPrivacySimTest : public SimClientTest {
 protected:
  // The library's log as it is (GBK, the terminal's replies in UTF-8) and
  // the service log (in UTF-8).
  struct Logs {
    std::string library;
    std::string service;
  };
  Logs Read() const {
    return {ReadFile(TestEnv::ModuleDir() / u8"KVQDll交易流程日志.txt"), harness_.LogText()};
  }

  // None of `secrets` (UTF-8, as the client received them) in either log,
  // in UTF-8 or in GBK, and no long Base64 anywhere.
  static void ExpectNoneIn(const Logs& logs, const std::vector<std::string>& secrets) {
    for (const std::string* log : {&logs.library, &logs.service}) {
      const char* which = log == &logs.library ? "library log" : "service log";
      EXPECT_LT(LongestBase64Run(*log), kLongestAllowedRun) << which;
      for (const std::string& secret : secrets) {
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(log->find(secret), std::string::npos) << which << ": " << secret;
        EXPECT_EQ(log->find(plat::Utf8ToGbk(secret)), std::string::npos) << which << ": " << secret;
      }
    }
  }

  static bool Has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
  }

};

TEST_F(LogPrivacySimTest, SigningLeavesOnlySizesOfThePicturesAndTheTrajectory) {
  TempDir dir;
  const std::string pdf = dir.File("form.pdf");
  const std::string xml = dir.File("trajectory.xml");
  WriteFile(pdf, "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
  const JsonMessage result =
      Result(R"({"type":3,"PDFPath":")" + pdf + R"(","XmlPath":")" + xml +
             R"(","Location":"300,680,500,740","Retain":"请签名","Timeout":60})");
  ASSERT_EQ(result.GetInt("ret"), 0);
  const std::string trajectory = result.GetString("XML");
  ASSERT_NE(trajectory.find("<ArrayOfPS"), std::string::npos);
  const Logs logs = Read();
  ExpectNoneIn(logs, {result.GetString("SignNameBase64").substr(0, 40),
                      result.GetString("FingerPrintBase64").substr(0, 40),
                      result.GetString("SignPdfBase64").substr(0, 40), "<ArrayOfPS",
                      trajectory.substr(trajectory.size() / 2, 40)});
  // The request went out with its short members, the reply came back with
  // the sizes of what it carried.
  EXPECT_TRUE(Has(logs.library, R"("Location":"300,680,500,740")")) << logs.library;
  for (const char* member : {R"("xml":"<)", R"("SignName":"<)", R"("FingerPrint":"<)"}) {
    EXPECT_TRUE(Has(logs.library, member)) << member << "\n" << logs.library;
  }
  EXPECT_TRUE(Has(logs.service, R"("type":3,"PDFPath":")" + pdf)) << logs.service;
}

TEST_F(LogPrivacySimTest, IdCardReadLeavesNeitherTheHoldersTextsNorPictures) {
  harness_.Send(peer_, R"({"type":4})");
  JsonMessage texts;
  ASSERT_TRUE(texts.Parse(peer_.Next(30000)));
  JsonMessage card;
  ASSERT_TRUE(card.Parse(peer_.Next(30000)));
  ASSERT_EQ(card.GetInt("ret"), 0);
  // The result texts are UTF-8 on the wire, as the client received them.
  const std::string id_num = card.GetString("id_num");
  ASSERT_EQ(id_num.size(), 18u);
  const Logs logs = Read();
  ExpectNoneIn(logs, {card.GetString("name"), id_num, card.GetString("addr"),
                      card.GetString("base64_ID").substr(0, 40),
                      card.GetString("FrontImgBase64").substr(0, 40),
                      card.GetString("BackImgBase64").substr(0, 40)});
  EXPECT_TRUE(Has(logs.library, R"("deviceSerial":"KVQSIM0001")")) << logs.library;
  EXPECT_TRUE(Has(logs.service, R"({"type":4})")) << logs.service;
}

TEST_F(LogPrivacySimTest, FingerprintReadAndCompareLeaveNoFeatureOrPicture) {
  const JsonMessage read = Result(R"({"type":51,"TimeOut":10})");
  ASSERT_EQ(read.GetInt("ret"), 0);
  const std::string feature = read.GetString("FingerFeature");
  ASSERT_FALSE(feature.empty());
  // The client hands the feature back for a comparison: the service log
  // records that it did, not what it sent.
  harness_.Send(peer_, R"({"type":49,"MyType":0,"FP1":")" + feature + R"(","FP2":")" + feature +
                           R"("})");
  EXPECT_EQ(peer_.Next(), R"({"type":49,"ret":0})");
  const Logs logs = Read();
  ExpectNoneIn(logs, {feature.substr(0, 24), read.GetString("Fingerprint_Base64").substr(0, 40)});
  EXPECT_TRUE(Has(logs.service, R"({"type":49,"MyType":0,"FP1":"<)")) << logs.service;
  EXPECT_TRUE(Has(logs.library, R"(":"<)")) << logs.library;
}

}  // namespace
}  // namespace kvq::dispatchtest
