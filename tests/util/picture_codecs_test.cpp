// The picture codecs behind kvq_pictures: loaded by the first picture, not
// by the program's start, and doing what OpenCV's codecs do, exceptions
// included (the callers catch them). This program links no codec itself, so
// what its address space holds is what kvq_pictures loaded.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pictures/codecs.h"
#include "test_support/temp_dir.h"

namespace {

bool CodecsMapped() {
  std::ifstream maps("/proc/self/maps");
  const std::string all{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  return all.find("libopencv_imgcodecs") != std::string::npos;
}

// A picture whose every pixel differs, so a swapped channel or row shows.
cv::Mat Pattern() {
  cv::Mat m(5, 7, CV_8UC3);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(10 * x), static_cast<uchar>(30 * y),
                                        static_cast<uchar>(200 - 7 * x - 11 * y));
  return m;
}

double MaxDifference(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return 1e9;
  return cv::norm(a, b, cv::NORM_INF);
}

TEST(PictureCodecs, LoadedByTheFirstPictureNotByTheStart) {
  EXPECT_FALSE(CodecsMapped());
  std::vector<uchar> png;
  ASSERT_TRUE(kvq::pictures::Encode(".png", Pattern(), png));
  EXPECT_TRUE(CodecsMapped());
  EXPECT_TRUE(kvq::pictures::CodecsAvailable());
}

struct Format {
  const char* ext;
  double tolerance;  // JPEG is lossy
};

class PictureFormats : public ::testing::TestWithParam<Format> {};

TEST_P(PictureFormats, RoundTripThroughBytesAndFiles) {
  const Format f = GetParam();
  const cv::Mat original = Pattern();
  std::vector<uchar> bytes;
  ASSERT_TRUE(kvq::pictures::Encode(f.ext, original, bytes, {cv::IMWRITE_JPEG_QUALITY, 100}));
  EXPECT_LE(MaxDifference(kvq::pictures::Decode(bytes, cv::IMREAD_COLOR), original), f.tolerance);
  const cv::Mat gray = kvq::pictures::Decode(bytes, cv::IMREAD_GRAYSCALE);
  EXPECT_EQ(gray.channels(), 1);
  EXPECT_EQ(gray.size(), original.size());

  kvq::testsupport::TempDir dir;
  const std::string path = dir.File(std::string("picture") + f.ext);
  ASSERT_TRUE(kvq::pictures::Write(path, original));
  EXPECT_LE(MaxDifference(kvq::pictures::Read(path), original), f.tolerance + 8);
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureFormats,
                         ::testing::Values(Format{".png", 0}, Format{".bmp", 0}, Format{".jpg", 24}),
                         [](const ::testing::TestParamInfo<Format>& row) {
                           return std::string(row.param.ext + 1);
                         });

TEST(PictureCodecs, BadInputFailsAsTheCodecsDo) {
  const std::vector<uchar> garbage = {0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34};
  EXPECT_TRUE(kvq::pictures::Decode(garbage, cv::IMREAD_COLOR).empty());
  kvq::testsupport::TempDir dir;
  EXPECT_TRUE(kvq::pictures::Read(dir.File("missing.png")).empty());
  EXPECT_FALSE(kvq::pictures::Write(dir.File("no/such/folder/x.png"), Pattern()));
  // No bytes at all and an unknown format throw across the plugin's
  // boundary, to the callers that catch them.
  EXPECT_THROW(kvq::pictures::Decode(std::vector<uchar>{}, cv::IMREAD_COLOR), cv::Exception);
  std::vector<uchar> out;
  EXPECT_THROW(kvq::pictures::Encode(".unknown", Pattern(), out), cv::Exception);
}

}  // namespace
