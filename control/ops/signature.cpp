// Signing settings, document loading, the two-item payload and the helpers
// every signing request shares.
#include "ops/signature.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "common/result_codes.h"
#include "local_file.h"
#include "devicelink/payload_items.h"
#include "platform/fs.h"
#include "signature_internal.h"

namespace kvq::ops {

namespace {

// Longer than this, a document argument is Base64 data.
constexpr std::size_t kMaxPathArgument = 1024;

// Every document form into memory: 0 or -6 (with "文件为空" when it is empty).
int LoadDocument(DeviceSession& session, std::string_view text, std::vector<std::uint8_t>* out) {
  // An outcome other than kOk reaches StartDocumentSign through DocumentArg::Load and ends the
  // operation before anything is sent.
  switch (ClassifyDocument(text)) {
    case DocumentForm::kBase64:
      // Text that is not Base64 cannot be a document.
      if (!sign_detail::DecodeBase64(text, out)) return kErrLocalFile;
      break;
    case DocumentForm::kUrl:
      if (!sign_detail::DownloadUrlToMemory(text, out)) return kErrLocalFile;
      break;
    case DocumentForm::kPath:
      // A path returns the reader's own code directly, so the empty check below applies to decoded
      // and downloaded data alone.
      return detail::ReadLocalFile(session, text, out);
  }
  // A decode or download can succeed with zero bytes; that still ends as kErrLocalFile, so no
  // empty document goes into a request.
  if (out->empty()) {
    session.LogText("文件为空");
    return kErrLocalFile;
  }
  return kOk;
}

}  // namespace

// ---------------------------------------------------------------- settings

void SetSignImgType(DeviceSession& session, int type) {
  session.UpdateSettings([type](SessionSettings& s) { s.SignImgType = type; });
}

int SetSignWidth(DeviceSession& session, int sign_width) {
  session.UpdateSettings([sign_width](SessionSettings& s) { s.SignWidth = sign_width; });
  return kOk;
}

int SetSignBoard(DeviceSession& session, std::string_view sign_board) {
  std::string v(sign_board);
  // The text was copied into v first because the setting outlives the caller's view; here that
  // copy is moved in, not copied a second time.
  session.UpdateSettings([&v](SessionSettings& s) { s.SignBoard = std::move(v); });
  return kOk;
}

int SetAllSignPeople(DeviceSession& session, std::string_view all_sign_people) {
  std::string v(all_sign_people);
  session.UpdateSettings([&v](SessionSettings& s) { s.AllSignPeople = std::move(v); });
  return kOk;
}

int SetSignOption(DeviceSession& session, int sign_option) {
  session.UpdateSettings([sign_option](SessionSettings& s) { s.SignOption = sign_option; });
  session.log().Printf("m_SignOption=%d", sign_option);
  return kOk;
}

void SetSnap(DeviceSession& session, int is_snap) {
  session.UpdateSettings([is_snap](SessionSettings& s) { s.IsSnap = is_snap; });
}

void SetSign(DeviceSession& session, int sign_setting) {
  session.UpdateSettings([sign_setting](SessionSettings& s) { s.SignSetting = sign_setting; });
}

// ---------------------------------------------------------- document forms

DocumentForm ClassifyDocument(std::string_view pdf_path) {
  // Length is tested before the content, so 1025 characters are Base64 even when they begin like a
  // URL, while 1024 characters still go on to the URL and path tests.
  if (pdf_path.size() > kMaxPathArgument) return DocumentForm::kBase64;
  if (sign_detail::IsUrlText(pdf_path)) return DocumentForm::kUrl;
  return DocumentForm::kPath;
}

int DocumentFormat(std::string_view pdf_path) {
  // Looks for ".doc" anywhere in the text, case-sensitively: "a.docx" gives 1, "a.pdf" and "A.DOC"
  // give 0. Base64 data has no dot in its alphabet and so gives 0.
  return pdf_path.find(".doc") != std::string_view::npos ? 1 : 0;
}

// The state sits behind a shared_ptr, so copies that share the pointer also share the text, the
// bytes and the load result.
DocumentArg::DocumentArg(std::string_view text) : state_(std::make_shared<State>()) {
  state_->text = text;
}

// Loads at most once per shared state. The first outcome is kept, failure included, so a second
// call returns the same code without reading or downloading again.
int DocumentArg::Load(DeviceSession& session) {
  if (!state_->result) {
    state_->result = LoadDocument(session, state_->text, &state_->bytes);
    if (*state_->result != kOk) Release();
  }
  return *state_->result;
}

bool BuildSignPayload(std::string_view json, const std::vector<std::uint8_t>& document,
                      FrameBuffer* frame) {
  // The length is held in 64 bits so that SignRequestSize judges the full value; only after it has
  // accepted the size is the length narrowed to 32 bits for the request head.
  const std::uint64_t f = document.size();
  const std::optional<std::size_t> size = SignRequestSize(json.size(), f);
  if (!size || !frame->Reset(*size, /*with_crc=*/false)) return false;
  std::uint8_t* p = PutSignRequestHead(frame->payload(), json, static_cast<std::uint32_t>(f));
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (f > 0) std::memcpy(p, document.data(), static_cast<std::size_t>(f));
  return true;
}

// ------------------------------------------------------------ shared steps

namespace sign_detail {

int StartDocumentSign(const SessionPtr& session, DocumentArg doc, int timeout,
                      const std::function<std::string()>& json, WorkerPlan plan,
                      SignCompletion done) {
  SignOp op;
  // Captures by reference, so it may run only while StartDocumentSign is still on the stack. The
  // worker outlives this call and therefore gets its plan by value.
  op.prepare = [&](ExchangeToken& exchange) {
    int r = session->OpenExchange(exchange);
    if (r != kOk) return r;
    r = doc.Load(*session);
    if (r != kOk) return r;
    r = SendSignRequest(*session, tag::kSign, json(), doc);
    if (r != kOk) return r;
    session->ExpectReplyWithin(timeout);
    return int{kOk};
  };
  op.work = SignWorker(std::move(plan));
  return RunAsyncOp(*session, std::move(op), std::move(done));
}

int SendSignRequest(DeviceSession& session, std::uint8_t tag, const std::string& json,
                    DocumentArg& doc) {
  session.LogBytes(json.data(), json.size());
  FrameBuffer frame;
  // The result is kept and tested only after the release below, so the document is let go on
  // failure as well.
  const bool built = BuildSignPayload(json, doc.bytes(), &frame);
  // The frame holds its copy; the customer may take long to sign.
  doc.Release();
  if (!built) return kErrLocalFile;
  return session.SendBulkFrame(tag, frame);
}

}  // namespace sign_detail
}  // namespace kvq::ops
