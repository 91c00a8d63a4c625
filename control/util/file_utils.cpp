/*
 * Helpers that turn local files into Base64 or MD5 text and write, name and delete files. The two
 * readers stream through a fixed buffer, so the file itself is not held in memory as a whole, and
 * they report failure as an empty string. The writing and deleting functions return result codes
 * instead.
 */
#include "util/file_utils.h"

#include <cstdint>
#include <new>
#include <vector>

#include "common/result_codes.h"
#include "common/file_handle.h"
#include "platform/fs.h"
#include "common/base64.h"
#include "common/file_io.h"
#include "common/md5.h"

namespace kvq::util {
namespace {

// Reads in whole Base64 groups so each chunk encodes straight into the result.
constexpr std::size_t kEncodeChunk = 3 * 64 * 1024;
constexpr std::size_t kDigestChunk = 64 * 1024;

}  // namespace

std::string GetFileBase64(std::string_view gbk_file_full_name) {
  const plat::RegularFile opened = plat::OpenRegularFile(gbk_file_full_name, kMaxFileBytes);
  FileHandle file(opened.file);
  if (!file || opened.size == 0) return {};
  try {
    // The output is allocated once; the file streams through a small buffer.
    std::string text(Base64EncodedLength(opened.size), '\0');
    std::vector<std::uint8_t> chunk(kEncodeChunk);
    std::size_t out = 0;
    std::uint64_t left = opened.size;
    while (left != 0) {
      std::size_t want = left < kEncodeChunk ? static_cast<std::size_t>(left) : kEncodeChunk;
      std::size_t got = std::fread(chunk.data(), 1, want, file.get());
      if (std::ferror(file.get())) return {};
      // A full chunk of 196608 bytes divides by three and gives 262144 characters without padding,
      // so the next chunk's text can follow directly. Padding arises only in the last, shorter
      // chunk.
      Base64EncodeTo(chunk.data(), got, text.data() + out);
      out += Base64EncodedLength(got);
      left -= got;
      if (got < want) break;  // the file shrank meanwhile; a short chunk is the last one
    }
    // Drops the zero characters left at the end when fewer bytes were read than the size promised.
    text.resize(out);
    return text;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

int Base64ToFile(std::string_view base64, std::string_view gbk_file_name) {
  if (base64.empty()) return kErrInvalidArg;
  std::vector<std::uint8_t> bytes = Base64DecodeText(base64);
  return WriteWholeFile(gbk_file_name, bytes.data(), bytes.size()) ? kOk : kErrLocalFile;
}

int WriteFile(std::string_view content, std::string_view gbk_file_name) {
  if (content.empty() || gbk_file_name.empty()) return kErrInvalidArg;
  return WriteWholeFile(gbk_file_name, content.data(), content.size()) ? kOk : kErrLocalFile;
}

std::string TempFilePath(int device_number, std::string_view extension) {
  // Device 2 with ".jpg" gives C:\Users\Public\TestTemp2.jpg. The same number and extension give
  // the same path each time, so a later file replaces an earlier one.
  std::string path = "C:\\Users\\Public\\TestTemp" + std::to_string(device_number);
  path += extension;
  return path;
}

int DeleteLocalFile(std::string_view gbk_file_name) {
  if (gbk_file_name.empty()) return kErrLocalFile;
  return plat::RemoveFile(gbk_file_name) ? kOk : kErrLocalFile;
}

std::string GetFileMd5(std::string_view gbk_file_name) {
  FileHandle file(plat::OpenFile(gbk_file_name, "rb"));
  if (!file) return {};
  std::optional<std::uint64_t> size = SizeOfOpenFile(file.get());
  // An empty file gives an empty string, not the digest of no data.
  if (!size || *size == 0) return {};
  Md5 md5;
  std::vector<std::uint8_t> chunk(kDigestChunk);
  for (;;) {
    std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    md5.Update(chunk.data(), got);
    // A file of exactly 64 KiB needs a second read, which returns 0 and ends the loop.
    if (got < chunk.size()) break;
  }
  // A short read can mean the end or an error; without this check a partial digest would be
  // returned.
  if (std::ferror(file.get())) return {};
  return Md5Hex(md5.Final());
}

}  // namespace kvq::util
