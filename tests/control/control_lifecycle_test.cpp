// Creation settings, the transaction log, terminal binding, about box,
// painting and the property page.
#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/cairo_paint_surface.h"
#include "control/kvq_ctrl.h"
#include "control/kvq_identity.h"
#include "control/kvq_prop_page.h"
#include "control_test_support.h"
#include "devicelink/hid_endpoint.h"
#include "platform/hid.h"
#include "platform/profile.h"
#include "platform/ui.h"
#include "test_support/wait.h"

namespace kvq::test {
namespace {

// Follows a control from creation through binding, logging and painting, and closes with its
// property page. Each control test points KVQ_MODULE_DIR at a scratch directory before it creates
// the control, because the control takes its config.ini and its log files from there. Terminals
// come from a simulated HID bus, and windows are driven by pumping messages on the test's own
// thread. The bound terminal index outlives a single control, so the binding tests reset it
// afterwards.
std::string U8(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

// Every test gets its own module directory (config.ini and the logs).
class ControlLifecycleTest : public ::testing::Test {
 protected:
  ScratchDir module_;
  ScopedEnv module_env_{"KVQ_MODULE_DIR", module_.dir()};
  // Takes the Chinese file names as UTF-8 literals, so the path does not depend on the encoding of
  // the source's ordinary literals.
  std::filesystem::path Native(const char8_t* name) const { return module_.path() / U8(name); }
  // The name is appended without a separator, so dir() has to end in one.
  std::string ConfigPath() const { return module_.dir() + "config.ini"; }
};

TEST_F(ControlLifecycleTest, CreationReadsModeAndWritesItBack) {
  struct Case {
    std::optional<std::string> stored;  // "Mode" before creation; nullopt: no config.ini
    int mode;
    std::string written;
  };
  const Case cases[] = {
      {std::nullopt, 0, "0"},  // missing file: key added, USB HID
      {"1", 1, "1"},           // TCP
      {"2", 2, "2"},           // any other value is USB HID
      {"7x", 7, "7"},          // leading digits, rewritten as a number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<none>"));
    // The cases share one directory and each control writes Mode back. Without this, a file left
    // by one case could be read by the next.
    std::filesystem::remove(ConfigPath());
    if (c.stored) {
      ASSERT_TRUE(plat::WriteProfileString("电脑与设备通信模式", "Mode", *c.stored, ConfigPath()));
    }
    CKVQCtrl ctrl;
    EXPECT_EQ(ctrl.module_dir(), module_.dir());
    EXPECT_EQ(ctrl.config_path(), ConfigPath());
    EXPECT_EQ(ctrl.session()->config_path(), ConfigPath());
    EXPECT_EQ(ctrl.session()->mode(), c.mode);
    // Only 1 selects TCP. Other numbers are kept as they are, so 7 is stored and written back as 7
    // although it behaves as USB HID.
    EXPECT_EQ(ctrl.session()->mode() == kvq::kModeTcp, c.mode == 1);
    // The default text tells a key that was never written from one that holds "0".
    EXPECT_EQ(plat::GetProfileString("电脑与设备通信模式", "Mode", "<missing>", 100, ConfigPath()),
              c.written);
    EXPECT_EQ(ctrl.session()->settings().idImageSetting, 205);
  }
}

// What an earlier run wrote (perhaps just before it crashed) stays.
TEST_F(ControlLifecycleTest, TransactionLogIsAppendedTo) {
  const auto log = Native(u8"交易流程日志.txt");
  {
    // The inner block closes the stream, so the old line is on disk before the control opens the
    // log. Binary mode keeps \r\n as written for the comparison below.
    std::ofstream old(log, std::ios::binary);
    old << "line of an earlier run\r\n";
  }
  CKVQCtrl ctrl;
  ASSERT_TRUE(std::filesystem::exists(log));
  ctrl.session()->LogText("hello");
  const std::string text = ReadFile(log);
  // Position 0 means that the old text is still at the very start, so the file was neither
  // truncated nor given a new beginning.
  EXPECT_EQ(text.find("line of an earlier run\r\n"), 0u);
  EXPECT_NE(text.find("hello"), std::string::npos);
}

// Terminals on the simulated bus; the bound index is process-wide, so every
// test puts it back.
class ControlBindTest : public ControlLifecycleTest {
 protected:
  void TearDown() override { SetBoundTerminalIndex(0); }
  void Attach(const std::string& instance, std::uint16_t vid = kTerminalVendorId,
              std::uint16_t pid = kTerminalProductId) {
    devices_.push_back(plat::AttachSimHidDevice(SimHidDir(), vid, pid, instance));
    // A fatal check in a helper leaves only the helper; the test itself goes on with the failure
    // recorded.
    ASSERT_NE(devices_.back(), nullptr);
  }
  // Owns the attached devices for the length of the test, so they outlast the Attach call.
  std::vector<std::unique_ptr<plat::SimHidDevice>> devices_;
};

TEST_F(ControlBindTest, BindNeedsATerminalAtTheIndex) {
  CKVQCtrl ctrl;
  EXPECT_EQ(ctrl.KVQ_Bind(0), -7);  // nothing attached
  Attach("a");
  Attach("b", 0x1234, 0x0001);  // another device does not count
  // The index is zero-based and counts matching terminals only. "a" is 0 and "b" has other IDs, so
  // index 1 is free until "c" arrives. The failed call leaves the bound index at 0.
  EXPECT_EQ(ctrl.KVQ_Bind(1), -7);
  EXPECT_EQ(BoundTerminalIndex(), 0);
  // The log moved to the numbered file all the same.
  EXPECT_TRUE(std::filesystem::exists(Native(u8"交易流程日志1.txt")));

  Attach("c");
  EXPECT_EQ(ctrl.KVQ_Bind(1), 0);
  EXPECT_EQ(BoundTerminalIndex(), 1);
  ctrl.session()->LogText("after bind");
  EXPECT_NE(ReadFile(Native(u8"交易流程日志1.txt")).find("after bind"), std::string::npos);
  EXPECT_EQ(ReadFile(Native(u8"交易流程日志.txt")).find("after bind"), std::string::npos);

  EXPECT_EQ(ctrl.KVQ_Bind(0), 0);
  EXPECT_EQ(BoundTerminalIndex(), 0);
}

TEST_F(ControlBindTest, NegativeIndexIsRefusedAndKeepsTheLog) {
  Attach("a");
  CKVQCtrl ctrl;
  // Unlike an index without a terminal, which gives -7 after the log has moved, a negative index
  // is refused before the log is touched.
  EXPECT_EQ(ctrl.KVQ_Bind(-1), -1);
  EXPECT_EQ(BoundTerminalIndex(), 0);
  EXPECT_FALSE(std::filesystem::exists(Native(u8"交易流程日志-1.txt")));
  ctrl.session()->LogText("still here");
  EXPECT_NE(ReadFile(Native(u8"交易流程日志.txt")).find("still here"), std::string::npos);
  // The largest index overflows nothing.
  EXPECT_EQ(ctrl.KVQ_Bind(2147483647), -7);
}

TEST_F(ControlLifecycleTest, AboutBoxShowsTheAboutTexts) {
  std::vector<std::string> shown;
  plat::SetMessageBoxObserver([&](const std::string& text) { shown.push_back(text); });
  CKVQCtrl ctrl;
  InvokeResult r = ctrl.Invoke("AboutBox", {});
  // The observer holds a reference to a local vector. It is removed before the ASSERT below, which
  // could otherwise return and leave it registered.
  plat::SetMessageBoxObserver(nullptr);
  EXPECT_EQ(r.status, disp::kOk);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.value));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "KVQ Control 1.0 版");
}

// Keeps the fills in call order, so a draw can be checked without a window.
struct RecordingSurface : PaintSurface {
  struct Fill {
    Rect rect;
    std::uint32_t color;
  };
  std::vector<Fill> fills;
  void FillRect(const Rect& rect, std::uint32_t color) override { fills.push_back({rect, color}); }
};

TEST_F(ControlLifecycleTest, PaintingFillsTheBackColourAndRemembersTheRectangle) {
  CKVQCtrl ctrl;
  RecordingSurface surface;
  int overlays = 0;
  ctrl.SetPaintOverlay([&](PaintSurface&, const Rect& bounds) {
    ++overlays;
    EXPECT_EQ(bounds, (Rect{0, 0, 320, 240}));
  });
  // The first rectangle is the whole control, the second the part to repaint. The fill covers just
  // the second, while the overlay and client_rect() get the first.
  ctrl.OnDraw(Rect{0, 0, 320, 240}, Rect{10, 10, 50, 60}, &surface);
  ASSERT_EQ(surface.fills.size(), 1u);
  EXPECT_EQ(surface.fills[0].rect, (Rect{10, 10, 50, 60}));
  EXPECT_EQ(surface.fills[0].color, 0xC0C0C0u);
  EXPECT_EQ(overlays, 1);
  EXPECT_EQ(ctrl.client_rect(), (Rect{0, 0, 320, 240}));
  // Headless: no surface, the rectangle is still remembered.
  ctrl.OnDraw(Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100});
  // The overlay must not have run for this headless draw, since its own check still expects 320 by
  // 240.
  EXPECT_EQ(ctrl.client_rect(), (Rect{0, 0, 100, 100}));
  EXPECT_EQ(ctrl.back_color(), 0xC0C0C0u);
}

TEST_F(ControlLifecycleTest, TheControlsWindowIsPaintedThroughOnDraw) {
  CKVQCtrl ctrl;
  // COLORREF is 0x00BBGGRR: this is red.
  ctrl.SetPaintOverlay([](PaintSurface& surface, const Rect&) { surface.FillRect(Rect{0, 0, 8, 8}, 0x0000FF); });
  const plat::WindowHandle w = ctrl.CreateControlWindow(64, 48);
  ASSERT_NE(w, 0u);
  // Asking again returns the existing window instead of a second one.
  EXPECT_EQ(ctrl.CreateControlWindow(64, 48), w);
  EXPECT_TRUE(plat::IsWindowVisible(w));
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    plat::PumpMessages(10);  // painting happens on the host's thread
    return plat::GetWindowRecord(w)->times_painted > 0;
  }));
  EXPECT_EQ(ctrl.client_rect(), (Rect{0, 0, 64, 48}));

  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 48);
  cairo_t* cr = cairo_create(image);
  ASSERT_TRUE(plat::CopyWindowImage(w, cr));
  cairo_destroy(cr);
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(image);
  const auto pixel = [&](int x, int y) {
    // Rows are stepped by the stride, which may exceed the width times four. The mask below drops
    // the top byte, which RGB24 leaves undefined.
    const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  };
  // The overlay's 0x0000FF has red in the low byte, whereas Cairo keeps red in the high one, so
  // the same colour reads as 0xFF0000.
  EXPECT_EQ(pixel(2, 2), 0xFF0000u);
  EXPECT_EQ(pixel(8, 8), 0xC0C0C0u);  // right and bottom edges are not filled
  EXPECT_EQ(pixel(63, 47), 0xC0C0C0u);
  // Destroyed last because pixel() reads the surface's own memory.
  cairo_surface_destroy(image);
}

TEST(ControlPropPage, IsAWindowWithItsCaptionAndText) {
  CKVQPropPage page;
  EXPECT_EQ(page.caption(), "常规");
  EXPECT_EQ(page.dialog_id(), identity::kPropPageCaptionId);
  EXPECT_FALSE(page.static_text().empty());

  const plat::WindowHandle w = page.Show();
  EXPECT_EQ(plat::FindWindow("常规"), w);
  EXPECT_TRUE(plat::IsWindowVisible(w));
  EXPECT_EQ(plat::GetWindowRecord(w)->static_texts.begin()->second, page.static_text());
  // Its close button closes it.
  plat::PostMessage(w, plat::kWmClose, 0, 0);
  // The close message is only queued by the post; the window goes away when the queue is pumped,
  // and the page then forgets its handle.
  plat::PumpMessages(0);
  EXPECT_FALSE(plat::IsWindow(w));
  EXPECT_EQ(page.window(), 0u);
}

}  // namespace
}  // namespace kvq::test
