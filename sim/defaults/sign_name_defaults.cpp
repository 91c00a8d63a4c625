// The terminal's name signing (tag 28), keyword-template signing (tag 64) and
// customer-edition signing (tag 16 with the edition's request): the
// simulated customer signs after WaitForCustomer, with the same handwriting
// as every other signing.
#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "defaults/defaults.h"
#include "defaults/sign_name_defaults.h"
#include "defaults/signing_defaults.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "platform/text.h"
#include "sim/handler_registry.h"
#include "sim/signed_pdf.h"

namespace kvq::sim {

namespace {

std::uint32_t Seed(const Request& q) { return static_cast<std::uint32_t>(q.sequence); }

void HandleSignName(const Request& q, Responder& a) {
  if (!q.is_json()) {
    a.SendError("bad request");
    return;
  }
  if (!a.WaitForCustomer().proceeded()) return;
  const signing::Trajectory t = signing::MakeTrajectory(Seed(q));
  JsonMessage j;
  j.AddString("signPic", util::Base64Encode(signing::SignaturePng(t)));
  j.AddString("xml", signing::TrajectoryXml(t));
  a.SendChecked(q.tag, j.ToText());
}

// ---- the template: a JSON object whose members become the form's rows

constexpr int kMaxTemplateDepth = 32;

std::string ValueText(const rapidjson::Value& v) {
  if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
  if (v.IsInt64()) return std::to_string(v.GetInt64());
  if (v.IsNumber()) return std::to_string(v.GetDouble());
  if (v.IsBool()) return v.GetBool() ? "true" : "false";
  return {};
}

// "name: value" per member, nested objects and lists row by row.
bool CollectRows(const rapidjson::Value& v, const std::string& name, int depth,
                 std::vector<std::string>* rows) {
  if (depth > kMaxTemplateDepth) return false;
  if (v.IsObject()) {
    for (const auto& m : v.GetObject()) {
      if (!CollectRows(m.value, std::string(m.name.GetString(), m.name.GetStringLength()),
                       depth + 1, rows))
        return false;
    }
    return true;
  }
  if (v.IsArray()) {
    // The items of a list stand as rows of their own.
    for (const auto& e : v.GetArray())
      if (!CollectRows(e, e.IsObject() ? name : std::string(), depth + 1, rows)) return false;
    return true;
  }
  const std::string text = ValueText(v);
  if (name.empty()) rows->push_back(text);
  else rows->push_back(text.empty() ? name : name + ": " + text);
  return true;
}

// The form of a template (GBK JSON text): its "title" and rows, UTF-8.
bool ReadTemplate(std::string_view gbk, std::string* title, std::vector<std::string>* rows) {
  const std::string utf8 = plat::GbkToUtf8(gbk);
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(utf8.c_str(), utf8.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  *title = "Form";
  for (const auto& m : doc.GetObject()) {
    const std::string name(m.name.GetString(), m.name.GetStringLength());
    if (name == "title" && m.value.IsString()) {
      *title = ValueText(m.value);
      continue;
    }
    if (!CollectRows(m.value, name, 1, rows)) return false;
  }
  return true;
}

void HandleTemplateSign(const Request& q, Responder& a) {
  if (!q.is_json()) {
    a.SendError("bad request");
    return;
  }
  const std::vector<std::uint8_t> text = util::Base64DecodeText(q.JsonString("Template"));
  std::string title;
  std::vector<std::string> rows;
  if (!ReadTemplate({reinterpret_cast<const char*>(text.data()), text.size()}, &title, &rows)) {
    a.Log("template is no JSON object");
    a.SendError("template is not JSON");
    return;
  }
  const auto stamp = util::Base64DecodeStrict(q.JsonString("Signature"));
  const signing::Trajectory t = signing::MakeTrajectory(Seed(q));
  const std::string stamp_png = stamp ? std::string(stamp->begin(), stamp->end()) : std::string();
  // Built before the customer is asked: a form that cannot be built is
  // refused at once.
  const auto pdf = signing::TemplateFormPdf(title, rows, plat::GbkToUtf8(q.JsonString("SignKeyWord")),
                                            t, plat::GbkToUtf8(q.JsonString("SignatureKeyWord")),
                                            stamp_png);
  if (!pdf) {
    a.Log("template without its keywords, or a signature that is no PNG picture");
    a.SendError("template cannot be signed");
    return;
  }
  if (!a.WaitForCustomer().proceeded()) return;
  a.SendSplitReply(q.tag, *pdf, SigningResultJson(t, Seed(q), false, false));
}

std::string EditionJson(const char* operation, const signing::Trajectory& t, std::uint32_t seed,
                        bool finger, bool photo) {
  JsonMessage j;
  j.AddString("OperationStr", operation);
  j.AddString("xml", signing::TrajectoryXml(t));
  j.AddString("SignName", util::Base64Encode(signing::SignaturePng(t)));
  j.AddString("FingerPrint",
              finger ? util::Base64Encode(signing::FingerprintPng(seed)) : std::string());
  j.AddString("photo", photo ? util::Base64Encode(signing::SnapshotPng()) : std::string());
  return j.ToText();
}

}  // namespace

bool IsEditionRequest(const JsonMessage& json) {
  return json.Has("PMmode") && json.Has("SignSetting");
}

// Two intermediate results (the signature, then the fingerprint, each
// reported as "doing" with the unsigned document) and the final one with the
// signed document and the customer's photograph.
void AnswerEditionSign(const Request& q, Responder& a, std::string_view document,
                       const JsonMessage& json) {
  if (!a.WaitForCustomer().proceeded()) return;
  const signing::Trajectory t = signing::MakeTrajectory(Seed(q));
  if (!a.SendSplitReply(q.tag, document, EditionJson("doing", t, Seed(q), false, false))) return;
  if (!a.SendSplitReply(q.tag, document, EditionJson("doing", t, Seed(q), true, false))) return;
  const std::string signed_document =
      SignedDocument(document, json.GetInt("Format"), json.GetString("Location"), t);
  a.SendSplitReply(q.tag, signed_document, EditionJson("finish", t, Seed(q), true, true));
}

namespace {

void Install(HandlerRegistry& r) {
  r.SetHandler(tag::kSignName, HandleSignName);
  r.SetHandler(tag::kKeyWordTemplateSign, HandleTemplateSign);
}
KVQ_SIM_DEFAULTS(sign_name, Install);

}  // namespace

}  // namespace kvq::sim
