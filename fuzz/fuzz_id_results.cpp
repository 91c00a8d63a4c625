// The service's result messages of the identity commands (4: ID card, 5 and
// 47: ID card and face), built from the device library's JSON text, which
// carries the terminal's texts in GBK. Whatever the text, the message is one
// JSON object in valid UTF-8 on the wire (a browser drops the connection on
// anything else), and every member that is valid GBK arrives as read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dispatcher/gbk_json.h"
#include "dispatcher/result_messages.h"
#include "fuzz_input.h"
#include "platform/text.h"
#include "websocket/message_reader.h"

using namespace kvq;
using namespace kvq::service::dispatch;

namespace {

constexpr int kTypes[] = {4, 5, 47};
constexpr const char* kMembers[] = {"name",  "sex",   "nation",        "addr",          "birth",
                                    "id_num", "base64_ID", "validityTime", "depart",
                                    "BackImgBase64", "FrontImgBase64"};
constexpr const char* kFaceMembers[] = {"base64_Face", "time", "score"};

// The payload of one unmasked server text frame.
std::string_view Payload(std::string_view frame) {
  if (frame.size() < 2 || static_cast<unsigned char>(frame[0]) != 0x81) std::abort();
  const unsigned length = static_cast<unsigned char>(frame[1]) & 0x7F;
  const std::size_t header = length == 126 ? 4 : length == 127 ? 10 : 2;
  if (frame.size() < header) std::abort();
  return frame.substr(header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t choice = in.Byte();
  const int type = kTypes[choice % 3];
  const int code = (choice & 0x80) != 0 ? -(choice & 0x0F) : 0;
  const std::string_view json = in.Rest();

  JsonOut out = results::IdCardMessage(type, code, json);
  const std::string text = out.ToText();
  const std::string frame = out.TakeFrame().Joined();
  const std::string_view wire = Payload(frame);
  if (!ws::IsValidUtf8(wire)) std::abort();
  GbkJson back;
  if (!back.ParseUtf8(wire) || back.Int("type") != type || back.Int("ret") != code) std::abort();
  if (wire != plat::GbkToUtf8(text)) std::abort();
  if (code != 0) return 0;

  GbkJson card;
  card.Parse(json);
  auto kept = [&](const char* member) {
    const std::string gbk = card.Text(member);
    if (plat::Utf8ToGbk(plat::GbkToUtf8(gbk)) != gbk) return;  // a broken byte is lost in any reading
    if (back.Text(member) != gbk) std::abort();
  };
  for (const char* member : kMembers) kept(member);
  if (type != 4) {
    for (const char* member : kFaceMembers) kept(member);
  }
  return 0;
}
