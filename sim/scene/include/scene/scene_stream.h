// A fast source of document-camera frames: the desk is rendered once, then
// each frame only lays the slowly moving sheet onto it, prints the frame
// counter, adds sensor noise and encodes JPEG at the asked size. Fast enough
// for a 30 frames/s stream of 1280x720 pictures; the sheet's true corners and
// angle come with every frame.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace kvq::scene {

struct SceneStreamParams {
  cv::Size size{1280, 720};  // the scene as rendered; frames may be asked smaller
  std::uint32_t seed = 1;
  double noise_sigma = 2;
  int jpeg_quality = 85;
};

struct StreamFrame {
  int number = 0;
  cv::Mat image;                       // 8-bit BGR at the asked size
  std::vector<std::uint8_t> jpeg;
  std::array<cv::Point2f, 4> corners;  // clockwise from the sheet's top-left, frame pixels
  double angle_deg = 0;                // the sheet turned counter-clockwise as seen
};

class SceneStream {
 public:
  explicit SceneStream(SceneStreamParams params = {});
  // Frame `number` (any integer; the same number gives the same picture).
  // An empty `size` means the scene's own size.
  StreamFrame Render(int number, cv::Size size = {}) const;
  const SceneStreamParams& params() const { return params_; }

 private:
  SceneStreamParams params_;
  cv::Mat desk_;   // the desk without the sheet
  cv::Mat sheet_;  // the sheet upright, in its own pixels
  std::vector<cv::Mat> noise_;  // a few noise patterns taken in turn (CV_16SC3)
};

}  // namespace kvq::scene
