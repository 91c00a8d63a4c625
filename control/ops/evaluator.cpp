// The evaluator on the teller's card (tag 20): the customer presses a level.
#include <optional>
#include <string>
#include <utility>

#include "interaction_internal.h"
#include "picture_argument.h"
#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "ops/interaction.h"

namespace kvq::ops {
namespace {

constexpr char kLevel[] = "EvaluatorLevel";
constexpr char kNoLevelLine[] = "json格式没有EvaluatorLevel成员";

// (code, level): the level is 0 unless the code is 0.
std::pair<int, int> EvaluateLevelAnswer(DeviceSession& session) {
  std::optional<JsonMessage> answer = detail::ParseShortAnswer(session);
  if (!answer) return {kErrProtocol, 0};
  // A level that is no integer is as unusable as a missing one.
  if (!answer->HasInt(kLevel)) {
    session.LogText(kNoLevelLine);
    return {kErrProtocol, 0};
  }
  return {kOk, answer->GetInt(kLevel)};
}

}  // namespace

AsyncOp MakeStartEvaluator(std::shared_ptr<DeviceSession> session, std::string teller_name,
                           std::string teller_no, std::string teller_photo, int timeout) {
  AsyncOp op;
  // The photo is loaded in the local part, outside any host's turn.
  auto photo_base64 = std::make_shared<std::string>();
  op.local = std::make_shared<Preparation>([session, photo_base64, teller_photo] {
    return detail::PictureArgumentBase64(*session, teller_photo, kEvaluatorPhotoRule,
                                         photo_base64.get());
  });
  op.prepare = [session, teller_name = std::move(teller_name), teller_no = std::move(teller_no),
                empty_photo = teller_photo.empty(), local = op.local, photo_base64,
                timeout](ExchangeToken& exchange) {
    if (teller_name.empty() || teller_no.empty() || empty_photo || timeout <= 0)
      return int{kErrInvalidArg};
    if (int rc = session->OpenExchange(exchange); rc != kOk) return rc;
    session->ExpectReplyWithin(timeout);
    if (int rc = local->Run(); rc != kOk) return rc;
    JsonMessage j;
    j.AddString("TellerName", teller_name);
    j.AddString("TellerNo", teller_no);
    j.AddString("TellerPhoto", *photo_base64);
    j.AddInt("Timeout", timeout);
    j.AddString("Info", "");
    return detail::SendJsonFrame(*session, tag::kEvaluator, j);
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    // Over USB the answer carries no CRC worth checking; it is read like any
    // other, so an answer longer than one report is gathered, not overrun.
    const int rc = session->ReceiveFrame(tag::kEvaluator,
                                         /*check_crc=*/session->link().evaluation_answer_checked(),
                                         /*acknowledge_flow=*/false);
    auto [code, level] = rc == kOk ? EvaluateLevelAnswer(*session) : std::pair{rc, 0};
    exchange.Release();
    if (code == kCancelled) return;
    done(code, {{}, {level}});
  };
  return op;
}

}  // namespace kvq::ops
