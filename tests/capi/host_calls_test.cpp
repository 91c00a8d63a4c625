// The host thread that every control of the C interface (and kvqctl, and
// kvq-testcon) lives on: calls of other threads run one after the other even
// when one of them waits inside and meanwhile handles what is sent to the
// host thread, a call from the host thread runs inline, and once the host
// stops a call is refused instead of waiting for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "control/kvq_ctrl.h"
#include "control_host/control_host.h"
#include "platform/ui.h"
#include "test_support/blocked_thread.h"
#include "test_support/temp_dir.h"
#include "test_support/wait.h"

namespace kvq {
namespace {

class HostCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KVQ_MODULE_DIR", module_.path().c_str(), 1);
    ::setenv("KVQ_PUBLIC_DIR", module_.path().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KVQ_MODULE_DIR");
    ::unsetenv("KVQ_PUBLIC_DIR");
  }
  testsupport::TempDir module_;
};

TEST_F(HostCallsTest, ASecondCallerWaitsForTheFirstOneThatWaitsInside) {
  host::ControlHost host(nullptr, false, nullptr);
  ASSERT_TRUE(host.ready());

  // The first call waits as a method waits for a window of another thread:
  // handling what other threads send to the host thread meanwhile.
  plat::WaitableFlag go_on;
  std::atomic<bool> first_in{false};
  std::atomic<bool> first_done{false};
  std::thread first([&] {
    EXPECT_TRUE(host.Call([&](CKVQCtrl&) {
      first_in = true;
      go_on.Wait();
      first_done = true;
    }));
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return first_in.load(); }));

  testsupport::BlockedThreadProbe second_probe;
  std::atomic<bool> probe_ready{false};
  bool second_saw_first_done = false;
  std::thread second([&] {
    second_probe = testsupport::BlockedThreadProbe::OfThisThread();
    probe_ready = true;
    EXPECT_TRUE(host.Call([&](CKVQCtrl&) { second_saw_first_done = first_done.load(); }));
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return probe_ready.load(); }));
  ASSERT_TRUE(second_probe.WaitUntilBlocked());
  go_on.Set();
  first.join();
  second.join();
  EXPECT_TRUE(second_saw_first_done);
}

TEST_F(HostCallsTest, ACallFromTheHostThreadRunsInlineAndAStoppedHostRefuses) {
  host::ControlHost host(nullptr, false, nullptr);
  ASSERT_TRUE(host.ready());
  EXPECT_FALSE(host.OnHostThread());
  bool nested = false;
  std::thread::id outer_thread;
  std::thread::id inner_thread;
  ASSERT_TRUE(host.Call([&](CKVQCtrl&) {
    outer_thread = std::this_thread::get_id();
    nested = host.OnHostThread() && host.Call([&](CKVQCtrl&) { inner_thread = std::this_thread::get_id(); });
  }));
  EXPECT_TRUE(nested);
  EXPECT_EQ(inner_thread, outer_thread);

  host.Stop();
  bool ran = false;
  EXPECT_FALSE(host.Call([&](CKVQCtrl&) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(host.Invoke("KVQ_GetSN", {}).status, disp::kException);
}

}  // namespace
}  // namespace kvq
