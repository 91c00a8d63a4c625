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

// The extended request's members with the edition's fixed widths, then the
// request's own "SignSetting" and "IsSnap".
std::string BuildEditionJson(const EditionSignArgs& a, int format, const SessionSettings& st) {
  JsonMessage j;
  ExtendedHead h;
  h.location = a.location;
  h.timeout = a.timeout;
  h.format = format;
  h.type = a.sign_type;
  h.line_width = 5;
  h.offset = st.Offset;
  h.json_type = st.jsonType;
  AddExtendedHead(j, h);
  j.AddInt("SignSetting", a.sign_setting);
  j.AddInt("IsSnap", a.is_snap);
  return j.ToText();
}

}  // namespace

int DoRmtaStartSign(const SessionPtr& session, const EditionSignArgs& a, SignCompletion done) {
  if (!session) return kErrInvalidArg;
  DocumentArg doc = a.pdf_path;
  const int format = DocumentFormat(doc.text());
  if (doc.text().empty() || a.location.empty()) return kErrInvalidArg;

  WorkerPlan plan;
  plan.session = session;
  plan.kind = WorkerKind::kEdition;
  return StartDocumentSign(
      session, doc, a.timeout, [&] { return BuildEditionJson(a, format, session->settings()); },
      std::move(plan), std::move(done));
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
