// The module directory of the caller, as GBK text. Kept free of the rest of
// the platform layer: this library is loaded beside programs and the control
// alike, and carries only what its one function needs.
#include "path/path.h"

#include <dlfcn.h>
#include <grp.h>
#include <iconv.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "path/layout.h"

namespace {

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// Directory (ending in '/') of the loaded object that contains `address`.
std::string DirectoryOfObjectAt(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return {};
  std::string file;
  if (map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
    file = map->l_name;
  } else {
    // The main program has no name in the link map.
    file = ExecutablePath();
  }
  if (file.empty()) return {};
  if (file[0] != '/') {
    char resolved[PATH_MAX];
    if (realpath(file.c_str(), resolved) == nullptr) return {};
    file = resolved;
  }
  std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return {};
  return file.substr(0, slash + 1);
}

// A directory name that GBK cannot hold would name another directory once
// converted, so any unconvertible byte fails the whole conversion.
bool Utf8ToGbkExact(const std::string& in, std::string& out) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result(in.size() * 2 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char* dst = result.data();
  std::size_t dst_left = result.size();
  std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || src_left != 0) return false;
  result.resize(result.size() - dst_left);
  out = std::move(result);
  return true;
}

// The caller's directory with symbolic links and ".." resolved, so that a
// module reached through /usr/bin/../lib/kvq is seen as installed.
std::string Resolved(const std::string& dir) {
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) == nullptr) return dir;
  std::string out = resolved;
  if (out.back() != '/') out += '/';
  return out;
}

// Creates `dir` and its missing parents with `mode`; true when it is there
// afterwards. `created`: whether `dir` itself was made here.
bool MakeDirs(const std::string& dir, mode_t mode, bool* created) {
  *created = false;
  std::size_t pos = 1;
  while (pos < dir.size()) {
    std::size_t slash = dir.find('/', pos);
    if (slash == std::string::npos) slash = dir.size();
    const std::string part = dir.substr(0, slash);
    const bool made = mkdir(part.c_str(), mode) == 0;
    if (!made && errno != EEXIST) return false;
    *created = made;
    pos = slash + 1;
  }
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The logs hold what the terminals were told, so their folder is closed to
// others: root's (the system service's) is readable by the administrators'
// group "adm" where there is one, as Debian's log folders are, a user's is
// the user's alone. A folder made here gets exactly that mode (whatever the
// umask); one that is there already and is ours loses any right beyond it
// (a folder an older version left open), and keeps a group an administrator
// gave it.
bool PrepareLogDir(const std::string& dir, bool root) {
  const mode_t mode = root ? 0750 : 0700;
  bool created = false;
  if (!MakeDirs(dir, mode, &created)) return false;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return false;
  if (st.st_uid != geteuid()) return true;
  if (created) {
    chmod(dir.c_str(), mode);
  } else if ((st.st_mode & 07777 & ~mode) != 0) {
    chmod(dir.c_str(), st.st_mode & mode);
  }
  if (root && st.st_gid == 0) {
    char buffer[4096];
    group entry {};
    group* adm = nullptr;
    if (getgrnam_r("adm", &entry, buffer, sizeof buffer, &adm) == 0 && adm != nullptr) {
      const int rc = chown(dir.c_str(), static_cast<uid_t>(-1), adm->gr_gid);
      static_cast<void>(rc);
    }
  }
  return true;
}

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

enum class Want { kModule, kLog };

int Answer(const void* caller, Want want, char* buffer) {
  if (buffer == nullptr) return -1;
  buffer[0] = '\0';

  std::string dir;
  const char* over = std::getenv("KVQ_MODULE_DIR");
  if (over != nullptr && over[0] != '\0') {
    // One folder for everything, as the hosts and tests that set it expect.
    dir = over;
    if (dir.back() != '/') dir += '/';
  } else {
    dir = DirectoryOfObjectAt(caller);
    if (dir.empty()) return -1;
    const kvq::pathlib::Layout& layout = kvq::pathlib::PackagedLayout();
    const std::string real = Resolved(dir);
    if (kvq::pathlib::IsInstalled(layout, real)) {
      if (want == Want::kModule) {
        dir = kvq::pathlib::ConfigDirFor(layout, real);
      } else {
        const bool root = geteuid() == 0;
        dir = kvq::pathlib::LogDirFor(layout, real, root, EnvOrEmpty("XDG_STATE_HOME"),
                                      EnvOrEmpty("HOME"));
        if (dir.empty() || !PrepareLogDir(dir, root)) return -1;
      }
    }
  }
  if (dir.empty()) return -1;

  std::string gbk;
  if (!Utf8ToGbkExact(dir, gbk)) return -1;
  if (gbk.size() + 1 > KVQ_PATH_BUFFER_SIZE) return -1;
  std::memcpy(buffer, gbk.c_str(), gbk.size() + 1);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"), noinline)) int PathGetModuleDir(char* buffer) {
  const int rc = Answer(__builtin_return_address(0), Want::kModule, buffer);
  __asm__ volatile("" ::: "memory");  // keeps the call from becoming a tail call
  return rc;
}

extern "C" __attribute__((visibility("default"), noinline)) int PathGetLogDir(char* buffer) {
  const int rc = Answer(__builtin_return_address(0), Want::kLog, buffer);
  __asm__ volatile("" ::: "memory");
  return rc;
}
