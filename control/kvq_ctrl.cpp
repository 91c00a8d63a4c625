// Creation, destruction, settings, terminal binding, about box and painting.
#include "control/kvq_ctrl.h"

#include <atomic>
#include <cstdint>
#include <string>

#include "control/cairo_paint_surface.h"
#include "control/current_control.h"
#include "control/kvq_identity.h"
#include "common/result_codes.h"
#include "devicelink/hid_endpoint.h"
#include "path/path.h"
#include "platform/profile.h"
#include "util/http.h"

namespace kvq {
namespace {

constexpr const char* kModeSection = "电脑与设备通信模式";
constexpr const char* kModeKey = "Mode";
constexpr const char* kLogBaseName = "交易流程日志";
constexpr int kIdImageSetting = 205;

std::uint64_t NextControlId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

std::string ModuleDirectory() {
  char buffer[KVQ_PATH_BUFFER_SIZE] = {};
  if (PathGetModuleDir(buffer) != 0) return std::string();
  buffer[KVQ_PATH_BUFFER_SIZE - 1] = '\0';
  return std::string(buffer);
}

// The module directory, except for an installed control, whose log goes where
// its user may write.
std::string LogDirectory() {
  char buffer[KVQ_PATH_BUFFER_SIZE] = {};
  if (PathGetLogDir(buffer) != 0) return std::string();
  buffer[KVQ_PATH_BUFFER_SIZE - 1] = '\0';
  return std::string(buffer);
}

}  // namespace

CKVQCtrl::CKVQCtrl() : id_(NextControlId()), session_(std::make_shared<DeviceSession>()) {
  // The window the completions post to; it belongs to the creating (host) thread.
  window_ = plat::CreateMessageWindow(
      std::string(identity::kControlTypeName),
      [this](std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
        return OnMessage(msg, wparam, lparam);
      });

  // The newest control receives the events of the process.
  ControlDelivery::Register(this, id_);

  module_dir_ = ModuleDirectory();
  config_path_ = module_dir_ + "config.ini";
  session_->set_config_path(config_path_);

  // Read the link mode and write it straight back, so the key exists afterwards.
  int mode = plat::GetProfileInt(kModeSection, kModeKey, 0, config_path_);
  plat::WriteProfileString(kModeSection, kModeKey, std::to_string(mode), config_path_);
  session_->set_mode(mode);
  util::SetDownloadLimits(util::ReadDownloadLimits(config_path_));

  // Without a folder to write to the control runs without its log.
  if (const std::string dir = LogDirectory(); !dir.empty()) {
    session_->log().Open(dir + kLogBaseName + ".txt");
  }

  preview_rect_ = Rect{};
  session_->UpdateSettings([](SessionSettings& s) { s.idImageSetting = kIdImageSetting; });
}

CKVQCtrl::~CKVQCtrl() {
  // From here on no completion reaches this control.
  ControlDelivery::Unregister(this, id_);
  // Queued messages for the window are dropped; a worker that sends to it
  // gets 0 back instead of waiting.
  plat::DestroyMessageWindow(window_);
  if (control_window_ != 0) plat::DestroyMessageWindow(control_window_);
  // Blocked workers end; they keep their own reference to the session, which
  // goes away with the last of them.
  session_->Abort();
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    pending_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(extensions_mutex_);
    extensions_.clear();
  }
  session_.reset();
}

bool CKVQCtrl::IsCurrent() const { return ControlDelivery::CurrentId() == id_; }

void CKVQCtrl::AboutBox() {
  plat::MessageBox(std::string(identity::kAboutText), std::string(identity::kAboutTitle),
                   plat::kMbOk | plat::kMbIconInformation);
}

std::int32_t CKVQCtrl::KVQ_Bind(std::int32_t DeviceNum) {
  // A negative index names no terminal and would make a nonsense log name.
  if (DeviceNum < 0) return kErrInvalidArg;

  if (const std::string dir = LogDirectory(); !dir.empty()) {
    session_->log().Open(dir + kLogBaseName + std::to_string(DeviceNum) + ".txt");
  }

  std::int64_t count = session_->UsbTerminalCount();
  if (count >= static_cast<std::int64_t>(DeviceNum) + 1) {
    SetBoundTerminalIndex(DeviceNum);
    return kOk;
  }
  return kErrProtocol;
}

void CKVQCtrl::OnDraw(const Rect& bounds, const Rect& invalid, PaintSurface* surface) {
  back_color_ = identity::kBackColor;
  if (surface != nullptr) {
    surface->FillRect(invalid, back_color_);
    if (paint_overlay_) paint_overlay_(*surface, bounds);
  }
  client_rect_ = bounds;
}

plat::WindowHandle CKVQCtrl::CreateControlWindow(int width, int height) {
  if (control_window_ != 0) return control_window_;
  plat::WindowOptions options;
  options.gbk_title = std::string(identity::kControlTypeName);
  options.width = width;
  options.height = height;
  options.paint = [this](_cairo* cr, int w, int h) {
    CairoPaintSurface surface(cr);
    const Rect all{0, 0, w, h};
    OnDraw(all, all, &surface);
  };
  control_window_ = plat::CreateVisibleWindow(
      options, [this](std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) -> std::intptr_t {
        WindowHook hook = window_hook_;
        return hook && hook(msg, wparam, lparam) ? 1 : 0;
      });
  plat::ShowWindow(control_window_, true);
  return control_window_;
}

void CKVQCtrl::SetPaintOverlay(std::function<void(PaintSurface&, const Rect&)> overlay) {
  paint_overlay_ = std::move(overlay);
}

void CKVQCtrl::SetWindowHook(WindowHook hook) { window_hook_ = std::move(hook); }

void CKVQCtrl::SetEventSink(EventSink sink) { sink_ = std::move(sink); }

}  // namespace kvq
