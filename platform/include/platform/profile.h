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
// bytes are returned. Surrounding blanks of the value are trimmed.
std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view def, std::size_t buffer_size,
                             std::string_view ini_path);

// Leading-digits rule: an optional sign and the decimal digits at the start of
// the value ("12abc" -> 12, "abc" -> 0); `def` when the key is missing.
int GetProfileInt(std::string_view section, std::string_view key, int def,
                  std::string_view ini_path);

// Creates the file, the section and the key as needed; every other line of the
// file is kept as it was. Returns false when the file cannot be written.
bool WriteProfileString(std::string_view section, std::string_view key,
                        std::string_view value, std::string_view ini_path);

}  // namespace kvq::plat
