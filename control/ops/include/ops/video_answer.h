// The terminal's answer that carries a recording: one unchecked frame whose
// payload is
//   marker(1) J(4, LE) JSON(J) marker(1) video length(4, not read) video
// (the recording itself, and the face check with video). The video runs to
// the end of the payload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvq::ops {

struct VideoAnswer {
  std::string_view json;
  std::string_view video;
};

// Views into `payload` (`length` bytes); nullopt when the payload is too
// short for its heads or J points past its end, so nothing is read beyond
// the bytes received.
std::optional<VideoAnswer> ParseVideoAnswer(const std::uint8_t* payload, std::size_t length);

}  // namespace kvq::ops
