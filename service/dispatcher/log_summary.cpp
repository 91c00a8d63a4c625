#include "dispatcher/log_summary.h"

#include <cstdio>

#include "platform/text.h"

namespace kvq::service::dispatch {
namespace {

void AppendEscaped(std::string& out, char c) {
  const auto u = static_cast<unsigned char>(c);
  if (c == '\r') {
    out += "\\r";
  } else if (c == '\n') {
    out += "\\n";
  } else if (u < 0x20 || u == 0x7F) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", u);
    out += hex;
  } else {
    out.push_back(c);
  }
}

std::string Length(std::size_t n) { return "<" + std::to_string(n) + " bytes>"; }

}  // namespace

std::string MessageForLog(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size() && out.size() < kLoggedMessageBytes) {
    if (text[i] != '"') {
      AppendEscaped(out, text[i++]);
      continue;
    }
    // A string: find its end (a quote not escaped), or the end of the text.
    std::size_t end = i + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    end = std::min(end, text.size());
    const std::string_view value = text.substr(i + 1, end - i - 1);
    out.push_back('"');
    if (value.size() <= kLoggedValueBytes) {
      for (char c : value) AppendEscaped(out, c);
    } else {
      out += Length(value.size());
    }
    if (end < text.size()) out.push_back('"');
    i = end + 1;
  }
  if (i < text.size()) {
    // Cut on a character boundary, then say how much was left out.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    out += "..." + Length(text.size());
  }
  return plat::Utf8ToGbk(out);
}

}  // namespace kvq::service::dispatch
