/*
 * Reads a file into a byte vector, refusing it by size before memory is taken for it.
 */
#include "local_file.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "common/result_codes.h"
#include "devicelink/payload_items.h"
#include "platform/fs.h"

namespace kvq::ops::detail {

int ReadLocalFile(DeviceSession& session, std::string_view path, std::vector<std::uint8_t>* out) {
  std::FILE* f = plat::OpenFile(path, "rb");
  if (f == nullptr) return kErrLocalFile;
  // Closes the file on every return below; f stays a plain view of it.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(f, &std::fclose);
  const std::optional<std::uint64_t> size = plat::OpenRegularFileSize(f);
  if (!size) return kErrLocalFile;
  if (*size == 0) {
    session.LogText("文件为空");
    return kErrLocalFile;
  }
  // Checked before the resize, so an oversized file costs no allocation.
  if (!SignRequestSize(0, *size)) return kErrLocalFile;
  try {
    out->resize(static_cast<std::size_t>(*size));
  } catch (const std::bad_alloc&) {
    return kErrLocalFile;
  }
  return std::fread(out->data(), 1, out->size(), f) == out->size() ? kOk : kErrLocalFile;
}

}  // namespace kvq::ops::detail
