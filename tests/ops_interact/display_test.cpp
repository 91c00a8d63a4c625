// The information display, the form and the keyboard against the terminal
// simulator over both links: the requests as the terminal receives them, the
// customer's answers, the terminal's failures and the cancel.
#include <string>
#include <tuple>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "interact_test_support.h"
#include "ops/info_boards.h"
#include "ops/interaction.h"
#include "test_support/photo_server.h"

namespace kvq::interacttest {
namespace {

using DisplayTest = InteractTest;

// The request echoes the voice text, and IsPlay is 0 for "test" but 1 for the other two rows. The
// information travels as Base64, and the Timeout of 600 is the default, since the calls pass none.
TEST_P(DisplayTest, InformationRequestFollowsTheVoiceText) {
  // (voice, IsPlay, type)
  const std::tuple<const char*, int> rows[] = {{"test", 0}, {"请核对信息", 1}, {"x", 1}};
  for (const auto& [voice, is_play] : rows) {
    SCOPED_TRACE(voice);
    ASSERT_EQ(Start(ops::MakeStartInfo(link_.session(), voice, "金额:100元")), kOk);
    auto got = answers_.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, kOk);
    // The completion alone does not end a round: the test also waits for the workers, so that the
    // next Start does not meet the previous operation.
    ASSERT_TRUE(WorkersEnded());
    EXPECT_EQ(Sent(tag::kInfo).back(),
              std::string(R"({"VoiceStr":")") + voice + R"(","IsPlay":)" +
                  std::to_string(is_play) + R"(,"Info":")" + util::Base64Encode("金额:100元") +
                  R"(","type":0,"Timeout":600})");
  }
}

// The voice text "img" is what makes the second argument a picture: the request then has type 1
// instead of 0, and the argument is read as a file.
TEST_P(DisplayTest, PictureIsSentAsPngWhateverItsFormat) {
  const std::string bmp = link_.temp().File("picture.bmp");
  WriteFile(bmp, TinyBmp(3, 2));
  ASSERT_EQ(Start(ops::MakeStartInfo(link_.session(), "img", bmp)), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
  ASSERT_TRUE(WorkersEnded());
  JsonMessage sent;
  ASSERT_TRUE(sent.Parse(Sent(tag::kInfo).back()));
  EXPECT_EQ(sent.GetInt("IsPlay"), 0);
  EXPECT_EQ(sent.GetInt("type"), 1);
  // The bytes differ from the file after the conversion, so the test decodes the PNG and compares
  // width and height with the 3 by 2 source.
  EXPECT_EQ(PngSize(Decoded(sent.GetString("Info"))), (std::pair<int, int>{3, 2}));
}

TEST_P(DisplayTest, PictureUrlIsDownloadedAndBase64IsNoPictureForm) {
  testsupport::PhotoServer server(TinyBmp(5, 4));
  ASSERT_EQ(Start(ops::MakeStartInfo(link_.session(), "img", server.Url("/notice.bmp"))), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
  ASSERT_TRUE(WorkersEnded());
  EXPECT_EQ(server.requests(), 1);
  JsonMessage sent;
  ASSERT_TRUE(sent.Parse(Sent(tag::kInfo).back()));
  EXPECT_EQ(PngSize(Decoded(sent.GetString("Info"))), (std::pair<int, int>{5, 4}));
  // Picture data is no form of this argument: a long text is a path.
  const std::string base64 = util::Base64Encode(TinyBmp(40, 40));
  // Guards the case below: the text must be longer than the limit above which the teller card
  // would decode it as Base64.
  ASSERT_GT(base64.size(), ops::kMaxPathArgument);
  EXPECT_EQ(Start(ops::MakeStartInfo(link_.session(), "img", base64)), kErrLocalFile);
  // The one request is that of the downloaded picture; the refused call added none.
  EXPECT_EQ(link_.sim().RequestCount(tag::kInfo), 1u);
}

// The rows are voice, information, timeout and expected code. Missing texts and a zero timeout are
// refused without any contact with the terminal, while a picture is opened only after the link
// check has passed.
TEST_P(DisplayTest, UnusableArgumentsAreRefusedBeforeTheRequest) {
  const std::string text = link_.temp().File("not_a_picture.jpg");
  WriteFile(text, "this is text, not a picture");
  const std::string empty = link_.temp().File("empty.png");
  WriteFile(empty, "");
  const std::tuple<const char*, std::string, int, int> rows[] = {
      {"", "info", 600, kErrInvalidArg},
      {"test", "", 600, kErrInvalidArg},
      {"test", "info", 0, kErrInvalidArg},
      {"img", text, 600, kErrLocalFile},
      {"img", empty, 600, kErrLocalFile},
      {"img", link_.temp().File("missing.png"), 600, kErrLocalFile},
  };
  for (const auto& [voice, info, timeout, code] : rows) {
    SCOPED_TRACE(info);
    EXPECT_EQ(Start(ops::MakeStartInfo(link_.session(), voice, info, timeout)), code);
  }
  EXPECT_EQ(Start(ops::MakeStartFormInfo(link_.session(), "", 30)), kErrInvalidArg);
  EXPECT_EQ(Start(ops::MakeStartFormInfo(link_.session(), "<form/>", 0)), kErrInvalidArg);
  EXPECT_EQ(Start(ops::MakeStartKeyboard(link_.session(), 0, 1)), kErrInvalidArg);
  EXPECT_EQ(link_.sim().RequestCount(tag::kInfo), 0u);
  EXPECT_EQ(link_.sim().RequestCount(tag::kKeyboard), 0u);
  EXPECT_EQ(link_.sim().RequestCount(tag::kLinkCheck), 3u);  // only the picture rows got that far
  // A refusal is the return value of Start alone; no completion follows, so a caller must not wait
  // for one.
  EXPECT_EQ(answers_.count(), 0u);
}

// The answer of a display or form: (payload, code, info the form reports).
TEST_P(DisplayTest, FormAnswerIsEvaluated) {
  // Builds a valid answer of exactly n bytes. Head and tail take 22 + 2 = 24 of them, so an answer
  // of 1000 bytes carries 976 characters of information.
  const auto of_size = [](std::size_t n) {
    const std::string head = R"({"state":"ok","info":")", tail = R"("})";
    return head + std::string(n - head.size() - tail.size(), 'x') + tail;
  };
  const std::string exact = of_size(1000), longer = of_size(1001);
  // The rows fix the limit and the states. An answer of 1000 bytes is taken and one of 1001 is a
  // protocol error. The state is compared exactly: "cancle" is the customer's stop, while
  // "cancel", a missing state, an array and plain text are all protocol errors.
  const std::tuple<std::string, int, std::string> rows[] = {
      {R"({"state":"ok","info":"name=张三"})", kOk, "name=张三"},
      {exact, kOk, std::string(1000 - 24, 'x')},
      {longer, kErrProtocol, ""},
      {R"({"state":"cancle","info":"partly filled"})", kErrStop, ""},
      {R"({"state":"cancel","info":"x"})", kErrProtocol, ""},
      {R"({"info":"x"})", kErrProtocol, ""},
      {R"(["state","ok"])", kErrProtocol, ""},
      {"not json", kErrProtocol, ""},
  };
  for (const auto& [payload, code, info] : rows) {
    SCOPED_TRACE(payload.substr(0, 40));
    AnswerWith(tag::kInfo, payload);
    ASSERT_EQ(Start(ops::MakeStartFormInfo(link_.session(), "<input name=\"n\">", 45)), kOk);
    auto got = answers_.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, code);
    // Information is handed on only with kOk; the "partly filled" text that came with the stop is
    // dropped.
    EXPECT_EQ(got->Text(0), info);
    ASSERT_TRUE(WorkersEnded());
  }
  EXPECT_NE(link_.LogText().find("json格式解析错误"), std::string::npos);
  // The form request differs from the plain display: it has type 2, an empty ShowInfo and a
  // VoiceType, but no IsPlay. The markup goes as Base64, and the timeout is the one passed in.
  EXPECT_EQ(Sent(tag::kInfo).back(),
            R"({"VoiceStr":"test","ShowInfo":"","Info":")" +
                util::Base64Encode("<input name=\"n\">") +
                R"(","type":2,"Timeout":45,"VoiceType":1})");
}

TEST_P(DisplayTest, SimulatedCustomerFillsTheFormAndKeysDigits) {
  // One input name is in double quotes and the other in single quotes, and the simulated customer
  // fills both. The form reports the info member's text, which here is itself a JSON object.
  ASSERT_EQ(Start(ops::MakeStartFormInfo(
                link_.session(), R"(<form><input name="phone"><input name='amount'></form>)", 30)),
            kOk);
  auto form = answers_.Wait();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->code, kOk);
  EXPECT_EQ(form->Text(0), R"({"phone":"13800138000","amount":"100.00"})");
  ASSERT_TRUE(WorkersEnded());

  ASSERT_EQ(Start(ops::MakeStartKeyboard(link_.session(), 30, 0)), kOk);
  auto keyed = answers_.Wait();
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->code, kOk);
  EXPECT_EQ(keyed->Text(0), "123456");
  ASSERT_TRUE(WorkersEnded());
  EXPECT_EQ(Sent(tag::kKeyboard).back(), R"({"iTimeOut":30,"numType":0})");
}

TEST_P(DisplayTest, KeyedTextIsTakenUpToItsLimit) {
  // The limit is 499 bytes, and 500 is an error and not a cut text. The last row shows that the
  // text ends at the first zero byte. Its literal is split because "\034" would be read as one
  // octal escape instead of a zero followed by 34.
  const std::tuple<std::string, int, std::string> rows[] = {
      {std::string(499, '7'), kOk, std::string(499, '7')},
      {std::string(500, '7'), kErrProtocol, ""},
      {std::string("12\0" "34", 5), kOk, "12"},
  };
  for (const auto& [payload, code, text] : rows) {
    SCOPED_TRACE(payload.size());
    AnswerWith(tag::kKeyboard, payload);
    ASSERT_EQ(Start(ops::MakeStartKeyboard(link_.session(), 30, 1)), kOk);
    auto got = answers_.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, code);
    EXPECT_EQ(got->Text(0), text);
    ASSERT_TRUE(WorkersEnded());
  }
}

// What the terminal does instead of answering: each ends the worker with its
// code and nothing half-reported.
TEST_P(DisplayTest, TerminalFailuresEndTheOperationWithTheirCode) {
  using Script = void (*)(sim::Responder&);
  const std::tuple<const char*, Script, int> rows[] = {
      {"refusal", [](sim::Responder& a) { a.SendRefusal(); }, kErrRefused},
      {"stop", [](sim::Responder& a) { a.SendStop(); }, kErrStop},
      {"wrong tag", [](sim::Responder& a) { a.SendChecked(tag::kEvaluator, "{}"); },
       kErrProtocol},
  };
  for (const auto& [what, script, code] : rows) {
    SCOPED_TRACE(what);
    // The handler keeps its own copy of the script pointer, since it is called after this
    // statement, when the terminal receives the request. Both tags get the same script, so the
    // keyboard and the display are checked against the same code.
    link_.sim().SetHandler(tag::kKeyboard,
                           [script](const sim::Request&, sim::Responder& a) { script(a); });
    link_.sim().SetHandler(tag::kInfo,
                           [script](const sim::Request&, sim::Responder& a) { script(a); });
    ASSERT_EQ(Start(ops::MakeStartKeyboard(link_.session(), 30, 1)), kOk);
    auto keyed = answers_.Wait();
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->code, code);
    EXPECT_EQ(keyed->Text(0), "");
    ASSERT_TRUE(WorkersEnded());
    ASSERT_EQ(Start(ops::MakeStartInfo(link_.session(), "test", "x")), kOk);
    auto shown = answers_.Wait();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->code, code);
    ASSERT_TRUE(WorkersEnded());
  }
}

TEST_P(DisplayTest, ReplyCutOffOrCorruptIsAFailure) {
  link_.sim().SetHandler(tag::kInfo, [](const sim::Request&, sim::Responder& a) {
    // The drop is arranged before the data is sent. The frame could not be completed anyway: the
    // TCP branch passes on 23 payload bytes where the header announces 32.
    if (a.transport() == sim::Transport::kTcp) a.DropConnectionAfter(12);
    // Over HID the frame is whole but its CRC does not match.
    const std::string header("\x0C\x20\x00\x00\x00", 5);  // 32 payload bytes announced
    a.SendRaw(a.transport() == sim::Transport::kTcp ? header + R"({"state":"ok","info":"")"
                                                    : header);
  });
  ASSERT_EQ(Start(ops::MakeStartInfo(link_.session(), "test", "x")), kOk);
  auto got = answers_.Wait(30000);
  ASSERT_TRUE(got);
  // The same broken reply is seen at different levels: over TCP the read itself fails, while over
  // HID a whole frame arrives and its check fails.
  EXPECT_EQ(got->code, GetParam() == sim::Transport::kTcp ? kErrReceive : kErrProtocol);
  ASSERT_TRUE(WorkersEnded());
}

TEST_P(DisplayTest, CancelEndsTheWaitWithoutACompletion) {
  // The three operations are made before the first one starts. Elements of an initializer list are
  // const, so op is a copy, and that copy is moved into Start.
  for (auto op : {ops::MakeStartInfo(link_.session(), "test", "x"),
                  ops::MakeStartFormInfo(link_.session(), "<form/>", 30),
                  ops::MakeStartKeyboard(link_.session(), 30, 2)}) {
    link_.sim().ClearRecords();
    // The customer never answers, so only the cancel can end the operation.
    link_.sim().SetCustomerDelay(sim::kWaitForever);
    ASSERT_EQ(Start(std::move(op)), kOk);
    ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
    // The terminal being busy with the customer does not prove that the worker is reading yet;
    // both must hold for the cancel to hit a running wait.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return link_.session()->IsReading(); }));
    EXPECT_EQ(link_.session()->Cancel(), kOk);
    ASSERT_TRUE(WorkersEnded());
  }
  // This is checked after the workers have ended, so a late completion cannot slip in behind it.
  // It covers all three operations.
  EXPECT_EQ(answers_.count(), 0u);
}

TEST_P(DisplayTest, CustomerCancelOnTheTerminalIsMinusNine) {
  link_.sim().SetCustomerDelay(sim::kWaitForever);
  ASSERT_EQ(Start(ops::MakeStartInfo(link_.session(), "请确认", "x")), kOk);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  // The customer's own cancel comes back as an answer, so a completion with kErrStop is delivered,
  // in contrast to a cancel from the PC, which delivers none.
  link_.sim().ReleaseCustomer("cancel");
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kErrStop);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, DisplayTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);

}  // namespace
}  // namespace kvq::interacttest
