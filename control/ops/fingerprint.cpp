#include "ops/fingerprint.h"

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "feature_search.h"
#include "json_request.h"
#include "common/base64.h"
#include "common/file_io.h"
#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "platform/text.h"

namespace kvq::ops {
namespace {

constexpr char kProgress[] = "doing";

enum class ReadKind { kToFile = 0, kWithFeature = 1 };  // the request's "type"

// The last reply's payload as text, up to its first NUL: texts leave the
// system zero-terminated, so an embedded NUL would cut them later anyway.
std::string ReplyText(const DeviceSession& s) {
  const char* p = s.reply_payload();
  return std::string(p, strnlen(p, s.reply_length()));
}

// The last reply's payload as a JSON object; nullopt when it is none.
std::optional<JsonMessage> ParseReply(const DeviceSession& s) {
  JsonMessage json;
  if (!json.Parse(s.reply_payload(), s.reply_length())) return std::nullopt;
  return json;
}

// One answer of a read, taken out of the receive buffer before the exchange
// is released (the buffer then belongs to whoever claims the link next).
struct ReadAnswer {
  bool parsed = false;
  bool more = false;  // "OperationStr" "doing": another answer follows
  std::string picture;
  std::string feature;
  int quality = -1;
};

ReadAnswer TakeReadAnswer(DeviceSession& s) {
  ReadAnswer a;
  s.LogBytes(s.reply_payload(), s.reply_length());
  std::optional<JsonMessage> json = ParseReply(s);
  if (!json) return a;
  a.parsed = true;
  a.more = json->GetString("OperationStr") == kProgress;
  a.picture = json->GetString("Fingerprint_Base64");
  a.feature = json->GetString("FingerFeature");
  a.quality = json->GetInt("FingerQuality");
  return a;
}

// The picture replaces the host's file. A picture that is not Base64 leaves
// the file as it was (-10) rather than filling it with whatever decodes.
int WritePicture(const std::string& path, const std::string& base64) {
  std::optional<std::vector<std::uint8_t>> bytes = util::Base64DecodeStrict(base64);
  if (!bytes) return kErrBadData;
  return util::WriteWholeFile(path, bytes->data(), bytes->size()) ? kOk : kErrLocalFile;
}

// One completion for one answer; a code other than 0 ends the worker.
int ReportRead(ReadKind kind, const std::string& file, ReadAnswer a, const Completion& done) {
  if (kind == ReadKind::kToFile) {
    const int code = WritePicture(file, a.picture);
    done(code, {});
    return code;
  }
  done(kOk, {{std::move(a.feature), std::move(a.picture)}, {a.quality}});
  return kOk;
}

AsyncOp MakeRead(std::shared_ptr<DeviceSession> session, int timeout, ReadKind kind,
                 std::string file) {
  AsyncOp op;
  op.prepare = [session, timeout, kind, file](ExchangeToken& exchange) {
    if (timeout <= 0 || (kind == ReadKind::kToFile && file.empty())) return int{kErrInvalidArg};
    if (int rc = session->OpenExchange(exchange); rc != kOk) return rc;
    session->ExpectReplyWithin(timeout);
    JsonMessage j;
    j.AddInt("TimeOut", timeout);
    j.AddString("VoiceStr", kFingerprintVoice);
    j.AddInt("type", static_cast<int>(kind));
    FrameBuffer frame = FrameBuffer::FromPayload(j.ToText(), /*with_crc=*/true);
    const int rc = session->SendShortFrame(tag::kFingerprint, frame);
    return rc != kOk && session->is_tcp() ? int{kErrSend} : rc;
  };
  op.work = [session, kind, file](ExchangeToken& exchange, const Completion& done) {
    for (;;) {
      const int rc = session->ReceiveFrame(tag::kFingerprint, /*check_crc=*/true,
                                           /*acknowledge_flow=*/false);
      if (rc != kOk) {
        exchange.Release();
        if (rc != kCancelled) done(rc, {});
        return;
      }
      ReadAnswer answer = TakeReadAnswer(*session);
      // The terminal keeps the link until its last answer.
      if (!answer.parsed || !answer.more) exchange.Release();
      if (!answer.parsed) return done(kErrProtocol, {});
      const bool more = answer.more;
      if (ReportRead(kind, file, std::move(answer), done) != kOk || !more) {
        exchange.Release();
        return;
      }
    }
  };
  return op;
}

}  // namespace

AsyncOp MakeReadFingerprint(std::shared_ptr<DeviceSession> session, int timeout,
                            std::string file_full_name) {
  return MakeRead(std::move(session), timeout, ReadKind::kToFile, std::move(file_full_name));
}

AsyncOp MakeReadFingerprintEx(std::shared_ptr<DeviceSession> session, int timeout) {
  return MakeRead(std::move(session), timeout, ReadKind::kWithFeature, {});
}

int FPCompare(DeviceSession& session, int type, std::string_view fp1, std::string_view fp2) {
  if (fp1.empty() || fp2.empty()) return kErrInvalidArg;
  ExchangeToken exchange;
  if (int rc = session.OpenExchange(exchange); rc != kOk) return rc;
  JsonMessage j;
  j.AddString("FP1", fp1);
  j.AddString("FP2", fp2);
  j.AddInt("Type", type);
  if (int rc = detail::SendJsonFrame(session, tag::kFpCompare, j); rc != kOk) return rc;
  if (int rc = session.ReceiveFrame(tag::kFpCompare, true, false); rc != kOk) return rc;
  std::optional<JsonMessage> answer = ParseReply(session);
  return answer && answer->GetInt("passFlag") == 0 ? kOk : kErrProtocol;
}

AsyncOp MakeFPOperation(std::shared_ptr<DeviceSession> session, int type, std::string name,
                        std::string number, int timeout) {
  AsyncOp op;
  op.prepare = [session, type, name = std::move(name), number = std::move(number),
                timeout](ExchangeToken& exchange) {
    if (type != 0 && type != 1) return int{kErrInvalidArg};
    if (type == 0 && (name.empty() || number.empty())) return int{kErrInvalidArg};
    if (int rc = session->OpenExchange(exchange); rc != kOk) return rc;
    session->ExpectReplyWithin(timeout);
    JsonMessage j;
    j.AddInt("Type", type);
    j.AddString("Name", name);
    j.AddString("Number", number);
    j.AddInt("TimeOut", timeout);
    return detail::SendJsonFrame(*session, tag::kFpOperation, j);
  };
  op.work = [session, type](ExchangeToken& exchange, const Completion& done) {
    const int rc = session->ReceiveFrame(tag::kFpOperation, true, false);
    std::string text = rc == kOk ? ReplyText(*session) : std::string();
    exchange.Release();
    if (rc == kCancelled) return;
    if (rc != kOk) return done(rc, {{std::string()}, {}});
    // Type 1 answers in the terminal's UTF-8; type 0 in the local code page.
    if (type == 1) text = plat::Utf8ToGbk(text);
    done(kOk, {{std::move(text)}, {}});
  };
  return op;
}

AsyncOp MakeFingerFeatureOneToNCompare(std::shared_ptr<DeviceSession> session,
                                       std::string finger_feature) {
  return detail::MakeFeatureSearch(std::move(session), detail::kFingerFeature,
                                   std::move(finger_feature));
}

}  // namespace kvq::ops
