/*
 * Checks a generated video clip twice, first by its container signature in memory and then by
 * writing it to disk and decoding it with OpenCV.
 */
#include "scene/video_clip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/videoio.hpp>

#include "test_support/temp_dir.h"

namespace {

TEST(VideoClip, IsAnAviThatAVideoReaderPlaysFrameByFrame) {
  const std::vector<std::uint8_t> clip = kvq::scene::MakeVideoClip({{160, 120}, 12, 10, 3});
  ASSERT_GT(clip.size(), 1000u);
  EXPECT_EQ(std::string(clip.begin(), clip.begin() + 4), "RIFF");
  // Bytes 4 to 7, between the two signatures, hold the RIFF size.
  EXPECT_EQ(std::string(clip.begin() + 8, clip.begin() + 12), "AVI ");

  kvq::testsupport::TempDir dir;
  const std::string path = dir.File("clip.avi");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // reader opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(clip.data()),
                                              static_cast<std::streamsize>(clip.size()));
  cv::VideoCapture reader(path, cv::CAP_OPENCV_MJPEG);
  ASSERT_TRUE(reader.isOpened());
  int frames = 0;
  cv::Mat frame;
  while (reader.read(frame)) {
    EXPECT_EQ(frame.size(), cv::Size(160, 120));
    ++frames;
  }
  EXPECT_EQ(frames, 12);
}

}  // namespace
