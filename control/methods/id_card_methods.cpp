// The control's ID card methods: the three reads and the read with the
// camera become their OnAfterKVQ_ events; the capture pair and the face
// upload answer on the caller's thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "ops/id_card.h"

namespace {

using kvq::CKVQCtrl;
namespace ops = kvq::ops;

std::int32_t ReadID(CKVQCtrl& c) {
  return c.StartAsync(ops::MakeReadId(c.session(), ops::IdRead::kIdCard));
}
std::int32_t ReadIDEx(CKVQCtrl& c) {
  return c.StartAsync(ops::MakeReadId(c.session(), ops::IdRead::kIdCardEx));
}
std::int32_t ReadCardUID(CKVQCtrl& c) {
  return c.StartAsync(ops::MakeReadId(c.session(), ops::IdRead::kCardUid));
}
std::int32_t GetFrameWithIDInfo(CKVQCtrl& c) {
  return c.StartAsync(ops::MakeGetFrameWithIdInfo(c.session()));
}
std::int32_t StartIDCapture(CKVQCtrl& c) { return ops::StartIdCapture(*c.session()); }
// The record, or "" whatever went wrong.
std::string StopIDCapture(CKVQCtrl& c) {
  std::string record;
  ops::StopIdCapture(*c.session(), &record);
  return record;
}
std::int32_t UpdateIDFace(CKVQCtrl& c, std::string_view Base64_Face, std::string_view Base64_ID) {
  return ops::UpdateIdFace(*c.session(), Base64_Face, Base64_ID);
}

KVQ_REGISTER_METHOD(DoKVQ_ReadID, ReadID);
KVQ_REGISTER_METHOD(DoKVQ_ReadIDEx, ReadIDEx);
KVQ_REGISTER_METHOD(DoKVQ_ReadCardUID, ReadCardUID);
KVQ_REGISTER_METHOD(DoKVQ_GetFrameWithIDInfo, GetFrameWithIDInfo);
KVQ_REGISTER_METHOD(KVQ_StartIDCapture, StartIDCapture);
KVQ_REGISTER_METHOD(KVQ_StopIDCapture, StopIDCapture);
KVQ_REGISTER_METHOD(KVQ_UpdateIDFace, UpdateIDFace);

}  // namespace
