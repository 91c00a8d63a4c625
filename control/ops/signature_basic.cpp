// The basic signing request: DoKVQ_StartSign and its sisters
// DoKVQ_ClickSign and DoKVQ_StartSignWithRec.
#include <charconv>
#include <string>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "platform/fs.h"
#include "signature_internal.h"

namespace kvq::ops {

using namespace sign_detail;

namespace {

// Builds and starts the basic signing request. Each entry point fills a BasicRequest and passes it
// to RunBasicRequest, which checks the arguments, plans the worker and gives StartDocumentSign a
// function that writes the JSON. The views in the request point into the caller's text and serve
// only during the call; paths the worker needs later are copied into the plan as strings. Widths,
// FPLocation and other options come from the session settings, so DoClickSign has to store its
// rectangle before the request runs.
struct BasicRequest {
  DocumentArg pdf_path = "";
  std::string_view xml_path = "";   // empty: "type" 1 and no trajectory file
  std::string_view location = "";
  std::string_view voice_str = "";  // also the attachment path the method names
  int timeout = 0;
  WorkerKind kind = WorkerKind::kSigning;
  bool acknowledge_flow = false;
  std::string attachment_path;  // where the photo and item 3 go; empty: nowhere
};

std::string BuildBasicJson(const BasicRequest& a, int format, const SessionSettings& st) {
  JsonMessage j;
  j.AddString("VoiceStr", NonNull(a.voice_str));
  j.AddString("Location", NonNull(a.location));
  j.AddInt("Timeout", a.timeout);
  j.AddInt("FingerPicColour", 1);
  j.AddInt("Format", format);
  j.AddInt("type", a.xml_path.empty() ? 1 : 0);
  j.AddInt("FPWidth", st.FPWidth);
  j.AddInt("SignWidth", st.SignWidth);
  j.AddInt("SignImgType", st.SignImgType);
  j.AddString("FPLocation", NonNull(st.FPLocation));
  j.AddInt("LineWidth", st.LineWidth);
  j.AddInt("SignSetting", st.SignSetting);
  j.AddInt("IsSnap", st.IsSnap);
  j.AddString("photoAttributes", NonNull(st.photoAttributes));
  j.AddString("AllSignPeople", NonNull(st.AllSignPeople));
  j.AddInt("SignOption", st.SignOption);
  return j.ToText();
}

int RunBasicRequest(const SessionPtr& session, const BasicRequest& a, SignCompletion done) {
  if (!session) return kErrInvalidArg;
  DocumentArg doc = a.pdf_path;
  const int format = DocumentFormat(doc.text());
  // Refused before the link is opened; the caller learns it from the return value, and done is not
  // called.
  if (doc.text().empty() || a.location.empty() || a.voice_str.empty()) return kErrInvalidArg;

  WorkerPlan plan;
  plan.session = session;
  plan.kind = a.kind;
  plan.acknowledge_flow = a.acknowledge_flow;
  // A recording request may carry "test" here just to get "type" 0 in the JSON. Dropping it keeps
  // the plan from holding that word as a file path.
  plan.xml_path = a.kind == WorkerKind::kSigning ? std::string(a.xml_path) : std::string();
  plan.attachment_path = a.attachment_path;
  // The settings are read when the JSON is built, after the document has loaded, not when this
  // call begins.
  return StartDocumentSign(
      session, doc, a.timeout, [&] { return BuildBasicJson(a, format, session->settings()); },
      std::move(plan), std::move(done));
}

// "x1,y1,x2,y2": four decimal integers, each at least 0, x1 < x2, y1 < y2.
bool ValidFpLocation(std::string_view text) {
  long v[4];
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    // The fourth part runs to the end of the text, so in "1,2,3,4,5" it is "4,5", where parsing
    // stops at the comma and the text is refused.
    const std::size_t comma = i < 3 ? text.find(',', at) : text.size();
    if (comma == std::string_view::npos) return false;
    const std::string_view part = text.substr(at, comma - at);
    if (part.empty()) return false;
    // from_chars skips no blanks and takes no plus sign, and the end check refuses trailing
    // characters, so " 10", "+10" and "10px" all fail. "-1" parses but fails the sign test.
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v[i]);
    if (ec != std::errc() || end != part.data() + part.size() || v[i] < 0) return false;
    at = comma + 1;
  }
  // "10,20,110,60" passes, since 10 < 110 and 20 < 60. Equal edges are refused, so the rectangle
  // always has an area.
  return v[0] < v[2] && v[1] < v[3];
}

}  // namespace

int DoStartSign(const SessionPtr& session, DocumentArg pdf_path, std::string_view xml_path,
                std::string_view location, std::string_view voice_str, int timeout,
                SignCompletion done) {
  BasicRequest a;
  a.pdf_path = pdf_path;
  a.xml_path = xml_path;
  a.location = location;
  a.voice_str = voice_str;
  a.timeout = timeout;
  a.attachment_path = std::string(voice_str);
  return RunBasicRequest(session, a, std::move(done));
}

int DoClickSign(const SessionPtr& session, DocumentArg pdf_path, std::string_view location,
                std::string_view fp_location, int timeout, SignCompletion done) {
  if (!session || !ValidFpLocation(fp_location)) return kErrInvalidArg;
  std::string fp(fp_location);
  // The rectangle stays in the session, so later basic requests send it too until it is replaced.
  session->UpdateSettings([&fp](SessionSettings& s) { s.FPLocation = std::move(fp); });
  BasicRequest a;
  a.pdf_path = pdf_path;
  a.location = location;
  a.voice_str = "test";
  a.timeout = timeout;
  // The photo and item 3 are not stored under the placeholder name "test".
  return RunBasicRequest(session, a, std::move(done));
}

int DoStartSignWithRec(const SessionPtr& session, DocumentArg pdf_path, int sign_type,
                       std::string_view location, std::string_view video_path, int timeout,
                       SignCompletion done) {
  // The cast turns negative values into large ones, so one comparison leaves just 0 and 1.
  if (static_cast<unsigned>(sign_type) > 1u) return kErrInvalidArg;
  BasicRequest a;
  a.pdf_path = pdf_path;
  // Only whether this is empty matters: 0 gives "test" and so "type" 0, 1 gives an empty path and
  // "type" 1.
  a.xml_path = sign_type == 0 ? "test" : "";
  a.location = location;
  a.voice_str = video_path;
  a.timeout = timeout;
  a.kind = WorkerKind::kRecording;
  a.acknowledge_flow = true;
  a.attachment_path = std::string(video_path);
  return RunBasicRequest(session, a, std::move(done));
}

}  // namespace kvq::ops
