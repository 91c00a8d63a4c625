// The face check with a recorded video (tag 47): its answer carries the
// check's JSON and the video in one frame (ops/video_answer.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/file_io.h"
#include "camera_exchange.h"
#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "ops/face_compare.h"
#include "ops/video_answer.h"
#include "devicelink/request_time.h"
#include "platform/text.h"

namespace kvq::ops {
namespace {

// Every one of these must be in the answer.
constexpr const char* kRequired[] = {"name",  "sex",          "nation",     "addr",     "birth",
                                     "id_num", "base64_ID",   "depart",     "validityTime",
                                     "base64_Face", "passFlag", "time",     "score"};
// The person's texts arrive in UTF-8; the record carries them in GBK.
constexpr const char* kConverted[] = {"name",   "sex",    "nation", "addr",
                                      "birth",  "id_num", "depart", "validityTime"};

std::string VideoRecord(const JsonMessage& answer) {
  JsonMessage r;
  if (answer.Has("fpdata")) r.AddString("fpdata", answer.GetString("fpdata"));
  for (const char* key : kConverted) r.AddString(key, plat::Utf8ToGbk(answer.GetString(key)));
  r.AddString("base64_ID", answer.GetString("base64_ID"));
  r.AddString("base64_Face", answer.GetString("base64_Face"));
  r.AddInt("passFlag", answer.GetInt("passFlag"));
  r.AddString("time", answer.GetString("time"));
  r.AddString("score", answer.GetString("score"));
  return r.ToText();
}

// Takes the record out of the reply and writes the video; the code and the
// record (empty unless the code is 0).
std::pair<int, std::string> TakeVideoAnswer(DeviceSession& s, const std::string& video_path) {
  const auto* payload = reinterpret_cast<const std::uint8_t*>(s.reply_payload());
  // Lengths that point past the reply: nothing in it can be trusted.
  const std::optional<VideoAnswer> parts = ParseVideoAnswer(payload, s.reply_length());
  if (!parts) return {kErrBadData, {}};
  JsonMessage answer;
  if (!answer.Parse(parts->json)) return {kErrProtocol, {}};
  for (const char* key : kRequired)
    if (!answer.Has(key)) return {kErrProtocol, {}};
  std::string record = VideoRecord(answer);
  if (!util::WriteWholeFile(video_path, parts->video.data(), parts->video.size()))
    return {kErrLocalFile, {}};
  return {kOk, std::move(record)};
}

}  // namespace

AsyncOp MakeStartFaceWithVideo(std::shared_ptr<DeviceSession> session, std::string video_path) {
  AsyncOp op;
  op.prepare = [session](ExchangeToken& exchange) {
    // The request always goes on the USB link, which only USB mode opens:
    // with the network link selected its write fails (-4).
    if (int rc = detail::OpenCameraExchange(*session, exchange, LinkUse::kUsbAsInMode); rc != kOk)
      return rc;
    JsonMessage j;
    AddLocalTime(j);
    j.AddInt("type", 0);
    FrameBuffer frame = FrameBuffer::FromPayload(j.ToText(), /*with_crc=*/true);
    return session->SendShortFrame(tag::kFaceWithVideo, frame);
  };
  op.work = [session, video_path = std::move(video_path)](ExchangeToken& exchange,
                                                          const Completion& done) {
    const int rc = session->ReceiveFrame(tag::kFaceWithVideo, /*check_crc=*/false,
                                         /*acknowledge_flow=*/true);
    if (rc != kOk) {
      exchange.Release();
      if (rc != kCancelled) done(rc, {});
      return;
    }
    auto [code, record] = TakeVideoAnswer(*session, video_path);
    // The multi-MB video is written; the reply is not needed any more.
    session->FreeReply();
    exchange.Release();
    if (code != kOk) return done(code, {});
    done(kOk, {{std::move(record)}, {}});
  };
  return op;
}

}  // namespace kvq::ops
