// The control's face check, face and picture comparison methods.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "ops/face_check.h"
#include "ops/face_compare.h"

namespace {

using kvq::CKVQCtrl;
namespace ops = kvq::ops;

// Gives the host its face methods by passing the call's arguments, together with the control's
// session, to the operations in ops. SetScore and ImageCompare run at once on the dereferenced
// session and are done when they return. The others build an operation around the session pointer
// and hand it to StartAsync, so what they return is StartAsync's code and not the outcome of the
// face work. Registration at the end ties the functions to the names the host calls.
void SetScore(CKVQCtrl& c, std::int32_t Score) { ops::SetScore(*c.session(), Score); }

// Reports through its return value; OnAfterKVQ_ImageCompare is never fired.
std::int32_t ImageCompare(CKVQCtrl& c, std::string_view Img1, std::string_view Img2) {
  return ops::ImageCompare(*c.session(), Img1, Img2);
}

// The feature is taken by value and moved on, because the started operation needs text of its own
// and not a view into the caller's buffer.
std::int32_t FaceFeatureOneToNCompare(CKVQCtrl& c, std::string FaceFeature) {
  return c.StartAsync(ops::MakeFaceFeatureOneToNCompare(c.session(), std::move(FaceFeature)));
}

std::int32_t GetFrameWithFeature(CKVQCtrl& c) {
  return c.StartAsync(ops::MakeGetFrameWithFeature(c.session()));
}

std::int32_t StartFaceWithVideo(CKVQCtrl& c, std::string VideoPath) {
  return c.StartAsync(ops::MakeStartFaceWithVideo(c.session(), std::move(VideoPath)));
}

std::int32_t StartFace(CKVQCtrl& c) { return c.StartAsync(ops::MakeStartFace(c.session())); }

std::int32_t StartFaceWithImg(CKVQCtrl& c, std::string photo) {
  return c.StartAsync(ops::MakeStartFaceWithImg(c.session(), std::move(photo)));
}

// Uses the same maker as StartFaceCompareWithFinger but leaves Finger out, so the declaration in
// ops/face_compare.h settles what applies without it.
std::int32_t StartFaceCompare(CKVQCtrl& c, std::string photo, std::int32_t type) {
  return c.StartAsync(ops::MakeStartFaceCompare(c.session(), std::move(photo), type));
}

std::int32_t StartFaceCompareWithFinger(CKVQCtrl& c, std::string photo, std::int32_t type,
                                        std::int32_t Finger) {
  return c.StartAsync(ops::MakeStartFaceCompare(c.session(), std::move(photo), type, Finger));
}

KVQ_REGISTER_METHOD(SetScore, SetScore);
KVQ_REGISTER_METHOD(DoKVQ_StartFace, StartFace);
KVQ_REGISTER_METHOD(DoKVQ_StartFaceWithImg, StartFaceWithImg);
KVQ_REGISTER_METHOD(DoKVQ_StartFaceCompare, StartFaceCompare);
KVQ_REGISTER_METHOD(DoKVQ_StartFaceCompareWithFinger, StartFaceCompareWithFinger);
KVQ_REGISTER_METHOD(DoKVQ_StartFaceWithVideo, StartFaceWithVideo);
KVQ_REGISTER_METHOD(DoKVQ_GetFrameWithFeature, GetFrameWithFeature);
KVQ_REGISTER_METHOD(DoKVQ_ImageCompare, ImageCompare);
KVQ_REGISTER_METHOD(DoKVQ_FaceFeatureOneToNCompare, FaceFeatureOneToNCompare);

}  // namespace
