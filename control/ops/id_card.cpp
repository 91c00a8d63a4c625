/*
 * Builds two asynchronous operations that fetch ID card data from the terminal and report it as
 * JSON records. In each, the prepare half claims the exchange and sends the request on the
 * caller's thread, and the work half passes the replies to detail::ReportAnswers with a function
 * that interprets one answer. That function only decides what becomes of the answer; receiving,
 * releasing the link and calling the completion stay in the shared loop. Both halves hold the
 * session by shared_ptr, so it outlives the caller's own reference.
 */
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

// Maps the kind of read to the request's two numbers; at most one of them is 1. A plain ID card
// read, like a value outside the enum, ends at 0 and 0.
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

// The card record of one answer; the code is 0 or -10.
std::pair<int, std::string> CardRecord(DeviceSession& s, const detail::IdFields& id) {
  JsonMessage record;
  detail::AddIdKeys(record, id);
  record.AddString("cardUID", id.card_uid);
  // A failure here drops the whole record, including the texts already added.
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
    return session->SendShortFrame(tag::kReadId, frame);
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    detail::ReportAnswers(*session, tag::kReadId, exchange, done, [session](JsonMessage json) {
      const std::string progress = detail::AnswerText(json, "OperationStr");
      detail::AnswerUse use;
      // Any progress text other than the two known ones, a missing one included, means a single
      // record that ends the read.
      use.more = progress == kProgress;
      use.silent = progress == kDone;
      // The fields are copied into the closure because it may run after the reply is freed.
      // Composing the card faces is put off until then, so the last answer does not hold the link
      // meanwhile, and a silent answer never composes them.
      use.record = [session, id = detail::ReadIdFields(json)] { return CardRecord(*session, id); };
      return use;
    });
  };
  return op;
}

AsyncOp MakeGetFrameWithIdInfo(std::shared_ptr<DeviceSession> session) {
  AsyncOp op;
  op.prepare = [session](ExchangeToken& exchange) {
    if (int rc = detail::OpenCameraExchange(*session, exchange, LinkUse::kUsbOnly); rc != kOk)
      return rc;
    // The bare tag, no answer read: the reply is the worker's.
    return session->WriteTag(tag::kFrameWithIdInfo);
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    detail::ReportAnswers(*session, tag::kFrameWithIdInfo, exchange, done, [](JsonMessage json) {
      detail::AnswerUse use;
      if (!json.Has("name") || !json.Has("id_num") || !json.Has("base64_ID")) {
        // The failure travels as a record, so the loop releases the link before reporting it;
        // `more` stays false and the operation ends.
        use.record = [] { return std::pair<int, std::string>(kErrProtocol, {}); };
        return use;
      }
      JsonMessage record;
      record.AddString("name", detail::AnswerPersonText(json, "name"));
      record.AddString("id_num", detail::AnswerPersonText(json, "id_num"));
      record.AddString("base64_ID", detail::AnswerText(json, "base64_ID"));
      // The record is already text here, so the closure needs neither the answer nor the session.
      use.record = [text = record.ToText()] { return std::pair<int, std::string>(kOk, text); };
      return use;
    });
  };
  return op;
}

}  // namespace kvq::ops
