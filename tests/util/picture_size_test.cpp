// The sizes pictures declare, read before they are decoded, and the entry
// points that refuse a picture promising more than they decode.
#include "util/picture_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/base64.h"
#include "common/result_codes.h"
#include "temp_folder.h"
#include "util/image_utils.h"

namespace kvq::util {
namespace {

using kvq::testing::TempFolder;
using kvq::testing::WriteBytes;

std::string Encoded(const char* ext, const cv::Mat& image, const std::vector<int>& params = {}) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(cv::imencode(ext, image, bytes, params));
  return std::string(bytes.begin(), bytes.end());
}

cv::Mat Noise(int w, int h, int type) {
  cv::Mat m(h, w, type);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
  return m;
}

std::optional<PictureSize> SizeOf(const std::string& bytes) {
  return DeclaredPictureSize(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The JPEG with the size in its frame header changed: the rest of the file
// stays as small as it was, so only the header promises the size.
std::string WithFrameSize(std::string jpeg, int w, int h) {
  const std::size_t at = jpeg.find("\xFF\xC0", 2);
  EXPECT_NE(at, std::string::npos);
  jpeg[at + 5] = static_cast<char>(h >> 8);
  jpeg[at + 6] = static_cast<char>(h & 0xFF);
  jpeg[at + 7] = static_cast<char>(w >> 8);
  jpeg[at + 8] = static_cast<char>(w & 0xFF);
  return jpeg;
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// A frame header of h x w, as the decoder reads it, behind `before`.
std::string JpegWithFrameAfter(const std::string& before, int w, int h) {
  return Bytes({0xFF, 0xD8}) + before +
         Bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, h >> 8, h & 0xFF, w >> 8, w & 0xFF, 3, 1, 0x22, 0, 2, 0x11, 1, 3,
                0x11, 1});
}

TEST(PictureSize, ReadsTheSizeTheDecoderWillAllocate) {
  const std::string bmp = Encoded(".bmp", Noise(9, 4, CV_8UC3));
  std::string top_down = bmp;  // rows stored from the top: a negative height
  const std::int32_t minus_four = -4;
  std::memcpy(&top_down[22], &minus_four, 4);
  struct Row {
    const char* what;
    std::string bytes;
    std::optional<PictureSize> size;
  };
  const Row rows[] = {
      {"baseline JPEG", Encoded(".jpg", Noise(37, 23, CV_8UC3)), PictureSize{37, 23}},
      {"progressive grey JPEG", Encoded(".jpg", Noise(5, 300, CV_8UC1), {cv::IMWRITE_JPEG_PROGRESSIVE, 1}),
       PictureSize{5, 300}},
      {"PNG with alpha", Encoded(".png", Noise(5, 7, CV_8UC4)), PictureSize{5, 7}},
      {"BMP", bmp, PictureSize{9, 4}},
      {"top-down BMP", top_down, PictureSize{9, 4}},
      // Restart markers and fill bytes stand alone: the frame header right
      // behind them is the one the decoder reads.
      {"restart marker and fill before the frame", JpegWithFrameAfter(Bytes({0xFF, 0xD0, 0xFF}), 30000, 20000),
       PictureSize{30000, 20000}},
      {"application segment before the frame",
       JpegWithFrameAfter(Bytes({0xFF, 0xE1, 0x00, 0x04, 0xFF, 0xC0}), 640, 480), PictureSize{640, 480}},
      {"scan before any frame", JpegWithFrameAfter(Bytes({0xFF, 0xDA, 0x00, 0x02}), 8, 8), std::nullopt},
      {"bytes that are no marker", JpegWithFrameAfter("junk", 8, 8), std::nullopt},
      {"segment length below 2", JpegWithFrameAfter(Bytes({0xFF, 0xE0, 0x00, 0x01}), 8, 8), std::nullopt},
      {"JPEG cut in its frame header", Encoded(".jpg", Noise(8, 8, CV_8UC3)).substr(0, 160), std::nullopt},
      {"PNG cut before its size", Encoded(".png", Noise(8, 8, CV_8UC3)).substr(0, 20), std::nullopt},
      {"GIF", "GIF89a\x01\x00\x01\x00", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::optional<PictureSize> size = SizeOf(r.bytes);
    ASSERT_EQ(size.has_value(), r.size.has_value());
    if (!size) continue;
    EXPECT_EQ(size->width, r.size->width);
    EXPECT_EQ(size->height, r.size->height);
    const cv::Mat decoded = cv::imdecode(std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end()),
                                         cv::IMREAD_UNCHANGED);
    if (!decoded.empty()) {
      EXPECT_EQ(decoded.size(), cv::Size(static_cast<int>(r.size->width), static_cast<int>(r.size->height)));
    }
  }
}

TEST(PictureSize, DecodableUpToTheLimitWithNeitherSideZero) {
  const std::string jpeg = Encoded(".jpg", Noise(16, 16, CV_8UC3));
  auto decodable = [](const std::string& b) {
    return DecodablePicture(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
  };
  EXPECT_TRUE(decodable(jpeg));
  EXPECT_TRUE(decodable(WithFrameSize(jpeg, 7071, 7071)));   // 49 999 041 pixels
  EXPECT_FALSE(decodable(WithFrameSize(jpeg, 7072, 7071)));  // 50 006 112
  EXPECT_FALSE(decodable(WithFrameSize(jpeg, 65535, 65535)));
  EXPECT_FALSE(decodable(WithFrameSize(jpeg, 0, 16)));
  EXPECT_FALSE(decodable(WithFrameSize(jpeg, 16, 0)));
  EXPECT_FALSE(DecodablePicture(nullptr, 0));
}

// A few hundred bytes whose header promises 8000 x 7000 pixels: the decoder
// would allocate 168 MB for them and hand back a grey picture of that size.
TEST(PictureSize, ImageMethodsRefuseAPictureThatPromisesMoreThanTheyDecode) {
  const std::string small = Encoded(".jpg", Noise(16, 16, CV_8UC3));
  const std::string huge = WithFrameSize(small, 8000, 7000);
  EXPECT_EQ(CombineImage(Base64Encode(huge), Base64Encode(small), 0), "");
  EXPECT_EQ(CombineImage(Base64Encode(small), Base64Encode(huge), 1), "");
  EXPECT_NE(CombineImage(Base64Encode(small), Base64Encode(small), 1), "");

  TempFolder dir;
  WriteBytes(dir.path() / "huge.jpg", huge);
  WriteBytes(dir.path() / "small.jpg", small);
  EXPECT_EQ(CompressImage(dir / "huge.jpg", 50, dir / "out.jpg"), kErrLocalFile);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.jpg"));
  EXPECT_EQ(CompressImage(dir / "small.jpg", 50, dir / "out.jpg"), kOk);
  // Formats whose size is not read before decoding are not decoded.
  WriteBytes(dir.path() / "in.ppm", Encoded(".ppm", Noise(16, 16, CV_8UC3)));
  EXPECT_EQ(CompressImage(dir / "in.ppm", 50, dir / "out2.jpg"), kErrLocalFile);
}

}  // namespace
}  // namespace kvq::util
