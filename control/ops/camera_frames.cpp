#include "ops/camera_frames.h"

#include <cstdint>
#include <utility>

#include "camera_exchange.h"
#include "common/base64.h"
#include "common/file_io.h"
#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "ops/video_answer.h"
#include "platform/text.h"

namespace kvq::ops {
namespace {

// "UIType" of a frame request: what the terminal shows while it takes it.
enum class FrameUi { kFrame = 0, kFrameEx = 1, kLive = 2 };

int AutoCut(const DeviceSession& s) { return s.settings().IsAutoCut; }

// Sends a frame request (tag 39). Over the network link a failed send is
// logged and reported as -4; over USB the write's own code is returned.
int SendFrameRequest(DeviceSession& s, const JsonMessage& request) {
  FrameBuffer frame = FrameBuffer::FromPayload(request.ToText(), /*with_crc=*/true);
  const int rc = s.SendShortFrame(tag::kGetFrame, frame);
  if (rc == kOk || !s.is_tcp()) return rc;
  s.LogText(kFrameSendFailed);
  return kErrSend;
}

// The request of the indexed and the live frame, the same over both links.
JsonMessage IndexedFrameRequest(const DeviceSession& s, int index, FrameUi ui) {
  JsonMessage j;
  j.AddInt("index", index);
  j.AddInt("ledBrightness", 0);
  j.AddInt("UIType", static_cast<int>(ui));
  j.AddInt("IsAutoCut", AutoCut(s));
  return j;
}

// A bare request tag, the whole request of the recording, the remote video
// and the capture's stop: one report whose first data byte is the tag over
// USB, the tag alone over the network link. 0 or -4.
int SendRequestTag(DeviceSession& s, std::uint8_t t) {
  const int rc = s.is_tcp() ? s.SendBareTag(t) : s.hid().WriteData(&t, 1);
  return rc == kOk ? kOk : int{kErrSend};
}

// Waits for the frame (an unchecked tag-39 answer) and hands its bytes to
// `use`, which gives the completion's code and values; the reply is freed
// and the exchange released before the completion runs. A cancel ends the
// worker without one.
template <typename Use>
void ReportFrame(DeviceSession& s, ExchangeToken& exchange, const Completion& done, Use use) {
  const int rc = s.ReceiveFrame(tag::kGetFrame, /*check_crc=*/false, /*acknowledge_flow=*/false);
  if (rc != kOk) {
    exchange.Release();
    if (rc != kCancelled) done(rc, {});
    return;
  }
  std::pair<int, ResultTexts> result = use(s.reply_payload(), s.reply_length());
  s.FreeReply();
  exchange.Release();
  done(result.first, std::move(result.second));
}

AsyncOp MakeIndexedFrame(std::shared_ptr<DeviceSession> session, int index, FrameUi ui) {
  AsyncOp op;
  op.prepare = [session, index, ui](ExchangeToken& exchange) {
    if (int rc = detail::OpenCameraExchange(*session, exchange); rc != kOk) return rc;
    return SendFrameRequest(*session, IndexedFrameRequest(*session, index, ui));
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    ReportFrame(*session, exchange, done, [](const char* frame, std::size_t n) {
      return std::pair<int, ResultTexts>(kOk, {{util::Base64Encode(frame, n)}, {}});
    });
  };
  return op;
}

// The recording's answer gives its "endTime".
std::optional<std::string> RecordingEndTime(DeviceSession& s, std::string_view json) {
  s.LogBytes(json.data(), json.size());
  JsonMessage answer;
  if (!answer.Parse(json)) return std::nullopt;
  return answer.GetString("endTime");
}

}  // namespace

FrameTarget SplitFrameFileName(bool network, std::string_view file_name) {
  if (!network || file_name.empty()) return {0, std::string(file_name)};
  const int digit = static_cast<unsigned char>(file_name[0]) - '0';
  return {digit, std::string(file_name.substr(1))};
}

AsyncOp MakeGetFrame(std::shared_ptr<DeviceSession> session, std::string file_name,
                     bool extended) {
  // The file depends on the link the request went over; prepare settles it.
  auto target = std::make_shared<FrameTarget>();
  AsyncOp op;
  op.prepare = [session, file_name = std::move(file_name), extended,
                target](ExchangeToken& exchange) {
    if (file_name.empty()) return int{kErrInvalidArg};
    if (int rc = detail::OpenCameraExchange(*session, exchange); rc != kOk) return rc;
    *target = SplitFrameFileName(session->is_tcp(), file_name);
    JsonMessage j;
    j.AddInt("index", target->index);
    if (session->is_tcp()) {
      j.AddInt("IsAutoCut", AutoCut(*session));
    } else {
      j.AddInt("UIType", static_cast<int>(extended ? FrameUi::kFrameEx : FrameUi::kFrame));
    }
    return SendFrameRequest(*session, j);
  };
  op.work = [session, target](ExchangeToken& exchange, const Completion& done) {
    ReportFrame(*session, exchange, done, [&target](const char* frame, std::size_t n) {
      const bool written = util::WriteWholeFile(target->file, frame, n);
      return std::pair<int, ResultTexts>(written ? kOk : kErrLocalFile, {});
    });
  };
  return op;
}

AsyncOp MakeGetFrameWithIndex(std::shared_ptr<DeviceSession> session, int index) {
  return MakeIndexedFrame(std::move(session), index, FrameUi::kFrame);
}

AsyncOp MakeGetLiveFrame(std::shared_ptr<DeviceSession> session) {
  return MakeIndexedFrame(std::move(session), 0, FrameUi::kLive);
}

int StartGetFrame(DeviceSession& session) {
  ExchangeToken exchange;
  if (int rc = detail::OpenCameraExchange(session, exchange); rc != kOk) return rc;
  JsonMessage j;
  j.AddInt("type", 0);
  FrameBuffer frame = FrameBuffer::FromPayload(j.ToText(), /*with_crc=*/false);
  return session.SendBulkFrameWithProgress(tag::kStartGetFrame, frame, /*reports_per_answer=*/1);
}

int StopGetFrame(DeviceSession& session, std::string* base64) {
  base64->clear();
  ExchangeToken exchange;
  const LinkInfo link = session.CheckLink(exchange);
  // The terminal reports itself busy while it captures: that is expected here.
  if (link.result != kOk && !(link.IsBusiness && exchange)) return link.result;
  if (int rc = session.ReopenHidForOperation(); rc != kOk) return rc;
  if (int rc = SendRequestTag(session, tag::kStopGetFrame); rc != kOk) return rc;
  if (int rc = session.ReceiveFrame(tag::kStopGetFrame, /*check_crc=*/false, false); rc != kOk)
    return rc;
  const std::size_t n = session.reply_length();
  if (util::Base64EncodedLength(n) >= kFrameCaptureLimit) {
    session.FreeReply();
    return kErrBadData;
  }
  *base64 = util::Base64Encode(session.reply_payload(), n);
  session.FreeReply();
  return kOk;
}

AsyncOp MakeStartVideoRec(std::shared_ptr<DeviceSession> session, std::string file_name) {
  AsyncOp op;
  op.prepare = [session, empty = file_name.empty()](ExchangeToken& exchange) {
    if (empty) return int{kErrInvalidArg};
    if (int rc = detail::OpenCameraExchange(*session, exchange); rc != kOk) return rc;
    return SendRequestTag(*session, tag::kVideoRec);
  };
  op.work = VideoAnswerWork(session, tag::kVideoRec, std::move(file_name), RecordingEndTime);
  return op;
}

std::optional<RemoteVideoAnswer> ParseRemoteVideoAnswer(std::string_view payload) {
  JsonMessage answer;
  if (!answer.Parse(payload)) return std::nullopt;
  return RemoteVideoAnswer{plat::Utf8ToGbk(answer.GetString("bank")),
                           plat::Utf8ToGbk(answer.GetString("bank_branch"))};
}

AsyncOp MakeStartRemoteVideo(std::shared_ptr<DeviceSession> session) {
  AsyncOp op;
  op.quiet_start_failure = true;  // the remote video's host expects no message box
  // No camera-busy rule here: the remote video is the terminal's own.
  op.prepare = [session](ExchangeToken& exchange) {
    const LinkInfo link = session->CheckLink(exchange);
    if (link.result != kOk) return link.result;
    if (int rc = session->ReopenHidForOperation(); rc != kOk) return rc;
    return SendRequestTag(*session, tag::kRemoteVideo);
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    // Every failure is reported, a cancel too (as 27).
    const int rc = session->ReceiveFrame(tag::kRemoteVideo, /*check_crc=*/true, false);
    std::optional<RemoteVideoAnswer> answer;
    if (rc == kOk)
      answer = ParseRemoteVideoAnswer(std::string_view(session->reply_payload(),
                                                       session->reply_length()));
    session->FreeReply();
    exchange.Release();
    if (rc != kOk) return done(rc, {});
    if (!answer) return done(kErrProtocol, {});
    done(kOk, {{std::move(answer->bank), std::move(answer->bank_branch)}, {}});
  };
  return op;
}

int SetIsAutoCut(DeviceSession& session, int is_auto_cut) {
  session.UpdateSettings([is_auto_cut](SessionSettings& s) { s.IsAutoCut = is_auto_cut; });
  return kOk;
}

}  // namespace kvq::ops
