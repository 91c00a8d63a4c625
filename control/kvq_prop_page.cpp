/*
 * Shows a small fixed-size tool window with one line of static text, building it on demand and
 * reusing it while it is open.
 */
#include "control/kvq_prop_page.h"

namespace kvq {

CKVQPropPage::CKVQPropPage() : caption_("常规"), static_text_("KVQ Control 没有可设置的属性。") {}

CKVQPropPage::~CKVQPropPage() {
  if (window_ != 0) plat::DestroyMessageWindow(window_);
}

plat::WindowHandle CKVQPropPage::Show() {
  if (plat::IsWindow(window_)) return window_;
  plat::WindowOptions options;
  options.gbk_title = caption_;
  options.width = 380;
  options.height = 100;
  options.tool_window = true;
  window_ = plat::CreateVisibleWindow(options, [this](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
    if (msg == plat::kWmClose) {
      plat::DestroyMessageWindow(window_);
      // Zeroing the handle makes the next Show() build a new window and keeps the destructor from
      // destroying this one twice.
      window_ = 0;
    }
    return std::intptr_t{0};
  });
  plat::CreateStaticText(window_, 1, static_text_, 16, 16, 348, 24);
  plat::CenterWindow(window_);
  plat::ShowWindow(window_, true);
  return window_;
}

}  // namespace kvq
