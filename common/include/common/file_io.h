// Whole-file reading and writing on GBK paths (mapped by the platform).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kvq::util {

// The file's bytes; nullopt when it cannot be opened or read, or is empty.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(std::string_view gbk_path);

// Creates or truncates the file and writes exactly these bytes. False when the
// file cannot be created or not every byte reached it.
bool WriteWholeFile(std::string_view gbk_path, const void* data, std::size_t n);

}  // namespace kvq::util
