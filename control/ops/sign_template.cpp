// Keyword-template signing: the terminal builds the document from a form
// template, places the supplied signature picture at one keyword and the
// customer's signature at the other, and answers like a signing (tag 64).
#include <string>
#include <utility>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "json_request.h"
#include "ops/sign_name.h"
#include "signature_internal.h"

namespace kvq::ops {

using namespace sign_detail;

int DoKeyWordTemplateSign(const SessionPtr& session, std::string_view template_json,
                          std::string_view signature_base64, int timeout, SignCompletion done) {
  if (!session || template_json.empty() || signature_base64.empty()) return kErrInvalidArg;
  // Callers escape the template's quotation marks to pass it inside their own
  // strings; the terminal gets it without any backslash.
  std::string plain;
  plain.reserve(template_json.size());
  for (char c : template_json)
    if (c != '\\') plain.push_back(c);
  if (!JsonMessage().Parse(plain)) return kErrInvalidArg;
  // The signature picture travels exactly as the caller gave it; whether it
  // is a picture is the terminal's to judge, and it answers one it cannot
  // use with an error.

  SignOp op;
  op.prepare = [&](ExchangeToken& exchange) {
    int r = session->OpenExchange(exchange);
    if (r != kOk) return r;
    JsonMessage j;
    j.AddString("Location", "0,1,450,500|1,1,450,500");
    j.AddInt("Timeout", timeout);
    j.AddInt("FingerPicColour", 1);
    j.AddInt("type", 3);
    j.AddInt("FPWidth", 0);
    j.AddInt("SignWidth", 0);
    j.AddInt("SignImgType", 0);
    j.AddString("SignKeyWord", kTemplateSignKeyWord);
    j.AddString("SignatureKeyWord", kTemplateSignatureKeyWord);
    j.AddString("Signature", signature_base64);
    j.AddString("Template", EncodeBase64(plain.data(), plain.size()));
    r = detail::SendJsonFrame(*session, tag::kKeyWordTemplateSign, j);
    if (r != kOk) return r;
    session->ExpectReplyWithin(timeout);
    return int{kOk};
  };
  WorkerPlan plan;
  plan.session = session;
  plan.kind = WorkerKind::kTemplate;
  plan.tag = tag::kKeyWordTemplateSign;
  op.work = SignWorker(std::move(plan));
  return RunAsyncOp(*session, std::move(op), std::move(done));
}

}  // namespace kvq::ops
