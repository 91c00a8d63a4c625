// The document camera through the control: frames fire OnAfterKVQ_StartPreview
// and are drawn in the control's window, the mouse draws the selection that
// a snapshot cuts, and stopping or destroying never waits on itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/base64.h"
#include "control/kvq_ctrl.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "test_support/sign_link.h"

namespace kvq::signtest {
namespace {

constexpr int kPreviewEvent = 27;  // OnAfterKVQ_StartPreview

std::int32_t Code(const Variant& v) {
  return std::holds_alternative<std::int32_t>(v) ? std::get<std::int32_t>(v) : -100;
}
std::string Text(const Variant& v) {
  return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<not text>";
}
cv::Mat Picture(const std::string& b64) {
  const auto bytes = util::Base64DecodeStrict(b64);
  if (!bytes || bytes->empty()) return {};
  return cv::imdecode(*bytes, cv::IMREAD_COLOR);
}

// The process's HID bus is chosen once: every control of this suite finds
// the one simulated terminal.
SignLink& Terminal() {
  static SignLink* link = [] {
    auto* l = new SignLink({sim::Transport::kHid, true, 0});
    setenv("KVQ_HID_SIM_DIR", l->sim().hid_dir().c_str(), 1);
    return l;
  }();
  return *link;
}

class TerminalEnvironment : public testing::Environment {
 public:
  void TearDown() override { delete &Terminal(); }
};
[[maybe_unused]] testing::Environment* const kTerminal =
    testing::AddGlobalTestEnvironment(new TerminalEnvironment);

// A control on the simulated terminal, with its window, counting the preview
// events it fires.
class PreviewControl {
 public:
  PreviewControl() : link_(Terminal()) {
    const std::string module = link_.temp().File("module") + "/";
    std::filesystem::create_directories(module);
    plat::WriteProfileString("电脑与设备通信模式", "Mode", "1", module + "config.ini");  // TCP: the camera still uses HID
    setenv("KVQ_MODULE_DIR", module.c_str(), 1);
    ctrl_ = std::make_unique<CKVQCtrl>();
    ctrl_->SetEventSink([this](int dispid, const std::vector<Variant>& args) {
      if (dispid != kPreviewEvent) return;
      last_ = Text(args.at(0));
      ++events_;
      if (on_event_) on_event_();
    });
    window_ = ctrl_->CreateControlWindow(640, 360);
  }
  ~PreviewControl() { ctrl_.reset(); }

  Variant Call(const char* name, std::vector<Variant> args = {}) {
    const InvokeResult r = ctrl_->Invoke(name, args);
    EXPECT_EQ(r.status, disp::kOk) << name;
    return r.value;
  }
  // Pumps the host's messages until `cond` holds (false after 10 s).
  bool PumpUntil(const std::function<bool()>& cond) {
    const auto end = plat::MonotonicMs() + 10000;
    while (!cond()) {
      if (plat::MonotonicMs() > end) return false;
      plat::PumpMessages(10);
    }
    return true;
  }
  void Mouse(std::uint32_t msg, int x, int y, std::uintptr_t buttons) {
    plat::PostMessage(window_, msg, buttons, plat::MouseLParam(x, y));
  }

  SignLink& link_;
  std::unique_ptr<CKVQCtrl> ctrl_;
  plat::WindowHandle window_ = 0;
  int events_ = 0;
  std::string last_;
  std::function<void()> on_event_;
};

TEST(PreviewControlTest, FramesFireTheEventAndSnapshotsCutTheSelection) {
  PreviewControl p;
  EXPECT_EQ(Code(p.Call("KVQ_StartPreview", {std::int32_t{1}})), 0);
  ASSERT_TRUE(p.PumpUntil([&] { return p.events_ >= 3; }));
  const cv::Mat frame = Picture(p.last_);
  ASSERT_EQ(frame.cols, 1280);
  const auto record = plat::GetWindowRecord(p.window_);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->timers.count(0x4B43), 1u);

  // A selection dragged from bottom-right to top-left over the 640x360
  // window: half the picture's pixels each way.
  p.Mouse(plat::kWmLButtonDown, 400, 300, plat::kMkLButton);
  p.Mouse(plat::kWmMouseMove, 250, 200, plat::kMkLButton);
  p.Mouse(plat::kWmMouseMove, 100, 50, plat::kMkLButton);
  p.Mouse(plat::kWmMouseMove, 10, 10, 0);  // the button is up: no change
  p.Mouse(plat::kWmLButtonUp, 10, 10, 0);
  ASSERT_TRUE(p.PumpUntil([&] {
    return Picture(Text(p.Call("KVQ_SnapPreview", {std::int32_t{0}}))).cols == 600;
  }));
  const cv::Mat cut = Picture(Text(p.Call("KVQ_SnapPreview", {std::int32_t{1}})));
  EXPECT_EQ(cut.cols, 600);
  EXPECT_EQ(cut.rows, 500);

  // Stopping clears the selection: without one the snapshot is the frame
  // the last event carried, and the auto-cut snapshot finds the sheet.
  EXPECT_EQ(Code(p.Call("KVQ_StopPreview", {std::int32_t{1}})), 0);
  EXPECT_TRUE(Text(p.Call("KVQ_SnapPreview", {std::int32_t{0}})) == p.last_);
  const cv::Mat sheet = Picture(Text(p.Call("KVQ_SnapPreview", {std::int32_t{1}})));
  ASSERT_FALSE(sheet.empty());
  EXPECT_LT(sheet.cols, 1280);
  EXPECT_GT(sheet.cols, 400);
  const int events = p.events_;
  plat::PumpMessages(0);
  EXPECT_EQ(p.events_, events);
}

TEST(PreviewControlTest, ZoomRotationAndMirrorReachTheShownFrames) {
  PreviewControl p;
  EXPECT_EQ(Code(p.Call("KVQ_LowResolutionPreview")), 0);
  ASSERT_TRUE(p.PumpUntil([&] { return p.events_ >= 1; }));
  EXPECT_EQ(Picture(p.last_).cols, 640);
  p.Call("vSetRotate", {std::int32_t{90}});
  const int seen = p.events_;
  ASSERT_TRUE(p.PumpUntil([&] { return p.events_ > seen + 1 && Picture(p.last_).cols == 480; }));
  p.Call("vSetRotate", {std::int32_t{270}});
  for (int i = 0; i < 79; ++i) p.Call("vZoomOut");
  EXPECT_EQ(Code(p.Call("KVQ_SetMirrorImage", {std::int32_t{1}})), 0);
  const int later = p.events_;
  ASSERT_TRUE(p.PumpUntil([&] { return p.events_ > later + 1; }));
  const cv::Mat small = Picture(p.last_);
  ASSERT_EQ(small.cols, 640);
  // Mostly grey around a 0.21-sized picture.
  const cv::Vec3b corner = small.at<cv::Vec3b>(5, 5);
  EXPECT_NEAR(corner[0], 128, 12);
  EXPECT_EQ(Code(p.Call("KVQ_StopPreview", {std::int32_t{1}})), 0);
}

TEST(PreviewControlTest, StopFromTheEventAndDestructionWhileStreamingDoNotHang) {
  {
    PreviewControl p;
    bool stopped = false;
    p.on_event_ = [&] {
      if (stopped) return;
      stopped = true;
      EXPECT_EQ(Code(p.Call("KVQ_StopPreview", {std::int32_t{0}})), 0);
    };
    EXPECT_EQ(Code(p.Call("KVQ_StartPreview", {std::int32_t{0}})), 0);
    ASSERT_TRUE(p.PumpUntil([&] { return stopped; }));
    // The channel can start again at once.
    p.on_event_ = nullptr;
    const int before = p.events_;
    EXPECT_EQ(Code(p.Call("KVQ_StartPreview", {std::int32_t{0}})), 0);
    ASSERT_TRUE(p.PumpUntil([&] { return p.events_ > before + 1; }));
  }
  {
    PreviewControl p;
    EXPECT_EQ(Code(p.Call("KVQ_StartPreview", {std::int32_t{1}})), 0);
    ASSERT_TRUE(p.PumpUntil([&] { return p.events_ >= 1; }));
    // Destroyed while the worker waits for the next event to be taken.
  }
  SUCCEED();
}

}  // namespace
}  // namespace kvq::signtest
