// Pictures decoded straight into the layout their user needs must come out
// exactly as the general decoder gives them in colour: the preview draws,
// cuts and re-encodes these pixels, and the bytes it sends follow from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "scene/scene_stream.h"
#include "util/picture_decode.h"
#include "util/picture_size.h"

namespace kvq::util {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Smooth gradients with a sharp grid and noise: every part of the decoder
// (upsampling, colour conversion, the transform) shows in such a picture.
cv::Mat Picture(int width, int height) {
  cv::Mat m(height, width, CV_8UC3);
  cv::RNG rng(width * 31 + height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int grid = ((x / 7 + y / 5) % 2) * 60;
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(x * 255 / width + rng.uniform(-20, 20)),
                                        cv::saturate_cast<uchar>(y * 255 / height + grid),
                                        cv::saturate_cast<uchar>(255 - (x + y) % 256));
    }
  }
  return m;
}

Bytes Encode(const char* ext, const cv::Mat& m, const std::vector<int>& params = {}) {
  Bytes out;
  EXPECT_TRUE(cv::imencode(ext, m, out, params));
  return out;
}

// A JPEG written by the library with settings OpenCV does not offer: the
// sampling of the first component, or four components (CMYK).
Bytes LibraryJpeg(const cv::Mat& bgr, int h_samp, int v_samp, bool cmyk) {
  cv::Mat in;
  if (cmyk) {
    // Any four bytes a pixel do: the test compares two decoders of them.
    cv::cvtColor(bgr, in, cv::COLOR_BGR2BGRA);
  } else {
    cv::cvtColor(bgr, in, cv::COLOR_BGR2RGB);
  }
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(in.cols);
  cinfo.image_height = static_cast<JDIMENSION>(in.rows);
  cinfo.input_components = in.channels();
  cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  cinfo.comp_info[0].h_samp_factor = h_samp;
  cinfo.comp_info[0].v_samp_factor = v_samp;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = in.ptr<uchar>(static_cast<int>(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// An Exif block right after the start of image whose orientation asks for a
// quarter turn clockwise: the general decoder turns the picture.
Bytes WithOrientation(const Bytes& jpeg, std::uint8_t orientation) {
  const std::uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
                               'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,  // TIFF header, IFD0 at 8
                               0x01, 0x00,                                    // one entry
                               0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, orientation, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00};  // no next IFD
  Bytes out(jpeg.size() + sizeof exif);
  std::memcpy(out.data(), jpeg.data(), 2);
  std::memcpy(out.data() + 2, exif, sizeof exif);
  std::memcpy(out.data() + 2 + sizeof exif, jpeg.data() + 2, jpeg.size() - 2);
  return out;
}

Bytes SimulatorFrame(int number, cv::Size size = {}) { return scene::SceneStream().Render(number, size).jpeg; }

// What the general decoder gives, in the layout asked for, of a picture
// whose declared size is decoded at all.
cv::Mat Reference(const Bytes& bytes, PixelLayout layout) {
  if (!DecodablePicture(bytes.data(), bytes.size())) return {};
  const cv::Mat bgr = cv::imdecode(bytes, cv::IMREAD_COLOR);
  if (bgr.empty() || layout == PixelLayout::kBgr) return bgr;
  cv::Mat bgrx;
  cv::cvtColor(bgr, bgrx, cv::COLOR_BGR2BGRA);
  return bgrx;
}

// The first differing byte, or "" when the decoded picture is the reference.
std::string Difference(const DecodedPicture& got, const cv::Mat& want, PixelLayout layout) {
  if (got.width != want.cols || got.height != want.rows) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
           std::to_string(want.cols) + "x" + std::to_string(want.rows);
  }
  const std::size_t row = static_cast<std::size_t>(want.cols) * BytesPerPixel(layout);
  if (got.pixels.size() != row * want.rows) return "pixel bytes " + std::to_string(got.pixels.size());
  for (int y = 0; y < want.rows; ++y) {
    const std::uint8_t* a = got.pixels.data() + row * y;
    const std::uint8_t* b = want.ptr<std::uint8_t>(y);
    for (std::size_t i = 0; i < row; ++i) {
      if (a[i] != b[i]) {
        return "row " + std::to_string(y) + " byte " + std::to_string(i) + ": " + std::to_string(a[i]) +
               " want " + std::to_string(b[i]);
      }
    }
  }
  return {};
}

const PixelLayout kLayouts[] = {PixelLayout::kBgr, PixelLayout::kBgrx};
const char* LayoutName(PixelLayout l) { return l == PixelLayout::kBgr ? "BGR" : "BGRX"; }

struct PictureCase {
  const char* name;
  Bytes (*make)();
  bool straight;  // decoded by the JPEG library alone
};
class SamePixels : public testing::TestWithParam<PictureCase> {};

TEST_P(SamePixels, AsTheGeneralDecoderInEitherLayout) {
  const Bytes bytes = GetParam().make();
  ASSERT_FALSE(bytes.empty());
  for (PixelLayout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    const cv::Mat want = Reference(bytes, layout);
    ASSERT_FALSE(want.empty());
    DecodedPicture got;
    ASSERT_TRUE(DecodeColourPicture(bytes.data(), bytes.size(), layout, &got));
    EXPECT_EQ(Difference(got, want, layout), "");
    DecodedPicture straight;
    EXPECT_EQ(DecodeJpegStraight(bytes.data(), bytes.size(), layout, &straight), GetParam().straight);
    if (GetParam().straight) {
      EXPECT_EQ(Difference(straight, want, layout), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SamePixels,
    testing::Values(
        PictureCase{"SimulatorFrame", [] { return SimulatorFrame(1); }, true},
        PictureCase{"SimulatorFrameOddSize", [] { return SimulatorFrame(7, {641, 363}); }, true},
        PictureCase{"Baseline420OddSize", [] { return Encode(".jpg", Picture(333, 207)); }, true},
        PictureCase{"Sampled444", [] { return LibraryJpeg(Picture(101, 67), 1, 1, false); }, true},
        PictureCase{"Sampled422", [] { return LibraryJpeg(Picture(101, 67), 2, 1, false); }, true},
        PictureCase{"Sampled440", [] { return LibraryJpeg(Picture(101, 67), 1, 2, false); }, true},
        PictureCase{"Progressive",
                    [] { return Encode(".jpg", Picture(250, 171), {cv::IMWRITE_JPEG_PROGRESSIVE, 1}); }, true},
        PictureCase{"RestartIntervals",
                    [] { return Encode(".jpg", Picture(250, 171), {cv::IMWRITE_JPEG_RST_INTERVAL, 3}); }, true},
        PictureCase{"Grey",
                    [] {
                      cv::Mat grey;
                      cv::cvtColor(Picture(177, 93), grey, cv::COLOR_BGR2GRAY);
                      return Encode(".jpg", grey);
                    },
                    true},
        PictureCase{"OnePixel", [] { return Encode(".jpg", Picture(1, 1), {cv::IMWRITE_JPEG_QUALITY, 100}); }, true},
        // Left to the general decoder: it turns by the orientation, and
        // converts four components its own way; other formats are its alone.
        PictureCase{"ExifTurned", [] { return WithOrientation(Encode(".jpg", Picture(64, 40)), 6); }, false},
        PictureCase{"Cmyk", [] { return LibraryJpeg(Picture(61, 43), 1, 1, true); }, false},
        PictureCase{"Png", [] { return Encode(".png", Picture(45, 31)); }, false},
        PictureCase{"Bmp", [] { return Encode(".bmp", Picture(45, 31)); }, false}),
    [](const testing::TestParamInfo<PictureCase>& i) { return std::string(i.param.name); });

// Damaged JPEGs end cleanly: whatever the general decoder makes of one (it
// refuses some, patches others), the result is the same, and the JPEG
// library's part never passes a damaged picture off as whole.
TEST(DamagedPictures, FailOrComeOutAsTheGeneralDecoderMakesThem) {
  const Bytes good = SimulatorFrame(3, {320, 240});
  std::size_t scan = 0;  // the start of scan marker
  for (std::size_t i = 2; i + 1 < good.size(); ++i) {
    if (good[i] == 0xFF && good[i + 1] == 0xDA) {
      scan = i;
      break;
    }
  }
  ASSERT_GT(scan, 0u);
  struct Case {
    const char* name;
    Bytes bytes;
    bool must_fail;
  };
  Bytes flipped = good;
  for (std::size_t i = scan + 40; i < scan + 200; i += 3) flipped[i] ^= 0x5A;
  Bytes bad_table = good;
  bad_table[4] = 0x00;  // the first segment claims no data: its data reads as stray bytes
  bad_table[5] = 0x02;
  std::vector<Case> cases = {
      {"CutToAThird", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 3)), false},
      {"NoEndMarker", Bytes(good.begin(), good.end() - 2), false},
      {"ScanBytesChanged", flipped, false},
      {"HeaderOnly", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(scan)), true},
      {"SegmentLengthBroken", bad_table, false},
      {"StartOfImageOnly", Bytes{0xFF, 0xD8, 0xFF}, true},
      {"Empty", Bytes{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (PixelLayout layout : kLayouts) {
      SCOPED_TRACE(LayoutName(layout));
      DecodedPicture straight;
      EXPECT_FALSE(DecodeJpegStraight(c.bytes.data(), c.bytes.size(), layout, &straight));
      EXPECT_EQ(straight.width, 0);
      DecodedPicture got;
      const bool ok = DecodeColourPicture(c.bytes.data(), c.bytes.size(), layout, &got);
      const cv::Mat want = Reference(c.bytes, layout);
      if (c.must_fail) {
        EXPECT_FALSE(ok);
      }
      EXPECT_EQ(ok, !want.empty());
      if (ok) {
        EXPECT_EQ(Difference(got, want, layout), "");
      } else {
        EXPECT_EQ(got.width, 0);
        EXPECT_TRUE(got.pixels.empty());
      }
    }
  }
  DecodedPicture none;
  EXPECT_FALSE(DecodeColourPicture(nullptr, 0, PixelLayout::kBgr, &none));
}

// A stream of frames of one size decodes into the same storage: no fresh
// buffer (and its page faults) for every frame.
TEST(DecodedPictureBuffer, IsReusedForFramesOfOneSize) {
  const Bytes a = SimulatorFrame(1, {320, 240});
  const Bytes b = SimulatorFrame(2, {320, 240});
  DecodedPicture picture;
  ASSERT_TRUE(DecodeColourPicture(a.data(), a.size(), PixelLayout::kBgr, &picture));
  const std::uint8_t* storage = picture.pixels.data();
  ASSERT_TRUE(DecodeColourPicture(b.data(), b.size(), PixelLayout::kBgr, &picture));
  EXPECT_EQ(picture.pixels.data(), storage);
  EXPECT_EQ(Difference(picture, Reference(b, PixelLayout::kBgr), PixelLayout::kBgr), "");
}

}  // namespace
}  // namespace kvq::util
