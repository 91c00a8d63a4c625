// The search of a feature among those the terminal holds (tag 48), shared by
// faces and fingerprints; not part of the operations' interface.
#pragma once
#include <memory>
#include <string>

#include "devicelink/device_session.h"
#include "ops/async_op.h"

namespace kvq::ops::detail {

// The request's "type" and the member names of request and answer.
struct FeatureKind {
  int type;
  const char* feature;         // request: the feature searched for
  const char* found_picture;   // answer: the picture of the one found
  const char* found_feature;   // answer: its stored feature
};
inline constexpr FeatureKind kFaceFeature{1, "FaceFeature", "base64Face", "base64_FaceFeature"};
inline constexpr FeatureKind kFingerFeature{2, "FingerFeature", "base64Finger",
                                            "base64_FingerFeature"};

// One answer, reported as (0, {picture, feature, "ID"}) when found ("passFlag"
// 0), else (-7); every failure of the receive, the cancel included, is
// reported with its code. -1 for an empty feature.
AsyncOp MakeFeatureSearch(std::shared_ptr<DeviceSession> session, const FeatureKind& kind,
                          std::string feature);

}  // namespace kvq::ops::detail
