// A control whose config.ini points at a simulated terminal over TCP, with
// the events it fires collected in order; for the tests of a family's
// methods through the automation interface.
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
#include "test_support/sign_link.h"
#include "test_support/wait.h"

namespace kvq::signtest {

struct Event {
  int dispid = 0;
  std::vector<Variant> args;
};

class ControlOnSim : public testing::Test {
 protected:
  ControlOnSim() : link_({sim::Transport::kTcp, true, 0}) {
    const std::string module = link_.temp().File("module") + "/";
    std::filesystem::create_directories(module);
    const std::string ini = module + "config.ini";
    plat::WriteProfileString("电脑与设备通信模式", "Mode", "1", ini);
    plat::WriteProfileString("网络版", "ip", "127.0.0.1", ini);
    plat::WriteProfileString("网络版", "port", std::to_string(link_.sim().tcp_port()), ini);
    setenv("KVQ_MODULE_DIR", module.c_str(), 1);
    ctrl_ = std::make_unique<CKVQCtrl>();
    ctrl_->SetEventSink([this](int dispid, const std::vector<Variant>& args) {
      std::lock_guard<std::mutex> lock(m_);
      events_.push_back({dispid, args});
    });
  }
  ~ControlOnSim() override { ctrl_.reset(); }

  // Invokes the method; the invocation itself must succeed.
  InvokeResult Invoke(const char* name, std::vector<Variant> args = {}) {
    const InvokeResult r = ctrl_->Invoke(name, args);
    EXPECT_EQ(r.status, disp::kOk) << name;
    return r;
  }
  // Pumps the host's messages until an event arrives (or the deadline).
  std::optional<Event> NextEvent() {
    std::optional<Event> e;
    testsupport::WaitUntil([&] {
      plat::PumpMessages(20);
      std::lock_guard<std::mutex> lock(m_);
      if (events_.empty()) return false;
      e = events_.front();
      events_.erase(events_.begin());
      return true;
    });
    return e;
  }

  // After the host's pending messages: has no event been fired?
  bool NoEvents() {
    plat::PumpMessages(0);
    std::lock_guard<std::mutex> lock(m_);
    return events_.empty();
  }

  SignLink link_;
  std::unique_ptr<CKVQCtrl> ctrl_;

 private:
  std::mutex m_;
  std::vector<Event> events_;
};

inline std::string Text(const Variant& v) {
  return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<not text>";
}

}  // namespace kvq::signtest
