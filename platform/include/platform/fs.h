// File system seam. Every path handed to these functions is a GBK text as the
// rest of the system writes it (for example "C:\\Users\\Public\\TestTemp0.pdf"
// or a POSIX path); the platform maps it to a native path:
//   - a leading "C:\Users\Public\" (any letter case) becomes PublicDir();
//   - backslashes become '/';
//   - the bytes are converted from GBK to UTF-8.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::plat {

// Native (UTF-8) path for a GBK path, mapped as above.
std::string NativePath(std::string_view gbk_path);

// The stand-in for "C:\Users\Public\": the environment variable KVQ_PUBLIC_DIR
// when set, else $XDG_RUNTIME_DIR/kvq-public, else $HOME/.local/share/kvq/public,
// else /tmp/kvq-public-<uid>. Created (mode 0700) on first use. Native, ends in '/'.
std::string PublicDir();

// fopen of the mapped path; the mode is the C library's ("rb", "wb", "ab",
// with '+' or 'x'). The open never blocks and never takes a terminal: it
// refuses (nullptr) anything but a regular file, a path that reaches into
// /proc, and one that follows a descriptor link of a process (/proc/N/fd/M).
std::FILE* OpenFile(std::string_view gbk_path, const char* mode);

// Why OpenRegularFile gave no file.
enum class FileRefusal {
  kNone,
  kCannotOpen,  // missing, no right to read it, or the path is unusable
  kNotRegular,  // a FIFO, device, tty, socket or directory
  kOwnProcess,  // under /proc (our own files and descriptors live there)
  kTooLarge,    // more than the caller's limit
};

// A regular file open for reading and its size at the time it was opened.
struct RegularFile {
  std::FILE* file = nullptr;  // the caller's to fclose; nullptr when refused
  std::uint64_t size = 0;
  FileRefusal refusal = FileRefusal::kCannotOpen;
};

// Opens a file a command names as its input: a regular file of at most
// `max_bytes`, opened without blocking (a FIFO or a device is refused before
// anything is read from it). The path may pass through symbolic links but
// not through /proc, so a client acting through this process cannot read the
// process's own descriptors (its logs) with the process's rights.
RegularFile OpenRegularFile(std::string_view gbk_path, std::uint64_t max_bytes);

// A file's new content, written beside it under a temporary name and put in
// its place in one step: readers see the old content or the new, never a
// part, and a failed write (a full disk) leaves the old file as it was and no
// temporary behind. The new file is made as a plain create would make it:
// owned by the acting identity, with the old file's permissions when there
// is one, else those the umask gives. A symbolic link at the path is
// replaced, not followed.
class FileReplacement {
 public:
  explicit FileReplacement(std::string_view gbk_path);
  ~FileReplacement();  // removes the temporary unless Commit succeeded
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False when the temporary could not be created or a write failed.
  bool ok() const { return fd_ >= 0 && !failed_; }
  // Appends; false (and the replacement failed) unless every byte went out.
  bool Write(const void* data, std::size_t n);
  // Flushes the content to the disk and renames it over the path; false on
  // any failure of this or an earlier write, the old file then untouched.
  bool Commit();

 private:
  void Discard();
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
};

// Writes exactly these bytes as the file's whole new content (FileReplacement).
bool ReplaceFile(std::string_view gbk_path, const void* data, std::size_t n);
bool FileExists(std::string_view gbk_path);
bool RemoveFile(std::string_view gbk_path);
// Size in bytes, or nullopt when the file cannot be examined.
std::optional<std::uint64_t> FileSize(std::string_view gbk_path);
// Size of an open regular file from its metadata, nullopt for anything else
// (a pipe, a device, a directory) or when it cannot be examined.
std::optional<std::uint64_t> OpenRegularFileSize(std::FILE* f);
bool CreateDirectories(std::string_view gbk_path);

// Directory of the executable, native, ending in '/'.
std::string ExecutableDir();
// Directory of the shared object (or executable) that contains `address`,
// native, ending in '/'. Empty when it cannot be determined.
std::string ModuleDirOf(const void* address);

// Environment variable, or nullopt.
std::optional<std::string> GetEnv(const char* name);

}  // namespace kvq::plat
