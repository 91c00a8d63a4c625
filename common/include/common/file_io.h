// Whole-file reading and writing on GBK paths (mapped by the platform).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kvq::util {

// The most a command reads of one file into memory: a file's Base64 must fit
// in one WebSocket message, whose default limit this is, and a document or a
// picture for the terminal is far smaller.
inline constexpr std::uint64_t kMaxFileBytes = 64ull * 1024 * 1024;

// The bytes of a regular file of at most `max_bytes` (plat::OpenRegularFile:
// never a FIFO, a device or anything under /proc); nullopt when it cannot be
// opened or read, is refused, or is empty.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(std::string_view gbk_path,
                                                       std::uint64_t max_bytes = kMaxFileBytes);

// Makes these bytes the file's whole content in one step (plat::ReplaceFile):
// false when not every byte reached the disk, and then the old file, if any,
// keeps its content and nothing else is left behind.
bool WriteWholeFile(std::string_view gbk_path, const void* data, std::size_t n);

}  // namespace kvq::util
