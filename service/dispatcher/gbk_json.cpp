#include "dispatcher/gbk_json.h"

#include <cstring>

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
  std::size_t values = 1;
  bool in_string = false;
  // Strings (a document in Base64 is one of tens of MiB) are passed over to
  // their closing quote by memchr; in UTF-8 only a backslash takes the next
  // byte along. The quote found is kept, so escapes cost no second search.
  std::size_t quote = 0;
  bool quote_known = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (in_string) {
      if (!quote_known || quote < i) {
        const void* q = std::memchr(text.data() + i, '"', text.size() - i);
        quote = q != nullptr ? static_cast<std::size_t>(static_cast<const char*>(q) - text.data()) : text.size();
        quote_known = true;
      }
      const void* escape = std::memchr(text.data() + i, '\\', quote - i);
      if (escape != nullptr) {
        i = static_cast<std::size_t>(static_cast<const char*>(escape) - text.data()) + 1;
        continue;  // and the escaped byte with it
      }
      if (quote == text.size()) return true;
      i = quote;
      in_string = false;
      continue;
    }
    const char c = text[i];
    switch (c) {
      case '"':
        in_string = true;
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
