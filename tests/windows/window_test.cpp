// Visible windows, timers and message boxes; the same tests run headless and,
// under a virtual X server, with the GTK backend.
#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/ui.h"
#include "test_support/wait.h"

namespace kvq::plat {
namespace {

using testsupport::WaitUntil;

// Checks the platform layer's windows, painting, timers, message boxes and file dialog through its
// public functions, reading results back from window records and copied images. A window's handler
// and paint callback run on the thread that created it, and only while that thread pumps messages,
// so tests that own a window wait with PumpUntil. Message boxes and file dialogs are answered by
// installed callbacks instead of a person. Those callbacks are global and hold references to test
// locals, so they are removed when a test is done.
std::uint32_t PixelAt(cairo_surface_t* image, int x, int y) {
  cairo_surface_flush(image);
  const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
  return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
}

// Pumps the calling thread until `condition` holds (or the deadline passes).
bool PumpUntil(const std::function<bool()>& condition) {
  return WaitUntil([&] {
    PumpMessages(10);
    return condition();
  });
}

// Follows one window from creation to destruction. It starts hidden, is found by its current title
// only, and its handle is refused once it is destroyed.
TEST(WindowTest, AVisibleWindowIsFoundShownCentredAndRetitled) {
  WindowOptions options;
  options.gbk_title = "窗口一";
  options.width = 200;
  options.height = 80;
  options.tool_window = true;
  options.closable = false;
  const WindowHandle w = CreateVisibleWindow(options, nullptr);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(FindWindow("窗口一"), w);
  EXPECT_FALSE(IsWindowVisible(w));

  EXPECT_TRUE(CenterWindow(w));
  EXPECT_TRUE(ShowWindow(w, true));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_TRUE(SetWindowText(w, "窗口二"));
  EXPECT_EQ(FindWindow("窗口一"), 0u);
  EXPECT_EQ(FindWindow("窗口二"), w);
  EXPECT_TRUE(CreateStaticText(w, 5, "状态", 4, 4, 100, 20));
  EXPECT_TRUE(SetDlgItemText(w, 5, "完成"));
  // No static text was created with id 6, so there is nothing to change.
  EXPECT_FALSE(SetDlgItemText(w, 6, "没有"));

  std::optional<WindowRecord> record = GetWindowRecord(w);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->options.gbk_title, "窗口二");
  EXPECT_TRUE(record->options.tool_window);
  EXPECT_FALSE(record->options.closable);
  EXPECT_TRUE(record->visible);
  EXPECT_EQ(record->times_centred, 1);
  EXPECT_EQ(record->static_texts.at(5), "完成");

  EXPECT_TRUE(ShowWindow(w, false));
  EXPECT_FALSE(IsWindowVisible(w));
  DestroyMessageWindow(w);
  EXPECT_EQ(FindWindow("窗口二"), 0u);
  EXPECT_FALSE(ShowWindow(w, true));
  EXPECT_FALSE(GetWindowRecord(w));

  // A message window has no visible side.
  const WindowHandle plain = CreateMessageWindow("plain", nullptr);
  EXPECT_FALSE(ShowWindow(plain, true));
  EXPECT_FALSE(GetWindowRecord(plain));
  DestroyMessageWindow(plain);
}

TEST(WindowTest, PaintingRunsOnTheOwnerThreadAndIsKept) {
  std::atomic<int> colour{0xFF0000};
  std::atomic<bool> off_owner{false};
  const auto owner = std::this_thread::get_id();
  WindowOptions options;
  options.gbk_title = "painted";
  options.width = 40;
  options.height = 30;
  options.paint = [&](_cairo* cr, int width, int height) {
    if (std::this_thread::get_id() != owner) off_owner = true;
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    const int c = colour.load();
    // Splits the colour into its three bytes and scales each to the range 0 to 1: 0xFF0000 becomes
    // 1, 0, 0.
    cairo_set_source_rgb(cr, (c >> 16) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    cairo_paint(cr);
  };
  const WindowHandle w = CreateVisibleWindow(options, nullptr);
  ShowWindow(w, true);
  // Showing the window does not paint it at once; the painting comes when this thread pumps.
  ASSERT_TRUE(PumpUntil([&] { return GetWindowRecord(w)->times_painted == 1; }));

  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 30);
  cairo_t* cr = cairo_create(image);
  // Copies the kept picture, so the pixels can be read without painting again.
  ASSERT_TRUE(CopyWindowImage(w, cr));
  EXPECT_EQ(PixelAt(image, 20, 15), 0xFF0000u);

  // Invalidations before the owner pumps come to one painting.
  colour = 0x00FF00;
  EXPECT_TRUE(InvalidateWindow(w));
  EXPECT_TRUE(InvalidateWindow(w));
  // PumpMessages returns the number of things it handled: two invalidations give one painting,
  // which brings the total to 2.
  EXPECT_EQ(PumpMessages(0), 1);
  EXPECT_EQ(GetWindowRecord(w)->times_painted, 2);
  ASSERT_TRUE(CopyWindowImage(w, cr));
  EXPECT_EQ(PixelAt(image, 0, 0), 0x00FF00u);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  EXPECT_FALSE(off_owner.load());
  DestroyMessageWindow(w);
}

TEST(WindowTest, TimersTickOnTheOwnerUntilKilled) {
  std::atomic<int> ticks{0};
  // Needs no atomic, because the handler runs on this thread while it pumps.
  std::uintptr_t seen_id = 0;
  WindowOptions options;
  options.gbk_title = "timed";
  const WindowHandle w = CreateVisibleWindow(options, [&](std::uint32_t msg, std::uintptr_t wp, std::intptr_t) {
    if (msg == kWmTimer) {
      seen_id = wp;
      ++ticks;
    }
    return std::intptr_t{0};
  });
  ASSERT_TRUE(SetTimer(w, 77, 5));
  EXPECT_EQ(GetWindowRecord(w)->timers.at(77), 5);
  ASSERT_TRUE(PumpUntil([&] { return ticks.load() >= 3; }));
  EXPECT_EQ(seen_id, 77u);
  EXPECT_TRUE(KillTimer(w, 77));
  // The first call removed the timer, so a second one finds nothing and reports false.
  EXPECT_FALSE(KillTimer(w, 77));
  EXPECT_TRUE(GetWindowRecord(w)->timers.empty());
  const int after = ticks.load();
  // Pumps for ten timer periods, long enough for a timer that survived KillTimer to show itself.
  PumpMessages(50);
  EXPECT_EQ(ticks.load(), after);
  DestroyMessageWindow(w);
}

// One message box: the flags it is opened with, the responder's reply and the result the caller
// must get.
struct BoxCase {
  unsigned flags;
  int answer;  // from the responder; 0 leaves the box to its default (headless)
  int want;
};

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {
 protected:
  // Runs after failed and skipped cases too, so no responder keeps references to a finished test's
  // variables.
  void TearDown() override { SetMessageBoxResponder(nullptr); }
};

TEST_P(MessageBoxTest, TheResponderAnswersTheBox) {
  const BoxCase c = GetParam();
  if (c.answer == 0 && ActiveUiBackend() == UiBackend::kGtk) GTEST_SKIP() << "a real box waits for a person";
  std::string text;
  std::string caption;
  std::atomic<std::thread::id> asked_on{};
  SetMessageBoxResponder([&](const std::string& t, const std::string& cap, unsigned) {
    text = t;
    caption = cap;
    asked_on = std::this_thread::get_id();
    return c.answer;
  });
  // From a thread of its own, as the progress window asks.
  int got = 0;
  // join() makes the plain variables written by the other thread readable here.
  std::thread asker([&] { got = MessageBox("是否继续？", "温馨提示", c.flags); });
  asker.join();
  EXPECT_EQ(got, c.want);
  EXPECT_EQ(text, "是否继续？");
  EXPECT_EQ(caption, "温馨提示");
}

// The last two cases answer 0 and so check the headless defaults: Yes for a Yes/No box and OK for
// an OK box.
INSTANTIATE_TEST_SUITE_P(Answers, MessageBoxTest,
                         ::testing::Values(BoxCase{kMbYesNo | kMbIconQuestion, kIdNo, kIdNo},
                                           BoxCase{kMbYesNo, kIdYes, kIdYes}, BoxCase{kMbOk, kIdOk, kIdOk},
                                           BoxCase{kMbYesNo, 0, kIdYes}, BoxCase{kMbOk | kMbIconError, 0, kIdOk}),
                         [](const ::testing::TestParamInfo<BoxCase>& row) {
                           // Masking drops the icon flags, so the name shows only the button type,
                           // the answer and the result.
                           return std::string((row.param.flags & 0x0F) == kMbYesNo ? "YesNo" : "Ok") + "Answer" +
                                  std::to_string(row.param.answer) + "Gives" + std::to_string(row.param.want);
                         });

TEST(WindowTest, AThreadInAMessageBoxKeepsHandlingItsTimers) {
  // The box stays up until the asking thread's timer has ticked twice.
  std::atomic<int> ticks{0};
  if (ActiveUiBackend() != UiBackend::kGtk) GTEST_SKIP() << "headless boxes do not wait";
  SetMessageBoxResponder([&](const std::string&, const std::string&, unsigned) {
    // If the asking thread stopped handling messages while its box is open, the count would stay
    // below 2 and this wait would fail.
    EXPECT_TRUE(WaitUntil([&] { return ticks.load() >= 2; }));
    return kIdOk;
  });
  // This thread owns both the window and its timer, so the ticks can be handled only here, inside
  // the MessageBox call.
  std::thread asker([&] {
    const WindowHandle w = CreateVisibleWindow(WindowOptions{}, [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
      if (msg == kWmTimer) ++ticks;
      return std::intptr_t{0};
    });
    // The timer must be running before the box opens, since nothing else on this thread pumps
    // messages.
    SetTimer(w, 1, 5);
    EXPECT_EQ(MessageBox("等待"), kIdOk);
    DestroyMessageWindow(w);
  });
  asker.join();
  SetMessageBoxResponder(nullptr);
  EXPECT_GE(ticks.load(), 2);
}

// The chooser receives the caller's options and its return value becomes the dialog's result.
TEST(WindowTest, AChooserAnswersTheFileDialog) {
  OpenFileDialogOptions seen;
  SetFileDialogChooser([&](const OpenFileDialogOptions& o) {
    seen = o;
    return std::string("/tmp/更新.apk");
  });
  OpenFileDialogOptions options;
  options.gbk_initial_dir = "/tmp";
  EXPECT_EQ(ShowOpenFileDialog(options), "/tmp/更新.apk");
  EXPECT_EQ(seen.gbk_initial_dir, "/tmp");
  // The test never sets this option, so the check covers its default value.
  EXPECT_TRUE(seen.hide_read_only);
  SetFileDialogChooser(nullptr);
  // With no chooser installed, the headless backend returns an empty path, as if nothing had been
  // picked. The check is limited to that backend because a GTK dialog would wait for a person.
  if (ActiveUiBackend() == UiBackend::kHeadless) {
    EXPECT_EQ(ShowOpenFileDialog(options), "");
  }
}

}  // namespace
}  // namespace kvq::plat
