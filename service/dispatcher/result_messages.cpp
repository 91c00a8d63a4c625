/*
 * Turns the arguments of the library's callbacks into JSON messages and holds the table of members
 * each command's message carries. A callback normally starts with Head, adds its members when the
 * code allows them, and hands the message to ResultRoute::Send with a kind saying whether it ends
 * the operation. Member names are taken from the arrays the table refers to, so a renamed member
 * changes in both. OneText and SignedPlus look up their row at compile time. Nothing is kept here
 * between two callbacks.
 */
#include "dispatcher/result_messages.h"

#include <array>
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

// A null pointer from a callback becomes an empty text; a string_view built straight from null
// would be undefined behaviour.
std::string_view T(const char* text) { return text ? std::string_view(text) : std::string_view(""); }

// Members stay in the order they are added, so "type" and "ret" lead each message that carries a
// code.
JsonOut Head(int type, int code, std::size_t expected_bytes = 0) {
  JsonOut out(expected_bytes);
  out.Int("type", type);
  out.Int("ret", code);
  return out;
}

using J = JsonType;
using W = When;

// Concatenates at compile time with the first array leading: the 9 holder members and the 2 card
// pictures give an array of 11.
template <std::size_t N, std::size_t M>
constexpr std::array<ResultMember, N + M> Join(const std::array<ResultMember, N>& a,
                                              const std::array<ResultMember, M>& b) {
  std::array<ResultMember, N + M> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = a[i];
  for (std::size_t i = 0; i < M; ++i) out[N + i] = b[i];
  return out;
}

// The array comes in by value, so kSigned keeps its own condition while the returned copy gets
// another.
template <std::size_t N>
constexpr std::array<ResultMember, N> Sent(std::array<ResultMember, N> members, When when) {
  for (ResultMember& m : members) m.when = when;
  return members;
}

constexpr std::array<ResultMember, 1> Text(std::string_view name, When when) {
  return {{{name, J::kString, when}}};
}

// The four texts of a signing, in the callback's argument order.
constexpr std::array<ResultMember, 4> kSigned = {{
    {"SignPdfBase64", J::kString, W::kRet0},
    {"SignNameBase64", J::kString, W::kRet0},
    {"FingerPrintBase64", J::kString, W::kRet0},
    {"XML", J::kString, W::kRet0},
}};
// The added member has to stay last, at index 4: SignedPlus finds it there through kSigned.size().
constexpr auto kSignedEndTime = Join(kSigned, Text("endTime", W::kRet0));
// The condition is widened for all five members, so code 1 carries the same texts as code 0.
constexpr auto kSignedPhoto = Join(Sent(kSigned, W::kRet0or1), Text("PhotoBase64", W::kRet0or1));

// The ID card's members, copied from the library's JSON text under the same
// names; the face check adds its own between the holder and the pictures.
constexpr std::array<ResultMember, 9> kIdHolder = {{
    {"name", J::kString, W::kRet0},         {"sex", J::kString, W::kRet0},
    {"nation", J::kString, W::kRet0},       {"addr", J::kString, W::kRet0},
    {"birth", J::kString, W::kRet0},        {"id_num", J::kString, W::kRet0},
    {"base64_ID", J::kString, W::kRet0},    {"validityTime", J::kString, W::kRet0},
    {"depart", J::kString, W::kRet0},
}};
// "passFlag" is the service's own judgement of "score" (PassFlag).
constexpr std::array<ResultMember, 4> kFace = {{
    {"base64_Face", J::kString, W::kRet0},
    {"passFlag", J::kBoolean, W::kRet0},
    {"time", J::kString, W::kRet0},
    {"score", J::kString, W::kRet0},
}};
constexpr std::array<ResultMember, 2> kCardImages = {{
    {"BackImgBase64", J::kString, W::kRet0},
    {"FrontImgBase64", J::kString, W::kRet0},
}};
// IdCardMessage walks these arrays from front to back, so their order is the order on the wire.
// The face check has 9 + 4 + 2 = 15 members, the plain card 11.
constexpr auto kIdCard = Join(kIdHolder, kCardImages);
constexpr auto kIdFace = Join(Join(kIdHolder, kFace), kCardImages);

constexpr auto kPicture = Text("base64", W::kRet0);
// The level does not depend on the code: Evaluator adds it to failures as well.
constexpr std::array<ResultMember, 1> kEvaluator = {{{"EvaluatorLevel", J::kInteger, W::kAlways}}};
constexpr std::array<ResultMember, 3> kFingerprint = {{
    {"FingerFeature", J::kString, W::kRet0},
    {"Fingerprint_Base64", J::kString, W::kRet0},
    {"FingerQuality", J::kInteger, W::kRet0},
}};
// This message carries no "ret", so its member cannot depend on one.
constexpr auto kData = Text("data", W::kAlways);
// Commands 21 and 38 share this member name but not its condition: 21 sends it with any code, 38
// only with code 0.
constexpr auto kDisplayAlways = Text("iDisplayResult", W::kAlways);
constexpr auto kInfo = Text("info", W::kAlways);
constexpr auto kEndTime = Text("endTime", W::kRet0);
constexpr auto kMessage = Text("Message", W::kRet0);
constexpr auto kDisplay = Text("iDisplayResult", W::kRet0);
constexpr auto kFrame = Text("FrameBase64", W::kRet0);
constexpr auto kQrCode = Text("QRCode", W::kRet0);

// One message per operation, "type" the command's own.
constexpr ResultShape One(int command, std::span<const ResultMember> members = {}) {
  return {command, command, true, false, members};
}
// One message per answer of the terminal: reads and checks that report their
// progress (the card's chip texts before the whole card, a fingerprint per
// answer), and the customer edition's intermediate results 1 before its final
// one.
constexpr ResultShape PerAnswer(int command, std::span<const ResultMember> members, Progress progress = {}) {
  return {command, command, true, true, members, progress};
}

// Lookups stop at the first row with the command, so each command may have only one row here.
constexpr ResultShape kShapes[] = {
    One(-10),
    One(3, kSigned),
    // The chip's texts come before the photo; the face check reports the card
    // it read before its score.
    PerAnswer(4, kIdCard, {true, 0, "base64_ID"}),
    PerAnswer(5, kIdFace, {true, 0, "score"}),
    One(9),
    One(10, kEvaluator),
    One(11, kPicture),
    PerAnswer(12, kPicture),  // each answer of the terminal, all alike
    One(13),
    One(14),
    One(21, kDisplayAlways),
    One(22, kInfo),
    One(24, kEndTime),
    // Every frame the preview shows, while it runs.
    {27, kDataMessageType, false, true, kData},
    One(33, kSignedEndTime),
    One(37, kMessage),
    One(38, kDisplay),
    One(40, kSigned),
    PerAnswer(47, kIdFace, {true, 0, "score"}),
    One(50, kSigned),
    PerAnswer(51, kFingerprint),
    One(54, kSigned),
    One(55),
    PerAnswer(56, kSignedPhoto, {true, 1, ""}),
    One(58, kFrame),
    One(61, kQrCode),
    One(64, kSigned),
};

// Used here only to initialise constexpr values, so the search costs nothing at run time.
constexpr const ResultShape& ShapeOf(int command) {
  for (const ResultShape& s : kShapes) {
    if (s.command == command) return s;
  }
  throw "no result message for this command";  // a compile-time error where used
}

// The arguments must come in the order of kSigned. All four have the same type, so two swapped
// ones would compile and send each text under the other's name.
void AddSigned(JsonOut& out, std::string_view pdf, std::string_view name, std::string_view finger,
               std::string_view xml) {
  out.TextView(kSigned[0].name, pdf);
  out.TextView(kSigned[1].name, name);
  out.TextView(kSigned[2].name, finger);
  out.TextView(kSigned[3].name, xml);
}

// Every message of a one-shot operation is its result.
template <int Type>
bool Send(JsonOut&& out) {
  // kFinal marks the operation's entry in ResultTarget as done, yet a further answer of the same
  // type can still reach that client while the entry is listed.
  return ResultRoute::Send(Type, ResultKind::kFinal, std::move(out));
}

}  // namespace

// For operations with nothing to report but their code; command 9 succeeding gives
// {"type":9,"ret":0}.
template <int Type>
void Code(int code) {
  Send<Type>(Head(Type, code));
}

// The callback brings a code but no picture: on code 0 the bytes are read from the file at
// kTempPicturePath while the callback runs.
template <int Type>
void Picture(int code) {
  if (code != 0) {
    Send<Type>(Head(Type, code));
    return;
  }
  std::optional<std::vector<std::uint8_t>> bytes = util::ReadWholeFile(kTempPicturePath);
  // An unreadable file counts as an empty one: the message still goes out with code 0, and
  // "base64" is empty.
  const std::size_t n = bytes ? bytes->size() : 0;
  // Base64 takes 4 characters for each 3 bytes begun. For 10 bytes, 10 / 3 * 4 + 4 = 16 is exact;
  // for 9 bytes it gives 16 where 12 would do.
  JsonOut out = Head(Type, code, n / 3 * 4 + 4);
  out.Base64(kPicture[0].name, n ? bytes->data() : nullptr, n);
  // The message already holds the picture as Base64, so the raw bytes are freed before a send that
  // may take a while.
  bytes.reset();
  Send<Type>(std::move(out));
}

// Has the signature of the code-only callbacks but sends no message.
void Silent(int) {}

template <int Type>
void OneText(int code, const char* text) {
  // For type 24 this is "endTime", which needs code 0; for type 22 it is "info", which is sent
  // with any code.
  constexpr ResultMember member = ShapeOf(Type).members[0];
  const std::string_view t = T(text);
  JsonOut out = Head(Type, code, t.size());
  if (member.when == When::kAlways || code == 0) out.TextView(member.name, t);
  Send<Type>(std::move(out));
}

// With a failing code the four pointers are not looked at. With code 0 a null one gives an empty
// member, so the client finds all four names.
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
  constexpr ResultMember last = ShapeOf(Type).members[kSigned.size()];
  // The customer-edition signing (56) also reports its intermediate result 1.
  const bool with_members = code == 0 || (last.when == When::kRet0or1 && code == 1);
  if (!with_members) {
    Send<Type>(Head(Type, code));
    return;
  }
  JsonOut out = Head(Type, code,
                     T(pdf).size() + T(name).size() + T(finger).size() + T(xml).size() +
                         T(extra).size());
  AddSigned(out, T(pdf), T(name), T(finger), T(xml));
  out.TextView(last.name, T(extra));
  // Code 1 goes out as kIntermediate, which does not mark the entry in ResultTarget done, because
  // the final answer is still to come.
  ResultRoute::Send(Type, code == 0 ? ResultKind::kFinal : ResultKind::kIntermediate, std::move(out));
}

// The library's text is not forwarded as it stands: each listed member is looked up in it and
// written anew, so keys outside the list do not reach the client.
JsonOut IdCardMessage(int type, int code, std::string_view json) {
  if (code != 0) return Head(type, code);
  GbkJson card;
  card.Parse(json);  // not an object: every member is empty
  // The members are copied out of this text, so its length is a fair estimate for the message.
  JsonOut out = Head(type, code, json.size());
  // Only type 4 goes without the face members; 5 and 47 share the longer list.
  const std::span<const ResultMember> members = type == 4 ? std::span<const ResultMember>(kIdCard)
                                                          : std::span<const ResultMember>(kIdFace);
  for (const ResultMember& m : members) {
    // "passFlag" is the only boolean in these lists. Another boolean member would also be filled
    // from the score here and needs a branch of its own.
    if (m.json == JsonType::kBoolean) {
      out.Bool(m.name, PassFlag(card.Text("score")));  // the library's own flag is not taken
    } else {
      out.Text(m.name, card.Text(m.name));
    }
  }
  return out;
}

template <int Type>
void IdCard(int code, const char* json) {
  // IdCardMessage treats each type other than 4 as a face check, so further types are stopped here
  // at compile time.
  static_assert(Type == 4 || Type == 5 || Type == 47);
  Send<Type>(IdCardMessage(Type, code, T(json)));
}

void Evaluator(int code, const int* level) {
  JsonOut out = Head(10, code);
  // A missing level is reported as -1, so the member is present in each answer.
  out.Int(kEvaluator[0].name, level ? *level : -1);
  Send<10>(std::move(out));
}

// Command 51 can answer several times, and each answer becomes a complete message of its own.
void Fingerprint(int code, const char* feature, const char* image, int quality) {
  if (code != 0) {
    Send<51>(Head(51, code));
    return;
  }
  JsonOut out = Head(51, code, T(feature).size() + T(image).size());
  out.TextView(kFingerprint[0].name, T(feature));
  out.TextView(kFingerprint[1].name, T(image));
  out.Int(kFingerprint[2].name, quality);
  Send<51>(std::move(out));
}

void Data(const unsigned char* bytes, int count) {
  // A null pointer or a count of zero or less gives an empty "data"; without the test a negative
  // count would become a huge size.
  const std::size_t n = bytes != nullptr && count > 0 ? static_cast<std::size_t>(count) : 0;
  JsonOut out(n / 3 * 4 + 4);
  out.Int("type", kDataMessageType);
  out.Base64(kData[0].name, bytes, n);
  // The owner is looked up under 27, the command that started the stream, although the message
  // names kDataMessageType. As kStream, a frame is dropped when the client is out of reach, not
  // kept for its return.
  ResultRoute::Send(27, ResultKind::kStream, std::move(out));
}

const char* JsonTypeName(JsonType json) {
  switch (json) {
    case JsonType::kString: return "string";
    case JsonType::kInteger: return "integer";
    case JsonType::kBoolean: return "boolean";
  }
  // A value outside the cases gives an empty name.
  return "";
}

const char* WhenName(When when) {
  switch (when) {
    case When::kAlways: return "always";
    case When::kRet0: return "ret0";
    case When::kRet0or1: return "ret0or1";
  }
  return "";
}

// The run-time counterpart of ShapeOf: an unknown command gives null instead of a compile-time
// error, and the pointer refers to the static table, so nobody has to free it.
const ResultShape* ResultOf(int command) {
  for (const ResultShape& s : kShapes) {
    if (s.command == command) return &s;
  }
  return nullptr;
}

// A view of the table itself, in its own order and without a copy.
std::span<const ResultShape> AllResults() { return kShapes; }

// Reads optional white space, one sign and then digits, and stops at the first other byte. " 81"
// passes; "80.9" is read as 80 and fails; an empty text or "abc" fails for want of a digit.
bool PassFlag(std::string_view score) {
  std::size_t i = 0;
  while (i < score.size() && std::isspace(static_cast<unsigned char>(score[i]))) ++i;
  bool negative = false;
  if (i < score.size() && (score[i] == '+' || score[i] == '-')) negative = score[i++] == '-';
  long long value = 0;
  bool digits = false;
  for (; i < score.size() && score[i] >= '0' && score[i] <= '9'; ++i) {
    digits = true;
    // Once the value has reached 1000, further digits are skipped, so a long number cannot
    // overflow: "99999" stays at 9999.
    if (value < 1000) value = value * 10 + (score[i] - '0');  // beyond 80 either way
  }
  return digits && !negative && value > 80;
}

// The callbacks the command table hands out.
template void Code<-10>(int);
// The templates are defined in this source file, so each type used elsewhere has to be
// instantiated here; a forgotten one shows up as a link error.
template void Code<9>(int);
template void Code<13>(int);
template void Code<14>(int);
template void Code<55>(int);
template void Picture<11>(int);
template void Picture<12>(int);
// A further OneText type also needs a row in kShapes, from which its member's name and condition
// are read.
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
