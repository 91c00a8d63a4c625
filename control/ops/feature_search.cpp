/*
 * Builds the asynchronous feature search in two steps that share one exchange: prepare checks the
 * feature and sends the request, then work receives the single answer and reports it through the
 * completion. The FeatureKind passed in supplies the type and member names, so faces and
 * fingerprints take the same path.
 */
#include "feature_search.h"

#include <utility>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "json_request.h"
#include "devicelink/packet.h"

namespace kvq::ops::detail {

AsyncOp MakeFeatureSearch(std::shared_ptr<DeviceSession> session, const FeatureKind& kind,
                          std::string feature) {
  // The terminal searches its stored features under the tag of its picture
  // comparison; the request's "type" tells them apart.
  constexpr std::uint8_t kTag = tag::kImageCompare;
  AsyncOp op;
  op.prepare = [session, kind, feature = std::move(feature)](ExchangeToken& exchange) {
    // Checked before the exchange is opened, so an empty feature sends nothing.
    if (feature.empty()) return int{kErrInvalidArg};
    if (int rc = session->OpenExchange(exchange); rc != kOk) return rc;
    JsonMessage j;
    j.AddInt("type", kind.type);
    j.AddString(kind.feature, feature);
    return SendJsonFrame(*session, kTag, j);
  };
  op.work = [session, kind](ExchangeToken& exchange, const Completion& done) {
    const int rc = session->ReceiveFrame(kTag, /*check_crc=*/true, /*acknowledge_flow=*/false);
    if (rc != kOk) {
      // Released before done runs, so the completion does not hold up the next exchange.
      exchange.Release();
      return done(rc, {});
    }
    session->LogBytes(session->reply_payload(), session->reply_length());
    JsonMessage answer;
    const bool parsed = answer.Parse(session->reply_payload(), session->reply_length());
    // Released only after parsing, because the reply is read from the session's own buffer.
    exchange.Release();
    if (!parsed || answer.GetInt("passFlag") != 0) return done(kErrProtocol, {});
    done(kOk, {{answer.GetString(kind.found_picture), answer.GetString(kind.found_feature),
                answer.GetString("ID")},
               {}});
  };
  return op;
}

}  // namespace kvq::ops::detail
