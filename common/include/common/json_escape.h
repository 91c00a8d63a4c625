// JSON string escapes for GBK texts: the one rule every JSON writer of the
// system follows. Quotes, backslashes and control characters are escaped;
// every other byte is copied as it is, and the second byte of a GBK character
// is never taken for a quote or backslash (0x5C is the trail byte of many
// characters, and escaping it would split the character).
#pragma once
#include <string>
#include <string_view>

namespace kvq {

enum class JsonHexCase { kLower, kUpper };  // of the \u00XX escapes

// Appends `text` escaped (without the surrounding quotes). `ascii`
// (optional) is cleared when the text holds a byte above 0x7F.
void AppendJsonEscaped(std::string& out, std::string_view text, bool* ascii = nullptr,
                       JsonHexCase hex = JsonHexCase::kLower);

// ASCII without quotes, backslashes or control characters: copied unchanged.
bool IsPlainJsonAscii(std::string_view text);

}  // namespace kvq
