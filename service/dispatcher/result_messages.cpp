#include "dispatcher/result_messages.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>

#include "dispatcher/gbk_json.h"
#include "dispatcher/json_out.h"
#include "dispatcher/result_route.h"
#include "common/file_io.h"

namespace kvq::service::dispatch::results {
namespace {

std::string_view T(const char* text) { return text ? std::string_view(text) : std::string_view(""); }

JsonOut Head(int type, int code, std::size_t expected_bytes = 0) {
  JsonOut out(expected_bytes);
  out.Int("type", type);
  out.Int("ret", code);
  return out;
}

struct OneTextSpec {
  int type;
  const char* name;
  bool always;  // also with a nonzero code
};
constexpr OneTextSpec kOneText[] = {
    {21, "iDisplayResult", true}, {22, "info", true},        {24, "endTime", false},
    {37, "Message", false},       {38, "iDisplayResult", false}, {58, "FrameBase64", false},
    {61, "QRCode", false},
};
constexpr const OneTextSpec& OneTextOf(int type) {
  for (const OneTextSpec& s : kOneText) {
    if (s.type == type) return s;
  }
  throw "no text member for this type";  // a compile-time error where used
}

void AddSigned(JsonOut& out, std::string_view pdf, std::string_view name, std::string_view finger,
               std::string_view xml) {
  out.TextView("SignPdfBase64", pdf);
  out.TextView("SignNameBase64", name);
  out.TextView("FingerPrintBase64", finger);
  out.TextView("XML", xml);
}

constexpr const char* kIdMembers[] = {"name",         "sex",    "nation", "addr",
                                      "birth",        "id_num", "base64_ID", "validityTime",
                                      "depart"};

// Every message of a one-shot operation is its result.
template <int Type>
bool Send(JsonOut&& out) {
  return ResultRoute::Send(Type, ResultKind::kFinal, std::move(out));
}

}  // namespace

template <int Type>
void Code(int code) {
  Send<Type>(Head(Type, code));
}

template <int Type>
void Picture(int code) {
  if (code != 0) {
    Send<Type>(Head(Type, code));
    return;
  }
  std::optional<std::vector<std::uint8_t>> bytes = util::ReadWholeFile(kTempPicturePath);
  const std::size_t n = bytes ? bytes->size() : 0;
  JsonOut out = Head(Type, code, n / 3 * 4 + 4);
  out.Base64("base64", n ? bytes->data() : nullptr, n);
  bytes.reset();
  Send<Type>(std::move(out));
}

void Silent(int) {}

template <int Type>
void OneText(int code, const char* text) {
  constexpr OneTextSpec entry = OneTextOf(Type);
  const std::string_view t = T(text);
  JsonOut out = Head(Type, code, t.size());
  if (entry.always || code == 0) out.TextView(entry.name, t);
  Send<Type>(std::move(out));
}

template <int Type>
void Signed(int code, const char* pdf, const char* name, const char* finger, const char* xml) {
  if (code != 0) {
    Send<Type>(Head(Type, code));
    return;
  }
  JsonOut out = Head(Type, code, T(pdf).size() + T(name).size() + T(finger).size() + T(xml).size());
  AddSigned(out, T(pdf), T(name), T(finger), T(xml));
  Send<Type>(std::move(out));
}

template <int Type>
void SignedPlus(int code, const char* pdf, const char* name, const char* finger, const char* xml,
                const char* extra) {
  static_assert(Type == 33 || Type == 56);
  // The customer-edition signing (56) also reports its intermediate result 1.
  const bool with_members = code == 0 || (Type == 56 && code == 1);
  if (!with_members) {
    Send<Type>(Head(Type, code));
    return;
  }
  JsonOut out = Head(Type, code,
                     T(pdf).size() + T(name).size() + T(finger).size() + T(xml).size() +
                         T(extra).size());
  AddSigned(out, T(pdf), T(name), T(finger), T(xml));
  out.TextView(Type == 33 ? "endTime" : "PhotoBase64", T(extra));
  ResultRoute::Send(Type, code == 0 ? ResultKind::kFinal : ResultKind::kIntermediate, std::move(out));
}

JsonOut IdCardMessage(int type, int code, std::string_view json) {
  if (code != 0) return Head(type, code);
  GbkJson card;
  card.Parse(json);  // not an object: every member is empty
  JsonOut out = Head(type, code, json.size());
  for (const char* member : kIdMembers) out.Text(member, card.Text(member));
  if (type != 4) {
    const std::string score = card.Text("score");
    out.Text("base64_Face", card.Text("base64_Face"));
    out.Bool("passFlag", PassFlag(score));
    out.Text("time", card.Text("time"));
    out.Text("score", score);
  }
  out.Text("BackImgBase64", card.Text("BackImgBase64"));
  out.Text("FrontImgBase64", card.Text("FrontImgBase64"));
  return out;
}

template <int Type>
void IdCard(int code, const char* json) {
  static_assert(Type == 4 || Type == 5 || Type == 47);
  Send<Type>(IdCardMessage(Type, code, T(json)));
}

void Evaluator(int code, const int* level) {
  JsonOut out = Head(10, code);
  out.Int("EvaluatorLevel", level ? *level : -1);
  Send<10>(std::move(out));
}

void Fingerprint(int code, const char* feature, const char* image, int quality) {
  if (code != 0) {
    Send<51>(Head(51, code));
    return;
  }
  JsonOut out = Head(51, code, T(feature).size() + T(image).size());
  out.TextView("FingerFeature", T(feature));
  out.TextView("Fingerprint_Base64", T(image));
  out.Int("FingerQuality", quality);
  Send<51>(std::move(out));
}

void Data(const unsigned char* bytes, int count) {
  const std::size_t n = bytes != nullptr && count > 0 ? static_cast<std::size_t>(count) : 0;
  JsonOut out(n / 3 * 4 + 4);
  out.Int("type", kDataMessageType);
  out.Base64("data", bytes, n);
  ResultRoute::Send(27, ResultKind::kStream, std::move(out));
}

bool PassFlag(std::string_view score) {
  std::size_t i = 0;
  while (i < score.size() && std::isspace(static_cast<unsigned char>(score[i]))) ++i;
  bool negative = false;
  if (i < score.size() && (score[i] == '+' || score[i] == '-')) negative = score[i++] == '-';
  long long value = 0;
  bool digits = false;
  for (; i < score.size() && score[i] >= '0' && score[i] <= '9'; ++i) {
    digits = true;
    if (value < 1000) value = value * 10 + (score[i] - '0');  // beyond 80 either way
  }
  return digits && !negative && value > 80;
}

// The callbacks the command table hands out.
template void Code<-10>(int);
template void Code<9>(int);
template void Code<13>(int);
template void Code<14>(int);
template void Code<55>(int);
template void Picture<11>(int);
template void Picture<12>(int);
template void OneText<21>(int, const char*);
template void OneText<22>(int, const char*);
template void OneText<24>(int, const char*);
template void OneText<37>(int, const char*);
template void OneText<38>(int, const char*);
template void OneText<58>(int, const char*);
template void OneText<61>(int, const char*);
template void Signed<3>(int, const char*, const char*, const char*, const char*);
template void Signed<40>(int, const char*, const char*, const char*, const char*);
template void Signed<50>(int, const char*, const char*, const char*, const char*);
template void Signed<54>(int, const char*, const char*, const char*, const char*);
template void Signed<64>(int, const char*, const char*, const char*, const char*);
template void SignedPlus<33>(int, const char*, const char*, const char*, const char*, const char*);
template void SignedPlus<56>(int, const char*, const char*, const char*, const char*, const char*);
template void IdCard<4>(int, const char*);
template void IdCard<5>(int, const char*);
template void IdCard<47>(int, const char*);

}  // namespace kvq::service::dispatch::results
