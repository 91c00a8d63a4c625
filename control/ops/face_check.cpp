#include "ops/face_check.h"

#include <memory>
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

// The request with the photo's Base64; nullopt (-6) when a comparison needs a
// photo and has none.
std::optional<std::string> FaceRequest(const DeviceSession& s, int type, const std::string& face,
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
    if (face.empty() && (type == 2 || type == 3)) return std::nullopt;
    j.AddString("face", face);
  }
  return j.ToText();
}

// The face record of one answer; the code is 0 or -10.
std::pair<int, std::string> FaceRecord(DeviceSession& s, const JsonMessage& answer) {
  using detail::AnswerText;
  const detail::IdFields id = detail::ReadIdFields(answer);
  JsonMessage r;
  detail::AddIdKeys(r, id);
  r.AddString("base64_Face", AnswerText(answer, "base64_Face"));
  r.AddInt("passFlag", answer.GetInt("passFlag"));
  for (const char* key : {"time", "score", "base64_cut", "face", "finger", "sign", "xml"})
    r.AddString(key, AnswerText(answer, key));
  r.AddInt("faceState", answer.GetInt("faceState"));
  r.AddString("base64_FaceFeature", AnswerText(answer, "base64_FaceFeature"));
  if (int rc = detail::AddCardFaces(s, r, id); rc != kOk) return {rc, {}};
  return {kOk, r.ToText()};
}

AsyncOp MakeFaceCheck(std::shared_ptr<DeviceSession> session, int type, std::string photo,
                      int finger) {
  AsyncOp op;
  // The photo is read in the local part, outside any host's turn.
  auto face = std::make_shared<std::string>();
  if (type != 0) {
    op.local = std::make_shared<Preparation>([face, photo = std::move(photo)] {
      *face = PhotoBase64(photo);
      return int{kOk};
    });
  }
  op.prepare = [session, type, local = op.local, face, finger](ExchangeToken& exchange) {
    if (int rc = detail::OpenCameraExchange(*session, exchange); rc != kOk) return rc;
    if (local) static_cast<void>(local->Run());
    const std::optional<std::string> request = FaceRequest(*session, type, *face, finger);
    if (!request) return int{kErrLocalFile};
    FrameBuffer frame = FrameBuffer::FromPayload(*request, /*with_crc=*/true);
    // A photo does not fit one report: over USB it goes with the per-report
    // answers (over TCP both sends are the same one write).
    return type != 0 ? session->SendFrame(tag::kFace, frame)
                     : session->SendShortFrame(tag::kFace, frame);
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    detail::ReportAnswers(*session, tag::kFace, exchange, done, [session](JsonMessage json) {
      detail::AnswerUse use;
      use.more = detail::AnswerText(json, "operationStr") == kProgress;
      auto answer = std::make_shared<const JsonMessage>(std::move(json));
      use.record = [session, answer] { return FaceRecord(*session, *answer); };
      return use;
    });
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
