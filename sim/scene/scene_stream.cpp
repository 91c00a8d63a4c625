/*
 * Composes each frame from pictures prepared once. The constructor renders the bare desk, cuts out
 * the upright sheet and fills the noise patterns. Render clones the desk, warps the sheet onto it
 * at a pose computed from the frame number alone, prints the number, adds noise, scales and
 * encodes. It changes no member, so frames can be asked for in any order.
 */
#include "scene/scene_stream.h"

#include <cmath>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "scene/desk_scene.h"

namespace kvq::scene {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kNoisePatterns = 4;
constexpr double kSheetHeight = 0.6;

}  // namespace

SceneStream::SceneStream(SceneStreamParams params) : params_(params) {
  DeskSceneParams p;
  p.size = params_.size;
  p.seed = params_.seed;
  // The sheet far outside the picture leaves the bare desk.
  p.centre = {-5, -5};
  // Noise stays at its default of 0 in both renderings: baked in here it would stand still on the
  // desk and travel with the sheet. Render adds it per frame instead.
  desk_ = RenderDeskScene(p).image;
  // The same sheet upright in the middle, cut out along its true corners.
  p.centre = {0.5, 0.5};
  const DeskScene upright = RenderDeskScene(p);
  const cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(upright.corners.begin(), upright.corners.end())) &
                       cv::Rect({0, 0}, params_.size);
  // The box is clipped to the picture, so this cut stays in range; the clone keeps only the
  // sheet's pixels, not the whole rendering.
  sheet_ = upright.image(box).clone();
  if (params_.noise_sigma > 0) {
    for (int i = 0; i < kNoisePatterns; ++i) {
      cv::Mat n(params_.size, CV_16SC3);
      // Each pattern has its own seed: scene seed 1 gives 7919 to 7922. The type is signed because
      // noise also darkens pixels.
      cv::RNG rng(params_.seed * 7919u + static_cast<unsigned>(i));
      rng.fill(n, cv::RNG::NORMAL, 0, params_.noise_sigma);
      noise_.push_back(n);
    }
  }
}

StreamFrame SceneStream::Render(int number, cv::Size size) const {
  StreamFrame f;
  f.number = number;
  const double t = number;
  // Swings between -8 and 8 degrees: frame 75 gives 8, frame 225 gives -8. With the drift periods
  // of 450 and 390 frames, the whole motion repeats after 11700 frames.
  f.angle_deg = 8.0 * std::sin(2 * kPi * t / 300.0);
  const cv::Point2f centre(static_cast<float>(params_.size.width * (0.5 + 0.06 * std::sin(2 * kPi * t / 450.0))),
                           static_cast<float>(params_.size.height * (0.5 + 0.04 * std::cos(2 * kPi * t / 390.0))));
  // The corners: the upright sheet turned about its centre (counter-clockwise
  // as seen, so with y downwards the turn is by -angle).
  const double a = -f.angle_deg * kPi / 180.0;
  const float hw = sheet_.cols / 2.0f, hh = sheet_.rows / 2.0f;
  const cv::Point2f local[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  cv::Point2f dst[4];
  for (int i = 0; i < 4; ++i) {
    dst[i] = {centre.x + static_cast<float>(local[i].x * std::cos(a) - local[i].y * std::sin(a)),
              centre.y + static_cast<float>(local[i].x * std::sin(a) + local[i].y * std::cos(a))};
  }
  const cv::Point2f src[4] = {{0, 0}, {static_cast<float>(sheet_.cols), 0},
                              {static_cast<float>(sheet_.cols), static_cast<float>(sheet_.rows)},
                              {0, static_cast<float>(sheet_.rows)}};
  cv::Mat img = desk_.clone();
  // Warping only the sheet's bounding box saves work; the target corners must then be relative to
  // that box, hence the shift below.
  const cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(dst, dst + 4)) & cv::Rect({0, 0}, params_.size);
  if (box.area() > 0) {
    cv::Point2f shifted[4];
    for (int i = 0; i < 4; ++i) shifted[i] = dst[i] - cv::Point2f(static_cast<float>(box.x), static_cast<float>(box.y));
    const cv::Mat h = cv::getPerspectiveTransform(src, shifted);
    cv::Mat roi = img(box);
    // Only the sheet's pixels are written: the desk around it stays.
    cv::warpPerspective(sheet_, roi, h, box.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  }
  cv::putText(img, std::to_string(number), {12, params_.size.height - 14}, cv::FONT_HERSHEY_SIMPLEX, 0.8,
              cv::Scalar(0, 230, 255), 2, cv::LINE_AA);
  if (!noise_.empty()) {
    // A negative number wraps to a large unsigned one and still picks a valid pattern: with four,
    // -1 picks index 3. The output type must be named because the inputs differ in type; sums
    // saturate at 0 and 255.
    cv::add(img, noise_[static_cast<std::size_t>(number) % noise_.size()], img, cv::noArray(), CV_8UC3);
  }
  const cv::Size out = size.empty() ? params_.size : size;
  if (out != params_.size) {
    cv::resize(img, f.image, out, 0, 0, cv::INTER_AREA);
  } else {
    f.image = img;
  }
  // Width and height scale separately: 640x480 from 1280x720 gives 0.5 and about 0.67.
  const float sx = static_cast<float>(out.width) / params_.size.width;
  const float sy = static_cast<float>(out.height) / params_.size.height;
  for (int i = 0; i < 4; ++i) f.corners[static_cast<std::size_t>(i)] = {dst[i].x * sx, dst[i].y * sy};
  cv::imencode(".jpg", f.image, f.jpeg, {cv::IMWRITE_JPEG_QUALITY, params_.jpeg_quality});
  return f;
}

}  // namespace kvq::scene
