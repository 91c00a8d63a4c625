#include "common/file_io.h"

#include <cstdio>
#include <new>

#include "common/file_handle.h"
#include "platform/fs.h"

namespace kvq::util {

std::optional<std::vector<std::uint8_t>> ReadWholeFile(std::string_view gbk_path, std::uint64_t max_bytes) {
  plat::RegularFile opened = plat::OpenRegularFile(gbk_path, max_bytes);
  FileHandle file(opened.file);
  if (!file || opened.size == 0) return std::nullopt;
  try {
    // One buffer of the size the file had when opened, filled in place.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(opened.size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const std::size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, file.get());
      if (n == 0) break;
      got += n;
    }
    if (std::ferror(file.get()) || got == 0) return std::nullopt;
    bytes.resize(got);  // the file shrank meanwhile: what it holds now
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool WriteWholeFile(std::string_view gbk_path, const void* data, std::size_t n) {
  return plat::ReplaceFile(gbk_path, data, n);
}

}  // namespace kvq::util
