// The ID card and face check exports: the card read, the face checks (their
// callback J carries the record of the control's event), the ID capture and
// the face upload, on the library's session.
#include <string>
#include <utility>

#include "common/result_codes.h"
#include "library.h"
#include "ops/face_check.h"
#include "ops/id_card.h"

using kvq::DeviceSession;
using kvq::dll::Arg;
using kvq::dll::Library;

namespace {

// Starts `op`; its completions reach `cb` as (code, record), the record
// empty unless the code is 0.
int StartWithJson(kvq::AsyncOp op, KVQDllCallbackJ cb) {
  return Library::Get().StartOperation(std::move(op), kvq::dll::OneText(cb));
}

}  // namespace

extern "C" {

// DoKVQ_StartFace
KVQDLL_API int KVQDll_11(KVQDllCallbackJ cb) {
  return StartWithJson(kvq::ops::MakeStartFace(Library::Get().session()), cb);
}

// DoKVQ_ReadID
KVQDLL_API int KVQDll_17(KVQDllCallbackJ cb) {
  return StartWithJson(kvq::ops::MakeReadId(Library::Get().session(), kvq::ops::IdRead::kIdCard),
                       cb);
}

// DoKVQ_StartFaceCompare (the callback comes first here).
KVQDLL_API int KVQDll_56(KVQDllCallbackJ cb, const char* photo, int my_type) {
  return StartWithJson(
      kvq::ops::MakeStartFaceCompare(Library::Get().session(), std::string(Arg(photo)), my_type),
      cb);
}

// KVQ_StartIDCapture
KVQDLL_API int KVQDll_113(void) {
  return Library::Get().Exchange([](DeviceSession& s) { return kvq::ops::StartIdCapture(s); });
}

// KVQ_StopIDCapture: the capture record in the caller's 5 MiB buffer (empty
// on failure); 0 or the failure's code.
KVQDLL_API int KVQDll_114(char* json_large) {
  std::string record;
  const int rc =
      Library::Get().Exchange([&](DeviceSession& s) { return kvq::ops::StopIdCapture(s, &record); });
  kvq::dll::CopyToBuffer(record, json_large, kvq::ops::kCaptureRecordLimit);
  return rc;
}

// KVQ_UpdateIDFace
KVQDLL_API int KVQDll_118(const char* face_base64, const char* id_base64) {
  return Library::Get().Exchange(
      [&](DeviceSession& s) { return kvq::ops::UpdateIdFace(s, Arg(face_base64), Arg(id_base64)); });
}

}  // extern "C"
