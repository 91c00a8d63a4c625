// The completion callbacks handed to the device library, one per command
// type. Each turns its arguments into one result message
//   {"type":T,"ret":code, ...members of the type...}
// and sends it to the result target of the moment. Member texts are the
// library's texts as they are.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dispatcher/json_out.h"

namespace kvq::service::dispatch::results {

// What the messages hold, as data: the callbacks below build their messages
// from it where they can, and the protocol reference and the JavaScript
// client's command module are written from it, so a client reads what the
// service sends.
enum class JsonType : std::uint8_t { kString, kInteger, kBoolean };
// When a member is there.
enum class When : std::uint8_t {
  kAlways,   // whatever the code
  kRet0,     // only with code 0
  kRet0or1,  // with code 0 and with the intermediate code 1
};
// "string", "integer" or "boolean", as JSON names the kind.
const char* JsonTypeName(JsonType json);
// "always", "ret0" or "ret0or1", as the clients' command module names it.
const char* WhenName(When when);

struct ResultMember {
  std::string_view name;
  JsonType json;
  When when;
};
// How a message that another of its operation follows is told from the
// last one, where its content tells: its "ret", and (unless empty) a member
// it leaves empty.
struct Progress {
  bool told = false;
  int ret = 0;
  std::string_view empty;
};
struct ResultShape {
  int command;     // the command whose operation sends it
  int type;        // its "type": the command's, 270 for the data of 27
  bool has_ret;    // false for the data messages, which carry no "ret"
  bool repeats;    // more than one message per operation
  std::span<const ResultMember> members;  // after "type" and "ret", in order
  Progress progress = {};
};
// The result message of `command`'s operation; nullptr for a command whose
// operation sends none (the synchronous and local ones, and 18).
const ResultShape* ResultOf(int command);
// Every shape, by command.
std::span<const ResultShape> AllResults();

// Where the library leaves the signature or fingerprint picture of types 11
// and 12; their messages carry it as Base64.
inline constexpr const char kTempPicturePath[] = "C:\\Users\\Public\\VXTempPic.jpg";
// Type of the data messages of command 27.
inline constexpr int kDataMessageType = 270;

// A: "type" and "ret" only.
template <int Type>
void Code(int code);
// A, types 11 and 12: "base64" of the temporary picture when code is 0.
template <int Type>
void Picture(int code);
// A, type 18: nothing at all.
void Silent(int code);
// B: one text member (name and condition per type).
template <int Type>
void OneText(int code, const char* text);
// S: the four signing members when code is 0.
template <int Type>
void Signed(int code, const char* pdf, const char* name, const char* finger, const char* xml);
// S+: the four signing members and one more (33: "endTime", 56: "PhotoBase64").
template <int Type>
void SignedPlus(int code, const char* pdf, const char* name, const char* finger, const char* xml,
                const char* extra);
// J: the ID-card members (4) or the ID-card-and-face members (5, 47).
template <int Type>
void IdCard(int code, const char* json);
// The message IdCard sends for `type` (4, 5 or 47), from the library's JSON text.
JsonOut IdCardMessage(int type, int code, std::string_view json);
// L, type 10: "EvaluatorLevel", always.
void Evaluator(int code, const int* level);
// F, type 51.
void Fingerprint(int code, const char* feature, const char* image, int quality);
// D, command 27: {"type":270,"data":Base64}.
void Data(const unsigned char* bytes, int count);

// "passFlag": the decimal integer at the start of `score` is above 80.
bool PassFlag(std::string_view score);

}  // namespace kvq::service::dispatch::results
