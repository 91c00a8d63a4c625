// Text conversion at the system's edges. Inside the system every text is GBK
// bytes; the terminal's person texts, the WebSocket wire, the automation
// boundary and the file system speak UTF-8.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvq::plat {

// GBK (code page 936) to UTF-8. A byte sequence that is not valid GBK becomes
// U+FFFD for each offending byte; the rest of the text is still converted.
std::string GbkToUtf8(std::string_view gbk);
// The same for a text that is no longer needed in GBK: one of only ASCII,
// as most are (numbers, codes, Base64), is handed back without a copy.
std::string GbkToUtf8Moved(std::string&& gbk);

// GBK to UTF-8 for texts that must arrive exactly as written: nullopt when
// a byte sequence is not GBK, instead of a replacement character.
std::optional<std::string> GbkToUtf8Exact(std::string_view gbk);

// UTF-8 to GBK. Characters GBK cannot hold, and invalid UTF-8 bytes, become
// '?'; the rest of the text is still converted.
std::string Utf8ToGbk(std::string_view utf8);

// UTF-8 to GBK for texts that must arrive exactly as written (a file name,
// an argument handed on as a C string): nullopt when the text holds a
// character GBK cannot hold, invalid UTF-8, or a NUL, which would cut the
// C string short. Never maps anything to another character.
std::optional<std::string> Utf8ToGbkExact(std::string_view utf8);

// Length of the well-formed UTF-8 sequence at the start of `s` (1 for an
// ASCII byte), or 0 when the first byte starts none: a stray continuation
// byte, an overlong form, a surrogate, beyond U+10FFFF, or cut off.
std::size_t Utf8SequenceLength(std::string_view s);

// How many bytes at the start of `s` are ASCII, and how many form
// well-formed UTF-8: the whole size when all of it does. Both read long
// ASCII stretches a word at a time, so a large text costs about a copy.
std::size_t AsciiPrefixLength(std::string_view s);
std::size_t ValidUtf8PrefixLength(std::string_view s);

// `lead` then `trail` is one GBK character, as GbkToUtf8 reads it (not every
// pair in the lead and trail ranges is a character).
bool IsGbkCharacter(unsigned char lead, unsigned char trail);

}  // namespace kvq::plat
