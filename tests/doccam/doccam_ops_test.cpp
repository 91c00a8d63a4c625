// The document camera's operations against the simulator on the simulated
// HID bus: status, recording and its copy, the direct commands, and the
// preview workers (start, restart, stop, unplug).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "common/base64.h"
#include "devicelink/frame_message.h"
#include "devicelink/marker_channel.h"
#include "ops/camera_preview.h"
#include "ops/document_camera.h"
#include "platform/ui.h"
#include "test_support/sign_link.h"
#include "test_support/wait.h"

namespace kvq::signtest {
namespace {

using testsupport::WaitUntil;

// The message boxes shown meanwhile.
class Boxes {
 public:
  // The observer keeps a raw pointer to this object and may be called while the test thread reads,
  // so each text is added under the lock.
  Boxes() {
    plat::SetMessageBoxObserver([this](const std::string& text) {
      std::lock_guard<std::mutex> lock(m_);
      texts_.push_back(text);
    });
  }
  // Unregisters the observer before the members go, since a later message box would otherwise
  // write into a destroyed vector.
  ~Boxes() { plat::SetMessageBoxObserver(nullptr); }
  // Hands out a copy taken under the lock, so a test compares a list that no longer changes.
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> lock(m_);
    return texts_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> texts_;
};

// The order of the members matters: the camera is built from the link's session, and destruction
// runs backwards, so the observer goes first, then the camera, and the link last.
struct CameraLink {
  SignLink link{{sim::Transport::kHid, true, 0}};
  ops::DocumentCamera camera{link.session()};
  Boxes boxes;
};

TEST(DocumentCameraTest, RecordingIsRefusedOrCopiedByState) {
  CameraLink c;
  const std::string video = c.link.temp().File("clip.avi");
  // No recording: nothing to stop.
  EXPECT_EQ(c.camera.StopRecord(), -7);
  EXPECT_EQ(c.camera.GetIsRecord(), 0);
  // An empty path is an argument error, -1, and shows no message box; the refusals because of the
  // state give -7 and show one.
  EXPECT_EQ(c.camera.StartRecord(""), -1);
  EXPECT_EQ(c.camera.StartRecord(video), 0);
  // The status is polled because recording need not show at the moment StartRecord returns. The
  // refusals below depend on the terminal really recording.
  ASSERT_TRUE(WaitUntil([&] { return c.camera.GetIsRecord() == 1; }));
  EXPECT_EQ(c.camera.StartRecord(video), -7);
  // The resolutions stay while recording.
  EXPECT_EQ(c.camera.GetCamera(), "");
  EXPECT_EQ(c.camera.SetCamera(1), -7);
  // Taken just before the stop, so that the difference below counts the acknowledgements of this
  // copy alone.
  const std::size_t acks_before = c.link.sim().FlowAcksReceived();
  EXPECT_EQ(c.camera.StopRecord(), 0);
  EXPECT_EQ(c.camera.GetIsRecord(), 0);
  // The whole list is compared, in call order: the early stop, the second start, then reading and
  // setting the resolution. The empty path and the successful calls must add no box.
  EXPECT_EQ(c.boxes.texts(), (std::vector<std::string>{"未开始录像", "录像中，请先结束录像",
                                                       "录像中不能获取分辨率", "录像中不能设置分辨率"}));
  // The copy is the terminal's video, and a player opens it.
  const std::string bytes = ReadFile(video);
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // The first report carries kFrameFirstFileBytes of the video, each later one up to
  // kFrameContentSize, rounded up: one byte more than the first share makes 2 reports, a full
  // second share still 2, one byte beyond that 3.
  const std::size_t reports = 1 + (bytes.size() - kFrameFirstFileBytes + kFrameContentSize - 1) / kFrameContentSize;
  // One acknowledgement is due for each full 50 reports after the first: 50 reports give 49 / 50 =
  // 0, 51 give 1, and 101 give 2.
  EXPECT_EQ(c.link.sim().FlowAcksReceived() - acks_before, (reports - 1) / 50);
  cv::VideoCapture player(video);
  ASSERT_TRUE(player.isOpened());
  cv::Mat frame;
  EXPECT_TRUE(player.read(frame));
  EXPECT_FALSE(frame.empty());

  // Force stop: recording ends without a copy.
  EXPECT_EQ(c.camera.StartRecord(video), 0);
  EXPECT_EQ(c.camera.ForceStopRecord(), 0);
  // Polled like the start, since the terminal's status may change only after ForceStopRecord has
  // returned.
  EXPECT_TRUE(WaitUntil([&] { return c.camera.GetIsRecord() == 0; }));
}

TEST(DocumentCameraTest, CameraInUseRefusesRecordingAndResolutions) {
  CameraLink c;
  // Only the reported status is changed; that alone must be enough to turn all four calls below
  // away.
  c.link.sim().UpdateInfo([](sim::TerminalInfo& i) { i.isOpenCamera = 1; });
  EXPECT_EQ(c.camera.StartRecord(c.link.temp().File("v.avi")), -7);
  EXPECT_EQ(c.camera.StopRecord(), -7);
  EXPECT_EQ(c.camera.GetCamera(), "");
  EXPECT_EQ(c.camera.SetCamera(0), -7);
  // Four refused calls, four boxes with the same text: each call asks for the state itself and
  // reports it.
  EXPECT_EQ(c.boxes.texts(), std::vector<std::string>(4, ops::kCameraInUse));
}

TEST(DocumentCameraTest, DirectCommandsAnswer) {
  CameraLink c;
  const std::string list = c.camera.GetCamera();
  EXPECT_NE(list.find("1280*720"), std::string::npos) << list;
  // Index 2 decides the picture size expected at the end of this test, so this call has to come
  // before GetPreviewFrame.
  EXPECT_EQ(c.camera.SetCamera(2), 0);
  EXPECT_EQ(c.camera.AdjustBrightness(70), 0);
  EXPECT_EQ(c.camera.RotateCamera(90), 0);
  // The return code alone would not show which angle arrived; the simulator's log does.
  EXPECT_TRUE(c.link.sim().WaitForLog("rotation 90", 5000));
  // The single frame now comes at the resolution just set (640x480).
  const auto jpeg = util::Base64DecodeStrict(c.camera.GetPreviewFrame());
  // Strict decoding yields no value for malformed Base64, and the dereference below needs one.
  ASSERT_TRUE(jpeg);
  const cv::Mat frame = cv::imdecode(*jpeg, cv::IMREAD_COLOR);
  EXPECT_EQ(frame.cols, 640);
  EXPECT_EQ(frame.rows, 480);
}

TEST(DocumentCameraTest, NegativeResolutionIndexIsRefusedWithoutTraffic) {
  CameraLink c;
  // Drops what setting up the link has already sent, so that the list checked below belongs to
  // SetCamera alone.
  c.link.sim().ClearRecords();
  EXPECT_EQ(c.camera.SetCamera(-1), -1);
  // Not even a status query may go out: the index is checked before the terminal is asked
  // anything.
  EXPECT_TRUE(c.link.sim().HidReceived().empty());
}

TEST(DocumentCameraTest, AnswerWithAnotherCommandByteIsRefusedAndLogged) {
  CameraLink c;
  // The answer bears the expected signature, so only its command byte sets it apart from a good
  // one.
  c.link.sim().SetSignatureHandler(sig::kDirectCommand, [](const sim::Request&, sim::Responder& a) {
    a.SendSignatureMessage(sig::kDirectCommand, 0x01, "x");
  });
  EXPECT_EQ(c.camera.GetPreviewFrame(), "");
  EXPECT_NE(c.link.LogText().find("接收tag错误"), std::string::npos);
}

// A terminal that announces a video and breaks it off after two reports.
TEST(DocumentCameraTest, VideoCutShortEndsWithACodeAndNoFile) {
  CameraLink c;
  const std::string video = c.link.temp().File("cut.avi");
  ASSERT_EQ(c.camera.StartRecord(video), 0);
  c.link.sim().SetSignatureHandler(sig::kCameraStopRecord, [](const sim::Request&, sim::Responder& a) {
    // A report has 1024 bytes, so 50000 bytes of content need at least 49 reports. Sending two
    // leaves the reader waiting for the rest.
    const auto reports = BuildFrameMessageReports(sig::kCameraVideoAnswer, std::string(50000, 'v'));
    for (int i = 0; i < 2; ++i) {
      a.SendRawReport({reinterpret_cast<const char*>(reports[static_cast<std::size_t>(i)].data()), 1024});
    }
  });
  EXPECT_EQ(c.camera.StopRecord(), -5);
  // A broken copy must not leave a partial video under the caller's name.
  EXPECT_FALSE(std::filesystem::exists(video));
  // A first report without the frame marker: -7.
  c.link.sim().SetSignatureHandler(sig::kCameraStopRecord, [](const sim::Request&, sim::Responder& a) {
    // All bytes are zero except the signature, so the report is recognised as a video answer but
    // has no frame marker.
    ReportData r{};
    PutSignature(r.data(), sig::kCameraVideoAnswer);
    a.SendRawReport({reinterpret_cast<const char*>(r.data()), r.size()});
  });
  EXPECT_EQ(c.camera.StopRecord(), -7);
}

// Counts what a channel hands on.
struct Frames {
  // Both counters are atomic because the preview's worker raises them while the test thread polls
  // them.
  std::atomic<int> shown{0};
  std::atomic<int> raw{0};
  // Guards `last` only; the counters need no lock.
  std::mutex m;
  std::vector<std::uint8_t> last;
  // The callbacks capture this object, so it must outlive the preview. The tests therefore declare
  // their Frames before the CameraPreview, which is then destroyed first.
  ops::StartArgs Args(int camera = 0) {
    ops::StartArgs a;
    a.camera_index = camera;
    a.shown = [this](const std::uint8_t* b, std::size_t n) {
      std::lock_guard<std::mutex> lock(m);
      last.assign(b, b + n);
      // Counted after the copy, so once a test sees shown >= 1, `last` holds a complete frame.
      ++shown;
    };
    a.raw = [this](const std::uint8_t*, std::size_t) { ++raw; };
    return a;
  }
};

TEST(CameraPreviewTest, StreamsFramesAndASecondStartOnlyTakesTheSettings) {
  CameraLink c;
  Frames f;
  {
    ops::CameraPreview preview(c.link.session());
    ASSERT_EQ(preview.Start(1, f.Args(3)), 0);
    ASSERT_TRUE(WaitUntil([&] { return f.shown >= 3; }));
    // The channel is already running, so this call returns 0 and must neither start a second
    // worker nor send another start command.
    EXPECT_EQ(preview.Start(1, f.Args(5)), 0);
    ASSERT_TRUE(WaitUntil([&] { return f.shown >= 6; }));
    // One worker, one start command for the channel.
    std::size_t starts = 0;
    for (const sim::Request& q : c.link.sim().Requests()) {
      if (q.form == sim::RequestForm::kSignature && q.signature == sig::kCameraStartChannel1) ++starts;
    }
    EXPECT_EQ(starts, 1u);
    // The counters are read one after the other while the worker goes on, so one frame of
    // difference is allowed: raw 6 against shown 7 passes.
    EXPECT_GE(f.raw.load(), f.shown.load() - 1);
    {
      // Held through the decoding, as the worker could otherwise replace the bytes meanwhile.
      std::lock_guard<std::mutex> lock(f.m);
      const cv::Mat frame = cv::imdecode(f.last, cv::IMREAD_COLOR);
      EXPECT_EQ(frame.cols, 1280);
      EXPECT_EQ(frame.rows, 720);
    }
    ops::CameraStatus status;
    // The query uses the session the preview is streaming on, so commands must get their answers
    // between frames.
    ASSERT_EQ(ops::QueryCameraStatus(*c.link.session(), &status), 0);
    EXPECT_EQ(status.isPreviewCapture, 1);
    EXPECT_EQ(preview.Stop(1), 0);
    // Checked without polling: the channel must no longer count as running when Stop returns.
    EXPECT_FALSE(preview.running(1));
    ASSERT_TRUE(c.link.sim().WaitForLog("channel 1 stopped", 5000));
    // The status query that follows is a full exchange with the terminal, which gives a worker
    // still alive the time to count another frame and fail the comparison.
    const int after = f.shown.load();
    ASSERT_EQ(ops::QueryCameraStatus(*c.link.session(), &status), 0);
    EXPECT_EQ(status.isPreviewCapture, 0);
    EXPECT_EQ(f.shown.load(), after);
  }
}

// The commands' own bytes as the terminal receives them: a stop is its
// signature and nothing else, only channel 1's start names the channel kind
// after the signature's head.
TEST(CameraPreviewTest, StartAndStopCommandsCarryOnlyTheirBytes) {
  struct Row {
    int kind;
    ReportSignature start, stop;
    std::uint8_t start_byte5;
  };
  const Row rows[] = {{0, sig::kCameraStartChannel0, sig::kCameraStopChannel0, 0},
                      {1, sig::kCameraStartChannel1, sig::kCameraStopChannel1, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE("channel " + std::to_string(row.kind));
    // A fresh link for each channel, so the recorded reports hold only that channel's commands.
    CameraLink c;
    Frames f;
    ops::CameraPreview preview(c.link.session());
    ASSERT_EQ(preview.Start(row.kind, f.Args()), 0);
    ASSERT_TRUE(WaitUntil([&] { return f.shown >= 1; }));
    EXPECT_EQ(preview.Stop(row.kind), 0);
    const std::string stopped = "channel " + std::to_string(row.kind) + " stopped";
    // The reports are read only after the terminal has dealt with the stop; earlier, the stop
    // might not be among them.
    ASSERT_TRUE(c.link.sim().WaitForLog(stopped, 5000));

    std::vector<std::vector<std::uint8_t>> starts, stops;
    for (const std::vector<std::uint8_t>& report : c.link.sim().HidReceived()) {
      ASSERT_EQ(report.size(), 1025u);  // report ID, then the data bytes
      // Skips the report ID, so the offsets below count from the first data byte: data byte 5 is
      // byte 6 of the received report.
      const std::uint8_t* data = report.data() + 1;
      if (HasSignature(data, row.start)) starts.emplace_back(data, data + 1024);
      if (HasSignature(data, row.stop)) stops.emplace_back(data, data + 1024);
    }
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0][5], row.start_byte5);
    ASSERT_EQ(stops.size(), 1u);
    // The bytes before 5 and from kSignatureTailOffset on belong to the signature; everything
    // between them must be zero.
    for (std::size_t i = 5; i < kSignatureTailOffset; ++i)
      ASSERT_EQ(stops[0][i], 0) << "data byte " << i;
  }
}

TEST(CameraPreviewTest, ChannelOneChecksTheCameraChannelZeroDoesNot) {
  CameraLink c;
  c.link.sim().UpdateInfo([](sim::TerminalInfo& i) { i.isOpenCamera = 1; });
  Frames f;
  ops::CameraPreview preview(c.link.session());
  EXPECT_EQ(preview.Start(1, f.Args()), -7);
  EXPECT_FALSE(preview.running(1));
  // Compared before channel 0 starts, so the single box is the one from channel 1's refusal.
  EXPECT_EQ(c.boxes.texts(), std::vector<std::string>{ops::kCameraInUse});
  // The terminal still reports its camera in use, yet channel 0 starts and delivers frames.
  EXPECT_EQ(preview.Start(0, f.Args()), 0);
  EXPECT_TRUE(WaitUntil([&] { return f.shown >= 2; }));
}

TEST(CameraPreviewTest, BadFramesAreSkippedAndTheStreamGoesOn) {
  CameraLink c;
  // Junk, a frame without marker, a JPEG that does not decode, then a good one.
  c.link.sim().SetSignatureHandler(sig::kCameraStartChannel0, [](const sim::Request&, sim::Responder& a) {
    auto send = [&](const std::vector<ReportData>& reports) {
      for (const auto& r : reports) a.SendRawReport({reinterpret_cast<const char*>(r.data()), r.size()});
    };
    ReportData no_marker{};
    PutSignature(no_marker.data(), sig::kCameraChannel0Answer);
    send({no_marker});
    // Copies the built arrays into the element type that `send` takes.
    auto to_data = [](const std::vector<std::array<std::uint8_t, 1024>>& v) {
      return std::vector<ReportData>(v.begin(), v.end());
    };
    send(to_data(BuildFrameMessageReports(sig::kCameraChannel0Answer, "garbage that is no jpeg")));
    std::vector<std::uint8_t> good;
    cv::imencode(".jpg", cv::Mat(120, 160, CV_8UC3, cv::Scalar(1, 2, 3)), good);
    send(to_data(BuildFrameMessageReports(sig::kCameraChannel0Answer,
                                          {reinterpret_cast<const char*>(good.data()), good.size()})));
  });
  Frames f;
  ops::CameraPreview preview(c.link.session());
  ASSERT_EQ(preview.Start(0, f.Args()), 0);
  ASSERT_TRUE(WaitUntil([&] { return f.shown == 1; }));
  // The garbage came correctly framed, yet it must not reach the raw callback either: a frame is
  // handed on only if it decodes.
  EXPECT_EQ(f.raw.load(), 1);
  EXPECT_TRUE(preview.running(0));
}

TEST(CameraPreviewTest, UnplugAndDestructionEndTheWorkerPromptly) {
  // Stands outside the block so that it outlives the preview and its worker.
  Frames f;
  {
    CameraLink c;
    ops::CameraPreview preview(c.link.session());
    ASSERT_EQ(preview.Start(0, f.Args()), 0);
    ASSERT_TRUE(WaitUntil([&] { return f.shown >= 2; }));
    // The terminal goes away mid-stream: the failed read ends the worker.
    c.link.sim().Stop();
    EXPECT_TRUE(WaitUntil([&] { return !preview.running(0); }));
    // A new start makes a new worker, which waits for the terminal to come
    // back until the preview is destroyed.
    EXPECT_EQ(preview.Start(0, f.Args()), 0);
    // The block ends with this worker still waiting, so the preview's destructor has to wake and
    // end it; otherwise the test would hang here.
    EXPECT_TRUE(preview.running(0));
  }
}

}  // namespace
}  // namespace kvq::signtest
