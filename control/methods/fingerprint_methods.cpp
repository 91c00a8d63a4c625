// The control's fingerprint methods: the DoKVQ_ methods start their operation
// and its answers become the OnAfterKVQ_ events the interface table names;
// KVQ_FPCompare answers on the caller's thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "ops/fingerprint.h"

namespace {

using kvq::CKVQCtrl;
namespace ops = kvq::ops;

// Turns the host's fingerprint calls into operations on the control's session. Reading,
// enrolment-style operations through FPOperation and the one-to-many comparison are built with the
// session pointer and given to StartAsync, whose code is returned straight away. Strings for these
// are taken by value and moved into the operation. FPCompare instead works on views and a
// dereferenced session, since it finishes before the caller's strings can go away.
std::int32_t ReadFingerprint(CKVQCtrl& c, std::int32_t TimeOut, std::string FileFullName) {
  return c.StartAsync(ops::MakeReadFingerprint(c.session(), TimeOut, std::move(FileFullName)));
}

std::int32_t ReadFingerprintEx(CKVQCtrl& c, std::int32_t TimeOut) {
  return c.StartAsync(ops::MakeReadFingerprintEx(c.session(), TimeOut));
}

std::int32_t FPCompare(CKVQCtrl& c, std::int32_t type, std::string_view FP1,
                       std::string_view FP2) {
  return ops::FPCompare(*c.session(), type, FP1, FP2);
}

// Two strings and two integers share their types here, so a swapped pair would still compile; type
// leads and TimeOut ends both lists.
std::int32_t FPOperation(CKVQCtrl& c, std::int32_t type, std::string Name, std::string Number,
                         std::int32_t TimeOut) {
  return c.StartAsync(
      ops::MakeFPOperation(c.session(), type, std::move(Name), std::move(Number), TimeOut));
}

std::int32_t FingerFeatureOneToNCompare(CKVQCtrl& c, std::string FingerFeature) {
  return c.StartAsync(ops::MakeFingerFeatureOneToNCompare(c.session(), std::move(FingerFeature)));
}

KVQ_REGISTER_METHOD(DoKVQ_ReadFingerprint, ReadFingerprint);
KVQ_REGISTER_METHOD(DoKVQ_ReadFingerprintEx, ReadFingerprintEx);
KVQ_REGISTER_METHOD(KVQ_FPCompare, FPCompare);
KVQ_REGISTER_METHOD(DoKVQ_FPOperation, FPOperation);
KVQ_REGISTER_METHOD(DoKVQ_FingerFeatureOneToNCompare, FingerFeatureOneToNCompare);

}  // namespace
