// The exports of the terminal's own camera: frames into a file or as Base64,
// the frame capture, the video recording and the cut flag the frame requests
// carry, on the library's session.
#include <string>
#include <utility>

#include "common/result_codes.h"
#include "library.h"
#include "ops/camera_frames.h"

using kvq::DeviceSession;
using kvq::dll::Arg;
using kvq::dll::Library;

namespace {

int StartWithCode(kvq::AsyncOp op, KVQDllCallbackA cb) {
  return Library::Get().StartOperation(std::move(op), kvq::dll::CodeOnly(cb));
}
int StartWithText(kvq::AsyncOp op, KVQDllCallbackB cb) {
  return Library::Get().StartOperation(std::move(op), kvq::dll::OneText(cb));
}

}  // namespace

extern "C" {

// DoKVQ_StartVideoRec: (code, end time).
KVQDLL_API int KVQDll_31(const char* file_name, KVQDllCallbackB cb) {
  return StartWithText(
      kvq::ops::MakeStartVideoRec(Library::Get().session(), std::string(Arg(file_name))), cb);
}

// KVQ_GetFrame: the frame into the file; (code).
KVQDLL_API int KVQDll_32(const char* file_name, KVQDllCallbackA cb) {
  return StartWithCode(
      kvq::ops::MakeGetFrame(Library::Get().session(), std::string(Arg(file_name)), false), cb);
}

// DoKVQ_GetFrameWithIndex: (code, Base64 of the frame). The service sets the
// cut flag with export 208 just before.
KVQDLL_API int KVQDll_57(int index, KVQDllCallbackB cb) {
  return StartWithText(kvq::ops::MakeGetFrameWithIndex(Library::Get().session(), index), cb);
}

// KVQ_StartGetFrame
KVQDLL_API int KVQDll_74(void) {
  return Library::Get().Exchange([](DeviceSession& s) { return kvq::ops::StartGetFrame(s); });
}

// KVQ_StopGetFrame: the captured data's Base64 in the caller's buffer of
// `size` bytes (empty on failure, or when it would not fit whole, -10);
// 0 or the failure's code.
KVQDLL_API int KVQDll_75(char* frame_base64, int size) {
  std::string base64;
  int rc = Library::Get().Exchange([&](DeviceSession& s) { return kvq::ops::StopGetFrame(s, &base64); });
  if (rc == kvq::kOk && (size < 1 || base64.size() >= static_cast<std::size_t>(size))) {
    base64.clear();
    rc = kvq::kErrBadData;
  }
  kvq::dll::CopyToBuffer(base64, frame_base64, size > 0 ? static_cast<std::size_t>(size) : 0);
  return rc;
}

// DoKVQ_GetFrameWithIndex with the cut flag as it stands: (code, Base64).
KVQDLL_API int KVQDll_91(int index, KVQDllCallbackB cb) {
  return StartWithText(kvq::ops::MakeGetFrameWithIndex(Library::Get().session(), index), cb);
}

// KVQ_GetFrameEx: the frame into the file; (code).
KVQDLL_API int KVQDll_170(const char* file_name, KVQDllCallbackA cb) {
  return StartWithCode(
      kvq::ops::MakeGetFrame(Library::Get().session(), std::string(Arg(file_name)), true), cb);
}

// KVQ_SetIsAutoCut
KVQDLL_API int KVQDll_208(int is_auto_cut) {
  return kvq::ops::SetIsAutoCut(*Library::Get().session(), is_auto_cut);
}

// DoKVQ_GetLiveFrame: (code, Base64 of the frame).
KVQDLL_API int KVQDll_229(KVQDllCallbackB cb) {
  return StartWithText(kvq::ops::MakeGetLiveFrame(Library::Get().session()), cb);
}

}  // extern "C"
