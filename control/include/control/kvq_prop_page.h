// The control's property page: caption "常规" (string resource 200) and one
// static text; the control has no properties to edit.
#pragma once
#include <string>

#include "platform/ui.h"

namespace kvq {

class CKVQPropPage {
 public:
  CKVQPropPage();
  ~CKVQPropPage();
  CKVQPropPage(const CKVQPropPage&) = delete;
  CKVQPropPage& operator=(const CKVQPropPage&) = delete;

  // Shows the page as a window titled with the caption, holding the static
  // text (a record headless); closed with the page or by its close button.
  // Calling thread, which must pump its messages.
  plat::WindowHandle Show();
  plat::WindowHandle window() const { return window_; }
  const std::string& caption() const { return caption_; }          // GBK
  const std::string& static_text() const { return static_text_; }  // GBK
  int dialog_id() const { return 200; }

 private:
  std::string caption_;
  std::string static_text_;
  plat::WindowHandle window_ = 0;
};

}  // namespace kvq
