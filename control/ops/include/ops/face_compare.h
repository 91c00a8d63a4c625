// Face and picture comparison on the terminal: the pass score of the face
// checks, the comparison of two pictures the host supplies, the search of a
// face feature among those the terminal holds, and a camera frame with its
// face feature. Texts are GBK.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "devicelink/device_session.h"
#include "ops/async_op.h"

namespace kvq::ops {

// The pass score every face-check request carries (80 until set).
void SetScore(DeviceSession& session, int score);

// DoKVQ_ImageCompare (synchronous). Each picture is Base64 data (1025
// characters or more), a URL with a server name (downloaded), or a local
// path. 0 when the terminal says the two show one person; -1 for an empty
// argument; -7 for a failed download, no match or an unusable answer; -6 for
// a missing or empty picture; the link's code. The decoded and downloaded
// pictures are removed before the call returns.
int ImageCompare(DeviceSession& session, std::string_view img1, std::string_view img2);

// DoKVQ_FaceFeatureOneToNCompare: one answer, reported as
// (code, {"base64Face", "base64_FaceFeature", "ID"}) when found ("passFlag"
// 0), else (-7); the cancel is reported as 27. -1 for an empty feature.
AsyncOp MakeFaceFeatureOneToNCompare(std::shared_ptr<DeviceSession> session,
                                     std::string face_feature);

// DoKVQ_GetFrameWithFeature: one camera frame with the terminal's face
// feature of it, reported as (code, {"base64Frame", "Feature"}); -7 while the
// terminal's camera is busy (preview or recording). The request goes over the
// link the answer is read from.
AsyncOp MakeGetFrameWithFeature(std::shared_ptr<DeviceSession> session);

// DoKVQ_StartFaceWithVideo: the terminal checks the customer's face while it
// records a video; the one answer is reported as (code, {video record JSON})
// with the video written to `video_path` (-6 when it cannot be, an empty path
// included). -7 while the camera is busy; -7 for an answer without the
// record's members, -10 for one whose lengths do not fit. The request goes
// over the link the answer is read from.
AsyncOp MakeStartFaceWithVideo(std::shared_ptr<DeviceSession> session, std::string video_path);

}  // namespace kvq::ops
