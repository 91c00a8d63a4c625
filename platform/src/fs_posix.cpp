// Files and directories on POSIX; GBK paths mapped to native UTF-8 paths.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "fs_resolve.h"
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

namespace detail {

// Racy against a link swapped meanwhile, which the check of the opened
// file's file system then still catches for every file but a descriptor
// link; openat2 is used wherever the kernel has it.
bool ResolvesIntoProc(const std::string& native) {
  std::string path = native;
  if (path.empty()) return false;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
    path = std::string(cwd) + '/' + path;
  }
  // Components still to walk, the next one last.
  std::vector<std::string> pending;
  auto push_path = [&pending](std::string_view p) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= p.size()) {
      std::size_t end = p.find('/', start);
      if (end == std::string_view::npos) end = p.size();
      if (end > start) parts.emplace_back(p.substr(start, end - start));
      start = end + 1;
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  push_path(path);
  std::string resolved;  // "" is the root
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      resolved.erase(resolved.empty() ? 0 : resolved.rfind('/'));
      continue;
    }
    if (resolved == "/proc") return true;
    const std::string next = resolved + '/' + part;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) return false;  // the open fails by itself
    if (!S_ISLNK(st.st_mode)) {
      resolved = next;
      continue;
    }
    if (++links > 40) return false;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(next.c_str(), target, sizeof target);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return false;
    if (target[0] == '/') resolved.clear();
    push_path(std::string_view(target, static_cast<std::size_t>(n)));
  }
  return resolved == "/proc";
}

}  // namespace detail

namespace {

// open(2) flags for a C library mode; -1 for a mode fopen would refuse.
int FlagsOfMode(const char* mode) {
  int flags = 0;
  switch (mode[0]) {
    case 'r':
      break;
    case 'w':
      flags = O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = O_CREAT | O_APPEND;
      break;
    default:
      return -1;
  }
  const bool update = std::strchr(mode + 1, '+') != nullptr;
  if (std::strchr(mode + 1, 'x') != nullptr) flags |= O_EXCL;
  return flags | (update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY);
}

// open(2) that never blocks on a FIFO or a device, never makes a terminal
// ours, and refuses descriptor links (/proc/N/fd/M): through them a client
// acting in this process would reach files the process opened with its own
// rights. -1 with `why` set otherwise.
int OpenNonBlocking(const std::string& native, int flags, FileRefusal* why) {
  static std::atomic<bool> no_openat2{false};
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  how.mode = (flags & O_CREAT) != 0 ? 0666 : 0;
  how.resolve = RESOLVE_NO_MAGICLINKS;
  *why = FileRefusal::kCannotOpen;
  int fd = -1;
  if (!no_openat2.load(std::memory_order_relaxed)) {
    do {
      fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, native.c_str(), &how, sizeof how));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    if (errno != ENOSYS) {
      if (errno == ELOOP && detail::ResolvesIntoProc(native)) *why = FileRefusal::kOwnProcess;
      return -1;
    }
    // A kernel (or a sandbox) without openat2: walk the path ourselves.
    no_openat2.store(true, std::memory_order_relaxed);
  }
  if (detail::ResolvesIntoProc(native)) {
    *why = FileRefusal::kOwnProcess;
    errno = EACCES;
    return -1;
  }
  do {
    fd = ::open(native.c_str(), static_cast<int>(how.flags), static_cast<mode_t>(how.mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The descriptor when it is a regular file outside /proc, blocking again;
// else it is closed and -1 returned with `why` and errno set.
int KeepIfRegular(int fd, FileRefusal* why, struct stat* st) {
  struct statfs fs {};
  if (::fstat(fd, st) != 0 || ::fstatfs(fd, &fs) != 0) {
    *why = FileRefusal::kCannotOpen;
  } else if (!S_ISREG(st->st_mode)) {
    *why = FileRefusal::kNotRegular;
    errno = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
  } else if (fs.f_type == PROC_SUPER_MAGIC) {
    *why = FileRefusal::kOwnProcess;
    errno = EACCES;
  } else {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1 && ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0) {
      *why = FileRefusal::kNone;
      return fd;
    }
    *why = FileRefusal::kCannotOpen;
  }
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

std::FILE* OpenChecked(const std::string& native, const char* mode, FileRefusal* why,
                       struct stat* st) {
  const int flags = FlagsOfMode(mode);
  if (flags < 0) {
    *why = FileRefusal::kCannotOpen;
    errno = EINVAL;
    return nullptr;
  }
  int fd = OpenNonBlocking(native, flags, why);
  if (fd < 0) return nullptr;
  fd = KeepIfRegular(fd, why, st);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) {
    ::close(fd);
    *why = FileRefusal::kCannotOpen;
  }
  return f;
}

}  // namespace

std::FILE* OpenFile(std::string_view gbk_path, const char* mode) {
  if (gbk_path.empty() || mode == nullptr) return nullptr;
  FileRefusal why = FileRefusal::kNone;
  struct stat st {};
  return OpenChecked(NativePath(gbk_path), mode, &why, &st);
}

RegularFile OpenRegularFile(std::string_view gbk_path, std::uint64_t max_bytes) {
  RegularFile out;
  if (gbk_path.empty()) return out;
  struct stat st {};
  out.file = OpenChecked(NativePath(gbk_path), "rb", &out.refusal, &st);
  if (out.file == nullptr) return out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  if (out.size > max_bytes) {
    std::fclose(out.file);
    out.file = nullptr;
    out.refusal = FileRefusal::kTooLarge;
    errno = EFBIG;
  }
  return out;
}

FileReplacement::FileReplacement(std::string_view gbk_path) {
  if (!gbk_path.empty()) target_ = NativePath(gbk_path);
  const std::size_t slash = target_.rfind('/');
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (base.empty() || base == "." || base == ".." || detail::ResolvesIntoProc(target_)) {
    failed_ = true;
    return;
  }
  const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  // Hidden, in the target's folder (a rename cannot cross file systems), and
  // short enough for the folder even when the target's own name is long.
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t seed =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    const std::uint64_t n = seed * 6364136223846793005ULL + counter.fetch_add(1) * 1442695040888963407ULL;
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%d-%016llx.tmp", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(n));
    temp_ = dir + '.' + base.substr(0, 160) + suffix;
    do {
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temp_.clear();
    failed_ = true;
    return;
  }
  // Rewriting a file keeps its permissions, as writing it in place did: a
  // private result must not become readable to others by being replaced.
  struct stat old {};
  if (::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd_, old.st_mode & 0777) != 0) {
    failed_ = true;
  }
}

FileReplacement::~FileReplacement() { Discard(); }

bool FileReplacement::Write(const void* data, std::size_t n) {
  if (!ok()) return false;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t put = ::write(fd_, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      failed_ = true;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool FileReplacement::Commit() {
  if (!ok()) {
    Discard();
    return false;
  }
  // The content is on the disk before its name is: after a crash the path
  // holds the old file or the whole new one.
  bool done = ::fsync(fd_) == 0;
  done = ::close(fd_) == 0 && done;
  fd_ = -1;
  if (!done || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    failed_ = true;
    Discard();
    return false;
  }
  temp_.clear();
  // The rename itself reaches the disk with the folder; a file system that
  // cannot sync a folder has still renamed.
  const std::size_t slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void FileReplacement::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool ReplaceFile(std::string_view gbk_path, const void* data, std::size_t n) {
  FileReplacement file(gbk_path);
  if (n != 0 && !file.Write(data, n)) return false;
  return file.Commit();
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
