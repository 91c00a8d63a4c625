// The replay dialog: its size and place, the recorded timing, closing in the
// middle of a replay, a file that is not XML, and dialogs owned by a set.
// The same tests run headless and, under a virtual X server, with GTK.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/thread.h"
#include "platform/ui.h"
#include "replay/dialog_set.h"
#include "replay/replay_dialog.h"
#include "replay_test_support.h"
#include "test_support/wait.h"

namespace kvq::replay::test {
namespace {

using testsupport::WaitUntil;

// A dialog shown on a thread of the test's, as the control shows it.
class ShownDialog {
 public:
  explicit ShownDialog(std::optional<Trajectory> t) : dialog_(std::move(t)) {
    thread_ = std::thread([this] {
      dialog_.DoModal();
      returned_.store(true);
    });
  }
  ~ShownDialog() {
    dialog_.Close();
    thread_.join();
  }
  CXMLDemo& dialog() { return dialog_; }
  bool returned() const { return returned_.load(); }

 private:
  CXMLDemo dialog_;
  std::atomic<bool> returned_{false};
  std::thread thread_;
};

class ReplayDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetMessageBoxObserver([this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      boxes_.push_back(text);
    });
    // Under GTK a box waits for a button: answer it once it is up.
    plat::SetMessageBoxResponder([](const std::string&, const std::string&, unsigned) { return plat::kIdOk; });
  }
  void TearDown() override {
    plat::SetMessageBoxObserver(nullptr);
    plat::SetMessageBoxResponder(nullptr);
  }
  std::vector<std::string> boxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
  }

  std::mutex mutex_;
  std::vector<std::string> boxes_;
};

TEST_F(ReplayDialogTest, OpensAtTheSigningAreasSizeInTheTopLeftCorner) {
  ShownDialog shown(Parsed(TrajectoryXml(400, 200, {Line(20, 380, 100, 0.5, 0)})));
  ASSERT_TRUE(WaitUntil([&] { return shown.dialog().progress().finished; }));
  const plat::WindowHandle w = shown.dialog().window();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(plat::FindWindow(kDialogTitle), w);
  const std::optional<plat::WindowRecord> record = plat::GetWindowRecord(w);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->options.width, 400);
  EXPECT_EQ(record->options.height, 200);
  EXPECT_EQ(record->x, 0);
  EXPECT_EQ(record->y, 0);
  EXPECT_TRUE(plat::IsWindowVisible(w));

  // What the window shows is the drawn line on the dialog's background.
  const Picture expected = Render(Parsed(TrajectoryXml(400, 200, {Line(20, 380, 100, 0.5, 0)})));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 200);
  Picture shown_image(s);
  ASSERT_TRUE(WaitUntil([&] {
    cairo_t* cr = cairo_create(s);
    const bool copied = plat::CopyWindowImage(w, cr);
    cairo_destroy(cr);
    return copied && shown_image.InkCount() == expected.InkCount();
  }));
  EXPECT_EQ(shown_image.At(0, 0), kBackgroundRgb);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(ReplayDialogTest, TheReplayTakesTheRecordedTime) {
  // 1.5 s of writing in two strokes, a lift and a pause between them.
  const Trajectory t = Parsed(
      TrajectoryXml(400, 200, {Line(20, 200, 60, 0.5, 0, 6, 20), Line(20, 200, 140, 0.5, 900, 6, 20)}));
  const std::int64_t span = t.samples.back().t - t.samples.front().t;
  ASSERT_EQ(span, 1500);
  const std::int64_t before = plat::MonotonicMs();
  ShownDialog shown(t);
  ASSERT_TRUE(WaitUntil([&] { return shown.dialog().progress().finished; }));
  const CXMLDemo::Progress p = shown.dialog().progress();
  EXPECT_EQ(p.fed, t.samples.size());
  EXPECT_GE(p.first_ms, before);
  // Never early. The samples are due at fixed times from the first one, so
  // a busy machine delays a sample without moving the ones after it: the end
  // is late only by one wake-up (the benchmark holds the close figure).
  EXPECT_GE(p.last_ms - p.first_ms, span);
  EXPECT_LT(p.last_ms - p.first_ms, span + 1000);
}

TEST_F(ReplayDialogTest, ClosingInTheMiddleOfALongPauseEndsTheReplayAtOnce) {
  // An hour's pause after the first stroke.
  const Trajectory t = Parsed(
      TrajectoryXml(400, 200, {Line(20, 100, 60, 0.5, 0), Line(20, 200, 140, 0.5, 3'600'000)}));
  auto shown = std::make_unique<ShownDialog>(t);
  const std::size_t first_stroke = Line(20, 100, 60, 0.5, 0).size();
  ASSERT_TRUE(WaitUntil([&] { return shown->dialog().progress().fed == first_stroke; }));
  const plat::WindowHandle w = shown->dialog().window();
  // The user closes it (the close button sends the same message).
  ASSERT_TRUE(plat::PostMessage(w, plat::kWmClose, 0, 0));
  // Well before the hour is over: the pause ends with the close.
  ASSERT_TRUE(WaitUntil([&] { return shown->returned(); }));
  EXPECT_FALSE(plat::IsWindow(w));
  EXPECT_FALSE(shown->dialog().progress().finished);
  EXPECT_EQ(shown->dialog().progress().fed, first_stroke);
  shown.reset();
}

TEST_F(ReplayDialogTest, AFileThatIsNotXmlSaysSoAndLeavesTheDialogOpenAndEmpty) {
  ShownDialog shown(std::nullopt);
  ASSERT_TRUE(WaitUntil([&] { return !boxes().empty(); }));
  EXPECT_EQ(boxes(), std::vector<std::string>{kXmlErrorText});
  const plat::WindowHandle w = shown.dialog().window();
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(plat::IsWindowVisible(w));
  EXPECT_FALSE(shown.returned());
  EXPECT_EQ(shown.dialog().progress().fed, 0u);
}

TEST_F(ReplayDialogTest, ASetOfDialogsClosesThemAllWhenItGoesAway) {
  auto set = std::make_unique<DialogSet>();
  const Trajectory t = Parsed(TrajectoryXml(400, 200, {Line(20, 100, 60, 0.5, 0, 5, 1000)}));  // 20 s
  ASSERT_TRUE(set->Open(t));
  ASSERT_TRUE(set->Open(t));
  std::vector<plat::WindowHandle> windows;
  ASSERT_TRUE(WaitUntil([&] {
    windows.clear();
    for (const auto& d : set->open_dialogs()) {
      if (d->window() != 0 && d->progress().fed > 0) windows.push_back(d->window());
    }
    return windows.size() == 2;
  }));
  EXPECT_NE(windows[0], windows[1]);
  set.reset();  // closes and joins
  for (plat::WindowHandle w : windows) EXPECT_FALSE(plat::IsWindow(w));
}

TEST_F(ReplayDialogTest, ADialogClosedBeforeItOpensReturnsAtOnce) {
  CXMLDemo dialog(Parsed(TrajectoryXml(400, 200, {Line(20, 100, 60, 0.5, 0, 5, 1000)})));
  dialog.Close();
  dialog.DoModal();
  EXPECT_EQ(dialog.window(), 0u);
}

}  // namespace
}  // namespace kvq::replay::test
