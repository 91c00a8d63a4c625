// The customer edition of the extended signing request: intermediate results
// while the customer works, a photograph with the final one, and the edit
// command that steers the terminal's signing screen meanwhile.
#include <string>
#include <utility>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "ops/sign_name.h"
#include "signature_internal.h"

namespace kvq::ops {

using namespace sign_detail;

namespace {

std::string BuildEditionJson(const EditionSignArgs& a, int format, const SessionSettings& st) {
  JsonMessage j;
  j.AddString("VoiceStr", "测试语音");
  j.AddString("Location", NonNull(a.location));
  j.AddInt("Timeout", a.timeout);
  j.AddInt("FingerPicColour", 1);
  j.AddInt("Format", format);
  j.AddInt("type", a.sign_type);
  j.AddString("PromptMessage", "");
  j.AddString("Declaration", "");
  j.AddInt("PMmode", 0);
  j.AddInt("FPWidth", 0);
  j.AddInt("SignWidth", 0);
  j.AddInt("LineWidth", 5);
  j.AddString("Signature", "");
  j.AddInt("showSignAndFingerType", 0);
  j.AddString("SignKeyWord", "");
  j.AddInt("Offset", st.Offset);
  j.AddString("SignName", "");
  j.AddString("FingerPrint", "");
  j.AddInt("jsonType", st.jsonType);
  j.AddInt("SignSetting", a.sign_setting);
  j.AddInt("IsSnap", a.is_snap);
  return j.ToText();
}

}  // namespace

int DoRmtaStartSign(const SessionPtr& session, const EditionSignArgs& a, SignCompletion done) {
  if (!session) return kErrInvalidArg;
  const int format = DocumentFormat(a.pdf_path);
  if (a.pdf_path.empty() || a.location.empty()) return kErrInvalidArg;

  ExchangeToken exchange;
  int r = session->OpenExchange(exchange);
  if (r != kOk) return r;
  LoadedDocument doc;
  r = LoadDocumentFile(*session, a.pdf_path, &doc);
  if (r != kOk) return r;
  const std::string json = BuildEditionJson(a, format, session->settings());
  // The temporary document stays for the next use of the same name.
  r = SendSignRequest(*session, tag::kSign, json, doc, /*drop_temporary=*/false);
  if (r != kOk) return r;

  WorkerPlan plan;
  plan.session = session;
  plan.kind = WorkerKind::kEdition;
  plan.done = std::move(done);
  return StartSignWorker(std::move(plan), std::move(exchange));
}

std::uint8_t EditCommandByte(int edit_type) {
  switch (edit_type) {
    case 0: return 0x1C;
    case 1: return 0x1E;
    case 2: return 0x27;
    case 3: return 0x1B;
    default: return 0x00;
  }
}

int RmtaEditStartSign(const SessionPtr& session, int edit_type) {
  if (!session) return kErrInvalidArg;
  session->log().Printf("type=%d", edit_type);
  return SendDirectCommand(*session, EditCommandByte(edit_type));
}

}  // namespace kvq::ops
