// The progress window driven by its messages, its bar's pixels, its timer and
// the question when the user closes it.
#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>

#include "ops/progress_window.h"
#include "test_support/wait.h"

namespace kvq {
namespace {

using testsupport::WaitUntil;

// Exercises a ProgressWindow from outside by sending messages to its handle, then checks the bar's
// own state, the record the platform layer keeps of the window, and the pixels it painted.
// SendMessage returns after the message is handled, so state can be compared on the next line.
// Painting, timer ticks and posted messages happen later, so those checks go through WaitUntil.
// Pixels are read as 32-bit words with the top byte masked off, since cairo leaves it unused in
// RGB24 images.
std::uint32_t PixelAt(cairo_surface_t* image, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
  return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
}

// The ranges are half open, so a range with x0 at or beyond x1 is empty and gives false; the text
// checks below rely on that.
bool AnyPixel(cairo_surface_t* image, int x0, int x1, int y0, int y1, std::uint32_t colour) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (PixelAt(image, x, y) == colour) return true;
    }
  }
  return false;
}

// Returns a snapshot, so call it again after each change. value() throws once the window has no
// record, which limits it to windows that are still open.
plat::WindowRecord Record(const ProgressWindow& bar) { return plat::GetWindowRecord(bar.window()).value(); }

TEST(ProgressWindowTest, MessagesMoveShowHideAndCloseTheWindow) {
  auto bar = ProgressWindow::Start("正在上传");
  ASSERT_TRUE(bar);
  const plat::WindowHandle w = bar->window();
  EXPECT_EQ(plat::FindWindow(kProgressTitle), w);
  EXPECT_TRUE(plat::IsWindowVisible(w));
  plat::WindowRecord record = Record(*bar);
  EXPECT_TRUE(record.options.tool_window);
  EXPECT_FALSE(record.options.closable);
  EXPECT_EQ(record.timers.at(ProgressWindow::kElapsedTimerId), 1000);
  EXPECT_EQ(record.static_texts.at(ProgressWindow::kStatusTextId), "正在上传");
  EXPECT_EQ(record.static_texts.at(ProgressWindow::kElapsedTextId), "00:00:00");
  // Opening the window may already have centred it, so the later check compares against this count
  // and not against a fixed number.
  const int centred = record.times_centred;

  // 2 MiB of 5 MiB is 40 percent.
  plat::SendMessage(w, kProgressPosition, 2 * 1024 * 1024, 5 * 1024 * 1024);
  EXPECT_EQ(bar->state().percent, 40);
  plat::SendMessage(w, kProgressPosition, 10, 0);  // nothing to divide by: unchanged
  EXPECT_EQ(bar->state().percent, 40);
  plat::SendMessage(w, kProgressFiles, 3, 7);
  EXPECT_EQ(bar->state().gbk_text, "已更新文件3/7");
  EXPECT_EQ(Record(*bar).static_texts.at(ProgressWindow::kStatusTextId), "已更新文件3/7");

  plat::SendMessage(w, kProgressHide, 0, 0);
  EXPECT_FALSE(bar->state().visible);
  EXPECT_FALSE(plat::IsWindowVisible(w));
  plat::SendMessage(w, kProgressShow, 0, 0);
  EXPECT_TRUE(bar->state().visible);
  EXPECT_TRUE(plat::IsWindowVisible(w));
  EXPECT_EQ(Record(*bar).times_centred, centred + 1);

  plat::SendMessage(w, kProgressClose, 0, 0);
  EXPECT_TRUE(bar->closed());
  // closed() is already true at this point, but the window itself may take a little longer to
  // disappear.
  EXPECT_TRUE(WaitUntil([] { return plat::FindWindow(kProgressTitle) == 0; }));
}

TEST(ProgressWindowTest, TheTimerCountsSecondsIntoTheElapsedText) {
  auto bar = ProgressWindow::Start();
  ASSERT_TRUE(bar);
  ASSERT_TRUE(WaitUntil([&] { return bar->state().elapsed_seconds >= 1; }));
  // The text and the counter are read one after the other and a tick can fall between them, so the
  // comparison is repeated until both agree.
  EXPECT_TRUE(WaitUntil([&] {
    return Record(*bar).static_texts.at(ProgressWindow::kElapsedTextId) == FormatElapsed(bar->state().elapsed_seconds);
  }));
  EXPECT_EQ(FormatElapsed(3 * 3600 + 25 * 60 + 7), "03:25:07");
  // Hours are not wrapped at a day or cut to two digits: 360000 seconds give 100 hours.
  EXPECT_EQ(FormatElapsed(100 * 3600), "100:00:00");
}

struct BarCase {
  ProgressWindow::Kind kind;
  int percent;
};

class ProgressBarPixels : public ::testing::TestWithParam<BarCase> {};

// Paints the bar at a known percentage, copies the window into an image and samples both sides of
// the split.
TEST_P(ProgressBarPixels, FilledLeftOfTheSplitRestRightTextInContrast) {
  using namespace progress_layout;
  const BarCase c = GetParam();
  auto bar = ProgressWindow::Start("", c.kind);
  ASSERT_TRUE(bar);
  // Without this wait, the first painting could be mistaken for the one that follows the position
  // message, and the old bar would be sampled.
  ASSERT_TRUE(WaitUntil([&] { return Record(*bar).times_painted > 0; }));  // the first painting
  const int painted = Record(*bar).times_painted;
  plat::SendMessage(bar->window(), kProgressPosition, static_cast<std::uintptr_t>(c.percent), 100);
  ASSERT_TRUE(WaitUntil([&] { return Record(*bar).times_painted > painted; }));

  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(image);
  ASSERT_TRUE(plat::CopyWindowImage(bar->window(), cr));
  cairo_destroy(cr);
  // cairo requires a flush before the image's memory is read directly.
  cairo_surface_flush(image);

  const Box box = c.kind == ProgressWindow::Kind::kTransfer ? kBar : kUpdateBar;
  // Integer division rounds the split down; the samples below stay 3 pixels away from it on either
  // side.
  const int split = box.x + box.w * c.percent / 100;
  const int top = box.y + 1;  // above the text
  EXPECT_EQ(PixelAt(image, split - 3, top), kFilledColour);
  EXPECT_EQ(PixelAt(image, box.x + 1, top), kFilledColour);
  EXPECT_EQ(PixelAt(image, split + 3, top), kRestColour);
  EXPECT_EQ(PixelAt(image, box.x + box.w - 2, top), kRestColour);
  EXPECT_NE(PixelAt(image, box.x + box.w + 4, top), kRestColour);  // the bar ends there

  // The centred percentage: light over the filled part, dark over the rest.
  const int mid = box.x + box.w / 2;
  const int y0 = box.y + 2;
  const int y1 = box.y + box.h - 2;
  // Light text is expected only if the split reaches past the left part of the number, dark text
  // only if it stops before the right part. At 50 percent the split is at the middle, so both
  // colours must appear.
  EXPECT_EQ(AnyPixel(image, mid - 30, split, y0, y1, kTextOnFilled), split > mid - 20);
  EXPECT_EQ(AnyPixel(image, split, mid + 30, y0, y1, kTextOnRest), split < mid + 20);
  cairo_surface_destroy(image);
}

INSTANTIATE_TEST_SUITE_P(Splits, ProgressBarPixels,
                         ::testing::Values(BarCase{ProgressWindow::Kind::kTransfer, 40},
                                           BarCase{ProgressWindow::Kind::kTransfer, 50},
                                           BarCase{ProgressWindow::Kind::kUpdateDialog, 40},
                                           BarCase{ProgressWindow::Kind::kUpdateDialog, 50}),
                         [](const ::testing::TestParamInfo<BarCase>& row) {
                           // Gives names such as Transfer40 and Update50, which are unique and use
                           // only letters and digits, as GoogleTest requires.
                           return std::string(row.param.kind == ProgressWindow::Kind::kTransfer ? "Transfer" : "Update") +
                                  std::to_string(row.param.percent);
                         });

TEST(ProgressWindowTest, ClosingAsksAndOnlyYesCloses) {
  std::atomic<int> asked{0};
  std::atomic<int> answer{plat::kIdNo};
  std::string text;
  std::string caption;
  plat::SetMessageBoxResponder([&](const std::string& t, const std::string& cap, unsigned flags) {
    text = t;
    caption = cap;
    // The low four bits select the buttons; icon flags lie above them.
    EXPECT_EQ(flags & 0x0F, plat::kMbYesNo);
    // Counted after text and caption are stored, so a test that sees the new count can read both
    // strings.
    ++asked;
    return answer.load();
  });
  auto bar = ProgressWindow::Start();
  ASSERT_TRUE(bar);
  const plat::WindowHandle w = bar->window();

  // What the window manager's close button delivers.
  plat::PostMessage(w, plat::kWmClose, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return asked.load() == 1; }));
  // asked rises while the responder is still running, before its answer has been acted on. This
  // message is handled after the close request, so its return means the No has taken effect.
  plat::SendMessage(w, kProgressFiles, 1, 2);  // handled after the close request
  EXPECT_FALSE(bar->closed());
  EXPECT_TRUE(plat::IsWindow(w));
  EXPECT_EQ(text, "茫茫人海,相遇是緣\n是否緣分已盡？不在相見？");
  EXPECT_EQ(caption, "温馨提示");

  answer = plat::kIdYes;
  plat::PostMessage(w, plat::kWmClose, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return bar->closed() && !plat::IsWindow(w); }));
  // The responder refers to this test's local variables, so it must not outlive them.
  plat::SetMessageBoxResponder(nullptr);
}

}  // namespace
}  // namespace kvq
