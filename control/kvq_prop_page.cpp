#include "control/kvq_prop_page.h"

namespace kvq {

CKVQPropPage::CKVQPropPage() : caption_("常规"), static_text_("KVQ Control 没有可设置的属性。") {}

}  // namespace kvq
