// Internal: an owned C file and the size of an open file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/fs.h"

namespace kvq::util {

class FileHandle {
 public:
  explicit FileHandle(std::FILE* f = nullptr) : f_(f) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept : f_(other.f_) { other.f_ = nullptr; }
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      Close();
      f_ = other.f_;
      other.f_ = nullptr;
    }
    return *this;
  }

  explicit operator bool() const { return f_ != nullptr; }
  std::FILE* get() const { return f_; }
  // False when buffered data could not be written.
  bool Close() {
    if (f_ == nullptr) return true;
    bool ok = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
  }

 private:
  std::FILE* f_;
};

// Size of a file just opened, the read position at the start; nullopt when
// the file cannot be positioned or read (a pipe, a directory: those open for
// reading but report no usable length). A regular file's size comes from its
// metadata in one call; anything else is measured from its end position.
inline std::optional<std::uint64_t> SizeOfOpenFile(std::FILE* f) {
  if (std::optional<std::uint64_t> size = plat::OpenRegularFileSize(f)) return size;
  if (std::fgetc(f) == EOF && std::ferror(f)) return std::nullopt;
  if (std::fseek(f, 0, SEEK_END) != 0) return std::nullopt;
  long end = std::ftell(f);
  if (end < 0 || std::fseek(f, 0, SEEK_SET) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(end);
}

}  // namespace kvq::util
