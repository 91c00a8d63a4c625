// Private-profile (INI) files, with the semantics the control and the service
// rely on for config.ini. All names, values and paths are GBK; section and key
// names match case-insensitively (ASCII letters), as Windows does.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kvq::plat {

// Value of [section] key, or `def` when the file, section or key is missing.
// As with a caller's buffer of `buffer_size` bytes, at most buffer_size - 1
// bytes are returned (never half of a two-byte GBK character). Surrounding
// blanks of the value are trimmed, and one pair of matching quotes around it
// is removed, as Windows does; trailing blanks of `def` are dropped. When a
// section or key appears twice, the first one counts.
std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view def, std::size_t buffer_size,
                             std::string_view ini_path);

// Leading-digits rule: an optional sign and the decimal digits at the start of
// the value ("12abc" -> 12, "abc" -> 0); `def` when the key is missing or its
// value is empty. Values beyond 32 bits wrap around, as on Windows.
int GetProfileInt(std::string_view section, std::string_view key, int def,
                  std::string_view ini_path);

// Creates the file, the section and the key as needed; every other line of the
// file is kept as it was, and so is the file's line-end style (a new file gets
// "\r\n"). A changed key keeps its spelling; a new key goes after the last
// line of its section; a new section goes at the end. The file is replaced in
// one step (no half-written file). Returns false when the file cannot be
// written, or when a name or the value holds a line break.
bool WriteProfileString(std::string_view section, std::string_view key,
                        std::string_view value, std::string_view ini_path);

}  // namespace kvq::plat
