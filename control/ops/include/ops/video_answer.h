// The terminal's answer that carries a recording: one unchecked frame whose
// payload is
//   marker(1) J(4, LE) JSON(J) marker(1) video length(4, not read) video
// (the recording itself, and the face check with video). The video runs to
// the end of the payload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ops/async_op.h"

namespace kvq::ops {

struct VideoAnswer {
  std::string_view json;
  std::string_view video;
};

// Views into `payload` (`length` bytes); nullopt when the payload is too
// short for its heads or J points past its end, so nothing is read beyond
// the bytes received.
std::optional<VideoAnswer> ParseVideoAnswer(const std::uint8_t* payload, std::size_t length);

// What an operation takes from its answer's JSON: the completion's text, or
// nullopt when the JSON is not what it expects (-7).
using VideoAnswerText =
    std::function<std::optional<std::string>(DeviceSession& session, std::string_view json)>;

// The worker of an operation answered with a recording: waits for the
// `answer_tag` frame (unchecked, flow acknowledged), takes the text out of its
// JSON and writes the video into `video_path`; the completion gets 0 and the
// text, or -10 (lengths past the payload), -7 or -6 (the video not written),
// after the reply is freed and the exchange released. A cancel ends it
// without a completion.
AsyncOp::Work VideoAnswerWork(std::shared_ptr<DeviceSession> session, std::uint8_t answer_tag,
                              std::string video_path, VideoAnswerText text);

}  // namespace kvq::ops
