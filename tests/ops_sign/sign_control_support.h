// A control whose config.ini points at a terminal simulator over TCP, with
// its events collected on the host's thread: the fixture of the tests that
// drive the signing families through the control's interface.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/kvq_ctrl.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "test_support/sign_link.h"
#include "test_support/wait.h"

namespace kvq::signtest {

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

inline std::string Text(const Variant& v) {
  return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<not text>";
}

}  // namespace kvq::signtest
