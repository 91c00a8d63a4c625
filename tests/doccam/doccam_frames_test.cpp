// Frame messages of the camera channel and the processing of one frame:
// pure functions over bytes, no terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/base64.h"
#include "devicelink/frame_message.h"
#include "ops/camera_preview.h"
#include "scene/scene_stream.h"

namespace kvq {
namespace {

using Step = FrameMessageAssembler::Step;

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

struct SizeCase {
  std::size_t size;
  std::size_t reports;
};
class FrameMessageSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(FrameMessageSizes, RoundTripsWithTheReportCountOfItsLength) {
  const std::string file = Pattern(GetParam().size);
  const auto reports = BuildFrameMessageReports(sig::kCameraChannel1Answer, file);
  ASSERT_EQ(reports.size(), GetParam().reports);
  FrameMessageAssembler a(1 << 20);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_TRUE(HasSignature(reports[i].data(), sig::kCameraChannel1Answer));
    const Step s = a.Feed(reports[i].data());
    EXPECT_EQ(s, i + 1 == reports.size() ? Step::kComplete : Step::kMore) << i;
  }
  EXPECT_EQ(std::string(a.file().begin(), a.file().end()), file);
  // The next message starts afresh.
  EXPECT_EQ(a.Feed(reports[0].data()), reports.size() == 1 ? Step::kComplete : Step::kMore);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FrameMessageSizes,
                         testing::Values(SizeCase{0, 1}, SizeCase{1005, 1}, SizeCase{1006, 2},
                                         SizeCase{1005 + 1014, 2}, SizeCase{1005 + 1014 + 1, 3},
                                         SizeCase{200000, 1 + (200000 - 1005 + 1013) / 1014}));

TEST(FrameMessage, RefusesAFirstReportWithoutMarkerAndALengthBeyondTheLimit) {
  std::array<std::uint8_t, 1024> blank{};
  PutSignature(blank.data(), sig::kCameraVideoAnswer);
  FrameMessageAssembler a(4096);
  EXPECT_EQ(a.Feed(blank.data()), Step::kNoMarker);
  auto big = BuildFrameMessageReports(sig::kCameraVideoAnswer, Pattern(5000));
  EXPECT_EQ(a.Feed(big[0].data()), Step::kTooLong);
  EXPECT_TRUE(a.file().capacity() < 5000);
  // A declared length of 4 GiB - 1 is refused without being allocated.
  big[0][10] = big[0][11] = big[0][12] = big[0][13] = 0xFF;
  EXPECT_EQ(a.Feed(big[0].data()), Step::kTooLong);
  // After a refusal the next report starts a new message.
  auto small = BuildFrameMessageReports(sig::kCameraVideoAnswer, "abc");
  EXPECT_EQ(a.Feed(small[0].data()), Step::kComplete);
}

cv::Mat TestPicture() {
  // Quadrants of distinct colours: turns and mirrors show in the corners.
  cv::Mat m(240, 320, CV_8UC3, cv::Scalar(255, 0, 0));
  m(cv::Rect(160, 0, 160, 120)).setTo(cv::Scalar(0, 255, 0));
  m(cv::Rect(0, 120, 160, 120)).setTo(cv::Scalar(0, 0, 255));
  m(cv::Rect(160, 120, 160, 120)).setTo(cv::Scalar(255, 255, 255));
  return m;
}

std::vector<std::uint8_t> Jpeg(const cv::Mat& m) {
  std::vector<std::uint8_t> out;
  cv::imencode(".jpg", m, out, {cv::IMWRITE_JPEG_QUALITY, 95});
  return out;
}

cv::Mat Decode(const std::vector<std::uint8_t>& b) { return cv::imdecode(b, cv::IMREAD_COLOR); }

// Is the pixel near `expected` (JPEG blurs colours a little)?
bool Near(const cv::Mat& m, int x, int y, cv::Scalar expected) {
  const cv::Vec3b p = m.at<cv::Vec3b>(y, x);
  for (int c = 0; c < 3; ++c) {
    if (std::abs(p[c] - expected[c]) > 40) return false;
  }
  return true;
}

struct StepCase {
  const char* name;
  ops::FrameSteps steps;
  int width, height;
  // Expected colour at the top-left and bottom-right (inset by 10 pixels).
  cv::Scalar top_left, bottom_right;
  bool unchanged;  // the received bytes are passed on as they are
};
class FrameProcessing : public testing::TestWithParam<StepCase> {};

const cv::Scalar kBlue(255, 0, 0), kWhite(255, 255, 255), kGreen(0, 255, 0), kRed(0, 0, 255),
    kGrey(128, 128, 128);

TEST_P(FrameProcessing, AppliesEachStepAsAsked) {
  const StepCase& c = GetParam();
  const std::vector<std::uint8_t> in = Jpeg(TestPicture());
  std::vector<std::uint8_t> shown;
  ops::DisplayImage display;
  ASSERT_TRUE(ops::ProcessFrame(in.data(), in.size(), c.steps, &shown, &display, nullptr, nullptr));
  if (c.unchanged) {
    EXPECT_EQ(shown, in);
  }
  const cv::Mat out = Decode(shown);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.cols, c.width);
  EXPECT_EQ(out.rows, c.height);
  EXPECT_TRUE(Near(out, 10, 10, c.top_left)) << out.at<cv::Vec3b>(10, 10);
  EXPECT_TRUE(Near(out, out.cols - 11, out.rows - 11, c.bottom_right)) << out.at<cv::Vec3b>(out.rows - 11, out.cols - 11);
}

ops::FrameSteps Steps(int zoom, int rotation, bool crop = false, bool mirror = false) {
  ops::FrameSteps s;
  s.zoom_steps = zoom;
  s.rotation = rotation;
  s.crop = crop;
  s.mirror = mirror;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FrameProcessing,
    testing::Values(StepCase{"Nothing", Steps(0, 0), 320, 240, kBlue, kWhite, true},
                    // 80 steps out: below the smallest zoom, shown unscaled.
                    StepCase{"ZoomOut80", Steps(-80, 0), 320, 240, kBlue, kWhite, true},
                    // 79 steps out: scale 0.21 on a grey canvas of the frame's size.
                    StepCase{"ZoomOut79", Steps(-79, 0), 320, 240, kGrey, kGrey, false},
                    // Zooming in cuts the edges: the corners stay their quadrants.
                    StepCase{"ZoomIn", Steps(20, 0), 320, 240, kBlue, kWhite, false},
                    // 90 twice is 180; four times is unrotated.
                    StepCase{"Rotate180", Steps(0, 180), 320, 240, kWhite, kBlue, false},
                    StepCase{"Rotate360", Steps(0, 360), 320, 240, kBlue, kWhite, true},
                    StepCase{"Rotate90", Steps(0, 90), 240, 320, kRed, kGreen, false},
                    StepCase{"RotateMinus90", Steps(0, -90), 240, 320, kGreen, kRed, false},
                    StepCase{"Mirror", Steps(0, 0, false, true), 320, 240, kGreen, kRed, false},
                    // The crop area lies outside a small frame: nothing to cut.
                    StepCase{"CropOutside", Steps(0, 0, true), 320, 240, kBlue, kWhite, true}),
    [](const testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

TEST(FrameProcessing, ZoomOut79ScalesTo21Percent) {
  const std::vector<std::uint8_t> in = Jpeg(TestPicture());
  std::vector<std::uint8_t> shown;
  ops::DisplayImage display;
  ASSERT_TRUE(ops::ProcessFrame(in.data(), in.size(), Steps(-79, 0), &shown, &display, nullptr, nullptr));
  // The frame as drawn, before JPEG blurs its edges: the picture (0.21 x 320
  // = 67 by 50 pixels) sits in the middle of grey.
  cv::Mat out;
  cv::cvtColor(cv::Mat(display.height, display.width, CV_8UC4, display.bgrx.data()), out, cv::COLOR_BGRA2BGR);
  cv::Mat not_grey;
  cv::inRange(out, cv::Scalar(128, 128, 128), cv::Scalar(128, 128, 128), not_grey);
  cv::bitwise_not(not_grey, not_grey);
  const cv::Rect box = cv::boundingRect(not_grey);
  EXPECT_EQ(box.width, 67);
  EXPECT_EQ(box.height, 50);
  EXPECT_NEAR(box.x + box.width / 2, 160, 1);
  EXPECT_NEAR(box.y + box.height / 2, 120, 1);
}

TEST(FrameProcessing, CropCutsTheFixedAreaOfALargeFrame) {
  const cv::Mat big(800, 1280, CV_8UC3, cv::Scalar(10, 200, 10));
  const std::vector<std::uint8_t> in = Jpeg(big);
  std::vector<std::uint8_t> shown;
  ops::DisplayImage display;
  ASSERT_TRUE(ops::ProcessFrame(in.data(), in.size(), Steps(0, 0, true), &shown, &display, nullptr, nullptr));
  const cv::Mat out = Decode(shown);
  EXPECT_EQ(out.cols, 480);
  EXPECT_EQ(out.rows, 690);
  // The window shows the frame before the crop.
  EXPECT_EQ(display.width, 1280);
  EXPECT_EQ(display.height, 800);
  EXPECT_EQ(display.bgrx.size(), 1280u * 800u * 4u);
}

// The frame as drawn and the frame sent, written out plainly with the general
// decoder: what the preview showed and sent before it decoded frames straight
// into the layout drawn. Only the steps that need no drawing of their own.
struct Plain {
  std::vector<std::uint8_t> bgrx;
  std::vector<std::uint8_t> shown;
};
Plain PlainPipeline(const std::vector<std::uint8_t>& jpeg, const ops::FrameSteps& steps) {
  cv::Mat frame = cv::imdecode(jpeg, cv::IMREAD_COLOR);
  bool changed = false;
  if (steps.rotation == 90) {
    cv::rotate(frame, frame, cv::ROTATE_90_CLOCKWISE);
    changed = true;
  }
  Plain p;
  cv::Mat bgrx;
  cv::cvtColor(frame, bgrx, cv::COLOR_BGR2BGRA);
  p.bgrx.assign(bgrx.data, bgrx.data + bgrx.total() * 4);
  if (steps.crop) {
    frame = frame(cv::Rect(400, 90, 480, 690) & cv::Rect(0, 0, frame.cols, frame.rows)).clone();
    changed = true;
  }
  if (steps.mirror) {
    cv::flip(frame, frame, 1);
    changed = true;
  }
  if (changed) {
    cv::imencode(".jpg", frame, p.shown, {cv::IMWRITE_JPEG_QUALITY, 90});
  } else {
    p.shown = jpeg;
  }
  return p;
}

// Byte for byte, with and without a window, on frames the simulator streams.
TEST(FrameProcessing, DrawsAndSendsWhatThePlainPipelineDoes) {
  const std::vector<std::uint8_t> frame = scene::SceneStream().Render(4).jpeg;
  const std::vector<std::uint8_t> odd = scene::SceneStream().Render(5, {913, 517}).jpeg;
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* jpeg;
    ops::FrameSteps steps;
  };
  const Case cases[] = {
      {"Nothing", &frame, Steps(0, 0)},
      {"NothingOddSize", &odd, Steps(0, 0)},
      {"Mirror", &frame, Steps(0, 0, false, true)},
      {"CropAndMirror", &frame, Steps(0, 0, true, true)},
      {"CropOddSize", &odd, Steps(0, 0, true)},
      {"Rotate90AndCrop", &frame, Steps(0, 90, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Plain want = PlainPipeline(*c.jpeg, c.steps);
    std::vector<std::uint8_t> shown;
    ops::DisplayImage display;
    ASSERT_TRUE(ops::ProcessFrame(c.jpeg->data(), c.jpeg->size(), c.steps, &shown, &display, nullptr, nullptr));
    EXPECT_TRUE(display.bgrx == want.bgrx);
    EXPECT_TRUE(shown == want.shown);
    std::vector<std::uint8_t> shown_alone;
    ASSERT_TRUE(ops::ProcessFrame(c.jpeg->data(), c.jpeg->size(), c.steps, &shown_alone, nullptr, nullptr, nullptr));
    EXPECT_TRUE(shown_alone == want.shown);
  }
}

TEST(FrameProcessing, SkipsBytesThatAreNoPicture) {
  const std::string junk = "not a jpeg at all";
  std::vector<std::uint8_t> shown;
  EXPECT_FALSE(ops::ProcessFrame(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size(), Steps(5, 90),
                                 &shown, nullptr, nullptr, nullptr));
  std::vector<std::uint8_t> cut = Jpeg(TestPicture());
  cut.resize(cut.size() / 3);  // a JPEG broken off
  ops::ProcessFrame(cut.data(), cut.size(), Steps(5, 90), &shown, nullptr, nullptr, nullptr);
  EXPECT_FALSE(ops::ProcessFrame(nullptr, 0, Steps(0, 0), &shown, nullptr, nullptr, nullptr));
}

cv::Mat FromBase64(const std::string& b64) {
  const auto bytes = util::Base64DecodeStrict(b64);
  if (!bytes || bytes->empty()) return {};
  return cv::imdecode(*bytes, cv::IMREAD_COLOR);
}

TEST(Snapshot, SelectionIsTheSameAreaWhicheverWayItWasDragged) {
  const std::vector<std::uint8_t> raw = Jpeg(TestPicture());
  // A window twice the picture's size: (20, 20)-(300, 200) is (10, 10)-(150, 100).
  const std::string forward = ops::SnapSelection(raw, 20, 20, 300, 200, 640, 480);
  const std::string backward = ops::SnapSelection(raw, 300, 200, 20, 20, 640, 480);
  ASSERT_FALSE(forward.empty());
  EXPECT_EQ(forward, backward);
  const cv::Mat m = FromBase64(forward);
  EXPECT_EQ(m.cols, 140);
  EXPECT_EQ(m.rows, 90);
}

TEST(Snapshot, SelectionOutsideTheFrameOrWithoutAPictureIsEmpty) {
  const std::vector<std::uint8_t> raw = Jpeg(TestPicture());
  EXPECT_EQ(ops::SnapSelection(raw, 700, 500, 900, 800, 640, 480), "");
  EXPECT_EQ(ops::SnapSelection(raw, -50, -50, -10, -10, 640, 480), "");
  EXPECT_EQ(ops::SnapSelection(raw, 10, 10, 50, 50, 0, 0), "");
  EXPECT_EQ(ops::SnapSelection({1, 2, 3}, 10, 10, 50, 50, 640, 480), "");
  EXPECT_EQ(ops::SnapAutoCut({1, 2, 3}), "");
  // Partly outside: what lies inside.
  EXPECT_EQ(FromBase64(ops::SnapSelection(raw, 600, 400, 700, 500, 640, 480)).cols, 20);
}

}  // namespace
}  // namespace kvq
