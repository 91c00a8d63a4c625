// The methods the control answers itself.
#include "control/kvq_ctrl.h"
#include "control/method_registry.h"

namespace {

KVQ_REGISTER_METHOD(AboutBox, &kvq::CKVQCtrl::AboutBox);
KVQ_REGISTER_METHOD(KVQ_Bind, &kvq::CKVQCtrl::KVQ_Bind);

}  // namespace
