// The terminal's interactive screens: information and forms (12), the
// keyboard (29), the evaluator on the teller's card (20), the service-hall
// cards (71, 72, 77, 78, taken without a reply) and the service-hall
// evaluation (73).
//
// The simulated customer answers after WaitForCustomer (the simulator's
// customer delay, or ReleaseCustomer). What ReleaseCustomer passes steers the
// answer: "cancel" cancels an information display or form on the terminal
// ("state" "cancle"); any other text is the form's filled-in info, the keyed
// text, or (digits) the evaluation level. Without it: the information is
// confirmed, each field of the form is filled with a sample value, the
// keyboard gives digits of the requested kind and the evaluator level 1.
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "defaults/defaults.h"
#include "defaults/screen_texts.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "sim/handler_registry.h"
#include "sim/request.h"
#include "sim/responder.h"

namespace kvq::sim {
namespace {

constexpr char kCustomerCancels[] = "cancel";
constexpr int kDefaultLevel = 1;
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// ---- information and forms (12)

// The names of the form's fields: the name="..." attributes of an HTML form,
// in order, each once.
std::vector<std::string> FormFields(std::string_view form) {
  std::vector<std::string> names;
  for (std::size_t at = form.find("name="); at != std::string_view::npos;
       at = form.find("name=", at + 5)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(form[at - 1])) || form[at - 1] == '-'))
      continue;  // "filename=", "data-name=" and the like
    const std::size_t open = at + 5;
    if (open >= form.size() || (form[open] != '"' && form[open] != '\'')) continue;
    const std::size_t close = form.find(form[open], open + 1);
    if (close == std::string_view::npos) break;
    std::string name(form.substr(open + 1, close - open - 1));
    bool seen = false;
    for (const std::string& n : names) seen = seen || n == name;
    if (!name.empty() && !seen) names.push_back(std::move(name));
  }
  return names;
}

bool NameHas(const std::string& name, std::initializer_list<const char*> words) {
  std::string lower;
  for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const char* w : words)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

// A value a customer might have typed into the field.
std::string SampleValue(const std::string& field) {
  if (NameHas(field, {"phone", "tel", "mobile"})) return "13800138000";
  if (NameHas(field, {"idcard", "id_num", "idnum", "certno"})) return "110101199003070011";
  if (NameHas(field, {"amount", "money", "sum"})) return "100.00";
  if (NameHas(field, {"date", "birth"})) return "2026-01-02";
  if (NameHas(field, {"agree", "confirm", "check"})) return "1";
  return "demo";
}

// The filled-in form: {"field":"value",...}; a form without named fields
// answers that it was confirmed.
std::string FilledForm(std::string_view form) {
  JsonMessage filled;
  const std::vector<std::string> fields = FormFields(form);
  for (const std::string& f : fields) filled.AddString(f, SampleValue(f));
  if (fields.empty()) filled.AddString("confirmed", "1");
  return filled.ToText();
}

void ShowInformation(const Request& q, Responder& a) {
  if (!q.is_json()) return RefuseAnswered(a, "information", "json error");
  std::optional<std::string> content = DecodeBase64(q.JsonString("Info"));
  if (!content || content->empty()) return RefuseAnswered(a, "information", "Info error");
  const int type = q.JsonInt("type");
  if (type == 0) {
    a.Log("screen: information " + Shown(*content) +
          (q.JsonInt("IsPlay") == 1 ? ", read aloud " + Shown(q.JsonString("VoiceStr")) : ""));
  } else if (type == 1) {
    if (content->rfind(kPngSignature, 0) != 0) return RefuseAnswered(a, "picture", "not a PNG");
    a.Log("screen: picture of " + std::to_string(content->size()) + " bytes");
  } else if (type == 2) {
    a.Log("screen: form of " + std::to_string(content->size()) + " bytes, " +
          std::to_string(q.JsonInt("Timeout")) + " s");
  } else {
    return RefuseAnswered(a, "information", "type error");
  }

  const Customer c = a.WaitForCustomer();
  if (!c.proceeded()) return;
  JsonMessage answer;
  if (c.input == kCustomerCancels) {
    answer.AddString("state", "cancle");
    answer.AddString("info", "");
  } else {
    answer.AddString("state", "ok");
    answer.AddString("info", type != 2 ? std::string() : !c.input.empty() ? c.input
                                                                          : FilledForm(*content));
  }
  a.SendChecked(q.tag, answer.ToText());
}

// ---- the keyboard (29): the reply's payload is the keyed text

std::string KeyedDigits(int kind) {
  switch (kind) {
    case 1: return "13800138000";         // a telephone number
    case 2: return "100.00";              // an amount
    case 3: return "110101199003070011";  // an ID number
    default: return "123456";             // a PIN
  }
}

void ShowKeyboard(const Request& q, Responder& a) {
  if (!q.is_json()) return RefuseAnswered(a, "keyboard", "json error");
  const int kind = q.JsonInt("numType");
  a.Log("screen: keyboard of kind " + std::to_string(kind) + ", " +
        std::to_string(q.JsonInt("iTimeOut")) + " s");
  const Customer c = a.WaitForCustomer();
  if (c.proceeded()) a.SendChecked(q.tag, c.input.empty() ? KeyedDigits(kind) : c.input);
}

// ---- evaluations (20, 73)

int PressedLevel(const Customer& c) {
  if (c.input.empty() || c.input.size() > 6) return kDefaultLevel;
  for (char ch : c.input)
    if (ch < '0' || ch > '9') return kDefaultLevel;
  return std::stoi(c.input);
}

void AnswerLevel(const Request& q, Responder& a) {
  const Customer c = a.WaitForCustomer();
  if (!c.proceeded()) return;
  JsonMessage answer;
  answer.AddInt("EvaluatorLevel", PressedLevel(c));
  a.SendChecked(q.tag, answer.ToText());
}

void ShowEvaluator(const Request& q, Responder& a) {
  if (!q.is_json()) return RefuseAnswered(a, "evaluator", "json error");
  std::optional<std::size_t> photo = PictureSize(q, "TellerPhoto");
  if (!photo) return RefuseAnswered(a, "evaluator", "TellerPhoto error");
  a.Log("screen: evaluate teller " + Shown(q.JsonString("TellerName")) + " No. " +
        Shown(q.JsonString("TellerNo")) + ", photo " + std::to_string(*photo) + " bytes");
  AnswerLevel(q, a);
}

// ---- the service hall

std::string CounterLine(const Request& q) {
  std::string line = Shown(q.JsonString("Name")) + " police No. " +
                     Shown(q.JsonString("PoliceNo")) + " window " +
                     Shown(q.JsonString("WindowNo")) + ", " +
                     Shown(q.JsonString("BusinessScope")) + ", score " +
                     std::to_string(q.JsonInt("ServiceScore")) + ", " +
                     Shown(q.JsonString("Motto"));
  if (q.json && q.json->Has("Number")) line += ", number " + Shown(q.JsonString("Number"));
  return line;
}

void ShowCounterCard(const Request& q, Responder& a, const char* state) {
  if (!q.is_json()) return Refuse(a, state, "json error");
  if (!PictureSize(q, "PhotoBase64")) return Refuse(a, state, "PhotoBase64 error");
  if (!PictureSize(q, "HeadBase64")) return Refuse(a, state, "HeadBase64 error");
  a.Log(std::string("screen: ") + state + " " + CounterLine(q));
}

void StartHallEvaluation(const Request& q, Responder& a) {
  if (!q.is_json()) return RefuseAnswered(a, "hall evaluation", "json error");
  if (!PictureSize(q, "HeadBase64")) return RefuseAnswered(a, "hall evaluation", "HeadBase64 error");
  a.Log("screen: hall evaluation " + CounterLine(q) + ", " + std::to_string(q.JsonInt("Timeout")) +
        " s");
  AnswerLevel(q, a);
}

void Install(HandlerRegistry& r) {
  r.SetHandler(tag::kInfo, ShowInformation);
  r.SetHandler(tag::kKeyboard, ShowKeyboard);
  r.SetHandler(tag::kEvaluator, ShowEvaluator);
  r.SetHandler(tag::kVbloBeforeCalling, [](const Request& q, Responder& a) {
    ShowCounterCard(q, a, "before calling");
  });
  r.SetHandler(tag::kVbloAfterCalling, [](const Request& q, Responder& a) {
    ShowCounterCard(q, a, "after calling");
  });
  r.SetHandler(tag::kVbloBusinessProcessing, [](const Request& q, Responder& a) {
    ShowCounterCard(q, a, "business processing");
  });
  r.SetHandler(tag::kVbloSuspendService, [](const Request& q, Responder& a) {
    ShowCounterCard(q, a, "service suspended");
  });
  r.SetHandler(tag::kVbloStartEvaluate, StartHallEvaluation);
}
KVQ_SIM_DEFAULTS(interaction, Install);

}  // namespace

}  // namespace kvq::sim
