#include "util/image_utils.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/base64.h"
#include "common/result_codes.h"
#include "platform/fs.h"
#include "temp_folder.h"

namespace kvq::util {
namespace {

using kvq::testing::TempFolder;
using kvq::testing::WriteBytes;

std::string Encoded(const char* ext, const cv::Mat& image) {
  std::vector<std::uint8_t> bytes;
  cv::imencode(ext, image, bytes);
  return std::string(bytes.begin(), bytes.end());
}

std::string Base64Of(const char* ext, const cv::Mat& image) { return Base64Encode(Encoded(ext, image)); }

cv::Mat DecodeBase64(const std::string& text) {
  const std::vector<std::uint8_t> bytes = Base64DecodeText(text);
  if (bytes.empty()) return {};
  return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

// Grey pictures: JPEG keeps the brightness of every pixel close, so where
// each picture landed can be read to the row.
cv::Mat Grey(int w, int h, int value) { return cv::Mat(h, w, CV_8UC1, cv::Scalar(value)); }

struct CombineCase {
  const char* name;
  int mode;
  cv::Size a, b;
  cv::Size whole;
  cv::Rect at_a, at_b;  // in rows from the top
};

class CombineImageTest : public ::testing::TestWithParam<CombineCase> {};

TEST_P(CombineImageTest, PlacesBothPicturesAsTheModeSays) {
  const CombineCase& c = GetParam();
  const std::string out = CombineImage(Base64Of(".jpg", Grey(c.a.width, c.a.height, 255)),
                                       Base64Of(".jpg", Grey(c.b.width, c.b.height, 128)), c.mode);
  const cv::Mat m = DecodeBase64(out);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(Encoded(".jpg", m).substr(0, 3), "\xFF\xD8\xFF");
  ASSERT_EQ(m.size(), c.whole);
  auto expected = [&](int x, int y) {
    if (c.at_a.contains({x, y})) return 255;
    if (c.at_b.contains({x, y})) return 128;
    return 0;
  };
  // Every pixel one row or column inside or outside an edge, and the middle.
  int wrong = 0;
  for (int y = 0; y < m.rows; ++y) {
    for (int x = 0; x < m.cols; ++x) {
      if (std::abs(m.at<std::uint8_t>(y, x) - expected(x, y)) > 40) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CombineImageTest,
    ::testing::Values(
        // The shorter one's bottom row 15 rows above the canvas's bottom.
        CombineCase{"SideBySide", 1, {100, 50}, {60, 80}, {160, 80}, {0, 15, 100, 50}, {100, 0, 60, 80}},
        // An odd difference: 15 rows below it, 16 above.
        CombineCase{"SideBySideOdd", 1, {100, 49}, {60, 80}, {160, 80}, {0, 16, 100, 49}, {100, 0, 60, 80}},
        // The second picture on top, the narrower one 20 columns in.
        CombineCase{"Stacked", 0, {100, 50}, {60, 80}, {100, 130}, {0, 80, 100, 50}, {20, 0, 60, 80}}),
    [](const ::testing::TestParamInfo<CombineCase>& p) { return std::string(p.param.name); });

TEST(ImageUtilsTest, CombineImageTakesOnlyJpegs) {
  const std::string jpeg = Base64Of(".jpg", Grey(10, 10, 200));
  EXPECT_EQ(CombineImage(jpeg, Base64Of(".png", Grey(10, 10, 200)), 1), "");
  EXPECT_EQ(CombineImage("", jpeg, 1), "");
  EXPECT_EQ(CombineImage(jpeg, "bm90IGEgcGljdHVyZQ==", 0), "");
  EXPECT_NE(CombineImage(jpeg, jpeg, 0), "");
}

// A signature with a transparent background over a larger fingerprint, as
// paths and as Base64 (both pictures are larger than 1024 characters then).
TEST(ImageUtilsTest, MixImageShowsTheFingerprintThroughTheSignature) {
  TempFolder dir;
  // Colours under the transparent background must not show.
  cv::Mat sign(40, 120, CV_8UC4);
  cv::randu(sign, cv::Scalar::all(0), cv::Scalar(255, 255, 255, 1));
  sign.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 0; });
  cv::line(sign, {10, 20}, {110, 20}, cv::Scalar(200, 0, 0, 255), 5);
  cv::Mat finger(100, 80, CV_8UC3);
  cv::randu(finger, cv::Scalar::all(0), cv::Scalar::all(255));
  WriteBytes(dir.path() / "sign.png", Encoded(".png", sign));
  WriteBytes(dir.path() / "finger.png", Encoded(".png", finger));

  const std::string sign_b64 = Base64Of(".png", sign);
  const std::string finger_b64 = Base64Of(".png", finger);
  ASSERT_GT(finger_b64.size(), 1024u);
  ASSERT_GT(sign_b64.size(), 1024u);
  for (const auto& [s, f] : {std::pair{dir / "sign.png", dir / "finger.png"}, std::pair{sign_b64, finger_b64}}) {
    const cv::Mat m = DecodeBase64(MixImage(s, f));
    ASSERT_EQ(m.size(), cv::Size(120, 100));
    ASSERT_EQ(m.type(), CV_8UC3);
    // Left and right of the fingerprint: the white canvas.
    EXPECT_EQ(m.at<cv::Vec3b>(50, 5), cv::Vec3b(255, 255, 255));
    // Under the transparent part: the fingerprint as it is.
    EXPECT_EQ(m.at<cv::Vec3b>(5, 50), finger.at<cv::Vec3b>(5, 50 - 20));
    // The stroke (signature centred: 30 rows down).
    EXPECT_EQ(m.at<cv::Vec3b>(50, 60), cv::Vec3b(200, 0, 0));
  }
  EXPECT_EQ(MixImage(dir / "sign.png", dir / "missing.png"), "");
  EXPECT_EQ(MixImage(dir / "sign.png", Base64Of(".jpg", Grey(40, 40, 9)) + std::string(1100, 'A')), "");
  EXPECT_EQ(MixImage("", dir / "finger.png"), "");
}

TEST(ImageUtilsTest, CompressImageUsesTheLowByteOfTheRateAndReportsFailures) {
  TempFolder dir;
  cv::Mat picture(60, 80, CV_8UC3);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(255));
  WriteBytes(dir.path() / "in.png", Encoded(".png", picture));
  ASSERT_EQ(CompressImage(dir / "in.png", 300, dir / "out.jpg"), kOk);
  std::vector<std::uint8_t> q44;
  cv::imencode(".jpg", picture, q44, {cv::IMWRITE_JPEG_QUALITY, 44});
  EXPECT_EQ(kvq::testing::ReadBytes(dir.path() / "out.jpg"), std::string(q44.begin(), q44.end()));

  EXPECT_EQ(CompressImage("", 50, dir / "out.jpg"), kErrInvalidArg);
  EXPECT_EQ(CompressImage(dir / "in.png", 50, ""), kErrInvalidArg);
  EXPECT_EQ(CompressImage(dir / "missing.png", 50, dir / "out2.jpg"), kErrLocalFile);
  EXPECT_EQ(CompressImage(dir / "in.png", 50, dir / "no-folder/out.jpg"), kErrLocalFile);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out2.jpg"));
}

// No print system answers here: the call says so and leaves no picture behind.
TEST(ImageUtilsTest, PrintImageWithoutAPrinterFailsAndRemovesItsPicture) {
  ::setenv("CUPS_SERVER", "/nonexistent/kvq-test-cups.sock", 1);
  TempFolder dir;
  const std::string jpeg = Base64Of(".jpg", Grey(64, 64, 100)) + std::string(1100, 'A');
  EXPECT_EQ(PrintImage(jpeg, 3), kErrUnreachable);
  EXPECT_FALSE(plat::FileExists("C:\\Users\\Public\\TestTemp3.jpg"));
  EXPECT_EQ(PrintImage("", 0), kErrInvalidArg);
  EXPECT_EQ(PrintImage(dir / "missing.jpg", 0), kErrLocalFile);
  EXPECT_EQ(PNGToBMP(Base64Of(".png", Grey(4, 4, 1))), "");
}

// Needs the private print server of run_with_print_server.sh.
TEST(ImageUtilsTest, PrintImageHandsThePictureToTheDefaultPrinter) {
  if (plat::GetEnv("KVQ_TEST_PRINT_SERVER").value_or("") != "1") GTEST_SKIP() << "no print server";
  TempFolder dir;
  const std::string jpeg = Encoded(".jpg", Grey(64, 64, 100));
  WriteBytes(dir.path() / "picture.jpg", jpeg);
  EXPECT_EQ(PrintImage(Base64Encode(jpeg) + std::string(1100, 'A'), 5), kOk);
  EXPECT_FALSE(plat::FileExists("C:\\Users\\Public\\TestTemp5.jpg"));
  EXPECT_EQ(PrintImage(dir / "picture.jpg", 5), kOk);

  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  int ours = 0;
  for (int i = 0; i < count; ++i) {
    if (std::string(jobs[i].title) == "KVQ picture" && jobs[i].size > 0) ++ours;
  }
  cupsFreeJobs(count, jobs);
  EXPECT_EQ(ours, 2);
}

}  // namespace
}  // namespace kvq::util
