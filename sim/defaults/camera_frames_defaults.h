// What the camera defaults lend the other answers that carry a recording.
#pragma once
#include <string>
#include <string_view>

namespace kvq::sim {

// The payload of an answer that carries a recording: marker, J, the JSON,
// marker, the video's length, the video.
std::string VideoAnswerPayload(std::string_view json, std::string_view video);

}  // namespace kvq::sim
