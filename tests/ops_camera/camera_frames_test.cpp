// The terminal camera's frames, frame capture, recording and remote video
// against the terminal simulator over both links: the requests as the
// terminal receives them, the frames and videos as files and Base64, the
// recording answer's lengths, the refusals while the camera is busy, and
// cancels.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "fp_test_support.h"
#include "ops/camera_frames.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/ui.h"

namespace kvq::camtest {
namespace {

using fptest::ReadFile;
using fptest::TransportName;
using fptest::WriteFile;

class CameraTest : public fptest::FingerprintTest {
 protected:
  bool tcp() const { return GetParam() == sim::Transport::kTcp; }
  // The frame the next completion reports; fails the test without one.
  std::optional<fptest::Answers::Answer> NextAnswer() {
    auto got = answers_.Wait();
    EXPECT_TRUE(got);
    return got;
  }
  // Answers the recording request with this payload.
  void RecordingAnswers(std::string payload) {
    link_.sim().SetHandler(tag::kVideoRec, [payload](const sim::Request& q, sim::Responder& a) {
      a.SendUnchecked(q.tag, payload, sim::SendOptions{.flow_ack = true});
    });
  }
};

cv::Mat Decode(const std::string& bytes) {
  return cv::imdecode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), cv::IMREAD_COLOR);
}
cv::Mat DecodeBase64(const std::string& text) {
  return cv::imdecode(util::Base64DecodeText(text), cv::IMREAD_COLOR);
}

// marker, J, JSON, marker, a length nobody reads, video; `j` overrides J.
std::string RecordingPayload(const std::string& json, const std::string& video,
                             std::optional<std::uint32_t> j = std::nullopt) {
  std::string p(5, '\x01');
  PutLe32(reinterpret_cast<std::uint8_t*>(p.data() + 1), j.value_or(json.size()));
  p += json;
  p += std::string(5, '\x02');
  return p + video;
}

TEST(FrameFileName, NetworkTakesTheCameraFromTheFirstCharacter) {
  struct Row {
    bool network;
    const char* name;
    int index;
    const char* file;
  };
  const Row rows[] = {
      {true, "2name.jpg", 2, "name.jpg"},
      {false, "2name.jpg", 0, "2name.jpg"},
      {true, "0/tmp/a b.jpg", 0, "/tmp/a b.jpg"},
      {true, "7", 7, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const ops::FrameTarget t = ops::SplitFrameFileName(r.network, r.name);
    EXPECT_EQ(t.index, r.index);
    EXPECT_EQ(t.file, r.file);
  }
}

// Each frame method's request as the terminal receives it, and its frame (a
// JPEG of the desk) in the file or the completion.
TEST_P(CameraTest, FrameRequestsCarryTheirMembersAndFramesArrive) {
  ASSERT_EQ(ops::SetIsAutoCut(*link_.session(), 1), kOk);
  const std::string file = link_.temp().File("frame.jpg");
  // Over the network link the first character names the camera.
  const std::string name = tcp() ? "2" + file : file;

  ASSERT_EQ(Start(ops::MakeGetFrame(link_.session(), name, false)), kOk);
  auto got = NextAnswer();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
  EXPECT_EQ(Decode(ReadFile(file)).size(), cv::Size(640, 480));

  ASSERT_EQ(Start(ops::MakeGetFrame(link_.session(), name, true)), kOk);
  ASSERT_TRUE((got = NextAnswer()));
  EXPECT_EQ(got->code, kOk);

  ASSERT_EQ(Start(ops::MakeGetFrameWithIndex(link_.session(), 3)), kOk);
  ASSERT_TRUE((got = NextAnswer()));
  EXPECT_EQ(got->code, kOk);
  const std::string indexed = got->Text(0);
  EXPECT_FALSE(DecodeBase64(indexed).empty());

  ASSERT_EQ(Start(ops::MakeGetLiveFrame(link_.session())), kOk);
  ASSERT_TRUE((got = NextAnswer()));
  EXPECT_EQ(got->code, kOk);
  EXPECT_NE(got->Text(0), indexed);  // every frame shows its own number
  EXPECT_FALSE(DecodeBase64(got->Text(0)).empty());
  ASSERT_TRUE(WorkersEnded());

  const std::vector<std::string> expected = {
      tcp() ? R"({"index":2,"IsAutoCut":1})" : R"({"index":0,"UIType":0})",
      tcp() ? R"({"index":2,"IsAutoCut":1})" : R"({"index":0,"UIType":1})",
      R"({"index":3,"ledBrightness":0,"UIType":0,"IsAutoCut":1})",
      R"({"index":0,"ledBrightness":0,"UIType":2,"IsAutoCut":1})",
  };
  EXPECT_EQ(Sent(tag::kGetFrame), expected);
}

TEST_P(CameraTest, ArgumentsAndFilesFailWithTheirCodes) {
  EXPECT_EQ(Start(ops::MakeGetFrame(link_.session(), "", false)), kErrInvalidArg);
  EXPECT_EQ(Start(ops::MakeStartVideoRec(link_.session(), "")), kErrInvalidArg);
  EXPECT_TRUE(link_.sim().Requests().empty());

  // A folder that is not there: the frame and the video have nowhere to go.
  const std::string missing = link_.temp().File("no such folder") + "/out";
  ASSERT_EQ(Start(ops::MakeGetFrame(link_.session(), tcp() ? "0" + missing : missing, false)),
            kOk);
  auto got = NextAnswer();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kErrLocalFile);
  ASSERT_EQ(Start(ops::MakeStartVideoRec(link_.session(), missing)), kOk);
  ASSERT_TRUE((got = NextAnswer()));
  EXPECT_EQ(got->code, kErrLocalFile);
  EXPECT_TRUE(got->result.texts.empty());

  // The terminal refuses a frame: the code, no text.
  link_.sim().SetHandler(tag::kGetFrame, [](const sim::Request&, sim::Responder& a) {
    a.SendRefusal();
  });
  ASSERT_EQ(Start(ops::MakeGetFrameWithIndex(link_.session(), 1)), kOk);
  ASSERT_TRUE((got = NextAnswer()));
  EXPECT_EQ(got->code, kErrRefused);
  EXPECT_TRUE(got->result.texts.empty());
  ASSERT_TRUE(WorkersEnded());
}

// The recording's file is the video bytes behind the JSON, however the
// answer's lengths come; lengths that point past the answer are a code.
TEST_P(CameraTest, RecordingAnswerLengthsDecideWhatIsWritten) {
  const std::string json40 = R"({"endTime":"2026-12-15 10:00:00","n":12})";
  ASSERT_EQ(json40.size(), 40u);
  struct Row {
    const char* what;
    std::string payload;
    int code;
    std::string end_time;
    std::size_t video_bytes;
  };
  const std::vector<Row> rows = {
      // J = 40 in a 640-byte answer: 640 - 40 - 10 bytes of video.
      {"J 40, length 640", RecordingPayload(json40, std::string(590, 'v')), kOk,
       "2026-12-15 10:00:00", 590},
      {"no endTime", RecordingPayload(R"({"other":1})", "video"), kOk, "", 5},
      {"no video", RecordingPayload(R"({"endTime":"t"})", ""), kOk, "t", 0},
      {"JSON that does not parse", RecordingPayload("{broken", "video"), kErrProtocol, "", 0},
      {"J past the answer", RecordingPayload(json40, "video", 0x7FFFFFF0u), kErrBadData, "", 0},
      {"J one byte too long", RecordingPayload(json40, "", 41), kErrBadData, "", 0},
      {"shorter than its heads", std::string("\x01\x00\x00", 3), kErrBadData, "", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string file = link_.temp().File("rec.avi");
    WriteFile(file, "old");
    RecordingAnswers(r.payload);
    ASSERT_EQ(Start(ops::MakeStartVideoRec(link_.session(), file)), kOk);
    auto got = NextAnswer();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, r.code);
    if (r.code == kOk) {
      EXPECT_EQ(got->result.texts, std::vector<std::string>{r.end_time});
      EXPECT_EQ(ReadFile(file).size(), r.video_bytes);
    } else {
      EXPECT_TRUE(got->result.texts.empty());
      EXPECT_EQ(ReadFile(file), "old");  // a failed answer leaves the file alone
    }
    ASSERT_TRUE(WorkersEnded());
  }
  // The answer's JSON goes to the transaction log.
  EXPECT_NE(link_.LogText().find(json40), std::string::npos);
}

// The simulator's recording is an AVI a video reader plays.
TEST_P(CameraTest, RecordingIsAVideoThatPlays) {
  const std::string file = link_.temp().File("rec.avi");
  ASSERT_EQ(Start(ops::MakeStartVideoRec(link_.session(), file)), kOk);
  auto got = NextAnswer();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->code, kOk);
  EXPECT_EQ(got->Text(0).size(), 19u) << got->Text(0);  // "YYYY-MM-DD hh:mm:ss"
  cv::VideoCapture reader(file, cv::CAP_OPENCV_MJPEG);
  ASSERT_TRUE(reader.isOpened());
  cv::Mat frame;
  ASSERT_TRUE(reader.read(frame));
  EXPECT_FALSE(frame.empty());
  // The request is the tag alone.
  EXPECT_EQ(Sent(tag::kVideoRec), std::vector<std::string>{""});
}

// Over USB the link check reports the camera; a busy camera refuses every
// camera operation but the remote video, before anything is sent.
using BusyCameraTest = CameraTest;

TEST_P(BusyCameraTest, RefusesEveryCameraOperationButTheRemoteVideo) {
  for (int busy : {0, 1}) {
    link_.sim().UpdateInfo([busy](sim::TerminalInfo& i) {
      i.CameraStatus = busy;
      i.isSaveVideo = 1 - busy;
    });
    SCOPED_TRACE(busy);
    EXPECT_EQ(Start(ops::MakeGetFrame(link_.session(), link_.temp().File("f"), false)),
              kErrProtocol);
    EXPECT_EQ(Start(ops::MakeGetFrameWithIndex(link_.session(), 0)), kErrProtocol);
    EXPECT_EQ(Start(ops::MakeGetLiveFrame(link_.session())), kErrProtocol);
    EXPECT_EQ(Start(ops::MakeStartVideoRec(link_.session(), link_.temp().File("v"))),
              kErrProtocol);
    EXPECT_EQ(ops::StartGetFrame(*link_.session()), kErrProtocol);
  }
  EXPECT_TRUE(Sent(tag::kGetFrame).empty());
  EXPECT_TRUE(Sent(tag::kVideoRec).empty());
  ASSERT_EQ(Start(ops::MakeStartRemoteVideo(link_.session())), kOk);
  auto got = NextAnswer();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
}

TEST_P(CameraTest, CaptureRunsBetweenStartAndStop) {
  ASSERT_EQ(ops::StartGetFrame(*link_.session()), kOk);
  // Nothing answers the start over the network link; wait till it is in.
  ASSERT_TRUE(link_.sim().WaitForRequest(tag::kStartGetFrame, 5000));
  EXPECT_EQ(Sent(tag::kStartGetFrame), std::vector<std::string>{R"({"type":0})"});
  EXPECT_TRUE(testsupport::WaitUntil([&] { return link_.sim().info().IsBusiness; }));
  std::string base64 = "stale";
  ASSERT_EQ(ops::StopGetFrame(*link_.session(), &base64), kOk);
  EXPECT_FALSE(link_.sim().info().IsBusiness);
  EXPECT_FALSE(DecodeBase64(base64).empty());

  // A stop the terminal answers with an error: nothing.
  link_.sim().SetHandler(tag::kStopGetFrame, [](const sim::Request&, sim::Responder& a) {
    a.SendError("no capture");
  });
  EXPECT_EQ(ops::StopGetFrame(*link_.session(), &base64), kErrProtocol);
  EXPECT_EQ(base64, "");
}

// Captured data whose Base64 would reach 5 MiB is not handed out.
TEST_P(CameraTest, CaptureOfFiveMebibytesOfBase64GivesNothing) {
  const std::size_t limit_bytes = ops::kFrameCaptureLimit / 4 * 3;  // Base64 exactly at the limit
  for (const std::size_t n : {limit_bytes - 3, limit_bytes}) {
    SCOPED_TRACE(n);
    link_.sim().SetHandler(tag::kStopGetFrame, [n](const sim::Request& q, sim::Responder& a) {
      a.SendUnchecked(q.tag, std::string(n, 'c'));
    });
    std::string base64;
    const int rc = ops::StopGetFrame(*link_.session(), &base64);
    if (n < limit_bytes) {
      EXPECT_EQ(rc, kOk);
      EXPECT_EQ(base64.size(), ops::kFrameCaptureLimit - 4);
    } else {
      EXPECT_EQ(rc, kErrBadData);
      EXPECT_EQ(base64, "");
    }
  }
}

TEST_P(CameraTest, RemoteVideoNamesTheBankInGbk) {
  ASSERT_EQ(Start(ops::MakeStartRemoteVideo(link_.session())), kOk);
  auto got = NextAnswer();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->code, kOk);
  // "示例银行" and "示例银行东城支行" in GBK.
  EXPECT_EQ(got->result.texts,
            (std::vector<std::string>{"\xCA\xBE\xC0\xFD\xD2\xF8\xD0\xD0",
                                      "\xCA\xBE\xC0\xFD\xD2\xF8\xD0\xD0\xB6\xAB\xB3\xC7\xD6\xA7"
                                      "\xD0\xD0"}));
  EXPECT_EQ(Sent(tag::kRemoteVideo), std::vector<std::string>{""});

  AnswerWith(tag::kRemoteVideo, "not json");
  ASSERT_EQ(Start(ops::MakeStartRemoteVideo(link_.session())), kOk);
  ASSERT_TRUE((got = NextAnswer()));
  EXPECT_EQ(got->code, kErrProtocol);
  ASSERT_TRUE(WorkersEnded());
}

// A cancelled recording ends without a completion; a cancelled remote video
// reports 27.
TEST_P(CameraTest, CancelEndsRecordingSilentlyAndRemoteVideoWith27) {
  const auto wait_then = [](const sim::Request& q, sim::Responder& a) {
    if (a.WaitForCustomer(sim::kWaitForever).proceeded()) a.SendChecked(q.tag, "{}");
  };
  link_.sim().SetHandler(tag::kVideoRec, wait_then);
  link_.sim().SetHandler(tag::kRemoteVideo, wait_then);
  ASSERT_EQ(Start(ops::MakeStartVideoRec(link_.session(), link_.temp().File("v.avi"))), kOk);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return link_.session()->IsReading(); }));
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  ASSERT_TRUE(WorkersEnded());
  EXPECT_EQ(answers_.count(), 0u);

  ASSERT_EQ(Start(ops::MakeStartRemoteVideo(link_.session())), kOk);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return link_.session()->IsReading(); }));
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  auto got = NextAnswer();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kCancelled);
  ASSERT_TRUE(WorkersEnded());
}

// Without a worker thread both give -1; only the recording says so in a
// message box.
TEST_P(CameraTest, NoWorkerThreadGivesMinusOneAndTheRemoteVideoNoMessageBox) {
  // Nobody would read an answer.
  const auto silent = [](const sim::Request&, sim::Responder&) {};
  link_.sim().SetHandler(tag::kVideoRec, silent);
  link_.sim().SetHandler(tag::kRemoteVideo, silent);
  std::vector<std::string> shown;
  plat::SetMessageBoxObserver([&shown](const std::string& text) { shown.push_back(text); });
  plat::SetThreadStartFailureForTesting(true);
  const int remote = Start(ops::MakeStartRemoteVideo(link_.session()));
  const std::size_t after_remote = shown.size();
  const int recording = Start(ops::MakeStartVideoRec(link_.session(), link_.temp().File("v")));
  plat::SetThreadStartFailureForTesting(false);
  plat::SetMessageBoxObserver(nullptr);
  EXPECT_EQ(remote, kErrInvalidArg);
  EXPECT_EQ(after_remote, 0u);
  EXPECT_EQ(recording, kErrInvalidArg);
  EXPECT_EQ(shown, std::vector<std::string>{"创建线程失败!"});
  EXPECT_EQ(answers_.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Links, CameraTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);
INSTANTIATE_TEST_SUITE_P(Usb, BusyCameraTest, testing::Values(sim::Transport::kHid),
                         TransportName);

}  // namespace
}  // namespace kvq::camtest
