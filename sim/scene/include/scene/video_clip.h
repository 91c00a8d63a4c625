// A short video of the generated desk, as the terminal's camera would record
// it: the sheet drifts and turns slowly and every frame shows its number.
// Motion JPEG in an AVI file, which common players open.
#pragma once
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace kvq::scene {

struct VideoClipParams {
  cv::Size size{320, 240};
  int frames = 30;
  double fps = 10;
  std::uint32_t seed = 1;
};

// The bytes of the AVI file; empty when the encoder is not available.
std::vector<std::uint8_t> MakeVideoClip(const VideoClipParams& params);

}  // namespace kvq::scene
