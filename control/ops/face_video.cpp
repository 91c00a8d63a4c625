// The face check with a recorded video (tag 47): its answer carries the
// check's JSON and the video in one frame (ops/video_answer.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The check's record, once every member it needs is in the answer.
std::optional<std::string> CheckRecord(DeviceSession&, std::string_view json) {
  JsonMessage answer;
  if (!answer.Parse(json)) return std::nullopt;
  for (const char* key : kRequired)
    if (!answer.Has(key)) return std::nullopt;
  return VideoRecord(answer);
}

}  // namespace

AsyncOp MakeStartFaceWithVideo(std::shared_ptr<DeviceSession> session, std::string video_path) {
  AsyncOp op;
  op.prepare = [session](ExchangeToken& exchange) {
    if (int rc = detail::OpenCameraExchange(*session, exchange); rc != kOk) return rc;
    JsonMessage j;
    AddLocalTime(j);
    j.AddInt("type", 0);
    FrameBuffer frame = FrameBuffer::FromPayload(j.ToText(), /*with_crc=*/true);
    const int rc = session->SendShortFrame(tag::kFaceWithVideo, frame);
    return rc != kOk && session->is_tcp() ? int{kErrSend} : rc;
  };
  op.work = VideoAnswerWork(session, tag::kFaceWithVideo, std::move(video_path), CheckRecord);
  return op;
}

}  // namespace kvq::ops
