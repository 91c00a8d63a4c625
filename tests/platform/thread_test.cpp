#include <gtest/gtest.h>

#include <atomic>

#include "platform/thread.h"

namespace kvq::plat {
namespace {

TEST(ThreadTest, StartThreadRunsTheBodyUnlessMadeToFail) {
  std::atomic<bool> ran{false};
  ASSERT_TRUE(StartThread([&] { ran = true; }));
  for (int i = 0; i < 2000 && !ran; ++i) SleepMs(1);
  EXPECT_TRUE(ran.load());

  SetThreadStartFailureForTesting(true);
  std::atomic<bool> ran_anyway{false};
  EXPECT_FALSE(StartThread([&] { ran_anyway = true; }));
  SetThreadStartFailureForTesting(false);
  SleepMs(20);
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
