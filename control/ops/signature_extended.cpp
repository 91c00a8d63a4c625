// The extended signing request, one builder behind DoKVQ_StartSignEx,
// DoKVQ_StartSignEx1, DoKVQ_StartSignEx2, DoKVQ_StartSignEx4,
// DoKVQ_KeyWordSign, DoKVQ_KeyWordSignEx1 and DoKVQ_SelectSign.
#include <cstdio>
#include <string>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "platform/fs.h"
#include "signature_internal.h"

namespace kvq::ops {

using namespace sign_detail;

namespace {

// Builds and starts the extended signing request behind several entry points. Each one writes its
// session-wide options into the settings, puts the rest into an ExtendedRequest and calls
// RunExtendedRequest. That function takes a snapshot of the settings, checks it together with the
// arguments, and hands StartDocumentSign a JSON builder that works from the snapshot. Settings
// must therefore be stored before RunExtendedRequest is called, and except for jsonType they stay
// in force for later requests.
struct ExtendedRequest {
  DocumentArg pdf_path = "";
  std::string_view location = "";
  int timeout = 0;
  int type = 0;
  std::string_view signature_file = "";  // DoKVQ_StartSignEx: a picture to place
  std::string_view prompt_message = "";
  std::string_view declaration = "";
  int pm_mode = 0;
  int show_sign_and_finger_type = 0;
  std::string_view sign_key_word = "";
  std::string_view sign_name = "";
  std::string_view finger_print = "";
};

// Base64 of the named file; empty when there is no such file or it is empty.
std::string SignatureText(std::string_view path) {
  // Failures here are not reported: a missing, empty, unopenable or short-read file gives an empty
  // text, and the request goes out with an empty "Signature".
  if (path.empty()) return {};
  const auto size = plat::FileSize(path);
  if (!size || *size == 0) return {};
  std::FILE* f = plat::OpenFile(path, "rb");
  if (f == nullptr) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  // A file that shrank after its size was taken gives a short read, and the partial picture is
  // dropped, not sent.
  const bool ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  return ok ? EncodeBase64(bytes.data(), bytes.size()) : std::string();
}

// Takes its options from the snapshot st and not from the session, where jsonType is already back
// to 0 by the time this runs.
std::string BuildExtendedJson(const ExtendedRequest& a, int format, const std::string& signature,
                              const SessionSettings& st) {
  JsonMessage j;
  ExtendedHead h;
  h.location = a.location;
  h.timeout = a.timeout;
  h.format = format;
  h.type = a.type;
  h.prompt_message = a.prompt_message;
  h.declaration = a.declaration;
  h.pm_mode = a.pm_mode;
  h.fp_width = st.FPWidth;
  h.sign_width = st.SignWidth;
  h.line_width = st.LineWidth;
  h.signature = signature;
  h.show_sign_and_finger_type = a.show_sign_and_finger_type;
  h.sign_key_word = a.sign_key_word;
  h.offset = st.Offset;
  h.sign_name = a.sign_name;
  h.finger_print = a.finger_print;
  h.json_type = st.jsonType;
  // Must come before the members below, which follow the shared head in the JSON.
  AddExtendedHead(j, h);
  j.AddInt("SignImgType", st.SignImgType);
  j.AddString("SignBoard", NonNull(st.SignBoard));
  j.AddInt("SignNum", st.SignNum);
  j.AddInt("SignType", st.SignType);
  j.AddInt("SignOption", st.SignOption);
  j.AddString("SignVoiceStr", NonNull(st.SignVoiceStr));
  return j.ToText();
}

int RunExtendedRequest(const SessionPtr& session, const ExtendedRequest& a, SignCompletion done) {
  // "jsonType" belongs to this one request: take it and clear it at once, so
  // no outcome below leaves it set for the next request.
  SessionSettings st;
  session->UpdateSettings([&st](SessionSettings& s) {
    // Copy first, then clear. The other way round st.jsonType would be 0, and a DoStartSignEx2
    // request would lose both its JSON value and its kJsonData worker.
    st = s;
    s.jsonType = 0;
  });
  // Read on the calling thread, before the exchange is claimed, so a slow file does not hold the
  // link.
  const std::string signature = SignatureText(a.signature_file);
  DocumentArg doc = a.pdf_path;
  const int format = DocumentFormat(doc.text());
  if (doc.text().empty() || a.location.empty()) return kErrInvalidArg;
  // These values come from the settings, so one stored by an earlier call counts as well. Widths
  // of 0 pass, but a line width must be at least 1.
  if (st.FPWidth < 0 || st.SignWidth < 0 || st.LineWidth < 1) return kErrInvalidArg;

  WorkerPlan plan;
  plan.session = session;
  // With jsonType 1 the worker returns the document and "data" and skips the signature texts. In
  // either case the plan names no paths, so no trajectory, photo or attachment file is written.
  plan.kind = st.jsonType == 1 ? WorkerKind::kJsonData : WorkerKind::kSigning;
  return StartDocumentSign(
      session, doc, a.timeout, [&] { return BuildExtendedJson(a, format, signature, st); },
      std::move(plan), std::move(done));
}

}  // namespace

// Writes the numbers as they are, with no range check; RunExtendedRequest checks the widths before
// its JSON is built. "VoiceStr" and "FingerPicColour" are fixed, the rest comes from h.
void sign_detail::AddExtendedHead(JsonMessage& j, const ExtendedHead& h) {
  j.AddString("VoiceStr", "测试语音");
  j.AddString("Location", NonNull(h.location));
  j.AddInt("Timeout", h.timeout);
  j.AddInt("FingerPicColour", 1);
  j.AddInt("Format", h.format);
  j.AddInt("type", h.type);
  j.AddString("PromptMessage", NonNull(h.prompt_message));
  j.AddString("Declaration", NonNull(h.declaration));
  j.AddInt("PMmode", h.pm_mode);
  j.AddInt("FPWidth", h.fp_width);
  j.AddInt("SignWidth", h.sign_width);
  j.AddInt("LineWidth", h.line_width);
  j.AddString("Signature", NonNull(h.signature));
  j.AddInt("showSignAndFingerType", h.show_sign_and_finger_type);
  j.AddString("SignKeyWord", NonNull(h.sign_key_word));
  j.AddInt("Offset", h.offset);
  j.AddString("SignName", NonNull(h.sign_name));
  j.AddString("FingerPrint", NonNull(h.finger_print));
  j.AddInt("jsonType", h.json_type);
}

// The signature argument is a file path here, not picture data; SignatureText reads the file and
// encodes it.
int DoStartSignEx(const SessionPtr& session, DocumentArg pdf_path, std::string_view location,
                  int sign_type, std::string_view signature, int timeout, SignCompletion done) {
  if (!session) return kErrInvalidArg;
  ExtendedRequest a;
  a.pdf_path = pdf_path;
  a.location = location;
  a.timeout = timeout;
  a.type = sign_type;
  a.signature_file = signature;
  return RunExtendedRequest(session, a, std::move(done));
}

int DoStartSignEx1(const SessionPtr& session, int sign_type, DocumentArg pdf_path,
                   std::string_view location, int sign_width, int timeout, SignCompletion done) {
  if (!session) return kErrInvalidArg;
  // Writes the same setting as SetSignWidth, so the width also reaches later basic requests
  // through BuildBasicJson.
  session->UpdateSettings([sign_width](SessionSettings& s) { s.SignWidth = sign_width; });
  ExtendedRequest a;
  a.pdf_path = pdf_path;
  a.location = location;
  a.timeout = timeout;
  a.type = sign_type;
  return RunExtendedRequest(session, a, std::move(done));
}

int DoStartSignEx2(const SessionPtr& session, DocumentArg pdf_path, std::string_view location,
                   int timeout, SignCompletion done) {
  if (!session) return kErrInvalidArg;
  // Marks just the next extended request, so it belongs directly before RunExtendedRequest, which
  // consumes it. Set without that call, it would turn the next extended request into a JSON data
  // one.
  session->UpdateSettings([](SessionSettings& s) { s.jsonType = 1; });
  ExtendedRequest a;
  a.pdf_path = pdf_path;
  a.location = location;
  a.timeout = timeout;
  a.type = 1;
  return RunExtendedRequest(session, a, std::move(done));
}

int DoStartSignEx4(const SessionPtr& session, const SignEx4Args& args, SignCompletion done) {
  if (!session) return kErrInvalidArg;
  // All three values are stored before the range check in RunExtendedRequest. A line_width of 0,
  // for example, ends in kErrInvalidArg, while an fp_width of 0 is accepted.
  session->UpdateSettings([&args](SessionSettings& s) {
    s.FPWidth = args.fp_width;
    s.SignWidth = args.sign_width;
    s.LineWidth = args.line_width;
  });
  ExtendedRequest a;
  a.pdf_path = args.pdf_path;
  a.location = args.location;
  a.timeout = args.timeout;
  a.type = args.sign_type;
  a.prompt_message = args.prompt_message;
  a.declaration = args.sign_declaration;
  a.pm_mode = args.pm_mode;
  a.show_sign_and_finger_type = args.show_sign_and_finger_type;
  return RunExtendedRequest(session, a, std::move(done));
}

int DoKeyWordSign(const SessionPtr& session, DocumentArg pdf_path, std::string_view location,
                  int timeout, std::string_view key_word, int offset, SignCompletion done) {
  if (!session) return kErrInvalidArg;
  // ExtendedRequest has no offset field, so the value travels through the settings and remains
  // there for later extended requests.
  session->UpdateSettings([offset](SessionSettings& s) { s.Offset = offset; });
  ExtendedRequest a;
  a.pdf_path = pdf_path;
  a.location = location;
  a.timeout = timeout;
  a.type = 3;
  a.sign_key_word = key_word;
  return RunExtendedRequest(session, a, std::move(done));
}

int DoKeyWordSignEx1(const SessionPtr& session, const KeyWordSignEx1Args& args,
                     SignCompletion done) {
  if (!session) return kErrInvalidArg;
  std::string voice(args.sign_voice_str);
  // The five options go in with one update. args.sign_type ends up in the JSON member "SignType",
  // which is separate from "type", fixed at 3 below.
  session->UpdateSettings([&args, &voice](SessionSettings& s) {
    s.Offset = args.offset;
    s.SignNum = args.sign_num;
    s.SignType = args.sign_type;
    s.SignOption = args.sign_option;
    // Moves the copy made above, because the setting must own its text after the caller's view is
    // gone.
    s.SignVoiceStr = std::move(voice);
  });
  ExtendedRequest a;
  a.pdf_path = args.pdf_path;
  a.location = args.location;
  a.timeout = args.timeout;
  a.type = 3;
  a.sign_key_word = args.key_word;
  return RunExtendedRequest(session, a, std::move(done));
}

int DoSelectSign(const SessionPtr& session, DocumentArg pdf_path, int timeout,
                 std::string_view sign_name_base64, std::string_view finger_print_base64,
                 SignCompletion done) {
  if (!session) return kErrInvalidArg;
  ExtendedRequest a;
  a.pdf_path = pdf_path;
  // A fixed location is needed because RunExtendedRequest refuses an empty one, and this call
  // takes none from its caller.
  a.location = "2,1,450,500";
  a.timeout = timeout;
  a.type = 5;
  // Both texts go into the JSON as given, with no decoding or check here, unlike signature_file,
  // which names a file to be read.
  a.sign_name = sign_name_base64;
  a.finger_print = finger_print_base64;
  return RunExtendedRequest(session, a, std::move(done));
}

}  // namespace kvq::ops
