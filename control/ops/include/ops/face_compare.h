// Face and picture comparison on the terminal: the pass score of the face
// checks, the comparison of two pictures the host supplies, the search of a
// face feature among those the terminal holds, and a camera frame with its
// face feature. Texts are GBK.
#pragma once
#include <memory>
#include <optional>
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
// a missing or empty picture; the link's code. Decoded and downloaded
// pictures stay in memory.
int ImageCompare(DeviceSession& session, std::string_view img1, std::string_view img2);

// The two pictures of ImageCompare as the request carries them (Base64),
// loaded once, as a signing's document is (DocumentArg): the device library
// loads them before it takes its turn with the terminal, the comparison after
// its link check. Copies share the pictures; the texts are the caller's and
// must outlive the call.
class ComparedPictures {
 public:
  ComparedPictures(std::string_view img1, std::string_view img2);
  bool empty() const { return state_->texts[0].empty() || state_->texts[1].empty(); }
  // 0; -7 when a URL cannot be downloaded; -6 when a picture is missing or
  // empty. Later calls give the first result.
  [[nodiscard]] int Load();
  const std::string& base64(int which) const { return state_->base64[which]; }

 private:
  struct State {
    std::string_view texts[2];
    std::optional<int> result;
    std::string base64[2];
  };
  std::shared_ptr<State> state_;
};
int ImageCompare(DeviceSession& session, ComparedPictures pictures);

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
