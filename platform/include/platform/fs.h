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

// fopen of the mapped path; the mode is the C library's ("rb", "wb", ...).
std::FILE* OpenFile(std::string_view gbk_path, const char* mode);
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
