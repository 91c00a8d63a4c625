// The preview's steps on frames whose pictures would grow beyond what the PC
// decodes: such a frame is skipped instead of allocating gigabytes (a frame
// 64788 pixels wide and 10 high, turned by 337 degrees, once asked for 6 GB).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ops/camera_preview.h"

namespace kvq {
namespace {

std::vector<std::uint8_t> Jpeg(int w, int h) {
  cv::Mat m(h, w, CV_8UC3, cv::Scalar(40, 120, 200));
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(cv::imencode(".jpg", m, out, {cv::IMWRITE_JPEG_QUALITY, 30}));
  return out;
}

// The same JPEG with a frame header that promises w x h.
std::vector<std::uint8_t> Promising(std::vector<std::uint8_t> jpeg, int w, int h) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<std::uint8_t>(h >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(h);
      jpeg[i + 7] = static_cast<std::uint8_t>(w >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(w);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

struct LimitCase {
  const char* what;
  std::vector<std::uint8_t> frame;
  int zoom_steps;
  int rotation;
  bool shown;
};

TEST(FrameLimits, FramesTheStepsWouldMakeTooLargeAreSkipped) {
  const LimitCase cases[] = {
      // 12000 x 4 turned by 45 degrees: a box of 8488 x 8488 (72 million pixels).
      {"thin frame turned", Jpeg(12000, 4), 0, 45, false},
      {"thin frame turned a right angle", Jpeg(12000, 4), 0, 90, true},
      // 3000 x 2000 zoomed 200 steps: three times each side (54 million pixels).
      {"frame zoomed past the limit", Jpeg(3000, 2000), 200, 0, false},
      {"frame zoomed within it", Jpeg(3000, 2000), 100, 0, true},
      {"ordinary frame turned", Jpeg(640, 480), 0, 30, true},
      // A header of 8000 x 7000: the decoder would fill 168 MB with grey.
      {"frame promising more than it holds", Promising(Jpeg(16, 16), 8000, 7000), 0, 0, false},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    ops::FrameSteps steps;
    steps.zoom_steps = c.zoom_steps;
    steps.rotation = c.rotation;
    std::vector<std::uint8_t> shown;
    ops::DisplayImage display;
    EXPECT_EQ(ops::ProcessFrame(c.frame.data(), c.frame.size(), steps, &shown, &display, nullptr, nullptr),
              c.shown);
  }
}

TEST(FrameLimits, SnapshotOfAFramePromisingMoreThanItHoldsIsEmpty) {
  const std::vector<std::uint8_t> frame = Promising(Jpeg(16, 16), 8000, 7000);
  EXPECT_EQ(ops::SnapSelection(frame, 0, 0, 100, 100, 640, 480), "");
  EXPECT_NE(ops::SnapSelection(Jpeg(16, 16), 0, 0, 100, 100, 640, 480), "");
}

}  // namespace
}  // namespace kvq
