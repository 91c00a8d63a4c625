// The signing methods through the control's automation interface: each
// DoKVQ_ method returns 0 and its outcome arrives as its OnAfterKVQ_ event on
// the host's thread; a cancelled signing fires nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "common/result_codes.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "sign_test_support.h"
#include "test_support/wait.h"

namespace kvq::signtest {
namespace {

struct Event {
  int dispid;
  std::vector<Variant> args;
};

class SignControlTest : public testing::Test {
 protected:
  SignControlTest() : link_({sim::Transport::kTcp, true, 0}) {
    module_ = link_.temp().File("module") + "/";
    std::filesystem::create_directories(module_);
    const std::string ini = module_ + "config.ini";
    plat::WriteProfileString("电脑与设备通信模式", "Mode", "1", ini);
    plat::WriteProfileString("网络版", "ip", "127.0.0.1", ini);
    plat::WriteProfileString("网络版", "port", std::to_string(link_.sim().tcp_port()), ini);
    setenv("KVQ_MODULE_DIR", module_.c_str(), 1);
    ctrl_ = std::make_unique<CKVQCtrl>();
    ctrl_->SetEventSink([this](int dispid, const std::vector<Variant>& args) {
      std::lock_guard<std::mutex> lock(m_);
      events_.push_back({dispid, args});
    });
    doc_ = link_.temp().File("doc.pdf");
    WriteFile(doc_, "%PDF-1.4 control");
  }
  ~SignControlTest() override { ctrl_.reset(); }

  std::int32_t Call(const char* name, std::vector<Variant> args) {
    const InvokeResult r = ctrl_->Invoke(name, args);
    EXPECT_EQ(r.status, disp::kOk) << name;
    return std::holds_alternative<std::int32_t>(r.value) ? std::get<std::int32_t>(r.value) : -100;
  }
  // Pumps the host's messages until an event arrives (or `ms` pass).
  std::optional<Event> NextEvent(int ms = 10000) {
    const auto end = plat::MonotonicMs() + ms;
    while (plat::MonotonicMs() < end) {
      plat::PumpMessages(20);
      std::lock_guard<std::mutex> lock(m_);
      if (!events_.empty()) {
        Event e = events_.front();
        events_.erase(events_.begin());
        return e;
      }
    }
    return std::nullopt;
  }
  // True when no event came: waits (pumping, as a worker may be handing its
  // event to this thread) until the session's workers have ended, then
  // handles what they left in the queue.
  bool NoEventOnceWorkersEnd() {
    const bool ended = testsupport::WaitUntil([&] {
      plat::PumpMessages(0);
      return ctrl_->session()->running_workers() == 0;
    });
    EXPECT_TRUE(ended) << "a worker is still running";
    plat::PumpMessages(0);
    std::lock_guard<std::mutex> lock(m_);
    return events_.empty();
  }

  SignLink link_;
  std::string module_;
  std::string doc_;
  std::unique_ptr<CKVQCtrl> ctrl_;
  std::mutex m_;
  std::vector<Event> events_;
};

std::string Text(const Variant& v) {
  return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<not text>";
}

TEST_F(SignControlTest, EveryMethodOfTheFamilyIsRegistered) {
  for (const char* name :
       {"DoKVQ_StartSign", "DoKVQ_ClickSign", "DoKVQ_StartSignWithRec", "DoKVQ_StartSignEx",
        "DoKVQ_StartSignEx1", "DoKVQ_StartSignEx2", "DoKVQ_StartSignEx4", "DoKVQ_KeyWordSign",
        "DoKVQ_KeyWordSignEx1", "DoKVQ_SelectSign", "DoKVQ_PDFConfirm", "KVQ_ShowPDF",
        "KVQ_PDFSubmit", "SetSignImgType", "KVQ_SetSignImgType", "KVQ_SetSignWidth",
        "KVQ_SetLineWidth", "KVQ_SetSignBoard", "KVQ_SetAllSignPeople", "KVQ_SetSignOption",
        "SetSnap", "SetSign"}) {
    EXPECT_TRUE(IsMethodImplemented(name)) << name;
  }
}

TEST_F(SignControlTest, SigningEventsCarryTheirTexts) {
  link_.sim().SetHandler(tag::kSign, [](const sim::Request&, sim::Responder& a) {
    a.SendSplitReply(tag::kSign, "SIGNED",
                     R"({"xml":"<x/>","SignName":"U04=","FingerPrint":"RlA=","data":"D"})");
  });
  ASSERT_EQ(Call("DoKVQ_StartSign", {doc_, std::string(""), std::string("L"), std::string("V"),
                                     std::int32_t{20}}),
            0);
  auto e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 5);  // OnAfterKVQ_StartSign
  ASSERT_EQ(e->args.size(), 5u);
  EXPECT_EQ(std::get<std::int32_t>(e->args[0]), 0);
  EXPECT_EQ(Text(e->args[1]), "U0lHTkVE");
  EXPECT_EQ(Text(e->args[2]), "U04=");
  EXPECT_EQ(Text(e->args[3]), "RlA=");
  EXPECT_EQ(Text(e->args[4]), "<x/>");

  ASSERT_EQ(Call("DoKVQ_StartSignEx2", {doc_, std::string("L"), std::int32_t{20}}), 0);
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 41);  // OnAfterKVQ_StartSignEx2
  ASSERT_EQ(e->args.size(), 3u);
  EXPECT_EQ(Text(e->args[1]), "U0lHTkVE");
  EXPECT_EQ(Text(e->args[2]), "D");

  ASSERT_EQ(Call("DoKVQ_SelectSign", {doc_, std::int32_t{20}, std::string(""), std::string("")}),
            0);
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 38);  // OnAfterKVQ_SelectSign
}

TEST_F(SignControlTest, FailureFiresTheCodeWithEmptyTextsAndCancelFiresNothing) {
  link_.sim().SetHandler(tag::kSign, [](const sim::Request&, sim::Responder& a) { a.SendRefusal(); });
  ASSERT_EQ(Call("DoKVQ_ClickSign", {doc_, std::string("L"), std::string("0,0,5,5"),
                                     std::int32_t{20}}),
            0);
  auto e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 29);  // OnAfterKVQ_ClickSign
  EXPECT_EQ(std::get<std::int32_t>(e->args[0]), kErrRefused);
  for (std::size_t i = 1; i < e->args.size(); ++i) EXPECT_EQ(Text(e->args[i]), "");

  link_.sim().SetHandler(tag::kPdfConfirm, [](const sim::Request& q, sim::Responder& a) {
    if (a.WaitForCustomer(sim::kWaitForever).proceeded()) a.SendTag(q.tag);
  });
  ASSERT_EQ(Call("DoKVQ_PDFConfirm", {doc_, std::int32_t{20}}), 0);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ctrl_->session()->IsReading(); }));
  EXPECT_EQ(ctrl_->session()->Cancel(), kOk);
  EXPECT_TRUE(NoEventOnceWorkersEnd());

  // Invalid arguments: the method's result, no event.
  EXPECT_EQ(Call("DoKVQ_PDFConfirm", {doc_, std::int32_t{0}}), kErrInvalidArg);
  EXPECT_EQ(Call("DoKVQ_PDFConfirm", {doc_, std::int32_t{20}}), 0);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  link_.sim().ReleaseCustomer();
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 1);  // OnAfterKVQ_PDFConfirm
  EXPECT_EQ(std::get<std::int32_t>(e->args[0]), 0);
  EXPECT_TRUE(NoEventOnceWorkersEnd());
}

}  // namespace
}  // namespace kvq::signtest
