// The interaction methods through the control's automation interface: each
// DoKVQ_ / DoVBLO_ method returns at once and its answer arrives as its event
// on the host's thread, values only with code 0; a cancel fires nothing but
// for the service-hall evaluation; the VBLO_ cards answer at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/result_codes.h"
#include "control/method_registry.h"
#include "control_on_sim.h"
#include "devicelink/packet.h"
#include "platform/text.h"

namespace kvq::signtest {
namespace {

// The automation boundary takes UTF-8; the literals here are GBK.
std::string Utf8(const char* gbk) { return plat::GbkToUtf8(gbk); }

// Calls methods by name on a control linked to the simulator over TCP and checks two separate
// results: the method's return value and the event that may follow. Call yields the first at once.
// The second is queued by the event sink while NextEvent pumps the host's messages, so events are
// read in the order they fired. Scripted handlers and an endless customer delay produce the
// failures and the waits that a cancel needs.
class InteractionControlTest : public ControlOnSim {
 protected:
  // Invoke already checks that the invocation succeeded; this takes out the method's own code.
  // -100 stands for a result that is not a 32-bit integer and matches no code expected here.
  std::int32_t Call(const char* name, std::vector<Variant> args) {
    const InvokeResult r = Invoke(name, std::move(args));
    return std::holds_alternative<std::int32_t>(r.value) ? std::get<std::int32_t>(r.value) : -100;
  }
};

// Event numbers as the host sees them, written out here so that a renumbered event fails these
// tests.
constexpr int kOnStartInfo = 4, kOnStartEvaluator = 6, kOnStartKeyboard = 9,
              kOnStartFormInfo = 11, kOnHallEvaluate = 47;

TEST_F(InteractionControlTest, EveryMethodIsRegistered) {
  for (const char* name : {"DoKVQ_StartInfo", "DoKVQ_StartFormInfo", "DoKVQ_StartKeyboard",
                           "DoKVQ_StartEvaluator", "VBLO_BeforeCalling", "VBLO_AfterCalling",
                           "VBLO_BusinessProcessing", "VBLO_SuspendService",
                           "DoVBLO_StartEvaluate"}) {
    EXPECT_TRUE(IsMethodImplemented(name)) << name;
  }
  // Covers the whole registry, not just the names above.
  EXPECT_TRUE(MethodRegistrationProblems().empty());
}

TEST_F(InteractionControlTest, EventsCarryTheAnswers) {
  const std::string photo = link_.temp().File("photo.jpg");
  WriteFile(photo, "JPEG");
  struct Row {
    const char* method;
    std::vector<Variant> args;
    int dispid;
    std::vector<Variant> event;
  };
  // Method, arguments, event number and event arguments. The values after code 0 are the
  // simulator's default answers; StartInfo's event has a code and nothing else. Variants compare
  // by type as well as value, so a number sent as text would fail.
  const Row rows[] = {
      {"DoKVQ_StartInfo", {Utf8("请确认"), std::string("text")}, kOnStartInfo,
       {std::int32_t{0}}},
      {"DoKVQ_StartFormInfo", {std::string("<input name=\"tel\">"), std::int32_t{30}},
       kOnStartFormInfo, {std::int32_t{0}, std::string(R"({"tel":"13800138000"})")}},
      {"DoKVQ_StartKeyboard", {std::int32_t{30}, std::int32_t{2}}, kOnStartKeyboard,
       {std::int32_t{0}, std::string("100.00")}},
      {"DoKVQ_StartEvaluator", {Utf8("李四"), std::string("A01"), photo},
       kOnStartEvaluator, {std::int32_t{0}, std::int32_t{1}}},
      {"DoVBLO_StartEvaluate",
       {photo, std::int32_t{30}, std::string("A018"), Utf8("王五"), std::string("P-7"),
        std::string("3"), Utf8("户籍"), std::int32_t{98}, Utf8("为民服务")},
       kOnHallEvaluate, {std::int32_t{0}, std::int32_t{1}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.method);
    ASSERT_EQ(Call(r.method, r.args), 0);
    // Takes this row's event before the next method starts. A surplus event would stay queued and
    // turn up in the next row under the wrong number.
    auto e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dispid, r.dispid);
    EXPECT_EQ(e->args, r.event);
  }
}

TEST_F(InteractionControlTest, FailuresFireTheirCodeWithoutValues) {
  // The form method sends its request under the kInfo tag, so this handler answers it.
  link_.sim().SetHandler(tag::kInfo, [](const sim::Request& q, sim::Responder& a) {
    a.SendChecked(q.tag, R"({"state":"cancle","info":"partly"})");
  });
  ASSERT_EQ(Call("DoKVQ_StartFormInfo", {std::string("<form/>"), std::int32_t{30}}), 0);
  auto e = NextEvent();
  ASSERT_TRUE(e);
  // The terminal did send "partly", but with a failure code the text is emptied. The argument
  // itself stays, so the event keeps its shape.
  EXPECT_EQ(e->args, (std::vector<Variant>{std::int32_t{kErrStop}, std::string()}));

  link_.sim().SetHandler(tag::kEvaluator, [](const sim::Request& q, sim::Responder& a) {
    // The member is named level, not EvaluatorLevel, so the 3 is not taken and the event carries
    // 0.
    a.SendChecked(q.tag, R"({"level":3})");
  });
  const std::string photo = link_.temp().File("photo.jpg");
  // The picture must exist, or the call would fail before any request and the handler would never
  // run.
  WriteFile(photo, "JPEG");
  ASSERT_EQ(Call("DoKVQ_StartEvaluator", {std::string("a"), std::string("b"), photo}), 0);
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->args, (std::vector<Variant>{std::int32_t{kErrProtocol}, std::int32_t{0}}));

  // Bad arguments come back as the return value. Nothing was started, so no event may follow,
  // which the last check confirms after pumping the pending messages.
  EXPECT_EQ(Call("DoKVQ_StartKeyboard", {std::int32_t{0}, std::int32_t{1}}), kErrInvalidArg);
  EXPECT_EQ(Call("DoKVQ_StartInfo", {std::string(), std::string("x")}), kErrInvalidArg);
  EXPECT_TRUE(NoEvents());
}

TEST_F(InteractionControlTest, CancelIsSilentButForTheHallEvaluation) {
  const std::string head = link_.temp().File("head.jpg");
  WriteFile(head, "HEAD");
  link_.sim().SetCustomerDelay(sim::kWaitForever);
  ASSERT_EQ(Call("DoKVQ_StartKeyboard", {std::int32_t{30}, std::int32_t{0}}), 0);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  // The cancel should meet the worker in its read, so both the terminal and the session must be
  // waiting first.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ctrl_->session()->IsReading(); }));
  EXPECT_EQ(Call("KVQ_CancelOperate", {}), 0);
  // With no event to wait for, the worker count is the only sign that the keyboard operation is
  // over. The hall evaluation must not start before that.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ctrl_->session()->running_workers() == 0; }));

  ASSERT_EQ(Call("DoVBLO_StartEvaluate",
                 {head, std::int32_t{30}, std::string("A1"), std::string("n"), std::string("p"),
                  std::string("w"), std::string("b"), std::int32_t{90}, std::string("m")}),
            0);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ctrl_->session()->IsReading(); }));
  EXPECT_EQ(Call("KVQ_CancelOperate", {}), 0);
  auto e = NextEvent();
  ASSERT_TRUE(e);
  // This also proves the keyboard cancel silent: an event from it would be first in the queue and
  // carry kOnStartKeyboard.
  EXPECT_EQ(e->dispid, kOnHallEvaluate);
  EXPECT_EQ(e->args, (std::vector<Variant>{std::int32_t{kCancelled}, std::int32_t{0}}));
  // The hall cancel fires once, not a second time.
  EXPECT_TRUE(NoEvents());
}

TEST_F(InteractionControlTest, HallCardsAnswerAtOnce) {
  const std::string photo = link_.temp().File("photo.jpg"), head = link_.temp().File("head.jpg");
  WriteFile(photo, "PHOTO");
  WriteFile(head, "HEAD");
  const std::string missing = link_.temp().File("missing.jpg");
  // Builds the arguments in the order the methods take them: 8 without the number, 9 with it. The
  // number goes third, right after the pictures, so leaving it out shifts all that follow.
  const auto card = [&](const std::string& h, bool with_number) {
    std::vector<Variant> args{photo, h};
    if (with_number) args.emplace_back(std::string("A018"));
    for (const char* t : {"王五", "P-7", "3", "户籍"}) args.emplace_back(Utf8(t));
    args.emplace_back(std::int32_t{98});
    args.emplace_back(Utf8("为民服务"));
    return args;
  };
  // Only the after-calling and processing cards take a number, the same split as in the requests
  // they send.
  for (auto [method, with_number] : {std::pair{"VBLO_BeforeCalling", false},
                                     {"VBLO_AfterCalling", true},
                                     {"VBLO_BusinessProcessing", true},
                                     {"VBLO_SuspendService", false}}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(Call(method, card(head, with_number)), 0);
    // The same card with a head picture that does not exist: the code is returned directly, since
    // these methods have no event to report it.
    EXPECT_EQ(Call(method, card(missing, with_number)), kErrInvalidArg);
  }
  // The cards return without waiting for the terminal, so arrival is checked separately, with up
  // to 5 seconds for each tag.
  for (std::uint8_t t : {tag::kVbloBeforeCalling, tag::kVbloAfterCalling,
                         tag::kVbloBusinessProcessing, tag::kVbloSuspendService})
    EXPECT_TRUE(link_.sim().WaitForRequest(t, 5000)) << int{t};
}

}  // namespace
}  // namespace kvq::signtest
