#include "ops/face_check.h"

#include <optional>
#include <utility>
#include <vector>

#include "camera_exchange.h"
#include "common/base64.h"
#include "common/file_io.h"
#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "devicelink/request_time.h"
#include "id_record.h"

namespace kvq::ops {
namespace {

constexpr char kProgress[] = "doing";

// The photo file as Base64; "" when it cannot be read or is empty.
std::string PhotoBase64(const std::string& path) {
  const std::optional<std::vector<std::uint8_t>> bytes = util::ReadWholeFile(path);
  return bytes ? util::Base64Encode(bytes->data(), bytes->size()) : std::string();
}

// The request; nullopt (-6) when a comparison needs a photo and has none.
std::optional<std::string> FaceRequest(const DeviceSession& s, int type, const std::string& photo,
                                       int finger) {
  const SessionSettings settings = s.settings();
  JsonMessage j;
  AddLocalTime(j);
  j.AddInt("Status", 0);
  j.AddInt("score", settings.score);
  j.AddInt("fpcompare", finger);
  j.AddString("Name", "");
  j.AddInt("UIType", 0);
  j.AddInt("degree", settings.degree);
  j.AddInt("type", type);
  if (type != 0) {
    const std::string face = PhotoBase64(photo);
    if (face.empty() && (type == 2 || type == 3)) return std::nullopt;
    j.AddString("face", face);
  }
  return j.ToText();
}

// One answer, taken out of the receive buffer before the exchange is
// released.
struct FaceAnswer {
  bool parsed = false;
  bool more = false;
  detail::IdFields id;
  JsonMessage json;
};

FaceAnswer TakeFaceAnswer(const DeviceSession& s) {
  FaceAnswer a;
  if (!a.json.Parse(s.reply_payload(), s.reply_length())) return a;
  a.parsed = true;
  a.more = detail::AnswerText(a.json, "operationStr") == kProgress;
  a.id = detail::ReadIdFields(a.json);
  return a;
}

// The face record of one answer; the code is 0 or -10.
std::pair<int, std::string> FaceRecord(DeviceSession& s, const FaceAnswer& a) {
  using detail::AnswerText;
  JsonMessage r;
  detail::AddIdKeys(r, a.id);
  r.AddString("base64_Face", AnswerText(a.json, "base64_Face"));
  r.AddInt("passFlag", a.json.GetInt("passFlag"));
  for (const char* key : {"time", "score", "base64_cut", "face", "finger", "sign", "xml"})
    r.AddString(key, AnswerText(a.json, key));
  r.AddInt("faceState", a.json.GetInt("faceState"));
  r.AddString("base64_FaceFeature", AnswerText(a.json, "base64_FaceFeature"));
  if (int rc = detail::AddCardFaces(s, r, a.id); rc != kOk) return {rc, {}};
  return {kOk, r.ToText()};
}

AsyncOp MakeFaceCheck(std::shared_ptr<DeviceSession> session, int type, std::string photo,
                      int finger) {
  AsyncOp op;
  op.prepare = [session, type, photo = std::move(photo), finger](ExchangeToken& exchange) {
    if (int rc = detail::OpenCameraExchange(*session, exchange); rc != kOk) return rc;
    const std::optional<std::string> request = FaceRequest(*session, type, photo, finger);
    if (!request) return int{kErrLocalFile};
    FrameBuffer frame = FrameBuffer::FromPayload(*request, /*with_crc=*/true);
    if (session->is_tcp()) {
      return session->SendShortFrame(tag::kFace, frame) == kOk ? int{kOk} : int{kErrSend};
    }
    // A photo does not fit one report: it goes with the per-report answers.
    return type != 0 ? session->SendFrame(tag::kFace, frame)
                     : session->SendShortFrame(tag::kFace, frame);
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    for (;;) {
      const int rc = session->ReceiveFrame(tag::kFace, /*check_crc=*/true,
                                           /*acknowledge_flow=*/false);
      if (rc != kOk) {
        exchange.Release();
        if (rc != kCancelled) done(rc, {});
        return;
      }
      FaceAnswer answer = TakeFaceAnswer(*session);
      const bool more = answer.parsed && answer.more;
      if (!more) {
        session->FreeReply();
        exchange.Release();
      }
      if (!answer.parsed) return done(kErrProtocol, {});
      auto [code, record] = FaceRecord(*session, answer);
      if (code != kOk) {
        exchange.Release();
        return done(code, {});
      }
      done(kOk, {{std::move(record)}, {}});
      if (!more) return;
    }
  };
  return op;
}

}  // namespace

AsyncOp MakeStartFace(std::shared_ptr<DeviceSession> session) {
  return MakeFaceCheck(std::move(session), 0, {}, 0);
}

AsyncOp MakeStartFaceWithImg(std::shared_ptr<DeviceSession> session, std::string photo) {
  return MakeFaceCheck(std::move(session), 1, std::move(photo), 0);
}

AsyncOp MakeStartFaceCompare(std::shared_ptr<DeviceSession> session, std::string photo, int type,
                             int finger) {
  return MakeFaceCheck(std::move(session), type, std::move(photo), finger);
}

}  // namespace kvq::ops
