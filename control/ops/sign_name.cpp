// Name signing: the terminal shows a dashed box with a prompt, the customer
// writes a name into it, and the terminal answers with the signature picture
// and the pen trajectory (tag 28, checked frames both ways).
#include "ops/sign_name.h"

#include <string>
#include <utility>
#include <vector>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "signature_internal.h"

namespace kvq::ops {

using namespace sign_detail;

namespace {

// What the worker needs once the request is out. Either both paths are set or neither is, and the
// worker chooses between files and texts by sign_name_path alone.
struct NamePlan {
  SessionPtr session;
  std::string xml_path;        // both empty: the texts are handed back instead
  std::string sign_name_path;
};

// Lets a caller go without a callback, and gives failures an empty result by default.
void Finish(const NameSignCompletion& done, int code, NameSignResult result = {}) {
  if (done) done(code, std::move(result));
}

// The reply: handed back as texts, or written into the plan's files.
void RunNameWorker(const NamePlan& plan, ExchangeToken& exchange, const NameSignCompletion& done) {
  DeviceSession& ws = *plan.session;
  const int got = ws.ReceiveFrame(tag::kSignName, /*check_crc=*/true, /*acknowledge_flow=*/false);
  std::string payload;
  // The payload is copied out before FreeReply gives up the session's buffer; the steps below work
  // on the copy, after the exchange is released.
  if (got == kOk) payload.assign(ws.reply_payload(), ws.reply_length());
  ws.FreeReply();
  exchange.Release();
  // A cancelled wait ends without calling done, but only after the reply is freed and the exchange
  // released.
  if (got == kCancelled) return;
  const bool to_files = !plan.sign_name_path.empty();
  ws.LogText(to_files ? "ThreadDoSignName" : "ThreadDoSignNameEx");
  if (to_files) {
    ws.LogText(plan.xml_path);
    ws.LogText(plan.sign_name_path);
  }
  if (got != kOk) return Finish(done, got);

  ws.LogBytes(payload.data(), payload.size());
  JsonMessage json;
  if (!json.Parse(payload)) return Finish(done, kErrProtocol);
  NameSignResult result;
  result.sign_name_base64 = json.GetString("signPic");
  result.xml = json.GetString("xml");
  // In text mode the picture goes back still in Base64, and the check for both members below does
  // not apply.
  if (!to_files) return Finish(done, kOk, std::move(result));

  // Both members must be present before a file is touched, so an incomplete answer leaves the
  // files as they were.
  if (!json.Has("signPic") || !json.Has("xml")) return Finish(done, kErrProtocol);
  std::vector<std::uint8_t> picture;
  // A picture that is no Base64 cannot be written as one: nothing is.
  if (!DecodeBase64(result.sign_name_base64, &picture)) return Finish(done, kErrBadData);
  if (!WriteWholeFile(plan.sign_name_path, picture.data(), picture.size()))
    return Finish(done, kErrLocalFile);
  if (!WriteWholeFile(plan.xml_path, result.xml.data(), result.xml.size()))
    return Finish(done, kErrLocalFile);
  // In file mode success comes with an empty result: the signature is in the two files.
  Finish(done, kOk);
}

// Link check, request, worker.
int SendNameRequest(NamePlan plan, std::string_view prompt, NameSignCompletion done) {
  // Bound to the session itself before plan is moved into op.work; plan must not be read after
  // that move.
  DeviceSession& s = *plan.session;
  AsyncOperation<NameSignCompletion> op;
  op.prepare = [&s, prompt](ExchangeToken& exchange) {
    int r = s.OpenExchange(exchange);
    if (r != kOk) return r;
    // One copy of the settings supplies all three values below, including widths that StoreWidths
    // has just set.
    const SessionSettings st = s.settings();
    JsonMessage j;
    // The same prompt is sent under both "info" and "Declaration".
    j.AddString("info", NonNull(prompt));
    j.AddString("Declaration", NonNull(prompt));
    j.AddInt("LineWidth", st.LineWidth);
    j.AddInt("SignImgType", st.SignImgType);
    j.AddInt("SignWidth", st.SignWidth);
    const std::string request = j.ToText();
    s.LogBytes(request.data(), request.size());
    FrameBuffer frame = FrameBuffer::FromPayload(request, /*with_crc=*/true);
    return s.SendFrame(tag::kSignName, frame);
  };
  op.work = [plan = std::move(plan)](ExchangeToken& exchange, const NameSignCompletion& complete) {
    RunNameWorker(plan, exchange, complete);
  };
  return RunAsyncOp(s, std::move(op), std::move(done));
}

int SignNameToFiles(const SessionPtr& session, std::string_view xml_path,
                    std::string_view sign_name_path, std::string_view prompt,
                    NameSignCompletion done) {
  // Both paths are required here, since an empty sign_name_path would make the worker hand back
  // texts and write no files.
  if (xml_path.empty() || sign_name_path.empty()) return kErrInvalidArg;
  NamePlan plan;
  plan.session = session;
  plan.xml_path = std::string(xml_path);
  plan.sign_name_path = std::string(sign_name_path);
  return SendNameRequest(std::move(plan), prompt, std::move(done));
}

// Passes the widths on through the session's settings, from which SendNameRequest reads them. It
// must therefore run before the request, and the values stay in force for later requests of the
// session.
void StoreWidths(DeviceSession& session, int sign_width, int line_width) {
  session.UpdateSettings([=](SessionSettings& s) {
    s.SignWidth = sign_width;
    s.LineWidth = line_width;
  });
}

}  // namespace

// Signs into files with the caller's prompt and the widths already in the settings. The null check
// has to come first, because the paths are logged through the session.
int DoSignName(const SessionPtr& session, std::string_view xml_path,
               std::string_view sign_name_path, std::string_view info,
               NameSignCompletion done) {
  if (!session) return kErrInvalidArg;
  session->LogText("DoKVQ_SignName");
  session->LogText(xml_path);
  session->LogText(sign_name_path);
  return SignNameToFiles(session, xml_path, sign_name_path, info, std::move(done));
}

// As DoSignName, but it sets the widths first and shows the fixed prompt kSignNameBoxPrompt.
int DoSignNameEx(const SessionPtr& session, std::string_view xml_path,
                 std::string_view sign_name_path, int sign_width, int line_width,
                 NameSignCompletion done) {
  if (!session) return kErrInvalidArg;
  StoreWidths(*session, sign_width, line_width);
  return SignNameToFiles(session, xml_path, sign_name_path, kSignNameBoxPrompt, std::move(done));
}

int DoSignNameEx1(const SessionPtr& session, int sign_width, int line_width,
                  NameSignCompletion done) {
  if (!session) return kErrInvalidArg;
  StoreWidths(*session, sign_width, line_width);
  // The paths are left empty, which makes the worker return the picture and the trajectory to the
  // callback instead of writing them.
  NamePlan plan;
  plan.session = session;
  return SendNameRequest(std::move(plan), kSignNameEx1Prompt, std::move(done));
}

}  // namespace kvq::ops
