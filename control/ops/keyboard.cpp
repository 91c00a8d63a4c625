// The keyboard (tag 29): the answer's payload is the keyed text itself.
#include <cstring>
#include <string>
#include <utility>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "ops/interaction.h"

namespace kvq::ops {

AsyncOp MakeStartKeyboard(std::shared_ptr<DeviceSession> session, int timeout, int num) {
  AsyncOp op;
  op.prepare = [session, timeout, num](ExchangeToken& exchange) {
    if (timeout <= 0) return int{kErrInvalidArg};
    if (int rc = session->OpenExchange(exchange); rc != kOk) return rc;
    session->ExpectReplyWithin(timeout);
    JsonMessage j;
    j.AddInt("iTimeOut", timeout);
    j.AddInt("numType", num);
    FrameBuffer frame = FrameBuffer::FromPayload(j.ToText(), /*with_crc=*/true);
    return session->SendShortFrame(tag::kKeyboard, frame);
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    int rc = session->ReceiveFrame(tag::kKeyboard, /*check_crc=*/true, /*acknowledge_flow=*/false);
    std::string text;
    if (rc == kOk) {
      // Texts leave the system zero-terminated: a NUL ends the keyed text.
      const char* p = session->reply_payload();
      text.assign(p, strnlen(p, session->reply_length()));
      // The host's field holds 499 bytes; a longer text is refused whole
      // rather than handed on cut.
      if (text.size() > kMaxKeyedBytes) {
        text.clear();
        rc = kErrProtocol;
      }
    }
    exchange.Release();
    if (rc == kCancelled) return;
    done(rc, {{std::move(text)}, {}});
  };
  return op;
}

}  // namespace kvq::ops
