// PDF confirmation and display (tag 36), and the two direct commands of the
// signing family: PDF submit and line width.
#include <string>

#include "common/result_codes.h"
#include "devicelink/hid_endpoint.h"
#include "devicelink/json_message.h"
#include "devicelink/marker_channel.h"
#include "signature_internal.h"

namespace kvq::ops {

using namespace sign_detail;

namespace {

// Steps shared by confirmation and display: checks, link, document, request.
int SendConfirmRequest(DeviceSession& session, ExchangeToken& exchange, DocumentArg doc,
                       int timeout, bool confirm) {
  if (timeout <= 0 || doc.text().empty()) return kErrInvalidArg;
  int r = session.OpenExchange(exchange);
  if (r != kOk) return r;
  const int format = DocumentFormat(doc.text());
  r = doc.Load(session);
  if (r != kOk) return r;
  session.ExpectReplyWithin(timeout);
  JsonMessage j;
  j.AddString("VoiceStr", "请核对凭证信息后签名");
  j.AddString("Location", "100,100,400,400");
  j.AddInt("Timeout", timeout);
  j.AddBool("IsConfirm", confirm);
  j.AddInt("Format", format);
  return SendSignRequest(session, tag::kPdfConfirm, j.ToText(), doc);
}

// The terminal's answer to a confirmation: its tag alone.
void RunConfirmWorker(const SessionPtr& session, ExchangeToken& exchange,
                      const ConfirmCompletion& done) {
  const int r = session->ReceiveTag();
  exchange.Release();
  int code;
  if (r == tag::kPdfConfirm) {
    code = kOk;
  } else if (r == kCancelled) {
    return;  // cancelled: no event
  } else if (r == kErrStop || r == kErrRefused) {
    code = r;  // 247 and 254 read as signed bytes
  } else if (!session->is_tcp() && r == kErrReceive) {
    code = r;  // the HID read's own error
  } else {
    code = kErrProtocol;
  }
  if (done) done(code);
}

// The bound terminal's own HID handles for one direct command.
struct DirectEndpoint {
  explicit DirectEndpoint(DeviceSession& session) : ep(session.hid_bus()) { ep.Initialise(); }
  ~DirectEndpoint() { ep.Close(); }
  HidEndpoint ep;
};

}  // namespace

int DoPDFConfirm(const SessionPtr& session, DocumentArg pdf_path, int timeout,
                 ConfirmCompletion done) {
  if (!session) return kErrInvalidArg;
  AsyncOperation<ConfirmCompletion> op;
  op.prepare = [&](ExchangeToken& exchange) {
    return SendConfirmRequest(*session, exchange, pdf_path, timeout, /*confirm=*/true);
  };
  op.work = [session](ExchangeToken& exchange, const ConfirmCompletion& complete) {
    RunConfirmWorker(session, exchange, complete);
  };
  return RunAsyncOp(*session, std::move(op), std::move(done));
}

int ShowPDF(const SessionPtr& session, DocumentArg pdf_path, int timeout) {
  if (!session) return kErrInvalidArg;
  ExchangeToken exchange;
  return SendConfirmRequest(*session, exchange, pdf_path, timeout, /*confirm=*/false);
}

int PDFSubmit(const SessionPtr& session) {
  if (!session) return kErrInvalidArg;
  return SendDirectCommand(*session, kDirectPdfSubmit);
}

int sign_detail::SendDirectCommand(DeviceSession& session, std::uint8_t command) {
  DirectEndpoint d(session);
  if (!d.ep.Open()) return kErrUnreachable;
  return SendSignatureMessage(d.ep, sig::kDirectCommand, command, {});
}

int SetLineWidth(const SessionPtr& session, int line_width) {
  if (!session) return kErrInvalidArg;
  DirectEndpoint d(*session);
  if (!d.ep.Open()) return kErrUnreachable;
  JsonMessage j;
  j.AddInt("LineWidth", line_width);
  int r = SendSignatureMessage(d.ep, sig::kDirectCommand, kDirectLineWidth, j.ToText());
  if (r != kOk) return r;
  r = WaitForSignatureAnswer(d.ep, sig::kDirectCommand);
  if (r != kOk) return r;
  return d.ep.input_data()[5] == kDirectLineWidth ? kOk : kErrProtocol;
}

}  // namespace kvq::ops
