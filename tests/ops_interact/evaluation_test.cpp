// The evaluator on the teller's card and the service hall of the customer
// edition against the terminal simulator over both links: requests, the
// teller photo's forms and limits, the level answers and the cancel.
#include <string>
#include <tuple>

#include "common/file_io.h"
#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "interact_test_support.h"
#include "ops/info_boards.h"
#include "ops/interaction.h"
#include "platform/fs.h"

namespace kvq::interacttest {
namespace {

// Where pictures used to be decoded and downloaded to.
constexpr const char kOldTempPicture[] = "C:\\Users\\Public\\TestTemp0.jpg";

// Starts evaluations on a session linked to the simulator, scripts or delays the simulated reply,
// then compares the completion's code and level with the request that was recorded. Start hands
// back argument and file errors directly, while everything later arrives through answers_, so a
// test looks in one place or the other. The hall tests derive from this fixture to reuse its
// picture and level helpers. A worker has to end before the next operation starts, and a cancel is
// sent only once both sides are known to be waiting.
class EvaluationTest : public InteractTest {
 protected:
  // Writes the bytes into the link's temporary directory and returns the full path, the form in
  // which the operations take a picture.
  std::string Photo(const std::string& name, const std::string& bytes) {
    const std::string path = link_.temp().File(name);
    WriteFile(path, bytes);
    return path;
  }
  // One whole evaluation: nullopt means that Start refused it or that no answer came. Waiting for
  // the workers as well leaves the session idle, so calls can follow each other in a loop.
  std::optional<Answers::Answer> Evaluate(const std::string& photo) {
    if (Start(ops::MakeStartEvaluator(link_.session(), "李四", "A01", photo)) != kOk)
      return std::nullopt;
    auto got = answers_.Wait();
    EXPECT_TRUE(WorkersEnded());
    return got;
  }
  // -100 marks a completion without any number. It has to differ from -1, which is a real level in
  // these tests, and from 0, which accompanies failures.
  int Level(const Answers::Answer& a) { return a.result.numbers.empty() ? -100 : a.result.numbers[0]; }
};

TEST_P(EvaluationTest, LevelAnswerIsEvaluated) {
  const std::string photo = Photo("photo.jpg", "JPEGDATA");
  // Payload, expected code, expected level. A level of -1 passes through with kOk, whereas a
  // missing or quoted level is a protocol error with level 0. The last row is well-formed with a
  // numeric level, so its length sets it apart: 27 + 1000 + 2 = 1029 bytes.
  const std::tuple<std::string, int, int> rows[] = {
      {R"({"EvaluatorLevel":3})", kOk, 3},
      {R"({"EvaluatorLevel":-1})", kOk, -1},
      {R"({"Level":3})", kErrProtocol, 0},
      {R"({"EvaluatorLevel":"3"})", kErrProtocol, 0},
      {"{broken", kErrProtocol, 0},
      {R"({"EvaluatorLevel":2,"pad":")" + std::string(1000, ' ') + R"("})", kErrProtocol, 0},
  };
  for (const auto& [payload, code, level] : rows) {
    SCOPED_TRACE(payload.substr(0, 30));
    AnswerWith(tag::kEvaluator, payload);
    auto got = Evaluate(photo);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, code);
    EXPECT_EQ(Level(*got), level);
  }
  // A missing member and broken JSON share kErrProtocol, so only the log tells them apart.
  EXPECT_NE(link_.LogText().find("json格式没有EvaluatorLevel成员"), std::string::npos);
  EXPECT_NE(link_.LogText().find("json格式解析错误"), std::string::npos);
  // The whole text is compared, which fixes the member order too. The timeout of 60 and the empty
  // Info are not passed by the test; the operation supplies them.
  EXPECT_EQ(Sent(tag::kEvaluator).back(),
            R"({"TellerName":"李四","TellerNo":"A01","TellerPhoto":")" +
                util::Base64Encode("JPEGDATA") + R"(","Timeout":60,"Info":""})");
}

TEST_P(EvaluationTest, TellerPhotoFormsAndLimits) {
  // The simulated customer presses level 1.
  const std::string at_limit = Photo("limit.jpg", std::string(1048576, 'p'));
  // 1048576 bytes is 1024 * 1024, and the limit itself is still accepted.
  auto sent = Evaluate(at_limit);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->code, kOk);
  EXPECT_EQ(Level(*sent), 1);

  const std::string over = Photo("over.jpg", std::string(1048577, 'p'));
  // One byte more is refused by Start as a bad argument, whereas the empty and missing files below
  // count as local file errors.
  EXPECT_EQ(Start(ops::MakeStartEvaluator(link_.session(), "李四", "A01", over)), kErrInvalidArg);
  const std::string empty = Photo("empty.jpg", "");
  EXPECT_EQ(Start(ops::MakeStartEvaluator(link_.session(), "李四", "A01", empty)), kErrLocalFile);
  EXPECT_NE(link_.LogText().find("文件为空"), std::string::npos);
  EXPECT_EQ(Start(ops::MakeStartEvaluator(link_.session(), "李四", "A01",
                                          link_.temp().File("missing.jpg"))),
            kErrLocalFile);
  // Each row leaves one argument empty. Only the first names the tuple type; the braced rows after
  // it convert to that type.
  for (auto [name, no, photo] : {std::tuple{"", "A01", "p"}, {"李四", "", "p"}, {"李四", "A01", ""}})
    EXPECT_EQ(Start(ops::MakeStartEvaluator(link_.session(), name, no, photo)), kErrInvalidArg);
  // The one request belongs to the picture at the limit; none of the refused starts reached the
  // terminal.
  EXPECT_EQ(link_.sim().RequestCount(tag::kEvaluator), 1u);

  // Base64 data: decoded in memory (no temporary picture) and sent as it was.
  const std::string bytes(2000, '\x5A');
  // A file left by an earlier run would fail the check below, so it is removed first.
  plat::RemoveFile(kOldTempPicture);
  // The photo argument is now the picture itself: 2000 bytes become 667 groups of 4, or 2668
  // characters.
  auto decoded = Evaluate(util::Base64Encode(bytes));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->code, kOk);
  JsonMessage req;
  ASSERT_TRUE(req.Parse(Sent(tag::kEvaluator).back()));
  EXPECT_EQ(Decoded(req.GetString("TellerPhoto")), bytes);
  EXPECT_FALSE(plat::FileExists(kOldTempPicture));
  // Two completions for the two evaluations that started: a start that is refused returns its code
  // and calls nothing.
  EXPECT_EQ(answers_.count(), 2u);
}

TEST_P(EvaluationTest, RefusalAndCancel) {
  const std::string photo = Photo("photo.jpg", "JPEGDATA");
  link_.sim().SetHandler(tag::kEvaluator, [](const sim::Request&, sim::Responder& a) {
    a.SendRefusal();
  });
  auto refused = Evaluate(photo);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, kErrRefused);
  // 0 rather than -100 shows that a refusal still delivers a number with its code.
  EXPECT_EQ(Level(*refused), 0);

  // The refusing handler must go first, or the terminal would refuse again instead of waiting for
  // the customer.
  link_.sim().ResetHandler(tag::kEvaluator);
  link_.sim().SetCustomerDelay(sim::kWaitForever);
  ASSERT_EQ(Start(ops::MakeStartEvaluator(link_.session(), "李四", "A01", photo)), kOk);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  // The terminal waiting is not enough: the worker must also be in its read, so that the cancel
  // meets a running wait and not the gap before it.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return link_.session()->IsReading(); }));
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  ASSERT_TRUE(WorkersEnded());
  // Still only the refusal's completion; the cancelled evaluation ends without one.
  EXPECT_EQ(answers_.count(), 1u);
}

// ---- the service hall

class ServiceHallTest : public EvaluationTest {
 protected:
  // The two pictures differ in content, so a swap of photo and head shows up in the request. Each
  // call writes both files again.
  ops::CounterCard Card() {
    return {Photo("photo.jpg", "PH"), Photo("head.jpg", "HD"), "A018", "王五", "P-7",
            "3号窗口", "户籍", 98, "为民服务"};
  }
};

TEST_P(ServiceHallTest, CardsAreSentInTheirStateWithoutAnswer) {
  const std::string texts = R"("Name":"王五","PoliceNo":"P-7","WindowNo":"3号窗口","BusinessScope":"户籍","ServiceScore":98,"Motto":"为民服务"})";
  // Opens the object and ends in a comma, while texts closes it, so the number can be put between
  // them.
  const std::string pictures =
      R"({"PhotoBase64":")" + util::Base64Encode("PH") + R"(","HeadBase64":")" +
      util::Base64Encode("HD") + R"(",)";
  // Card() always holds the number A018, but only the after-calling and processing states send it.
  const std::tuple<ops::HallState, std::uint8_t, std::string> rows[] = {
      {ops::HallState::kBeforeCalling, tag::kVbloBeforeCalling, pictures + texts},
      {ops::HallState::kAfterCalling, tag::kVbloAfterCalling, pictures + R"("Number":"A018",)" + texts},
      {ops::HallState::kBusinessProcessing, tag::kVbloBusinessProcessing,
       pictures + R"("Number":"A018",)" + texts},
      {ops::HallState::kSuspendService, tag::kVbloSuspendService, pictures + texts},
  };
  for (const auto& [state, t, json] : rows) {
    SCOPED_TRACE(static_cast<int>(t));
    EXPECT_EQ(ops::ShowCounterCard(*link_.session(), state, Card()), kOk);
    // The call does not wait for an answer, so the request may not be recorded yet when it
    // returns. Without this wait, back() could be called on an empty list.
    ASSERT_TRUE(link_.sim().WaitForRequest(t, 5000));
    EXPECT_EQ(Sent(t).back(), json);
  }
  // The simulator's log is UTF-8.
  EXPECT_TRUE(link_.sim().WaitForLog(
      reinterpret_cast<const char*>(u8"screen: after calling \"王五\""), 5000));
}

TEST_P(ServiceHallTest, MissingPictureIsRefusedAfterTheLinkCheck) {
  // Each card has a single defect, a missing head or an empty photo, so neither can hide behind
  // the other.
  ops::CounterCard no_head = Card();
  no_head.head = link_.temp().File("missing.jpg");
  ops::CounterCard empty_photo = Card();
  empty_photo.photo = Photo("empty.jpg", "");
  for (const ops::CounterCard& card : {no_head, empty_photo}) {
    // Clears the counts so that the link check below belongs to this card alone.
    link_.sim().ClearRecords();
    EXPECT_EQ(ops::ShowCounterCard(*link_.session(), ops::HallState::kBeforeCalling, card),
              kErrInvalidArg);
    // One link check and no card request place the picture check between the two.
    EXPECT_EQ(link_.sim().RequestCount(tag::kLinkCheck), 1u);
    EXPECT_EQ(link_.sim().RequestCount(tag::kVbloBeforeCalling), 0u);
  }
  EXPECT_EQ(Start(ops::MakeHallEvaluate(link_.session(), 30, no_head)), kErrInvalidArg);
  EXPECT_EQ(link_.sim().RequestCount(tag::kVbloStartEvaluate), 0u);
}

TEST_P(ServiceHallTest, EvaluationReportsItsLevelFailuresAndTheCancel) {
  // Unlike the teller's evaluator, an answer without EvaluatorLevel is a success here, with level
  // -1. Only text that cannot be parsed is a protocol error.
  const std::tuple<const char*, int, int> rows[] = {
      {R"({"EvaluatorLevel":4})", kOk, 4},
      {R"({"other":1})", kOk, -1},
      {"garbage", kErrProtocol, 0},
  };
  for (const auto& [payload, code, level] : rows) {
    SCOPED_TRACE(payload);
    AnswerWith(tag::kVbloStartEvaluate, payload);
    ASSERT_EQ(Start(ops::MakeHallEvaluate(link_.session(), 30, Card())), kOk);
    auto got = answers_.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, code);
    EXPECT_EQ(Level(*got), level);
    ASSERT_TRUE(WorkersEnded());
  }
  // Only the head picture travels with the evaluation, not the photo, and the timeout is the 30
  // passed in.
  EXPECT_EQ(Sent(tag::kVbloStartEvaluate).back(),
            R"({"HeadBase64":")" + util::Base64Encode("HD") +
                R"(","Timeout":30,"Number":"A018","Name":"王五","PoliceNo":"P-7","WindowNo":"3号窗口","BusinessScope":"户籍","ServiceScore":98,"Motto":"为民服务"})");
  EXPECT_NE(link_.LogText().find("garbage"), std::string::npos);

  link_.sim().ResetHandler(tag::kVbloStartEvaluate);
  link_.sim().SetCustomerDelay(sim::kWaitForever);
  ASSERT_EQ(Start(ops::MakeHallEvaluate(link_.session(), 30, Card())), kOk);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return link_.session()->IsReading(); }));
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  auto cancelled = answers_.Wait();
  ASSERT_TRUE(cancelled);
  // Here the cancel does deliver a completion, with kCancelled and level 0, so this test waits for
  // an answer where the evaluator's test counts none.
  EXPECT_EQ(cancelled->code, kCancelled);
  EXPECT_EQ(Level(*cancelled), 0);
  ASSERT_TRUE(WorkersEnded());
}

INSTANTIATE_TEST_SUITE_P(BothLinks, EvaluationTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);
// Tests belong to the fixture they name, so this second instantiation is needed for the hall tests
// and does not run the inherited fixture's tests again.
INSTANTIATE_TEST_SUITE_P(BothLinks, ServiceHallTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);

}  // namespace
}  // namespace kvq::interacttest
