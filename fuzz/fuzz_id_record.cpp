// The ID card and face answers of the terminal: the JSON reader, the card's
// fields (UTF-8 person texts turned into GBK) and the record built of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devicelink/json_message.h"
#include "id_record.h"
#include "platform/text.h"

using namespace kvq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  JsonMessage answer;
  if (!answer.Parse(reinterpret_cast<const char*>(data), size)) return 0;
  const ops::detail::IdFields id = ops::detail::ReadIdFields(answer);
  JsonMessage record;
  ops::detail::AddIdKeys(record, id);
  record.AddInt("passFlag", answer.GetInt("passFlag"));
  record.AddString("base64_Face", ops::detail::AnswerText(answer, "base64_Face"));
  // The record is GBK text (a trail byte may be a backslash), so it is read
  // back the way its readers do: in UTF-8. It is JSON again whatever the
  // terminal sent, and keeps every field that is valid GBK as read (a broken
  // byte is lost in any reading of GBK).
  JsonMessage back;
  if (!back.Parse(plat::GbkToUtf8(record.ToText()))) std::abort();
  auto kept = [&back](const char* key, const std::string& gbk) {
    const std::string utf8 = plat::GbkToUtf8(gbk);
    return plat::Utf8ToGbk(utf8) != gbk || back.GetString(key) == utf8;
  };
  if (!kept("name", id.texts.name) || !kept("fpdata", id.fpdata)) std::abort();
  return 0;
}
