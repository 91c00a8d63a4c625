// The control's face and picture comparison methods.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "ops/face_compare.h"

namespace {

using kvq::CKVQCtrl;
namespace ops = kvq::ops;

void SetScore(CKVQCtrl& c, std::int32_t Score) { ops::SetScore(*c.session(), Score); }

// Reports through its return value; OnAfterKVQ_ImageCompare is never fired.
std::int32_t ImageCompare(CKVQCtrl& c, std::string_view Img1, std::string_view Img2) {
  return ops::ImageCompare(*c.session(), Img1, Img2);
}

// FaceFeature is taken by value and moved into the operation, since the caller's text may be gone
// before the work runs. ImageCompare can take views because it finishes within the call.
std::int32_t FaceFeatureOneToNCompare(CKVQCtrl& c, std::string FaceFeature) {
  return c.StartAsync(ops::MakeFaceFeatureOneToNCompare(c.session(), std::move(FaceFeature)));
}

std::int32_t GetFrameWithFeature(CKVQCtrl& c) {
  return c.StartAsync(ops::MakeGetFrameWithFeature(c.session()));
}

// The operation shares ownership of the session, so its steps can still use it after this call
// returns. Its prepare step sends the request; its work step handles the video answer.
std::int32_t StartFaceWithVideo(CKVQCtrl& c, std::string VideoPath) {
  return c.StartAsync(ops::MakeStartFaceWithVideo(c.session(), std::move(VideoPath)));
}

// The methods above have internal linkage, so their registrations must stay in this file.
KVQ_REGISTER_METHOD(SetScore, SetScore);
KVQ_REGISTER_METHOD(DoKVQ_StartFaceWithVideo, StartFaceWithVideo);
KVQ_REGISTER_METHOD(DoKVQ_GetFrameWithFeature, GetFrameWithFeature);
KVQ_REGISTER_METHOD(DoKVQ_ImageCompare, ImageCompare);
KVQ_REGISTER_METHOD(DoKVQ_FaceFeatureOneToNCompare, FaceFeatureOneToNCompare);

}  // namespace
