#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/thread.h"
#include "test_support/wait.h"

namespace kvq::plat {
namespace {

TEST(ThreadTest, StartThreadRunsTheBodyUnlessMadeToFail) {
  std::atomic<bool> ran{false};
  ASSERT_TRUE(StartThread([&] { ran = true; }));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ran.load(); }));

  // A thread given the body would hold a copy of `held` until the body has
  // run: once the call returned, either `held` is back to one owner or the
  // body ran.
  SetThreadStartFailureForTesting(true);
  std::atomic<bool> ran_anyway{false};
  const auto held = std::make_shared<int>(0);
  EXPECT_FALSE(StartThread([&ran_anyway, held] { ran_anyway = true; }));
  SetThreadStartFailureForTesting(false);
  EXPECT_EQ(held.use_count(), 1) << "a thread still holds the body";
  EXPECT_FALSE(ran_anyway.load());
  EXPECT_FALSE(StartThread(nullptr));
}

TEST(ThreadTest, ClocksAreSane) {
  LocalTime t = Now();
  EXPECT_GE(t.year, 2024);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.hour >= 0 && t.hour <= 23);
  EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
  std::int64_t before = MonotonicMs();
  SleepMs(15);
  EXPECT_GE(MonotonicMs() - before, 15);
}

}  // namespace
}  // namespace kvq::plat
