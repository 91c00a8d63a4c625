#include "common/file_io.h"

#include <cstdio>
#include <new>

#include "common/file_handle.h"
#include "platform/fs.h"

namespace kvq::util {

std::optional<std::vector<std::uint8_t>> ReadWholeFile(std::string_view gbk_path) {
  FileHandle file(plat::OpenFile(gbk_path, "rb"));
  if (!file) return std::nullopt;
  std::optional<std::uint64_t> size = SizeOfOpenFile(file.get());
  if (!size || *size == 0) return std::nullopt;
  try {
    std::vector<std::uint8_t> bytes(*size);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get()) || got == 0) return std::nullopt;
    bytes.resize(got);  // the file shrank meanwhile: what it holds now
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool WriteWholeFile(std::string_view gbk_path, const void* data, std::size_t n) {
  FileHandle file(plat::OpenFile(gbk_path, "wb+"));
  if (!file) return false;
  bool ok = n == 0 || std::fwrite(data, 1, n, file.get()) == n;
  return file.Close() && ok;
}

}  // namespace kvq::util
