// Information boards, terminal settings and device information: the
// operations of the control's KVQ_ methods, on the library's session.
#include <functional>
#include <string>

#include "ops/info_boards.h"
#include "common/result_codes.h"
#include "library.h"

using kvq::DeviceSession;
using kvq::dll::Arg;
using kvq::dll::Library;

namespace {

// Device information from the link check: its result code, and the text
// (clipped like the control's getters) when the check succeeded.
int DeviceText(std::string kvq::LinkInfo::*field, char* buffer) {
  kvq::dll::CopyToBuffer("", buffer, KVQDLL_SMALL_BUFFER);
  return Library::Get().Exchange([&](DeviceSession& s) {
    kvq::LinkInfo link = s.CheckLink();
    if (link.result == kvq::kOk) kvq::dll::CopyToBuffer(link.*field, buffer, KVQDLL_SMALL_BUFFER);
    return link.result;
  });
}

// A board whose picture is loaded, with the operation's rule, before the
// library's turn.
int WithPicture(kvq::ops::PictureArg picture, kvq::ops::PictureRule rule,
                const std::function<int(DeviceSession&, const kvq::ops::PictureArg&)>& body) {
  Library& lib = Library::Get();
  return lib.Exchange([&] { static_cast<void>(picture.Load(*lib.session(), rule)); },
                      [&](DeviceSession& s) { return body(s, picture); });
}

}  // namespace

extern "C" {

// KVQ_TellerInfo
KVQDLL_API int KVQDll_1(const char* teller_name, const char* teller_no, const char* teller_photo) {
  return WithPicture(Arg(teller_photo), kvq::ops::kTellerPhotoRule,
                     [&](DeviceSession& s, const kvq::ops::PictureArg& photo) {
                       return kvq::ops::TellerInfo(s, Arg(teller_name), Arg(teller_no), photo);
                     });
}

// KVQ_CallNumber
KVQDLL_API int KVQDll_3(const char* teller_name, const char* teller_no, const char* teller_photo,
                        const char* number) {
  return WithPicture(Arg(teller_photo), kvq::ops::kCallNumberPhotoRule,
                     [&](DeviceSession& s, const kvq::ops::PictureArg& photo) {
                       return kvq::ops::CallNumber(s, Arg(teller_name), Arg(teller_no), photo,
                                                   Arg(number));
                     });
}

// KVQ_PaymentInfo: the request always carries the payment display time-out;
// the operation ends once the request is out, so the callback follows at once.
KVQDLL_API int KVQDll_13(const char* qr_code, const char* info, int timeout, KVQDllCallbackA cb) {
  if (timeout != kvq::ops::kPaymentTimeout) return kvq::kErrInvalidArg;
  const int rc = WithPicture(Arg(qr_code), kvq::ops::kPaymentCodeRule,
                             [&](DeviceSession& s, const kvq::ops::PictureArg& code) {
                               return kvq::ops::PaymentInfo(s, code, Arg(info));
                             });
  if (rc == kvq::kOk && cb != nullptr) cb(rc);
  return rc;
}

KVQDLL_API int KVQDll_15(int value) {
  return Library::Get().Exchange([&](DeviceSession& s) { return kvq::ops::SetVolume(s, value); });
}

KVQDLL_API int KVQDll_16(int value) {
  return Library::Get().Exchange(
      [&](DeviceSession& s) { return kvq::ops::SetBrightness(s, value); });
}

// KVQ_CancelOperate: a running operation is told to stop; it ends without
// calling its callback.
KVQDLL_API int KVQDll_18(void) {
  // Not in the turn: the cancel goes to whichever exchange holds the link,
  // a synchronous one included, and must not wait for it to end first.
  return kvq::ops::CancelOperate(*Library::Get().session());
}

// KVQ_GetVer
KVQDLL_API int KVQDll_27(char* version_100) {
  return DeviceText(&kvq::LinkInfo::versionNbr, version_100);
}

// KVQ_SetMode
KVQDLL_API int KVQDll_38(int mode) {
  return Library::Get().Exchange([&](DeviceSession& s) { return kvq::ops::SetMode(s, mode); });
}

// KVQ_GetSN
KVQDLL_API int KVQDll_60(char* serial_100) {
  return DeviceText(&kvq::LinkInfo::deviceSerial, serial_100);
}

}  // extern "C"
