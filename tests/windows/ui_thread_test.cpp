// A host whose main thread is the UI thread (it runs the GLib main loop
// itself): other threads send and post to its windows, it sends to theirs
// while their handlers call back into windows, and it pumps from inside a
// handler. Runs with the GTK backend only.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ops/progress_window.h"
#include "platform/ui.h"
#include "test_support/wait.h"

namespace kvq::plat {
namespace {

using testsupport::WaitUntil;

TEST(UiThreadTest, OtherThreadsSendAndPostWhileTheUiThreadRunsItsLoop) {
  std::vector<std::uintptr_t> posted;
  const auto ui = std::this_thread::get_id();
  std::atomic<bool> off_ui{false};
  const WindowHandle w = CreateMessageWindow("ui host", [&](std::uint32_t msg, std::uintptr_t wp, std::intptr_t) {
    if (std::this_thread::get_id() != ui) off_ui = true;
    if (msg == kWmUser + 1) posted.push_back(wp);
    return static_cast<std::intptr_t>(wp * 2);
  });
  std::atomic<int> sent_ok{0};
  std::thread worker([&] {
    for (std::uintptr_t i = 0; i < 50; ++i) {
      PostMessage(w, kWmUser + 1, i, 0);
      if (SendMessage(w, kWmUser + 2, i, 0) == static_cast<std::intptr_t>(i * 2)) ++sent_ok;
    }
    QuitMessageLoop(w);
  });
  PumpMessages(-1);
  worker.join();
  EXPECT_EQ(sent_ok.load(), 50);
  PumpMessages(0);
  ASSERT_EQ(posted.size(), 50u);
  for (std::uintptr_t i = 0; i < 50; ++i) EXPECT_EQ(posted[i], i);
  EXPECT_FALSE(off_ui.load());
  DestroyMessageWindow(w);
}

TEST(UiThreadTest, TheUiThreadSendsToAWindowWhoseHandlerUsesWindows) {
  // The worker's handler needs the UI thread (a static text) while the UI
  // thread waits in SendMessage for that handler.
  std::atomic<WindowHandle> shown{0};
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    WindowOptions options;
    options.gbk_title = "worker window";
    WindowHandle self = 0;
    self = CreateVisibleWindow(options, [&](std::uint32_t msg, std::uintptr_t wp, std::intptr_t) -> std::intptr_t {
      if (msg != kWmUser) return 0;
      SetDlgItemText(self, 1, std::to_string(wp));
      ShowWindow(self, true);
      return IsWindowVisible(self) ? 1 : 0;
    });
    CreateStaticText(self, 1, "0", 0, 0, 100, 20);
    shown = self;
    while (!stop.load()) PumpMessages(20);
    DestroyMessageWindow(self);
  });
  // Creating the window needs this (the UI) thread.
  ASSERT_TRUE(WaitUntil([&] {
    PumpMessages(10);
    return shown.load() != 0;
  }));
  EXPECT_EQ(SendMessage(shown, kWmUser, 42, 0), 1);
  EXPECT_EQ(GetWindowRecord(shown)->static_texts.at(1), "42");
  stop = true;
  worker.join();
}

TEST(UiThreadTest, PumpingInsideAHandlerHandlesWhatArrivedMeanwhile) {
  int inner = 0;
  int nested_handled = -1;
  WindowHandle w = 0;
  w = CreateMessageWindow("nested", [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    if (msg == kWmUser + 1) {
      PostMessage(w, kWmUser + 2, 0, 0);
      nested_handled = PumpMessages(0);  // as a host's GLib timeout would
      QuitMessageLoop(w);
    } else if (msg == kWmUser + 2) {
      ++inner;
    }
    return 0;
  });
  PostMessage(w, kWmUser + 1, 0, 0);
  PumpMessages(-1);
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(nested_handled, 1);
  DestroyMessageWindow(w);
}

TEST(UiThreadTest, TheUiThreadOpensDrivesAndClosesAProgressWindow) {
  // The window's thread needs this thread to open, update and close it, while
  // this thread waits for it, as a host blocked in a transfer does.
  for (int round = 0; round < 3; ++round) {
    auto bar = ProgressWindow::Start("上传");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(IsWindowVisible(bar->window()));
    SendMessage(bar->window(), kProgressPosition, 1, 2);
    SendMessage(bar->window(), kProgressFiles, 1, 2);
    EXPECT_EQ(bar->state().percent, 50);
    bar.reset();
    EXPECT_EQ(FindWindow(kProgressTitle), 0u);
  }
}

TEST(UiThreadTest, AMessageBoxOnTheUiThreadIsAnswered) {
  SetMessageBoxResponder([](const std::string&, const std::string&, unsigned) { return kIdNo; });
  EXPECT_EQ(MessageBox("继续？", "", kMbYesNo), kIdNo);
  SetMessageBoxResponder(nullptr);
}

}  // namespace
}  // namespace kvq::plat

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!kvq::plat::AdoptUiThread()) {
    std::fprintf(stderr, "ui_thread_tests: no GTK display\n");
    return 77;
  }
  return RUN_ALL_TESTS();
}
