// Reading a fingerprint: the request, one completion per answer while the
// terminal reports progress (the link stays claimed until the last one), the
// picture file, what a bad answer gives, and cancel.
#include <functional>
#include <string>

#include "common/base64.h"
#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "fp_test_support.h"
#include "ops/fingerprint.h"
#include "platform/fs.h"

namespace kvq::fptest {
namespace {

using ReadTest = FingerprintTest;

// A timeout of 0 or less and an empty file name are refused by the return value. Neither a request
// nor a completion may follow.
TEST_P(ReadTest, ArgumentsAreCheckedBeforeAnythingIsSent) {
  const std::string file = link_.temp().File("fp.png");
  EXPECT_EQ(Start(ops::MakeReadFingerprint(link_.session(), 0, file)), kErrInvalidArg);
  EXPECT_EQ(Start(ops::MakeReadFingerprint(link_.session(), -5, file)), kErrInvalidArg);
  EXPECT_EQ(Start(ops::MakeReadFingerprint(link_.session(), 10, "")), kErrInvalidArg);
  EXPECT_EQ(Start(ops::MakeReadFingerprintEx(link_.session(), 0)), kErrInvalidArg);
  EXPECT_TRUE(link_.sim().Requests().empty());
  EXPECT_EQ(answers_.count(), 0u);
}

// The plain read puts its picture in the file, so the completion carries the code without any
// texts.
TEST_P(ReadTest, PlainReadWritesTheTerminalsPictureToTheFile) {
  const std::string file = link_.temp().File("fp.png");
  ASSERT_EQ(Start(ops::MakeReadFingerprint(link_.session(), 15, file)), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
  EXPECT_TRUE(got->result.texts.empty());
  ASSERT_TRUE(WorkersEnded());
  // Member order, GBK voice text, type 0.
  EXPECT_EQ(Sent(tag::kFingerprint),
            std::vector<std::string>{R"({"TimeOut":15,"VoiceStr":"请按指纹","type":0})"});
  EXPECT_EQ(ReadFile(file).substr(1, 3), "PNG");
  // The answer is in the transaction log.
  EXPECT_NE(link_.LogText().find("Fingerprint_Base64"), std::string::npos);
}

// The extended read delivers its values in the completion: the feature and the picture as Base64
// texts, and the quality as a number. Its request differs from the plain read's in the type, 1
// instead of 0.
TEST_P(ReadTest, ExtendedReadReportsFeaturePictureAndQuality) {
  ASSERT_EQ(Start(ops::MakeReadFingerprintEx(link_.session(), 20)), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->code, kOk);
  EXPECT_EQ(Sent(tag::kFingerprint),
            std::vector<std::string>{R"({"TimeOut":20,"VoiceStr":"请按指纹","type":1})"});
  EXPECT_TRUE(util::Base64DecodeStrict(got->Text(0)));
  const auto picture = util::Base64DecodeStrict(got->Text(1));
  // The size check has to stop the test on failure, because the next line takes iterators into the
  // first bytes. A PNG signature is 8 bytes long, with the letters PNG at offsets 1 to 3.
  ASSERT_TRUE(picture && picture->size() > 8);
  EXPECT_EQ(std::string(picture->begin() + 1, picture->begin() + 4), "PNG");
  ASSERT_EQ(got->result.numbers.size(), 1u);
  EXPECT_GT(got->result.numbers[0], 0);

  // An answer without a quality reports -1.
  AnswerWith(tag::kFingerprint, R"({"FingerFeature":"RkU=","Fingerprint_Base64":"UE5H"})");
  ASSERT_EQ(Start(ops::MakeReadFingerprintEx(link_.session(), 20)), kOk);
  got = answers_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
  EXPECT_EQ(got->Text(0), "RkU=");
  EXPECT_EQ(got->Text(1), "UE5H");
  // A missing quality stays distinguishable from a measured 0.
  EXPECT_EQ(got->result.numbers, std::vector<std::int32_t>{-1});
}

// Two "doing" answers then a final one: three completions, the file written
// each time, and no other exchange while the terminal still works.
TEST_P(ReadTest, ProgressAnswersEachReportAndKeepTheLink) {
  // The handler pauses after each "doing" answer until the test releases it, which gives the test
  // time to look at the file and the link. The three pictures decode to the single letters A, B
  // and C. If a pause ends without proceeding, the handler returns without answering further.
  link_.sim().SetHandler(tag::kFingerprint, [](const sim::Request& q, sim::Responder& a) {
    a.SendChecked(q.tag, R"({"Fingerprint_Base64":"QQ==","OperationStr":"doing"})");
    if (!a.WaitForCustomer(sim::kWaitForever).proceeded()) return;
    a.SendChecked(q.tag, R"({"Fingerprint_Base64":"Qg==","OperationStr":"doing"})");
    if (!a.WaitForCustomer(sim::kWaitForever).proceeded()) return;
    a.SendChecked(q.tag, R"({"Fingerprint_Base64":"Qw==","OperationStr":"done"})");
  });
  const std::string file = link_.temp().File("fp.bin");
  ASSERT_EQ(Start(ops::MakeReadFingerprint(link_.session(), 15, file)), kOk);
  for (const char* expected : {"A", "B", "C"}) {
    SCOPED_TRACE(expected);
    auto got = answers_.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, kOk);
    // Each picture replaces the one before it. Appending would give AB at the second step.
    EXPECT_EQ(ReadFile(file), expected);
    if (std::string(expected) != "C") {
      // The completion has been delivered, yet the read still owns the link, so another exchange
      // is refused. With the link free, two equal fingerprints would match and give kOk, as they
      // do at the end of this test.
      EXPECT_EQ(ops::FPCompare(*link_.session(), 0, "a", "a"), kErrProtocol);  // busy
      // The completion may arrive before the handler has reached its pause, so the release waits
      // for that.
      ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
      link_.sim().ReleaseCustomer();
    }
  }
  ASSERT_TRUE(WorkersEnded());
  EXPECT_EQ(answers_.count(), 3u);
  EXPECT_EQ(ops::FPCompare(*link_.session(), 0, "a", "a"), kOk);
}

// A read that fails after progress has already delivered good values. The last completion must not
// repeat them.
TEST_P(ReadTest, ExtendedReadFailingAfterProgressReportsTheCodeWithEmptyValues) {
  link_.sim().SetHandler(tag::kFingerprint, [](const sim::Request& q, sim::Responder& a) {
    a.SendChecked(q.tag, R"({"FingerFeature":"RkU=","Fingerprint_Base64":"UE5H",)"
                         R"("FingerQuality":70,"OperationStr":"doing"})");
    a.SendStop();
  });
  ASSERT_EQ(Start(ops::MakeReadFingerprintEx(link_.session(), 20)), kOk);
  auto first = answers_.Wait();
  auto second = answers_.Wait();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->code, kOk);
  EXPECT_EQ(first->result.numbers, std::vector<std::int32_t>{70});
  EXPECT_EQ(second->code, kErrStop);
  // The lists themselves are empty here, not filled with empty strings. Code that reads the values
  // must check the code or the list size first.
  EXPECT_TRUE(second->result.texts.empty() && second->result.numbers.empty());
  ASSERT_TRUE(WorkersEnded());
}

struct BadAnswer {
  const char* name;
  // Plays the terminal's part for one case.
  std::function<void(const sim::Request&, sim::Responder&)> answer;
  int code;
  // Set for the case that cuts a connection; it is skipped on HID.
  bool tcp_only = false;
};

// A bad answer gives its code and leaves the host's file as it was.
TEST_P(ReadTest, BadAnswersGiveTheirCodeAndLeaveTheFileAlone) {
  // The cases fall into three groups: text that is not a JSON object, a picture that does not
  // decode, and answers that fail as an exchange. A picture that is no Base64 has its own code,
  // kErrBadData, while a number in its place is accepted as an empty picture and gives kOk.
  const std::vector<BadAnswer> cases = {
      {"not JSON", [](auto& q, auto& a) { a.SendChecked(q.tag, "not json"); }, kErrProtocol},
      {"JSON array", [](auto& q, auto& a) { a.SendChecked(q.tag, "[1,2]"); }, kErrProtocol},
      {"picture not Base64",
       [](auto& q, auto& a) { a.SendChecked(q.tag, R"({"Fingerprint_Base64":"@@@!"})"); },
       kErrBadData},
      {"picture of the wrong type",
       [](auto& q, auto& a) { a.SendChecked(q.tag, R"({"Fingerprint_Base64":12})"); }, kOk},
      {"refusal", [](auto&, auto& a) { a.SendRefusal(); }, kErrRefused},
      {"stop", [](auto&, auto& a) { a.SendStop(); }, kErrStop},
      {"unexpected tag", [](auto&, auto& a) { a.SendChecked(0x11, "{}"); }, kErrProtocol},
      {"dropped mid-reply",
       [](auto& q, auto& a) {
         // The connection closes after 9 bytes, so the reply is cut short and its valid picture
         // must not reach the file.
         a.DropConnectionAfter(9);
         a.SendChecked(q.tag, R"({"Fingerprint_Base64":"QUJD"})");
       },
       kErrReceive, true},
  };
  const std::string file = link_.temp().File("fp.bin");
  for (const BadAnswer& c : cases) {
    if (c.tcp_only && GetParam() != sim::Transport::kTcp) continue;
    SCOPED_TRACE(c.name);
    // Written anew for each case, because the case with the wrong type empties the file.
    WriteFile(file, "old");
    link_.sim().SetHandler(tag::kFingerprint, c.answer);
    ASSERT_EQ(Start(ops::MakeReadFingerprint(link_.session(), 15, file)), kOk);
    auto got = answers_.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, c.code);
    ASSERT_TRUE(WorkersEnded());
    // A picture member of the wrong type reads as empty: an empty picture.
    EXPECT_EQ(ReadFile(file), c.code == kOk ? "" : "old");
  }
  // One completion for each case that ran: all 8 on TCP, and 7 on HID, where the dropped
  // connection is left out.
  EXPECT_EQ(answers_.count(), cases.size() - (GetParam() == sim::Transport::kTcp ? 0 : 1));
}

// The folders do not exist and are not created for the host. The start still succeeds, because the
// file is not touched until the picture arrives, so the error comes with the completion.
TEST_P(ReadTest, AFileThatCannotBeWrittenGivesMinusSix) {
  const std::string file = link_.temp().File("no/such/dir/fp.png");
  ASSERT_EQ(Start(ops::MakeReadFingerprint(link_.session(), 15, file)), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kErrLocalFile);
  EXPECT_FALSE(plat::FileExists(file));
}

// Both kinds of read end silently when cancelled, so the host learns of it from Cancel's own
// return value.
TEST_P(ReadTest, CancelEndsBothReadsWithoutACompletion) {
  link_.sim().SetHandler(tag::kFingerprint, [](const sim::Request& q, sim::Responder& a) {
    if (a.WaitForCustomer(sim::kWaitForever).proceeded())
      a.SendChecked(q.tag, R"({"Fingerprint_Base64":"QQ=="})");
  });
  // One handler serves both rounds. The second read can start only because the first cancel has
  // freed the link.
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended);
    ASSERT_EQ(Start(extended ? ops::MakeReadFingerprintEx(link_.session(), 15)
                             : ops::MakeReadFingerprint(link_.session(), 15,
                                                        link_.temp().File("fp.bin"))),
              kOk);
    ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
    // The cancel has to meet a read in progress, so the test waits for the session as well as for
    // the terminal.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return link_.session()->IsReading(); }));
    EXPECT_EQ(link_.session()->Cancel(), kOk);
    ASSERT_TRUE(WorkersEnded());
    // The count runs over the whole test, so 0 in the second round covers both reads.
    EXPECT_EQ(answers_.count(), 0u);
  }
  // The link is free again.
  EXPECT_EQ(ops::FPCompare(*link_.session(), 0, "a", "a"), kOk);
}

// Runs the suite over both transports; the tests ask GetParam() where the two differ.
INSTANTIATE_TEST_SUITE_P(Transports, ReadTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);

}  // namespace
}  // namespace kvq::fptest
