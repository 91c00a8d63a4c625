// What the boards put on the wire, over TCP and over the simulated HID bus:
// tag, checked frame, and the JSON members in the terminal's order.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <functional>
#include <string>
#include <vector>

#include "ops/info_boards.h"
#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "info_test_support.h"
#include "common/base64.h"

namespace kvq::infotest {
namespace {

// The class adds nothing to the fixture; the transport is its parameter, so every TEST_P below
// runs once over TCP and once over HID. Each test builds its own InfoLink from GetParam(), so no
// records, handlers or terminal state pass from one test to the next.
class BoardRequests : public testing::TestWithParam<sim::Transport> {};

// Each row pairs a board call with the exact text it must put on the wire. The JSON is compared as
// a string and not parsed, so a changed member order, a dropped empty member or an added space
// fails the test. The short forms (TellerInfo, CallNumber) must still send their optional members,
// as empty strings.
TEST_P(BoardRequests, SendOneCheckedFrameWithTheMembersInOrder) {
  InfoLink link(GetParam());
  DeviceSession& s = link.session();
  // Big enough that over HID the teller card takes two reports.
  const std::string photo = SomeBytes(700);
  const std::string photo_path = link.temp().File("teller.jpg");
  WriteFile(photo_path, photo);
  // The test encodes the same bytes that went into the file, so the expected JSON does not depend
  // on what the board code read.
  const std::string b64 = util::Base64Encode(photo);

  const struct {
    const char* name;
    // The call is stored and not made here, so that it runs inside the loop, after the records of
    // the previous row have been cleared.
    std::function<int()> call;
    std::uint8_t tag;
    std::string json;
    const char8_t* screen;  // what the terminal shows (its log is UTF-8)
  } cases[] = {
      {"teller card", [&] { return ops::TellerInfo(s, "张三", "007", photo_path); },
       tag::kTellerInfo,
       R"({"TellerName":"张三","TellerNo":"007","TellerPhoto":")" + b64 +
           R"(","Department":"","Job":"","PoliticalAppearance":"","Motto":""})",
       u8"screen: teller card \"张三\" No. \"007\", photo 700 bytes"},
      {"teller card, all members",
       [&] {
         return ops::TellerInfoEx(s, "李四", "008", photo_path, "营业部", "柜员", "群众",
                                  "微笑服务");
       },
       tag::kTellerInfo,
       R"({"TellerName":"李四","TellerNo":"008","TellerPhoto":")" + b64 +
           R"(","Department":"营业部","Job":"柜员","PoliticalAppearance":"群众","Motto":"微笑服务"})",
       u8"Motto \"微笑服务\""},
      {"call number", [&] { return ops::CallNumber(s, "张三", "007", photo_path, "A012"); },
       tag::kCallNumber,
       R"({"TellerName":"张三","TellerNo":"007","TellerPhoto":")" + b64 +
           R"(","Number":"A012","VoiceStr":""})",
       u8"screen: calling number \"A012\" to teller \"张三\""},
      {"call number with voice",
       [&] { return ops::CallNumberEx(s, "张三", "007", photo_path, "A013", "请A013号到3号窗口"); },
       tag::kCallNumber,
       R"({"TellerName":"张三","TellerNo":"007","TellerPhoto":")" + b64 +
           R"(","Number":"A013","VoiceStr":"请A013号到3号窗口"})",
       u8"voice: \"请A013号到3号窗口\""},
      // The tip travels as Base64 of its GBK bytes.
      {"tip", [&] { return ops::ShowTip(s, "请稍候"); }, tag::kShowTip,
       R"({"Info":")" + util::Base64Encode(std::string("请稍候")) + R"("})",
       u8"screen: tip \"请稍候\""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several rows share a tag. Without the clearing, the second teller card would find two
    // requests and the link check count would grow with each row.
    link.sim().ClearRecords();
    ASSERT_EQ(c.call(), kOk);
    // Over TCP the PC reads no answer to a board: the request may still travel.
    ASSERT_TRUE(link.sim().WaitForRequest(c.tag, 5000));
    // RequestsWithTag leaves out requests of the signature form, so the count of one covers board
    // frames only.
    std::vector<sim::Request> sent = link.RequestsWithTag(c.tag);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].form, sim::RequestForm::kChecked);
    EXPECT_TRUE(sent[0].crc_ok);
    EXPECT_EQ(std::string(sent[0].text()), c.json);
    // Every board starts with the link check.
    EXPECT_EQ(link.RequestsWithTag(tag::kLinkCheck).size(), 1u);
    // The expected text is a UTF-8 literal of char8_t, which does not convert to const char* by
    // itself; the cast only changes the pointer type, not the bytes.
    EXPECT_TRUE(link.sim().WaitForLog(reinterpret_cast<const char*>(c.screen), 5000));
  }
}

// This request carries the current time, so its text cannot be compared as a whole. The test
// checks the member names in order, then the values that do not depend on the clock.
TEST_P(BoardRequests, PaymentCodeCarriesTheTimeAndAFixedTimeout) {
  InfoLink link(GetParam());
  const std::string code = SomeBytes(300);
  const std::string code_path = link.temp().File("qr.png");
  WriteFile(code_path, code);

  ASSERT_EQ(ops::PaymentInfo(link.session(), code_path, "请扫码支付"), kOk);
  ASSERT_TRUE(link.sim().WaitForRequest(tag::kPaymentInfo, 5000));

  std::vector<sim::Request> sent = link.RequestsWithTag(tag::kPaymentInfo);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].crc_ok);
  rapidjson::Document doc;
  std::string text(sent[0].text());
  doc.Parse(text.c_str());
  ASSERT_TRUE(doc.IsObject());
  std::vector<std::string> names;
  // RapidJSON iterates members in the order of the text, so comparing this list with the expected
  // one also checks the order on the wire.
  for (auto m = doc.MemberBegin(); m != doc.MemberEnd(); ++m) names.emplace_back(m->name.GetString());
  EXPECT_EQ(names, (std::vector<std::string>{"Year", "Month", "Day", "Hour", "Minute", "Second",
                                             "Info", "Timeout", "QR_Code"}));
  // Only a lower bound is possible, because the value follows the clock of the machine running the
  // test.
  EXPECT_GE(doc["Year"].GetInt(), 2024);
  // Unlike the tip, whose text travels as Base64, the payment text is sent as it is.
  EXPECT_EQ(std::string(doc["Info"].GetString()), "请扫码支付");
  EXPECT_EQ(doc["Timeout"].GetInt(), 9999);
  EXPECT_EQ(std::string(doc["QR_Code"].GetString()), util::Base64Encode(code));
}

// Each row leaves one required text empty and keeps the others filled. The photo file exists and
// is not empty, so a refusal cannot come from the file checks.
TEST_P(BoardRequests, MissingTextsAreRefusedBeforeTheTerminalIsAsked) {
  InfoLink link(GetParam());
  DeviceSession& s = link.session();
  const std::string photo_path = link.temp().File("teller.jpg");
  WriteFile(photo_path, "x");
  const struct {
    const char* name;
    std::function<int()> call;
  } cases[] = {
      {"no teller name", [&] { return ops::TellerInfo(s, "", "007", photo_path); }},
      {"no teller number", [&] { return ops::TellerInfoEx(s, "张三", "", photo_path, "a", "b", "c", "d"); }},
      {"no photo", [&] { return ops::TellerInfo(s, "张三", "007", ""); }},
      {"no number called", [&] { return ops::CallNumber(s, "张三", "007", photo_path, ""); }},
      {"no payment code", [&] { return ops::PaymentInfo(s, "", "info"); }},
      {"no payment info", [&] { return ops::PaymentInfo(s, photo_path, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), kErrInvalidArg);
  }
  // Nothing is cleared between the rows, so this zero covers all six calls. A board begins with a
  // link check, so none of them got as far as the first request.
  EXPECT_EQ(link.sim().RequestCount(tag::kLinkCheck), 0u);
}

// Over HID the terminal answers every report of a board; a failing answer
// ends the transfer with -7 and its text goes to the transaction log.
TEST(BoardRequestsHid, AFailingChunkAnswerGivesProtocolError) {
  InfoLink link(sim::Transport::kHid);
  const std::string photo_path = link.temp().File("teller.jpg");
  WriteFile(photo_path, SomeBytes(2000));  // three reports
  // The index counts from 0. With three reports, 0 and 1 are answered with success and 2 fails (2
  // + 1 == 3), so the failure comes after most of the photo has been sent.
  link.sim().SetChunkAnswers(tag::kTellerInfo, [](const sim::ChunkContext& c) {
    if (c.index + 1 == c.count) return std::optional(sim::ChunkAnswer::Failure("photo too big"));
    return std::optional(sim::ChunkAnswer::Success());
  });

  EXPECT_EQ(ops::TellerInfo(link.session(), "张三", "007", photo_path), kErrProtocol);
  EXPECT_NE(link.LogText().find("photo too big"), std::string::npos);

  // A failure on the first of three reports ends the transfer there.
  link.sim().SetChunkAnswers(tag::kTellerInfo, [](const sim::ChunkContext&) {
    return std::optional(sim::ChunkAnswer::Failure("busy screen"));
  });
  EXPECT_EQ(ops::TellerInfo(link.session(), "张三", "007", photo_path), kErrProtocol);
}

// A link check that fails is the board's result, and nothing else is sent.
TEST_P(BoardRequests, ABusyTerminalRefusesEveryBoard) {
  InfoLink link(GetParam());
  // A terminal that reports itself busy fails the link check, which the three calls below turn
  // into their own result.
  link.sim().UpdateInfo([](sim::TerminalInfo& i) { i.IsBusiness = true; });
  const std::string photo_path = link.temp().File("teller.jpg");
  WriteFile(photo_path, "photo");
  EXPECT_EQ(ops::TellerInfo(link.session(), "张三", "007", photo_path), kErrProtocol);
  EXPECT_EQ(ops::ShowTip(link.session(), "tip"), kErrProtocol);
  EXPECT_EQ(ops::SetVolume(link.session(), 3), kErrProtocol);
  // The zero counts tell a refusal after the link check from a request that was sent and then
  // rejected; both could give the same code.
  EXPECT_EQ(link.sim().RequestCount(tag::kTellerInfo), 0u);
  EXPECT_EQ(link.sim().RequestCount(tag::kShowTip), 0u);
  EXPECT_EQ(link.sim().RequestCount(tag::kVolume), 0u);
}

// Without this the TEST_P cases are not run at all. The generator supplies the test name suffix,
// for which GoogleTest accepts only letters, digits and underscores, unique within the suite.
INSTANTIATE_TEST_SUITE_P(Transports, BoardRequests,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         [](const testing::TestParamInfo<sim::Transport>& p) {
                           return std::string(sim::TransportName(p.param));
                         });

}  // namespace
}  // namespace kvq::infotest
