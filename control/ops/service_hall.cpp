// The service hall of the customer edition: the counter's card for each state
// of the counter (tags 71, 72, 77, 78; nothing is read back) and its
// evaluation (tag 73).
#include <string>
#include <utility>

#include "interaction_internal.h"
#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "ops/interaction.h"
#include "util/file_utils.h"

namespace kvq::ops {
namespace {

// Picks the request's tag for a counter state.
std::uint8_t TagOf(HallState state) {
  switch (state) {
    case HallState::kBeforeCalling: return tag::kVbloBeforeCalling;
    case HallState::kAfterCalling: return tag::kVbloAfterCalling;
    case HallState::kBusinessProcessing: return tag::kVbloBusinessProcessing;
    case HallState::kSuspendService: return tag::kVbloSuspendService;
  }
  // Reached only by a value outside the four states, which is then shown as the card before
  // calling.
  return tag::kVbloBeforeCalling;
}

// These two states concern a customer who has been called, so their cards carry "Number"; for the
// others the member is left out altogether, not sent empty.
bool WithNumber(HallState state) {
  return state == HallState::kAfterCalling || state == HallState::kBusinessProcessing;
}

// The members after the pictures (and the call number), in the card's order.
void AddCardTexts(JsonMessage& j, const CounterCard& card) {
  j.AddString("Name", card.name);
  j.AddString("PoliceNo", card.police_no);
  j.AddString("WindowNo", card.window_no);
  j.AddString("BusinessScope", card.business_scope);
  j.AddInt("ServiceScore", card.service_score);
  j.AddString("Motto", card.motto);
}

}  // namespace

// Opens the exchange, loads both pictures, then sends the card under the state's tag. No answer is
// awaited: the result is the send's code.
int ShowCounterCard(DeviceSession& session, HallState state, const CounterCard& card) {
  ExchangeToken exchange;
  if (int rc = session.OpenExchange(exchange, LinkUse::kModeWithUsbAttached); rc != kOk) return rc;
  // An empty string is the sign of a picture that could not be had. It ends the call as
  // kErrInvalidArg, before a request is built.
  const std::string photo = util::GetFileBase64(card.photo);
  if (photo.empty()) return kErrInvalidArg;
  const std::string head = util::GetFileBase64(card.head);
  if (head.empty()) return kErrInvalidArg;
  JsonMessage j;
  j.AddString("PhotoBase64", photo);
  j.AddString("HeadBase64", head);
  if (WithNumber(state)) j.AddString("Number", card.number);
  AddCardTexts(j, card);
  return detail::SendJsonFrame(session, TagOf(state), j);
}

// Asks the customer to rate the service. prepare sends the request and work waits for the answer
// under the same tag. Unlike the card, the request has no "PhotoBase64", and its "Number" is sent
// in all cases.
AsyncOp MakeHallEvaluate(std::shared_ptr<DeviceSession> session, int timeout, CounterCard card) {
  AsyncOp op;
  // The card is moved into prepare, which owns it from then on and does not depend on the caller's
  // copy.
  op.prepare = [session, timeout, card = std::move(card)](ExchangeToken& exchange) {
    if (int rc = session->OpenExchange(exchange, LinkUse::kModeWithUsbAttached); rc != kOk) return rc;
    // The same timeout goes to the session here and to the terminal as "Timeout" below.
    session->ExpectReplyWithin(timeout);
    const std::string head = util::GetFileBase64(card.head);
    if (head.empty()) return int{kErrInvalidArg};
    JsonMessage j;
    j.AddString("HeadBase64", head);
    j.AddInt("Timeout", timeout);
    j.AddString("Number", card.number);
    AddCardTexts(j, card);
    return detail::SendJsonFrame(*session, tag::kVbloStartEvaluate, j);
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    const int rc = session->ReceiveFrame(tag::kVbloStartEvaluate, /*check_crc=*/true,
                                         /*acknowledge_flow=*/false);
    if (rc != kOk) {
      exchange.Release();
      // Failures report a level of 0, so the code must be read before the level.
      return done(rc, {{}, {0}});  // the cancel (27) too
    }
    session->LogBytes(session->reply_payload(), session->reply_length());
    JsonMessage answer;
    // Parsed before the release, while the reply still belongs to this exchange.
    const bool parsed = answer.Parse(session->reply_payload(), session->reply_length());
    exchange.Release();
    if (!parsed) return done(kErrProtocol, {{}, {0}});
    // There are no texts in the result; the level is its one number.
    done(kOk, {{}, {answer.GetInt("EvaluatorLevel")}});
  };
  return op;
}

}  // namespace kvq::ops
