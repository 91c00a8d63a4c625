// The control's methods of the terminal's own camera: the frame methods and
// the recording and remote video become their OnAfterKVQ_ events; the frame
// capture pair and the cut flag answer on the caller's thread.
#include <cstdint>
#include <string>
#include <utility>

#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "ops/camera_frames.h"

namespace {

using kvq::CKVQCtrl;
namespace ops = kvq::ops;

std::int32_t GetFrame(CKVQCtrl& c, std::string FileName) {
  return c.StartAsync(ops::MakeGetFrame(c.session(), std::move(FileName), /*extended=*/false));
}
std::int32_t GetFrameEx(CKVQCtrl& c, std::string FileName) {
  return c.StartAsync(ops::MakeGetFrame(c.session(), std::move(FileName), /*extended=*/true));
}
std::int32_t GetFrameWithIndex(CKVQCtrl& c, std::int32_t Index) {
  return c.StartAsync(ops::MakeGetFrameWithIndex(c.session(), Index));
}
std::int32_t GetLiveFrame(CKVQCtrl& c) { return c.StartAsync(ops::MakeGetLiveFrame(c.session())); }
std::int32_t StartGetFrame(CKVQCtrl& c) { return ops::StartGetFrame(*c.session()); }
// The captured data in Base64, or "" whatever went wrong.
std::string StopGetFrame(CKVQCtrl& c) {
  std::string base64;
  ops::StopGetFrame(*c.session(), &base64);
  return base64;
}
std::int32_t StartVideoRec(CKVQCtrl& c, std::string FileName) {
  return c.StartAsync(ops::MakeStartVideoRec(c.session(), std::move(FileName)));
}
std::int32_t StartRemoteVideo(CKVQCtrl& c) {
  return c.StartAsync(ops::MakeStartRemoteVideo(c.session()));
}
std::int32_t SetIsAutoCut(CKVQCtrl& c, std::int32_t IsAutoCut) {
  return ops::SetIsAutoCut(*c.session(), IsAutoCut);
}

KVQ_REGISTER_METHOD(KVQ_GetFrame, GetFrame);
KVQ_REGISTER_METHOD(KVQ_GetFrameEx, GetFrameEx);
KVQ_REGISTER_METHOD(DoKVQ_GetFrameWithIndex, GetFrameWithIndex);
KVQ_REGISTER_METHOD(DoKVQ_GetLiveFrame, GetLiveFrame);
KVQ_REGISTER_METHOD(KVQ_StartGetFrame, StartGetFrame);
KVQ_REGISTER_METHOD(KVQ_StopGetFrame, StopGetFrame);
KVQ_REGISTER_METHOD(DoKVQ_StartVideoRec, StartVideoRec);
KVQ_REGISTER_METHOD(DoKVQ_StartRemoteVideo, StartRemoteVideo);
KVQ_REGISTER_METHOD(KVQ_SetIsAutoCut, SetIsAutoCut);

}  // namespace
