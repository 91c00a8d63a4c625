#include "util/busy_window.h"

#include <string>

namespace kvq::util {

BusyWindow::BusyWindow(bool show) {
  if (!show) return;
  // A small frameless note; it cannot be closed, it goes when the upload ends.
  plat::WindowOptions options;
  options.gbk_title = std::string(kBusyWindowTitle);
  options.width = 220;
  options.height = 48;
  options.tool_window = true;
  options.closable = false;
  options.borderless = true;
  window_ = plat::CreateVisibleWindow(options, nullptr);
  plat::CreateStaticText(window_, 1, std::string(kBusyWindowTitle), 24, 12, 180, 24);
  plat::CenterWindow(window_);
  plat::ShowWindow(window_, true);
}

BusyWindow::~BusyWindow() {
  if (window_ != 0) plat::DestroyMessageWindow(window_);
}

}  // namespace kvq::util
