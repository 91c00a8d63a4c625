/*
 * Drives message windows from one or more threads and checks who runs the handler and what the
 * sender gets back. Posted messages wait until the owner thread pumps, while a send blocks its
 * caller until it has a result, or zero once the window is gone. The tests with two threads hand
 * the window's handle across only after it exists, through an atomic, a ready flag or the start of
 * the thread. The last test covers the process-wide observer and responder of message boxes, which
 * have to be reset afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "platform/ui.h"
#include "test_support/blocked_thread.h"
#include "test_support/wait.h"

namespace kvq::plat {
namespace {

// Runs a message loop on its own thread with one window.
class WindowThread {
 public:
  explicit WindowThread(const std::string& title, MessageHandler handler) {
    // The window is created inside the new thread because messages are handled on the thread that
    // owns the window.
    thread_ = std::thread([this, title, handler] {
      window_ = CreateMessageWindow(title, handler);
      // Set after window_, which is a plain field: a caller that has seen the flag true can read
      // the handle without a race.
      ready_ = true;
      PumpMessages(-1);
      if (destroy_on_exit_) DestroyMessageWindow(window_);
    });
    EXPECT_TRUE(testsupport::WaitUntil([this] { return ready_.load(); }));
  }
  ~WindowThread() {
    // Ends the endless PumpMessages(-1); without it the join below would never return.
    QuitMessageLoop(window_);
    thread_.join();
  }
  WindowHandle window() const { return window_; }

 private:
  std::atomic<bool> ready_{false};
  WindowHandle window_ = 0;
  bool destroy_on_exit_ = true;
  std::thread thread_;
};

TEST(UiTest, PostedMessagesAreHandledInOrderOnTheOwnerThread) {
  // Needs no lock, since the handler runs on this thread during PumpMessages; wrong_thread would
  // reveal otherwise.
  std::vector<std::uintptr_t> seen;
  const auto owner = std::this_thread::get_id();
  bool wrong_thread = false;
  WindowHandle w = CreateMessageWindow("posted", [&](std::uint32_t msg, std::uintptr_t wp, std::intptr_t) {
    if (std::this_thread::get_id() != owner) wrong_thread = true;
    EXPECT_EQ(msg, kWmUser + 1);
    seen.push_back(wp);
    return std::intptr_t{0};
  });
  std::thread poster([w] {
    for (std::uintptr_t i = 0; i < 100; ++i) EXPECT_TRUE(PostMessage(w, kWmUser + 1, i, 0));
  });
  // The deadline turns a lost message into a failed size check instead of a hang.
  const std::int64_t until = MonotonicMs() + 10000;
  while (seen.size() < 100 && MonotonicMs() < until) PumpMessages(100);
  poster.join();
  ASSERT_EQ(seen.size(), 100u);
  for (std::uintptr_t i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_FALSE(wrong_thread);
  EXPECT_EQ(PumpMessages(0), 0);
  DestroyMessageWindow(w);
  EXPECT_FALSE(PostMessage(w, kWmUser, 0, 0));
}

TEST(UiTest, SendMessageReturnsTheHandlersResultFromAnyThread) {
  std::atomic<std::thread::id> ran_on{};
  WindowThread owner("sent", [&](std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    ran_on = std::this_thread::get_id();
    return static_cast<std::intptr_t>(msg + wp + static_cast<std::uintptr_t>(lp));
  });
  // The handler adds up all three arguments, 1000 + 20 + 3 = 1023, so one that was dropped or
  // altered would show.
  EXPECT_EQ(SendMessage(owner.window(), 1000, 20, 3), 1023);
  EXPECT_NE(ran_on.load(), std::this_thread::get_id());

  // On the owner thread the handler runs at once, without pumping.
  WindowHandle mine = CreateMessageWindow("mine", [](std::uint32_t, std::uintptr_t wp, std::intptr_t) {
    return static_cast<std::intptr_t>(wp * 2);
  });
  EXPECT_EQ(SendMessage(mine, 0, 21, 0), 42);
  DestroyMessageWindow(mine);
  EXPECT_EQ(SendMessage(mine, 0, 21, 0), 0);
}

TEST(UiTest, FindWindowByTitle) {
  WindowHandle a = CreateMessageWindow("Progress Bar", nullptr);
  WindowHandle b = CreateMessageWindow("Progress Bar", nullptr);
  // With two windows of the same title the earlier one is found, and the later one only once that
  // is destroyed.
  EXPECT_EQ(FindWindow("Progress Bar"), a);
  EXPECT_EQ(FindWindow("progress bar"), 0u);
  EXPECT_TRUE(IsWindow(a));
  DestroyMessageWindow(a);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(FindWindow("Progress Bar"), b);
  DestroyMessageWindow(b);
  EXPECT_EQ(FindWindow("Progress Bar"), 0u);
}

// Both handlers would return 7, so a result of 0 shows that the answer did not come from them.
TEST(UiTest, SendersGetZeroWhenTheWindowGoesAwayWhileTheyWait) {
  // The window goes away only once this thread waits in SendMessage.
  const auto sender = testsupport::BlockedThreadProbe::OfThisThread();
  std::atomic<bool> sending{false};
  // The flag is checked first so that a block seen by the probe is not taken from this thread's
  // earlier wait for the window.
  const auto wait_for_sender = [&] {
    EXPECT_TRUE(testsupport::WaitUntil([&] { return sending.load(); }));
    EXPECT_TRUE(sender.WaitUntilBlocked());
  };

  // The owner destroys its window without handling the waiting message.
  std::atomic<WindowHandle> w{0};
  std::thread owner([&] {
    w = CreateMessageWindow("doomed", [](std::uint32_t, std::uintptr_t, std::intptr_t) {
      return std::intptr_t{7};
    });
    wait_for_sender();
    DestroyMessageWindow(w);
    PumpMessages(0);
  });
  EXPECT_TRUE(testsupport::WaitUntil([&] { return w != 0; }));
  sending = true;
  EXPECT_EQ(SendMessage(w, 1, 0, 0), 0);
  owner.join();

  // The owner thread ends without destroying its window.
  sending = false;
  std::thread quitter([&] {
    w = CreateMessageWindow("orphan", [](std::uint32_t, std::uintptr_t, std::intptr_t) {
      return std::intptr_t{7};
    });
    wait_for_sender();
  });
  // Tests IsWindow rather than non-zero, because w still holds the destroyed handle of the first
  // half until the new window is stored.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return IsWindow(w); }));
  sending = true;
  EXPECT_EQ(SendMessage(w, 1, 0, 0), 0);
  quitter.join();
  EXPECT_FALSE(IsWindow(w));
}

// Each thread has to serve incoming sends while its own send waits. This thread sends 4 to second,
// whose handler sends 40 to first, which answers 41; the other thread's own send of 1 gives 2.
TEST(UiTest, ThreadsSendingToEachOtherDoNotDeadlock) {
  std::atomic<WindowHandle> second{0};
  WindowHandle first = CreateMessageWindow("first", [](std::uint32_t, std::uintptr_t wp, std::intptr_t) {
    return static_cast<std::intptr_t>(wp + 1);
  });
  std::atomic<std::intptr_t> from_other{0};
  std::thread other([&] {
    // Its handler sends back to the first thread while that one waits on it.
    second = CreateMessageWindow("second", [&](std::uint32_t, std::uintptr_t wp, std::intptr_t) {
      return SendMessage(first, 0, wp * 10, 0);
    });
    from_other = SendMessage(first, 0, 1, 0);
    PumpMessages(5000);
    DestroyMessageWindow(second);
  });
  // Handles the other thread's send while waiting for a window to appear.
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    // The loop may end before the other thread's send has arrived, as second is set first; the
    // SendMessage below then has to handle it while waiting.
    PumpMessages(0);
    return second != 0;
  }));
  EXPECT_EQ(SendMessage(second, 0, 4, 0), 41);
  other.join();
  EXPECT_EQ(from_other.load(), 2);
  // Destroyed after the join, since the other thread sends to this window until it ends.
  DestroyMessageWindow(first);
}

TEST(UiTest, MessageBoxTellsTheObserverAndWritesUtf8) {
  std::string seen;
  SetMessageBoxObserver([&](const std::string& text) { seen = text; });
  // A real box (GTK backend) waits for an answer.
  SetMessageBoxResponder([](const std::string&, const std::string&, unsigned) { return kIdOk; });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox("创建线程失败!"), kIdOk);
  std::string err = ::testing::internal::GetCapturedStderr();
  // The observer refers to the local string, so it must not outlive this test.
  SetMessageBoxObserver(nullptr);
  SetMessageBoxResponder(nullptr);
  EXPECT_EQ(seen, "创建线程失败!");  // GBK, as given
  EXPECT_EQ(err, std::string("messagebox: ") + reinterpret_cast<const char*>(u8"创建线程失败!") + "\n");
  seen.clear();
  SetMessageBoxResponder([](const std::string&, const std::string&, unsigned) { return kIdOk; });
  ::testing::internal::CaptureStderr();
  MessageBox("x");
  ::testing::internal::GetCapturedStderr();
  SetMessageBoxResponder(nullptr);
  // The second box was shown with no observer set, so nothing may have refilled the cleared
  // string.
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace kvq::plat
