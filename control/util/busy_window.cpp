#include "util/busy_window.h"

#include <string>

namespace kvq::util {

BusyWindow::BusyWindow(bool show) {
  if (!show) return;
  window_ = plat::CreateMessageWindow(std::string(kBusyWindowTitle),
                                      [](std::uint32_t, std::uintptr_t, std::intptr_t) -> std::intptr_t {
                                        return 0;
                                      });
}

BusyWindow::~BusyWindow() {
  if (window_ != 0) plat::DestroyMessageWindow(window_);
}

}  // namespace kvq::util
