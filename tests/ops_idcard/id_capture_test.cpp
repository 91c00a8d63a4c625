// The reduced record of the read with the camera, the ID capture pair, and
// the upload of a face and an ID picture (resampled when wider than 640).
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "common/base64.h"
#include "common/result_codes.h"
#include "devicelink/report_markers.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "idcard_test_support.h"
#include "ops/id_card.h"

namespace kvq::idtest {
namespace {

using CaptureTest = fptest::FingerprintTest;

std::string JpegBase64(int width, int height, int quality = 90) {
  cv::Mat m(height, width, CV_8UC3);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::GaussianBlur(m, m, cv::Size(9, 9), 0);
  std::vector<std::uint8_t> bytes;
  cv::imencode(".jpg", m, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
  return util::Base64Encode(bytes.data(), bytes.size());
}

cv::Mat Decode(const std::string& base64) {
  return cv::imdecode(util::Base64DecodeText(base64), cv::IMREAD_UNCHANGED);
}

TEST_P(CaptureTest, ReadWithCameraGivesTheReducedRecordOrMinus7) {
  ASSERT_EQ(Start(ops::MakeGetFrameWithIdInfo(link_.session())), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->code, kOk);
  auto record = Members(got->Text(0));
  ASSERT_TRUE(record);
  EXPECT_EQ(Keys(*record), (std::vector<std::string>{"name", "id_num", "base64_ID"}));
  EXPECT_EQ(Value(*record, "id_num").size(), 18u);

  for (const char* answer : {R"({"name":"","id_num":""})", "not json"}) {
    SCOPED_TRACE(answer);
    AnswerWith(tag::kFrameWithIdInfo, answer);
    ASSERT_EQ(Start(ops::MakeGetFrameWithIdInfo(link_.session())), kOk);
    got = answers_.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, kErrProtocol);
    EXPECT_TRUE(got->result.texts.empty());
  }
  ASSERT_TRUE(WorkersEnded());
}

// Over USB HID the terminal captures between start and stop (and reports
// itself busy meanwhile); the network link has no capture.
TEST_P(CaptureTest, CapturePairReturnsTheCaptureRecord) {
  std::string record;
  if (GetParam() == sim::Transport::kTcp) {
    EXPECT_EQ(ops::StartIdCapture(*link_.session()), kErrUnreachable);
    EXPECT_EQ(ops::StopIdCapture(*link_.session(), &record), kErrUnreachable);
    EXPECT_EQ(record, "");
    return;
  }
  ASSERT_EQ(ops::StartIdCapture(*link_.session()), kOk);
  EXPECT_TRUE(link_.sim().info().IsBusiness);
  ASSERT_EQ(ops::StopIdCapture(*link_.session(), &record), kOk);
  auto members = Members(record);
  ASSERT_TRUE(members);
  EXPECT_EQ(Keys(*members), (std::vector<std::string>{"Base64_Face", "Base64_ID"}));
  EXPECT_FALSE(Decode(Value(*members, "Base64_Face")).empty());

  link_.sim().SetHandler(tag::kStopIdCapture, [](const sim::Request& q, sim::Responder& a) {
    a.SendUnchecked(q.tag, "no json");
  });
  EXPECT_EQ(ops::StopIdCapture(*link_.session(), &record), kErrProtocol);
  EXPECT_EQ(record, "");
  link_.sim().SetHandler(tag::kStartIdCapture,
                         [](const sim::Request&, sim::Responder& a) { a.SendTag(0x3D); });
  EXPECT_EQ(ops::StartIdCapture(*link_.session()), kErrProtocol);
  link_.sim().UpdateInfo([](sim::TerminalInfo& i) { i.isSaveVideo = 1; });
  EXPECT_EQ(ops::StartIdCapture(*link_.session()), kErrProtocol);
}

// The sent record for a face of 1280 x 960 and an ID picture of 600 x 400:
// the face resampled to 640 x 480 (nearest pixel, JPEG quality 50), the ID
// picture exactly as given.
TEST_P(CaptureTest, WidePicturesAreResampledBeforeTheUpload) {
  const std::string face = JpegBase64(1280, 960);
  const std::string id = JpegBase64(600, 400);
  const int rc = ops::UpdateIdFace(*link_.session(), face, id);
  if (GetParam() == sim::Transport::kTcp) {
    // The channel is USB HID's; the simulated TCP terminal has no HID side.
    EXPECT_EQ(rc, kErrUnreachable);
    return;
  }
  ASSERT_EQ(rc, kOk);
  std::string sent;
  for (const sim::Request& q : link_.sim().Requests())
    if (q.form == sim::RequestForm::kSignature && q.tag == sigcmd::kIdPictureUpload)
      sent = std::string(q.text());
  auto members = Members(sent);
  ASSERT_TRUE(members);
  EXPECT_EQ(Keys(*members), (std::vector<std::string>{"Base64_Face", "Base64_ID"}));
  EXPECT_EQ(Value(*members, "Base64_ID"), id);
  cv::Mat expected;
  cv::resize(Decode(face), expected, cv::Size(640, 480), 0, 0, cv::INTER_NEAREST);
  std::vector<std::uint8_t> q50;
  cv::imencode(".jpg", expected, q50, {cv::IMWRITE_JPEG_QUALITY, 50});
  EXPECT_EQ(Value(*members, "Base64_Face"), util::Base64Encode(q50.data(), q50.size()));
  EXPECT_TRUE(link_.sim().LogContains("ID pictures taken: face 640x480, ID 600x400"));
}

TEST_P(CaptureTest, UploadRefusesWhatIsNoJpeg) {
  const std::string ok = JpegBase64(64, 48);
  // A PNG, text, a JPEG whose header promises 60000 x 60000 pixels.
  std::vector<std::uint8_t> png;
  cv::imencode(".png", cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(9)), png);
  const std::uint8_t huge[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0xEA, 0x60,
                               0xEA, 0x60, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01};
  for (const std::string& bad : {std::string(), util::Base64Encode(png.data(), png.size()),
                                 util::Base64Encode("not a picture"),
                                 util::Base64Encode(huge, sizeof huge)}) {
    EXPECT_EQ(ops::UpdateIdFace(*link_.session(), bad, ok), kErrInvalidArg);
    EXPECT_EQ(ops::UpdateIdFace(*link_.session(), ok, bad), kErrInvalidArg);
  }
  EXPECT_TRUE(link_.sim().Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Links, CaptureTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);

}  // namespace
}  // namespace kvq::idtest
