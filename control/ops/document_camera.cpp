// Camera status, recording and the direct commands of the document camera.
#include "ops/document_camera.h"

#include <cstdio>
#include <string>

#include "common/file_io.h"
#include "common/result_codes.h"
#include "devicelink/report_markers.h"
#include "devicelink/frame_message.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "devicelink/marker_channel.h"
#include "platform/fs.h"
#include "platform/ui.h"

namespace kvq::ops {
namespace {

// A gap this long inside a video means the terminal broke it off.
constexpr int kVideoReportTimeoutMs = 5000;
// The longest video the PC takes (a longer declared length is not allocated).
constexpr std::size_t kVideoLimit = 1u << 30;
// The resolutions answer fits the caller's buffers with room to spare.
constexpr std::size_t kResolutionsLimit = 64u << 10;

// Asks for the status and reads the answer on the same endpoint. Bytes 6 to 9 of the report hold
// the text length, lowest byte first, so 0x2C 0x01 0x00 0x00 means 44 + 256 = 300; the JSON text
// starts at byte 10.
int ReadCameraStatus(HidEndpoint& ep, DeviceSession& session, CameraStatus* status) {
  if (int rc = SendSignatureMessage(ep, sig::kCameraStatusQuery, 0, {}); rc != kOk) return rc;
  if (int rc = WaitForSignatureAnswer(ep, sig::kCameraStatusAnswer); rc != kOk) return rc;
  const std::uint8_t* d = ep.input_data();
  const std::uint32_t n = static_cast<std::uint32_t>(d[6]) | (static_cast<std::uint32_t>(d[7]) << 8) |
                          (static_cast<std::uint32_t>(d[8]) << 16) | (static_cast<std::uint32_t>(d[9]) << 24);
  // The length comes from the terminal and must be checked before the string is built, or the copy
  // could run past the first report's payload.
  if (n > kSignatureFirstPayload) return kErrProtocol;
  const std::string text(reinterpret_cast<const char*>(d + 10), n);
  session.LogBytes(text.data(), text.size());
  JsonMessage json;
  if (!json.Parse(text)) return kErrProtocol;
  status->CameraStatus = json.GetInt("CameraStatus");
  status->isSaveVideo = json.GetInt("isSaveVideo");
  status->isOpenCamera = json.GetInt("isOpenCamera");
  status->isPreviewCapture = json.GetInt("isPreviewCapture");
  return kOk;
}

// Tells the teller why an action is refused. The caller gets the same code as for a malformed
// answer, so only the message box sets the two apart.
int Refuse(const char* text) {
  plat::MessageBox(text);
  return kErrProtocol;
}

}  // namespace

// The status is reset first, so a failed open leaves defaults rather than old values. It opens an
// endpoint of its own, which is why the methods below call it before opening theirs.
int QueryCameraStatus(DeviceSession& session, CameraStatus* status) {
  *status = CameraStatus{};
  DeviceSession::TemporaryEndpoint temp(session);
  if (!temp.Open()) return kErrUnreachable;
  return ReadCameraStatus(temp.get(), session, status);
}

// Returns once the command is sent, without waiting for an answer. The name is only remembered
// here; StopRecord writes the file.
int DocumentCamera::StartRecord(std::string_view file_name) {
  // Without a file the video could only be lost at the stop.
  if (file_name.empty()) return kErrInvalidArg;
  CameraStatus status;
  if (int rc = QueryCameraStatus(*session_, &status); rc != kOk) return rc;
  if (status.isOpenCamera == 1) return Refuse(kCameraInUse);
  if (status.isSaveVideo == 1) return Refuse("录像中，请先结束录像");
  {
    // The lock covers just the assignment, so the mutex is not held during traffic with the
    // terminal.
    std::lock_guard<std::mutex> lock(mutex_);
    record_file_ = std::string(file_name);
  }
  DeviceSession::TemporaryEndpoint temp(*session_);
  if (!temp.Open()) return kErrProtocol;
  return SendSignatureMessage(temp.get(), sig::kCameraStartRecord, 0, {});
}

// Ends the recording and fetches the video over the same endpoint: the stop command goes out, the
// reports are gathered in memory, and the file is written last.
int DocumentCamera::StopRecord() {
  CameraStatus status;
  if (int rc = QueryCameraStatus(*session_, &status); rc != kOk) return rc;
  if (status.isOpenCamera == 1) return Refuse(kCameraInUse);
  if (status.isSaveVideo == 0) return Refuse("未开始录像");
  std::string file;
  {
    // Works on a copy, so a StartRecord on another thread cannot change the name while the video
    // is coming in.
    std::lock_guard<std::mutex> lock(mutex_);
    file = record_file_;
  }
  DeviceSession::TemporaryEndpoint temp(*session_);
  if (!temp.Open()) return kErrUnreachable;
  HidEndpoint& ep = temp.get();
  if (int rc = SendSignatureMessage(ep, sig::kCameraStopRecord, 0, {}); rc != kOk) return rc;
  FrameMessageAssembler video(kVideoLimit);
  for (;;) {
    // The timeout applies to each report, not to the whole video, so a long transfer may take far
    // more than five seconds.
    if (int rc = ep.ReadRawReport(kVideoReportTimeoutMs); rc != kOk) return rc;
    // Reports with another signature are passed over and never reach the assembler, so they don't
    // count towards the acknowledgement below.
    if (!HasSignature(ep.input_data(), sig::kCameraVideoAnswer)) continue;
    const FrameMessageAssembler::Step step = video.Feed(ep.input_data());
    if (step == FrameMessageAssembler::Step::kNoMarker || step == FrameMessageAssembler::Step::kTooLong) {
      return kErrProtocol;
    }
    // The terminal sends 50 reports, then waits for the PC.
    if (video.reports() % kFlowAckInterval == 0 && step == FrameMessageAssembler::Step::kMore) {
      // Acknowledged only while more is to come: a video of 120 reports is acknowledged after 50
      // and 100, one of exactly 100 only after 50, because its last report completes it.
      if (int rc = ep.WriteData(kFlowAck, sizeof kFlowAck); rc != kOk) return rc;
    }
    if (step == FrameMessageAssembler::Step::kComplete) break;
  }
  // Written only when the video is complete, so a transfer that breaks off leaves an existing file
  // of that name untouched.
  return util::WriteWholeFile(file, video.file().data(), video.file().size()) ? kOk : kErrLocalFile;
}

// Skips the status query and the video: it sends the command and returns, so nothing is saved to
// the file named at the start.
int DocumentCamera::ForceStopRecord() {
  DeviceSession::TemporaryEndpoint temp(*session_);
  if (!temp.Open()) return kErrUnreachable;
  return SendSignatureMessage(temp.get(), sig::kCameraForceStopRecord, 0, {});
}

// One int carries two things: the error code of a failed query, or else the terminal's isSaveVideo
// flag. A 0 therefore means that no recording runs, not merely that the call worked.
int DocumentCamera::GetIsRecord() {
  CameraStatus status;
  if (int rc = QueryCameraStatus(*session_, &status); rc != kOk) return rc;
  return status.isSaveVideo;
}

int DocumentCamera::CheckResolutionAllowed(const char* recording_text) {
  CameraStatus status;
  if (int rc = QueryCameraStatus(*session_, &status); rc != kOk) return rc;
  if (status.isSaveVideo == 1) return Refuse(recording_text);
  // Looser than the check in StartRecord: an open camera is accepted here as long as
  // isPreviewCapture is not 0.
  if (status.isOpenCamera == 1 && status.isPreviewCapture == 0) return Refuse(kCameraInUse);
  return kOk;
}

// One command and its answer on a temporary endpoint. The command byte is sent and expected back
// in the answer, and limit bounds how much answer is accepted.
int DocumentCamera::DirectExchange(std::uint8_t command, std::string_view payload, std::size_t limit,
                                   std::string* answer, bool log_whole_answer) {
  answer->clear();
  DeviceSession::TemporaryEndpoint temp(*session_);
  if (!temp.Open()) return kErrUnreachable;
  HidEndpoint& ep = temp.get();
  if (int rc = SendSignatureMessage(ep, sig::kDirectCommand, command, payload); rc != kOk) return rc;
  const int rc = ReceiveSignatureMessage(ep, sig::kDirectCommand, command, limit, answer);
  // Logs the endpoint's input buffer as the receive left it, after a failure too; the buffer must
  // hold at least 1024 bytes.
  if (log_whole_answer) session_->LogBytes(ep.input_data(), 1024);
  // Byte 5 of the report is the command. A mismatch only adds a log line; the code returned stays
  // the same.
  if (rc == kErrProtocol && ep.input_data()[5] != command) session_->LogText("接收tag错误");
  return rc;
}

int DocumentCamera::GetCamera(std::string* resolutions) {
  resolutions->clear();
  if (int rc = CheckResolutionAllowed("录像中不能获取分辨率"); rc != kOk) return rc;
  const int rc = DirectExchange(sigcmd::kGetResolutions, {}, kResolutionsLimit, resolutions, true);
  // A failed exchange may have left part of an answer behind, so callers get either all of it or
  // nothing.
  if (rc != kOk) resolutions->clear();
  return rc;
}

// Drops the code: an empty string is the only sign of a refusal or failure.
std::string DocumentCamera::GetCamera() {
  std::string answer;
  GetCamera(&answer);
  return answer;
}

int DocumentCamera::SetCamera(int resolution_index) {
  // Rejected before any traffic. No upper bound is checked here, since the list of resolutions is
  // known only from GetCamera's answer.
  if (resolution_index < 0) return kErrInvalidArg;
  if (int rc = CheckResolutionAllowed("录像中不能设置分辨率"); rc != kOk) return rc;
  JsonMessage m;
  m.AddInt("ResolutionIndex", resolution_index);
  m.AddInt("CameraIndex", 0);
  std::string answer;
  // The answer is received to finish the exchange, then its text is dropped; the caller sees just
  // the code.
  return DirectExchange(sigcmd::kSetResolution, m.ToText(), kResolutionsLimit, &answer, false);
}

// Sent without the status check that SetCamera makes, so it also goes out during a recording. The
// value is passed on with no range check.
int DocumentCamera::AdjustBrightness(int value) {
  JsonMessage m;
  m.AddInt("Value", value);
  std::string answer;
  return DirectExchange(sigcmd::kBrightness, m.ToText(), kResolutionsLimit, &answer, false);
}

int DocumentCamera::RotateCamera(int value) {
  JsonMessage m;
  m.AddInt("Value", value);
  std::string answer;
  return DirectExchange(sigcmd::kRotateCamera, m.ToText(), kResolutionsLimit, &answer, false);
}

// Uses its own size limit, because a picture can outgrow the bound set for the short answers.
int DocumentCamera::GetPreviewFrame(std::string* frame) {
  const int rc = DirectExchange(sigcmd::kSingleFrame, {}, kPreviewFrameLimit, frame, false);
  if (rc != kOk) frame->clear();
  return rc;
}

std::string DocumentCamera::GetPreviewFrame() {
  std::string answer;
  GetPreviewFrame(&answer);
  return answer;
}

}  // namespace kvq::ops
