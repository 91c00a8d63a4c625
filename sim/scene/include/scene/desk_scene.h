// A generated photograph of a sheet of paper on a desk, as the terminal's
// document camera would take it, with the sheet's true corners. The same
// parameters always give the same picture.
#pragma once
#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

namespace kvq::scene {

struct DeskSceneParams {
  cv::Size size{1280, 720};
  std::uint32_t seed = 1;          // desk texture, clutter, text, noise
  double angle_deg = 0;            // the sheet turned counter-clockwise as seen
  double sheet_height = 0.6;       // the sheet's long side as a share of the picture's height
  double aspect = 1.414;           // long side / short side (A4)
  bool portrait = false;           // long side upright
  cv::Point2d centre{0.5, 0.5};    // the sheet's centre as shares of width and height
  double perspective = 0;          // corner displacement as a share of the sheet's diagonal
  double noise_sigma = 0;          // sensor noise, grey levels
  double blur_sigma = 0;           // focus blur, pixels
  double light_falloff = 0;        // 0: even light; 0.4: the darkest corner at 60 %
  int clutter = 0;                 // objects on the desk around the sheet
  bool text = true;                // lines of print on the sheet
  int frame_number = -1;           // drawn in a corner of the desk when >= 0
};

struct DeskScene {
  cv::Mat image;                          // 8-bit BGR
  std::array<cv::Point2f, 4> corners;     // clockwise from the sheet's own top-left
  double angle_deg = 0;                   // as in the parameters
};

DeskScene RenderDeskScene(const DeskSceneParams& params);

// Parameters for measuring: angle, size, place, perspective, noise, blur,
// light and clutter drawn from `index` (any index gives a sheet that lies
// wholly inside the picture).
DeskSceneParams VariedDeskScene(int index, cv::Size size = {1280, 720});

}  // namespace kvq::scene
