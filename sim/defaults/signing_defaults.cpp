// The terminal's signing: a signing request (tag 16) and PDF confirmation or
// display (tag 36). The simulated customer
// signs after WaitForCustomer; the reply carries the document with the
// signature drawn onto it, the signature and fingerprint pictures and the pen
// trajectory.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "devicelink/payload_items.h"
#include "defaults/defaults.h"
#include "defaults/sign_name_defaults.h"
#include "defaults/signing_defaults.h"
#include "sim/handler_registry.h"
#include "sim/signed_pdf.h"
#include "common/base64.h"

namespace kvq::sim {

std::string SigningResultJson(const signing::Trajectory& t, std::uint32_t seed, bool photo,
                              bool data) {
  constexpr int kFingerSize = 256;
  JsonMessage j;
  j.AddString("xml", signing::TrajectoryXml(t));
  j.AddString("SignName", util::Base64Encode(signing::SignaturePng(t)));
  j.AddInt("SignNameWidth", t.width);
  j.AddInt("SignNameHeight", t.height);
  j.AddString("FingerPrint", util::Base64Encode(signing::FingerprintPng(seed, kFingerSize)));
  j.AddInt("FingerPrintWidth", kFingerSize);
  j.AddInt("FingerPrintHeight", kFingerSize);
  if (photo) j.AddString("photo", util::Base64Encode(signing::SnapshotPng()));
  if (data) j.AddString("data", R"({"SignCount":1,"FingerCount":1,"Result":"OK"})");
  return j.ToText();
}

// The signed document: a PDF gets the signature drawn on; anything else
// (a Word document, or bytes that are no PDF) comes back as it was.
std::string SignedDocument(std::string_view document, int format, std::string_view location,
                           const signing::Trajectory& t) {
  if (format != 1) {
    // Moved out: the signed document is as large as the one that came in.
    if (auto stamped = signing::StampSignature(document, location, t)) return std::move(*stamped);
  }
  return std::string(document);
}

namespace {

void HandleSign(const Request& q, Responder& a) {
  SignRequestView items;
  JsonMessage json;
  if (!ParseSignRequest(q.text(), &items) || !json.Parse(items.json)) {
    a.Log("signing request without its two items");
    a.SendError("bad request");
    return;
  }
  if (IsEditionRequest(json)) return AnswerEditionSign(q, a, items.document, json);
  if (!a.WaitForCustomer().proceeded()) return;
  const auto seed = static_cast<std::uint32_t>(q.sequence);
  const signing::Trajectory t = signing::MakeTrajectory(seed);
  const std::string document =
      SignedDocument(items.document, json.GetInt("Format"), json.GetString("Location"), t);
  a.SendSplitReply(q.tag, document,
                   SigningResultJson(t, seed, json.GetInt("IsSnap") == 1,
                                     json.GetInt("jsonType") == 1));
}

// Confirmation answers with the tag alone once the customer confirmed;
// display only shows the document and answers nothing.
void HandleConfirm(const Request& q, Responder& a) {
  SignRequestView items;
  JsonMessage json;
  if (!ParseSignRequest(q.text(), &items) || !json.Parse(items.json)) {
    a.SendError("bad request");
    return;
  }
  if (!json.GetBool("IsConfirm")) return;
  if (!a.WaitForCustomer().proceeded()) return;
  a.SendTag(q.tag);
}

void Install(HandlerRegistry& r) {
  r.SetHandler(tag::kSign, HandleSign);
  r.SetHandler(tag::kPdfConfirm, HandleConfirm);
}
KVQ_SIM_DEFAULTS(signing, Install);

}  // namespace

}  // namespace kvq::sim
