// The small "upload in progress" window shown while uploads run. It exists
// exactly as long as the object (on the thread that creates it).
#pragma once
#include <string_view>

#include "platform/ui.h"

namespace kvq::util {

inline constexpr std::string_view kBusyWindowTitle = "文件上传中。。。";

class BusyWindow {
 public:
  // show == false: no window at all.
  explicit BusyWindow(bool show = true);
  ~BusyWindow();
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

  plat::WindowHandle handle() const { return window_; }

 private:
  plat::WindowHandle window_ = 0;
};

}  // namespace kvq::util
