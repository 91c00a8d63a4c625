#include "ops/id_card.h"

#include <utility>

#include "camera_exchange.h"
#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "id_record.h"

namespace kvq::ops {
namespace {

constexpr char kDone[] = "success";   // the read is over, nothing to report
constexpr char kProgress[] = "doing";  // more answers follow

struct ReadRequest {
  int type;
  int card_type;
};

ReadRequest RequestOf(IdRead which) {
  switch (which) {
    case IdRead::kIdCardEx:
      return {1, 0};
    case IdRead::kCardUid:
      return {0, 1};
    case IdRead::kIdCard:
      break;
  }
  return {0, 0};
}

// One answer of a read, taken out of the receive buffer before the exchange
// is released (the buffer then belongs to whoever claims the link next).
struct ReadAnswer {
  bool parsed = false;
  std::string progress;
  detail::IdFields id;
};

ReadAnswer TakeReadAnswer(const DeviceSession& s) {
  ReadAnswer a;
  JsonMessage json;
  if (!json.Parse(s.reply_payload(), s.reply_length())) return a;
  a.parsed = true;
  a.progress = detail::AnswerText(json, "OperationStr");
  if (a.progress != kDone) a.id = detail::ReadIdFields(json);
  return a;
}

// The card record of one answer; the code is 0 or -10.
std::pair<int, std::string> CardRecord(DeviceSession& s, const detail::IdFields& id) {
  JsonMessage record;
  detail::AddIdKeys(record, id);
  record.AddString("cardUID", id.card_uid);
  if (int rc = detail::AddCardFaces(s, record, id); rc != kOk) return {rc, {}};
  return {kOk, record.ToText()};
}

}  // namespace

AsyncOp MakeReadId(std::shared_ptr<DeviceSession> session, IdRead which) {
  AsyncOp op;
  op.prepare = [session, which](ExchangeToken& exchange) {
    if (int rc = session->OpenExchange(exchange); rc != kOk) return rc;
    const ReadRequest r = RequestOf(which);
    JsonMessage j;
    j.AddInt("type", r.type);
    j.AddInt("CardType", r.card_type);
    FrameBuffer frame = FrameBuffer::FromPayload(j.ToText(), /*with_crc=*/true);
    const int rc = session->SendShortFrame(tag::kReadId, frame);
    return rc != kOk && session->is_tcp() ? int{kErrSend} : rc;
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    for (;;) {
      const int rc = session->ReceiveFrame(tag::kReadId, /*check_crc=*/true,
                                           /*acknowledge_flow=*/false);
      if (rc != kOk) {
        exchange.Release();
        if (rc != kCancelled) done(rc, {});
        return;
      }
      ReadAnswer answer = TakeReadAnswer(*session);
      const bool more = answer.parsed && answer.progress == kProgress;
      // The terminal keeps the link until its last answer.
      if (!more) exchange.Release();
      if (!answer.parsed) return done(kErrProtocol, {});
      if (answer.progress == kDone) return;
      auto [code, record] = CardRecord(*session, answer.id);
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

AsyncOp MakeGetFrameWithIdInfo(std::shared_ptr<DeviceSession> session) {
  AsyncOp op;
  op.prepare = [session](ExchangeToken& exchange) {
    if (int rc = detail::OpenCameraExchange(*session, exchange); rc != kOk) return rc;
    // The bare tag, no answer read: the reply is the worker's.
    const std::uint8_t t = tag::kFrameWithIdInfo;
    if (session->is_tcp()) return session->SendBareTag(t);
    return session->hid().WriteData(&t, 1);
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    const int rc = session->ReceiveFrame(tag::kFrameWithIdInfo, /*check_crc=*/true,
                                         /*acknowledge_flow=*/false);
    if (rc != kOk) {
      exchange.Release();
      if (rc != kCancelled) done(rc, {});
      return;
    }
    JsonMessage answer;
    const bool parsed = answer.Parse(session->reply_payload(), session->reply_length());
    exchange.Release();
    if (!parsed || !answer.Has("name") || !answer.Has("id_num") || !answer.Has("base64_ID"))
      return done(kErrProtocol, {});
    JsonMessage record;
    record.AddString("name", detail::AnswerPersonText(answer, "name"));
    record.AddString("id_num", detail::AnswerPersonText(answer, "id_num"));
    record.AddString("base64_ID", detail::AnswerText(answer, "base64_ID"));
    done(kOk, {{record.ToText()}, {}});
  };
  return op;
}

}  // namespace kvq::ops
