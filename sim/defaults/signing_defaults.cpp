// The terminal's signing: a signing request (tag 16), template signing
// (tag 64) and PDF confirmation or display (tag 36). The simulated customer
// signs after WaitForCustomer; the reply carries the document with the
// signature drawn onto it, the signature and fingerprint pictures and the pen
// trajectory.
#include <cstdint>
#include <string>
#include <string_view>

#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "devicelink/payload_items.h"
#include "defaults/defaults.h"
#include "sim/handler_registry.h"
#include "sim/signed_pdf.h"
#include "common/base64.h"

namespace kvq::sim {

namespace {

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
    if (auto stamped = signing::StampSignature(document, location, t)) return *stamped;
  }
  return std::string(document);
}

void HandleSign(const Request& q, Responder& a) {
  SignRequestView items;
  JsonMessage json;
  if (!ParseSignRequest(q.text(), &items) || !json.Parse(items.json)) {
    a.Log("signing request without its two items");
    a.SendError("bad request");
    return;
  }
  if (!a.WaitForCustomer().proceeded()) return;
  const auto seed = static_cast<std::uint32_t>(q.sequence);
  const signing::Trajectory t = signing::MakeTrajectory(seed);
  const std::string document =
      SignedDocument(items.document, json.GetInt("Format"), json.GetString("Location"), t);
  a.SendSplitReply(q.tag, document,
                   SigningResultJson(t, seed, json.GetInt("IsSnap") == 1,
                                     json.GetInt("jsonType") == 1));
}

void HandleTemplateSign(const Request& q, Responder& a) {
  if (!q.is_json()) {
    a.SendError("bad request");
    return;
  }
  if (!a.WaitForCustomer().proceeded()) return;
  // The terminal builds the document from the template; here its text is
  // listed on a page.
  const std::vector<std::uint8_t> text = util::Base64DecodeText(q.JsonString("Template"));
  std::vector<std::string> lines;
  std::string line;
  for (std::uint8_t c : text) {
    if (c == '\n' || line.size() >= 80) {
      lines.push_back(line);
      line.clear();
    }
    if (c >= 0x20 && c < 0x7F) line.push_back(static_cast<char>(c));
  }
  if (!line.empty()) lines.push_back(line);
  const auto seed = static_cast<std::uint32_t>(q.sequence);
  const signing::Trajectory t = signing::MakeTrajectory(seed);
  const std::string page = signing::SimpleDocumentPdf("Template", lines);
  a.SendSplitReply(q.tag, SignedDocument(page, 0, q.JsonString("Location"), t),
                   SigningResultJson(t, seed, false, false));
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

}  // namespace

void RegisterSigningDefaults(HandlerRegistry& r) {
  r.SetHandler(tag::kSign, HandleSign);
  r.SetHandler(tag::kKeyWordTemplateSign, HandleTemplateSign);
  r.SetHandler(tag::kPdfConfirm, HandleConfirm);
}

}  // namespace kvq::sim
