// JSON string escapes for GBK texts: the one rule every JSON writer of the
// system follows. Quotes, backslashes and control characters are escaped;
// every other byte is copied as it is, and the second byte of a GBK character
// is never taken for a quote or backslash (0x5C is the trail byte of many
// characters, and escaping it would split the character).
#pragma once
#include <cstddef>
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

// Where the string whose body starts at `from` in a UTF-8 (or ASCII) JSON
// text ends: the position of its closing quote, text.size() when it has
// none. Only a backslash takes the next byte along (not so in GBK, whose
// second bytes may be a backslash). Searched by memchr, not byte by byte:
// a document in Base64 is one string of tens of MiB.
std::size_t Utf8JsonStringEnd(std::string_view text, std::size_t from);

}  // namespace kvq
