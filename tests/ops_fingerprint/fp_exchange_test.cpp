// Comparing two fingerprints, the named fingerprint operation and the search
// of a feature: requests, answers, text conversion, failures and cancel; and
// the simulator's scanner end to end (register, read, compare, search).
#include <string>
#include <tuple>

#include "common/base64.h"
#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "fp_test_support.h"
#include "ops/fingerprint.h"

namespace kvq::fptest {
namespace {

using ExchangeTest = FingerprintTest;

// The comparison runs synchronously, so each result is the return value. An empty fingerprint on
// either side is refused before a request goes out, which the empty request list confirms.
TEST_P(ExchangeTest, CompareSendsBothFingerprintsAndReadsPassFlag) {
  DeviceSession& s = *link_.session();
  EXPECT_EQ(ops::FPCompare(s, 0, "", "b"), kErrInvalidArg);
  EXPECT_EQ(ops::FPCompare(s, 0, "a", ""), kErrInvalidArg);
  EXPECT_TRUE(link_.sim().Requests().empty());

  // A match needs passFlag to be present and to be the number 0. The string "0", a missing member
  // and text that is not JSON all count as a failed comparison, so a damaged answer cannot pass
  // for a match.
  const std::tuple<const char*, int> answers[] = {
      {R"({"passFlag":0})", kOk},
      {R"({"passFlag":1})", kErrProtocol},
      {R"({"passFlag":"0"})", kErrProtocol},
      {R"({})", kErrProtocol},
      {"garbage", kErrProtocol},
  };
  for (const auto& [answer, code] : answers) {
    SCOPED_TRACE(answer);
    AnswerWith(tag::kFpCompare, answer);
    EXPECT_EQ(ops::FPCompare(s, 3, "Rk8x", "Rk8y"), code);
  }
  // Checks the last of the five requests: the member order, both fingerprints unchanged, and the
  // type argument 3 passed through.
  EXPECT_EQ(Sent(tag::kFpCompare).back(), R"({"FP1":"Rk8x","FP2":"Rk8y","Type":3})");
  link_.sim().SetHandler(tag::kFpCompare, [](const sim::Request&, sim::Responder& a) {
    a.SendStop();
  });
  // A stop from the terminal keeps its own code and is not folded into the failed comparison.
  EXPECT_EQ(ops::FPCompare(s, 3, "a", "b"), kErrStop);
}

// Type 0 needs both a name and a number, type 1 needs neither, and types outside 0 and 1 are
// refused.
TEST_P(ExchangeTest, OperationArgumentsAreChecked) {
  const std::tuple<int, const char*, const char*, int> rows[] = {
      {2, "n", "1", kErrInvalidArg},  {-1, "n", "1", kErrInvalidArg},
      {0, "", "1", kErrInvalidArg},   {0, "n", "", kErrInvalidArg},
      {1, "", "", kOk},               {0, "n", "1", kOk},
  };
  AnswerWith(tag::kFpOperation, "OK");
  for (const auto& [type, name, number, code] : rows) {
    SCOPED_TRACE(testing::Message() << type << " " << name << " " << number);
    ASSERT_EQ(Start(ops::MakeFPOperation(link_.session(), type, name, number, 30)), code);
    // A refused row has no completion to wait for. For an accepted row the worker must have ended
    // before the next start, because the link stays claimed until then.
    if (code == kOk) {
      auto got = answers_.Wait();
      ASSERT_TRUE(got);
      EXPECT_EQ(got->Text(0), "OK");
      ASSERT_TRUE(WorkersEnded());
    }
  }
  // Exactly two requests for six rows: the four refused ones sent nothing.
  EXPECT_EQ(Sent(tag::kFpOperation), (std::vector<std::string>{
                                         R"({"Type":1,"Name":"","Number":"","TimeOut":30})",
                                         R"({"Type":0,"Name":"n","Number":"1","TimeOut":30})"}));
}

// Type 1 answers in UTF-8 and reaches the host in GBK; type 0 answers in the
// local code page and is passed on as it came. Text GBK cannot hold, or that
// is no UTF-8, becomes '?'; the text ends at a NUL.
TEST_P(ExchangeTest, OperationAnswerTextIsConvertedForTypeOneOnly) {
  // The u8 literal gives the answer's bytes in UTF-8, while the plain literals depend on the
  // build's execution character set, which has to be GBK for these rows. In the third row the
  // four-byte character becomes a single '?' and the stray 0xFF another. The explicit length of 12
  // (6 + 1 + 5) keeps the NUL inside the payload.
  const std::tuple<int, std::string, std::string> rows[] = {
      {1, reinterpret_cast<const char*>(u8"比对成功:张三"), "比对成功:张三"},
      {0, "登记成功", "登记成功"},
      {1, "ok \xF0\x9F\x98\x80 \xFF!", "ok ? ?!"},
      {0, std::string("before\0after", 12), "before"},
  };
  for (const auto& [type, payload, text] : rows) {
    SCOPED_TRACE(text);
    AnswerWith(tag::kFpOperation, payload);
    ASSERT_EQ(Start(ops::MakeFPOperation(link_.session(), type, "张三", "0001", 30)), kOk);
    auto got = answers_.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, kOk);
    EXPECT_EQ(got->Text(0), text);
    ASSERT_TRUE(WorkersEnded());
  }
  // Name and number go out in the local code page.
  EXPECT_EQ(Sent(tag::kFpOperation).back(),
            R"({"Type":0,"Name":"张三","Number":"0001","TimeOut":30})");
}

// Two ways to end without a result. A refusal still completes, with its code and an empty text,
// whereas a cancel ends the operation silently.
TEST_P(ExchangeTest, OperationFailureCarriesAnEmptyTextAndCancelNothing) {
  link_.sim().SetHandler(tag::kFpOperation, [](const sim::Request&, sim::Responder& a) {
    a.SendRefusal();
  });
  ASSERT_EQ(Start(ops::MakeFPOperation(link_.session(), 1, "", "", 30)), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kErrRefused);
  EXPECT_EQ(got->Text(0), "");

  link_.sim().SetHandler(tag::kFpOperation, [](const sim::Request& q, sim::Responder& a) {
    // The wait does not end in proceeded() when the operation is cancelled, so the late answer is
    // not sent.
    if (a.WaitForCustomer(sim::kWaitForever).proceeded()) a.SendChecked(q.tag, "late");
  });
  ASSERT_EQ(Start(ops::MakeFPOperation(link_.session(), 1, "", "", 30)), kOk);
  // Two conditions must hold before the cancel: the terminal has the request and waits for its
  // customer, and the session is reading. Cancelling earlier would not test the interruption of a
  // pending read.
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return link_.session()->IsReading(); }));
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  ASSERT_TRUE(WorkersEnded());
  // The one answer counted is the refusal from the first half; the cancelled operation added none.
  EXPECT_EQ(answers_.count(), 1u);
}

// The search passes only with a passFlag of 0. On any other answer the values are dropped, even
// where the terminal sent a picture and an ID along with its refusal.
TEST_P(ExchangeTest, SearchReportsTheFoundFingerOrMinusSeven) {
  EXPECT_EQ(Start(ops::MakeFingerFeatureOneToNCompare(link_.session(), "")), kErrInvalidArg);
  EXPECT_TRUE(link_.sim().Requests().empty());

  const std::tuple<const char*, int> rows[] = {
      {R"({"passFlag":0,"base64Finger":"UA==","base64_FingerFeature":"Rg==","ID":"7"})", kOk},
      {R"({"passFlag":1,"base64Finger":"UA==","ID":"7"})", kErrProtocol},
      {R"({"base64Finger":"UA=="})", kErrProtocol},
      {"{not json", kErrProtocol},
  };
  for (const auto& [answer, code] : rows) {
    SCOPED_TRACE(answer);
    // The finger search travels under the image comparison's tag. The type 2 in its request,
    // checked below, goes with the feature.
    AnswerWith(tag::kImageCompare, answer);
    ASSERT_EQ(Start(ops::MakeFingerFeatureOneToNCompare(link_.session(), "RkVBVA==")), kOk);
    auto got = answers_.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, code);
    // The texts come in a fixed order: picture, feature, ID. ScannerTest picks them out by these
    // positions.
    if (code == kOk)
      EXPECT_EQ(got->result.texts, (std::vector<std::string>{"UA==", "Rg==", "7"}));
    else
      EXPECT_TRUE(got->result.texts.empty());
    ASSERT_TRUE(WorkersEnded());
  }
  EXPECT_EQ(Sent(tag::kImageCompare).back(), R"({"type":2,"FingerFeature":"RkVBVA=="})");
  // An answer that cannot be parsed is still written to the log in full, so it can be examined
  // there.
  EXPECT_NE(link_.LogText().find("{not json"), std::string::npos);
}

// Unlike the named operation and the fingerprint reads, a cancelled search does deliver a
// completion, with kCancelled as its code.
TEST_P(ExchangeTest, SearchReportsTheCancel) {
  link_.sim().SetHandler(tag::kImageCompare, [](const sim::Request& q, sim::Responder& a) {
    if (a.WaitForCustomer(sim::kWaitForever).proceeded()) a.SendChecked(q.tag, "{}");
  });
  ASSERT_EQ(Start(ops::MakeFingerFeatureOneToNCompare(link_.session(), "RkVBVA==")), kOk);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return link_.session()->IsReading(); }));
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kCancelled);
  ASSERT_TRUE(WorkersEnded());
}

// The simulated customer presses the finger named by ReleaseCustomer.
class ScannerTest : public FingerprintTest {
 protected:
  // The simulated customer waits without limit, so a finger is pressed when the test says so and
  // not after a delay.
  ScannerTest() : FingerprintTest(sim::kWaitForever) {}

  // Runs one operation that needs a finger. The customer is released only after the terminal waits
  // for one, and the worker has ended before the answer is returned, so calls can follow each
  // other directly. No value means that the start was refused, that the terminal did not ask for a
  // finger in time, or that no answer came.
  std::optional<Answers::Answer> Press(AsyncOp op, char finger) {
    if (Start(std::move(op)) != kOk) return std::nullopt;
    if (!link_.sim().WaitUntilCustomerWaiting(5000)) return std::nullopt;
    link_.sim().ReleaseCustomer(std::string(1, finger));
    auto got = answers_.Wait();
    EXPECT_TRUE(WorkersEnded());
    return got;
  }
  // Reads a finger with the extended read, whose first text is the feature. A failure gives an
  // empty string.
  std::string Feature(char finger) {
    auto got = Press(ops::MakeReadFingerprintEx(link_.session(), 10), finger);
    return got && got->code == kOk ? got->Text(0) : "";
  }
};

// The steps build on each other: finger 3 is registered, then fingers 3 and 5 are captured, and
// these captures are compared and searched for. Finger 5 is captured but not registered, so it
// must not be found later.
TEST_P(ScannerTest, RegisterReadCompareAndSearch) {
  auto registered = Press(ops::MakeFPOperation(link_.session(), 0, "张三", "0003", 30), '3');
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->code, kOk);
  EXPECT_EQ(registered->Text(0), "登记成功:张三,0003");

  // The three captures run one after another, since each declarator is finished before the next
  // begins.
  const std::string three = Feature('3'), three_again = Feature('3'), five = Feature('5');
  ASSERT_FALSE(three.empty() || five.empty());
  EXPECT_NE(three, three_again);  // two captures differ ...
  DeviceSession& s = *link_.session();
  EXPECT_EQ(ops::FPCompare(s, 0, three, three_again), kOk);  // ... but match
  EXPECT_EQ(ops::FPCompare(s, 0, three, five), kErrProtocol);

  // The search uses the second capture, not the registered one, so it has to match by likeness and
  // not by equal text. It needs no finger, so it is started directly instead of through Press.
  ASSERT_EQ(Start(ops::MakeFingerFeatureOneToNCompare(link_.session(), three_again)), kOk);
  auto found = answers_.Wait();
  ASSERT_TRUE(found);
  ASSERT_EQ(found->code, kOk);
  // The ID is the number given at registration.
  EXPECT_EQ(found->Text(2), "0003");
  // The feature the terminal keeps is the registration's capture of finger 3.
  EXPECT_EQ(ops::FPCompare(s, 0, found->Text(1), three), kOk);
  EXPECT_TRUE(util::Base64DecodeStrict(found->Text(0)));
  ASSERT_TRUE(WorkersEnded());
  // Reading a finger does not add it to the terminal's store, so the search for finger 5 fails.
  ASSERT_EQ(Start(ops::MakeFingerFeatureOneToNCompare(link_.session(), five)), kOk);
  auto missing = answers_.Wait();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code, kErrProtocol);
  ASSERT_TRUE(WorkersEnded());

  // Identification answers in UTF-8 and arrives in GBK.
  auto identified = Press(ops::MakeFPOperation(link_.session(), 1, "", "", 30), '3');
  ASSERT_TRUE(identified);
  EXPECT_EQ(identified->Text(0), "比对成功:张三,0003");
}

// ExchangeTest is an alias of the shared fixture, but the suite takes its name from the alias.
// Each test runs once over TCP and once over HID.
INSTANTIATE_TEST_SUITE_P(Transports, ExchangeTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);
INSTANTIATE_TEST_SUITE_P(Transports, ScannerTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);

}  // namespace
}  // namespace kvq::fptest
