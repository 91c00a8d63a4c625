// Files and directories on POSIX; GBK paths mapped to native UTF-8 paths.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/fs.h"
#include "platform/identity.h"
#include "platform/text.h"

namespace kvq::plat {

namespace {

constexpr std::string_view kPublicPrefix = "c:\\users\\public\\";

bool StartsWithPublic(std::string_view p) {
  if (p.size() < kPublicPrefix.size()) return false;
  for (std::size_t i = 0; i < kPublicPrefix.size(); ++i) {
    char a = p[i];
    char b = kPublicPrefix[i];
    if (b == '\\') {
      if (a != '\\' && a != '/') return false;
    } else if (a != b && !(a >= 'A' && a <= 'Z' && a - 'A' + 'a' == b)) {
      return false;
    }
  }
  return true;
}

// mkdir -p with `mode` for the directories it creates.
bool MakeDirs(const std::string& dir, mode_t mode) {
  std::string part;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    part = dir.substr(0, pos);
    if (part.empty()) continue;
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory in the shared /tmp may have been made by someone else first:
// use it only if it is ours and closed to others.
bool IsPrivateDir(const std::string& dir, uid_t owner = ::getuid()) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == owner &&
         (st.st_mode & 077) == 0;
}

// The public folder of a client acting through this process: its own
// private folder in /tmp, made with its rights, so one client's temporary
// documents are neither readable nor replaceable by another.
std::string ClientPublicDir(uid_t uid) {
  static std::mutex mu;
  static std::map<uid_t, std::string> made;
  std::lock_guard lock(mu);
  if (auto it = made.find(uid); it != made.end() && IsPrivateDir(it->second, uid)) return it->second;
  // Made with the client's rights (the thread acts as the client): it
  // belongs to the client.
  std::string dir = "/tmp/kvq-public-" + std::to_string(uid);
  ::mkdir(dir.c_str(), 0700);
  if (!IsPrivateDir(dir, uid)) {
    std::string templ = dir + "-XXXXXX";
    if (::mkdtemp(templ.data()) != nullptr) dir = templ;
  }
  made[uid] = dir;
  return dir;
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string TmpPublicDir() {
  static std::mutex mu;
  static std::string fallback;
  std::lock_guard lock(mu);
  if (!fallback.empty() && IsPrivateDir(fallback)) return fallback;
  std::string dir = "/tmp/kvq-public-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  if (IsPrivateDir(dir)) return fallback = dir;
  std::string templ = dir + "-XXXXXX";
  if (::mkdtemp(templ.data()) != nullptr) return fallback = templ;
  return dir;
}

}  // namespace

std::string PublicDir() {
  if (const std::optional<Identity> acting = ActingIdentity(); acting && acting->uid != ::geteuid()) {
    return ClientPublicDir(acting->uid) + '/';
  }
  if (auto dir = GetEnv("KVQ_PUBLIC_DIR"); dir && !dir->empty()) {
    MakeDirs(*dir, 0700);
    return WithSlash(*dir);
  }
  if (auto run = GetEnv("XDG_RUNTIME_DIR"); run && !run->empty()) {
    std::string dir = WithSlash(*run) + "kvq-public";
    if (MakeDirs(dir, 0700)) return dir + '/';
  }
  if (auto home = GetEnv("HOME"); home && !home->empty()) {
    std::string dir = WithSlash(*home) + ".local/share/kvq/public";
    if (MakeDirs(dir, 0700)) return dir + '/';
  }
  return TmpPublicDir() + '/';
}

std::string NativePath(std::string_view gbk_path) {
  // Convert first: a GBK trail byte may be 0x5C, which is not a separator.
  std::string utf8 = GbkToUtf8(gbk_path);
  std::string out;
  std::string_view rest = utf8;
  if (StartsWithPublic(rest)) {
    out = PublicDir();
    rest.remove_prefix(kPublicPrefix.size());
  }
  out.reserve(out.size() + rest.size());
  for (char c : rest) out += (c == '\\') ? '/' : c;
  return out;
}

std::FILE* OpenFile(std::string_view gbk_path, const char* mode) {
  if (gbk_path.empty() || mode == nullptr) return nullptr;
  return std::fopen(NativePath(gbk_path).c_str(), mode);
}

bool FileExists(std::string_view gbk_path) {
  if (gbk_path.empty()) return false;
  struct stat st {};
  return ::stat(NativePath(gbk_path).c_str(), &st) == 0;
}

bool RemoveFile(std::string_view gbk_path) {
  if (gbk_path.empty()) return false;
  return ::unlink(NativePath(gbk_path).c_str()) == 0;
}

std::optional<std::uint64_t> FileSize(std::string_view gbk_path) {
  if (gbk_path.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(NativePath(gbk_path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> OpenRegularFileSize(std::FILE* f) {
  struct stat st {};
  if (f == nullptr || ::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool CreateDirectories(std::string_view gbk_path) {
  if (gbk_path.empty()) return false;
  std::error_code ec;
  std::filesystem::path p(NativePath(gbk_path));
  std::filesystem::create_directories(p, ec);
  return std::filesystem::is_directory(p, ec);
}

std::string ExecutableDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string file(buf, static_cast<std::size_t>(n));
  return file.substr(0, file.rfind('/') + 1);
}

std::string ModuleDirOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return {};
  // The main program has no name in the link map.
  if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') return ExecutableDir();
  std::string file = map->l_name;
  if (file[0] != '/') {
    char resolved[PATH_MAX];
    if (::realpath(file.c_str(), resolved) == nullptr) return {};
    file = resolved;
  }
  std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::optional<std::string> GetEnv(const char* name) {
  if (name == nullptr) return std::nullopt;
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace kvq::plat
