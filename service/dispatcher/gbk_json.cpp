#include "dispatcher/gbk_json.h"

#include "platform/text.h"

namespace kvq::service::dispatch {
namespace {

bool IsAscii(std::string_view text) {
  unsigned char any = 0;
  for (unsigned char c : text) any |= c;
  return any < 0x80;
}

}  // namespace

bool GbkJson::Parse(std::string_view gbk_text) {
  utf8_ = !IsAscii(gbk_text);
  if (!utf8_) return json_.Parse(gbk_text);
  return json_.Parse(plat::GbkToUtf8(gbk_text));
}

std::string GbkJson::Text(std::string_view name) const {
  std::string text = json_.GetString(name);
  if (utf8_ && !IsAscii(text)) return plat::Utf8ToGbk(text);
  return text;
}

}  // namespace kvq::service::dispatch
