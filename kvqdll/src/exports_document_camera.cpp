// The document camera: the preview of channel 0 or 1 with every shown frame
// handed to the caller's callback, recording on the terminal with the copy
// to the PC, resolutions, a single frame to a file and the mirror flag. These
// run on HID endpoints of their own, beside whatever else uses the link.
#include <cstdio>
#include <string>

#include "common/base64.h"
#include "common/file_io.h"
#include "common/result_codes.h"
#include "library.h"
#include "ops/camera_preview.h"
#include "ops/document_camera.h"
#include "platform/fs.h"

using kvq::dll::Arg;
using kvq::dll::Library;

namespace {

// Kept for the life of the process, like the library's session.
kvq::ops::CameraPreview& Preview() {
  static auto* preview = new kvq::ops::CameraPreview(Library::Get().session());
  return *preview;
}

kvq::ops::DocumentCamera& Camera() {
  static auto* camera = new kvq::ops::DocumentCamera(Library::Get().session());
  return *camera;
}

int Channel(int my_type) { return my_type == 0 ? 0 : 1; }

}  // namespace

extern "C" {

// Stops the preview of channel MyType.
KVQDLL_API int KVQDll_59(int my_type) { return Preview().Stop(Channel(my_type)); }

// KVQ_StartRecord
KVQDLL_API int KVQDll_61(const char* file_name) { return Camera().StartRecord(Arg(file_name)); }

// KVQ_StopRecord: the video is copied to the file of the start.
KVQDLL_API int KVQDll_62(void) { return Camera().StopRecord(); }

// KVQ_GetCamera
KVQDLL_API int KVQDll_63(char* resolutions_1024) {
  kvq::dll::CopyToBuffer("", resolutions_1024, 1024);
  std::string text;
  const int rc = Camera().GetCamera(&text);
  if (rc == kvq::kOk) kvq::dll::CopyToBuffer(text, resolutions_1024, 1024);
  return rc;
}

// KVQ_SetCamera
KVQDLL_API int KVQDll_64(int resolution_index) { return Camera().SetCamera(resolution_index); }

// Starts the preview of channel MyType; every shown frame (JPEG) goes to the
// callback, on the channel's worker.
KVQDLL_API int KVQDll_67(int /*reserved*/, int my_type, KVQDllCallbackD cb) {
  if (cb == nullptr) return kvq::kErrInvalidArg;
  kvq::ops::StartArgs args;
  args.camera_index = Preview().camera_index();
  args.shown = [cb](const std::uint8_t* bytes, std::size_t n) { cb(bytes, static_cast<int>(n)); };
  return Preview().Start(Channel(my_type), std::move(args));
}

// A single frame (direct command) written to FileName: the picture itself
// when the terminal sends it in Base64, else its text as it came.
KVQDLL_API int KVQDll_89(const char* file_name) {
  if (Arg(file_name).empty()) return kvq::kErrInvalidArg;
  std::string frame;
  if (int rc = Camera().GetPreviewFrame(&frame); rc != kvq::kOk) return rc;
  if (frame.empty()) return kvq::kErrBadData;
  std::string bytes = frame;
  if (auto decoded = kvq::util::Base64DecodeStrict(frame)) bytes.assign(decoded->begin(), decoded->end());
  return kvq::util::WriteWholeFile(Arg(file_name), bytes.data(), bytes.size()) ? kvq::kOk : kvq::kErrLocalFile;
}

// KVQ_ForceStopRecord
KVQDLL_API int KVQDll_90(void) { return Camera().ForceStopRecord(); }

// KVQ_SetMirrorImage
KVQDLL_API int KVQDll_117(int flag) {
  Preview().SetMirror(flag);
  return kvq::kOk;
}

}  // extern "C"
