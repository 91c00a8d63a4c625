// The control's information-board, settings and device-information methods:
// each runs on the host's thread and hands the control's session to the
// operation.
#include <cstdint>
#include <string>

#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "ops/info_boards.h"

namespace kvq {
namespace {

// Forwards host calls to the operations of the same names and returns their results unchanged;
// arguments are neither checked nor converted on the way. Session() dereferences the control's
// session pointer for them, so the control must have a session by then. The reference it gives
// owns nothing and is meant to last for the one call. No completion is made and no event is fired
// here, so the return value is the whole answer, and the host's thread is held until the operation
// returns.
DeviceSession& Session(CKVQCtrl& ctrl) { return *ctrl.session(); }

std::int32_t TellerInfo(CKVQCtrl& ctrl, const std::string& TellerName,
                        const std::string& TellerNo, const std::string& TellerPhoto) {
  return ops::TellerInfo(Session(ctrl), TellerName, TellerNo, TellerPhoto);
}

// Seven strings in a row: the compiler cannot notice two of them changing places, so this list and
// the call below must be kept in the same order.
std::int32_t TellerInfoEx(CKVQCtrl& ctrl, const std::string& TellerName,
                          const std::string& TellerNo, const std::string& TellerPhoto,
                          const std::string& Department, const std::string& Job,
                          const std::string& PoliticalAppearance, const std::string& Motto) {
  return ops::TellerInfoEx(Session(ctrl), TellerName, TellerNo, TellerPhoto, Department, Job,
                           PoliticalAppearance, Motto);
}

// Number follows the three teller strings here and in CallNumberEx, which adds VoiceStr after it.
std::int32_t CallNumber(CKVQCtrl& ctrl, const std::string& TellerName,
                        const std::string& TellerNo, const std::string& TellerPhoto,
                        const std::string& Number) {
  return ops::CallNumber(Session(ctrl), TellerName, TellerNo, TellerPhoto, Number);
}

std::int32_t CallNumberEx(CKVQCtrl& ctrl, const std::string& TellerName,
                          const std::string& TellerNo, const std::string& TellerPhoto,
                          const std::string& Number, const std::string& VoiceStr) {
  return ops::CallNumberEx(Session(ctrl), TellerName, TellerNo, TellerPhoto, Number, VoiceStr);
}

std::int32_t PaymentInfo(CKVQCtrl& ctrl, const std::string& QR_Code, const std::string& info) {
  return ops::PaymentInfo(Session(ctrl), QR_Code, info);
}

std::int32_t ShowTip(CKVQCtrl& ctrl, const std::string& info) {
  return ops::ShowTip(Session(ctrl), info);
}

// Value is passed on as the host gave it; any limit on it has to come from the operation.
std::int32_t SetVolume(CKVQCtrl& ctrl, std::int32_t Value) {
  return ops::SetVolume(Session(ctrl), Value);
}

std::int32_t SetBrightness(CKVQCtrl& ctrl, std::int32_t Value) {
  return ops::SetBrightness(Session(ctrl), Value);
}

// The four getters from here on return text alone, so there is no separate code to tell the host
// how the query went.
std::string GetVer(CKVQCtrl& ctrl) { return ops::GetVer(Session(ctrl)); }
std::string GetSN(CKVQCtrl& ctrl) { return ops::GetSN(Session(ctrl)); }
std::string GetModel(CKVQCtrl& ctrl) { return ops::GetModel(Session(ctrl)); }
std::string GetProduce(CKVQCtrl& ctrl) { return ops::GetProduce(Session(ctrl)); }

std::int32_t SetMode(CKVQCtrl& ctrl, std::int32_t Mode) {
  return ops::SetMode(Session(ctrl), Mode);
}

std::int32_t GetMode(CKVQCtrl& ctrl) { return ops::GetMode(Session(ctrl)); }

std::int32_t SetIP(CKVQCtrl& ctrl, const std::string& IP) { return ops::SetIP(Session(ctrl), IP); }

std::string GetIP(CKVQCtrl& ctrl) { return ops::GetIP(Session(ctrl)); }

// Called directly and not through StartAsync, so the host has the operation's own code when this
// returns.
std::int32_t CancelOperate(CKVQCtrl& ctrl) { return ops::CancelOperate(Session(ctrl)); }

// The control is not needed for this answer, but the parameter stays so that the function has the
// same leading argument as the others registered here; its name is commented out because it is
// unused.
std::string GetOcxVer(CKVQCtrl& /*ctrl*/) { return ops::GetOcxVer(); }

KVQ_REGISTER_METHOD(KVQ_TellerInfo, TellerInfo);
KVQ_REGISTER_METHOD(KVQ_TellerInfoEx, TellerInfoEx);
KVQ_REGISTER_METHOD(KVQ_CallNumber, CallNumber);
KVQ_REGISTER_METHOD(KVQ_CallNumberEx, CallNumberEx);
KVQ_REGISTER_METHOD(KVQ_PaymentInfo, PaymentInfo);
KVQ_REGISTER_METHOD(KVQ_ShowTip, ShowTip);
KVQ_REGISTER_METHOD(KVQ_SetVolume, SetVolume);
KVQ_REGISTER_METHOD(KVQ_SetBrightness, SetBrightness);
KVQ_REGISTER_METHOD(KVQ_GetVer, GetVer);
KVQ_REGISTER_METHOD(KVQ_GetSN, GetSN);
KVQ_REGISTER_METHOD(KVQ_GetModel, GetModel);
KVQ_REGISTER_METHOD(KVQ_GetProduce, GetProduce);
KVQ_REGISTER_METHOD(KVQ_SetMode, SetMode);
KVQ_REGISTER_METHOD(KVQ_GetMode, GetMode);
KVQ_REGISTER_METHOD(KVQ_SetIP, SetIP);
KVQ_REGISTER_METHOD(KVQ_GetIP, GetIP);
KVQ_REGISTER_METHOD(KVQ_CancelOperate, CancelOperate);
// The one name in this list without the KVQ_ prefix; the host calls it exactly as written.
KVQ_REGISTER_METHOD(GetOcxVer, GetOcxVer);

}  // namespace
}  // namespace kvq
