// The control's property page: caption "常规" (string resource 200) and one
// static text; the control has no properties to edit.
#pragma once
#include <string>

#include "control/kvq_api.h"

namespace kvq {

class KVQ_API CKVQPropPage {
 public:
  CKVQPropPage();
  const std::string& caption() const { return caption_; }          // GBK
  const std::string& static_text() const { return static_text_; }  // GBK
  int dialog_id() const { return 200; }

 private:
  std::string caption_;
  std::string static_text_;
};

}  // namespace kvq
