// The console's model bound to a real control, without a display.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "control/cairo_paint_surface.h"
#include "kvq-testcon/control_binding.h"
#include "test_support/temp_dir.h"

namespace kvq::testcon {
namespace {

// Gives each test a control with a fresh module folder, so settings saved by one test do not reach
// the next. The variable has to be set before the control is created.
class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KVQ_MODULE_DIR", module_.path().c_str(), 1);
    ctrl_ = std::make_unique<CKVQCtrl>();
  }
  void TearDown() override {
    // The control goes while the variable still names its folder; module_ removes the folder only
    // after TearDown.
    ctrl_.reset();
    ::unsetenv("KVQ_MODULE_DIR");
  }

  testsupport::TempDir module_;
  std::unique_ptr<CKVQCtrl> ctrl_;
};

struct InvokeCase {
  const char* method;
  std::vector<std::string> args;
  bool ok;
  const char* text;  // the outcome's text, or a part of it when !ok
};

TEST_F(BindingTest, InvokeShowsResultsAndWhyNothingWasInvoked) {
  testsupport::TempDir files;
  const std::string missing = files.File("missing.b64");
  // Here ok means that the method was invoked, not that it succeeded: KVQ_SetMode with 7 answers
  // -1 and still counts as ok. An argument that starts with @ names a file to read the value from.
  const InvokeCase cases[] = {
      {"GetOcxVer", {}, true, "\"V1.0.0.20191108\""},
      {"KVQ_SetMode", {"7"}, true, "-1 (invalid argument)"},
      {"SetSnap", {"1"}, true, "(none)"},
      {"KVQ_SetVolume", {"loud"}, false, "must be a 32-bit decimal integer"},
      {"KVQ_ShowTip", {"@" + missing}, false, "cannot read argument file"},
      {"KVQ_ShowTip", {}, false, "takes 1 argument"},
      {"NoSuchMethod", {}, false, "does not know NoSuchMethod"},
  };
  for (const InvokeCase& c : cases) {
    console::InvokeOutcome out = InvokeMethod(*ctrl_, c.method, c.args);
    EXPECT_EQ(out.ok, c.ok) << c.method << ": " << out.text;
    if (c.ok) {
      EXPECT_EQ(out.text, c.text) << c.method;
    } else {
      EXPECT_NE(out.text.find(c.text), std::string::npos) << c.method << ": " << out.text;
    }
  }
}

TEST_F(BindingTest, LinkSettingsReachTheControlAndConfigIni) {
  // Nothing has been saved in the fresh folder yet, so these are the control's defaults.
  console::LinkSettings s = ReadLinkSettings(*ctrl_);
  EXPECT_EQ(s.mode, 0);
  EXPECT_EQ(s.ip, "192.168.0.106");
  EXPECT_EQ(s.port, 5050);

  // An empty string means the settings were applied; otherwise it is the reason for the refusal.
  ASSERT_EQ(ApplyLinkSettings(*ctrl_, {1, "127.0.0.2", 6001}), "");
  EXPECT_EQ(std::get<std::int32_t>(ctrl_->Invoke("KVQ_GetMode", {}).value), 1);
  // A control created later reads the same link.
  ctrl_ = std::make_unique<CKVQCtrl>();
  s = ReadLinkSettings(*ctrl_);
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(s.ip, "127.0.0.2");
  EXPECT_EQ(s.port, 6001);

  // Refused values change nothing.
  EXPECT_NE(ApplyLinkSettings(*ctrl_, {1, "127.0.0.3", 0}), "");
  // Only the mode is wrong here, and only the address in the next call: its line break would put a
  // port line of its own into config.ini.
  EXPECT_NE(ApplyLinkSettings(*ctrl_, {4, "127.0.0.3", 6002}), "");
  EXPECT_NE(ApplyLinkSettings(*ctrl_, {0, "127.0.0.3\r\nport=1", 6002}), "");
  s = ReadLinkSettings(*ctrl_);
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(s.ip, "127.0.0.2");
  EXPECT_EQ(s.port, 6001);
}

// Reads one pixel as 0xRRGGBB. RGB24 keeps each pixel in a 32-bit word whose top byte is unused,
// hence the mask. The flush makes cairo finish pending drawing before the memory is read. In an 8
// pixel wide surface with a stride of 32, pixel (5, 3) starts at byte 3 * 32 + 5 * 4 = 116.
std::uint32_t Pixel(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
}

TEST(CairoPaintSurfaceTest, ColourOrderAndExclusiveEdges) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  cairo_t* cr = cairo_create(surface);
  CairoPaintSurface paint(cr);
  // Left, top, right, bottom: columns 2 to 4 and rows 2 to 3 are filled.
  paint.FillRect(Rect{2, 2, 5, 4}, 0x000000FF);  // red as the control writes it: 0x00BBGGRR
  EXPECT_EQ(Pixel(surface, 2, 2), 0xFF0000u);
  EXPECT_EQ(Pixel(surface, 4, 3), 0xFF0000u);
  // A new image surface starts out as zeros, so 0 shows that nothing was drawn on the right edge
  // (5) or the bottom edge (4).
  EXPECT_EQ(Pixel(surface, 5, 3), 0u);
  EXPECT_EQ(Pixel(surface, 4, 4), 0u);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST_F(BindingTest, ControlPaintsOnlyTheInvalidPartAndKeepsItsBounds) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 30);
  cairo_t* cr = cairo_create(surface);
  cairo_rectangle(cr, 0, 0, 10, 10);
  cairo_clip(cr);
  PaintControl(*ctrl_, cr, 40, 30);
  // The clip covers pixels 0 to 9 both ways, so (9, 9) is the last one inside and (10, 10) the
  // first one outside.
  EXPECT_EQ(Pixel(surface, 9, 9), 0xC0C0C0u);
  EXPECT_EQ(Pixel(surface, 10, 10), 0u);
  // The bounds are the full size passed in, not the clipped part.
  EXPECT_EQ(ctrl_->client_rect(), (Rect{0, 0, 40, 30}));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace kvq::testcon
