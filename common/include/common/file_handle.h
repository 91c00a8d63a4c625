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

// Size of an open regular file from its metadata; nullopt for anything else
// (a pipe, a directory), which is not read as a file. Files opened through
// plat::OpenFile or plat::OpenRegularFile are regular already.
inline std::optional<std::uint64_t> SizeOfOpenFile(std::FILE* f) { return plat::OpenRegularFileSize(f); }

}  // namespace kvq::util
