/*
 * Parses JSON and hands its strings out in GBK. Each parse that gets past the shape check records
 * in utf8_ whether the parsed bytes count as UTF-8, and the readers convert back by that flag, so
 * parsing comes first.
 */
#include "dispatcher/gbk_json.h"

#include "common/json_escape.h"
#include "platform/text.h"

namespace kvq::service::dispatch {
namespace {

bool IsAscii(std::string_view text) {
  unsigned char any = 0;
  for (unsigned char c : text) any |= c;
  return any < 0x80;
}

// Depth and number of values of a JSON text, counted outside strings.
bool WithinShapeLimits(std::string_view text) {
  int depth = 0;
  // Commas plus one: [1,2,3] counts 3, while {"a":[1,2]} counts 2, as containers add nothing
  // themselves.
  std::size_t values = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"':
        // Jumps over the string, so the comma and bracket in "a,[b" count for nothing.
        i = Utf8JsonStringEnd(text, i + 1);
        break;
      case '{':
      case '[':
        if (++depth > kMaxJsonDepth) return false;
        break;
      case '}':
      case ']':
        --depth;
        break;
      case ',':
        if (++values > kMaxJsonValues) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

bool GbkJson::ParseUtf8(std::string_view utf8_text) {
  if (!WithinShapeLimits(utf8_text)) return false;
  utf8_ = true;
  return json_.Parse(utf8_text);
}

bool GbkJson::ParseUtf8InPlace(std::string& utf8_text) {
  if (!WithinShapeLimits(utf8_text)) return false;
  utf8_ = true;
  return json_.ParseInPlace(utf8_text);
}

bool GbkJson::Parse(std::string_view gbk_text) {
  // ASCII bytes are the same in GBK and UTF-8, so such text needs no conversion either way.
  utf8_ = !IsAscii(gbk_text);
  if (!utf8_) return json_.Parse(gbk_text);
  return json_.Parse(plat::GbkToUtf8(gbk_text));
}

std::string GbkJson::Text(std::string_view name) const {
  std::string text = json_.GetString(name);
  if (utf8_ && !IsAscii(text)) return plat::Utf8ToGbk(text);
  return text;
}

std::optional<std::string> GbkJson::ExactText(std::string_view name) const {
  std::string text = json_.GetString(name);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  if (utf8_ && !IsAscii(text)) return plat::Utf8ToGbkExact(text);
  return text;
}

}  // namespace kvq::service::dispatch
