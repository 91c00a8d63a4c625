// The module directory of the caller, as GBK text. Kept free of the rest of
// the platform layer: this library is loaded beside programs and the control
// alike, and carries only what its one function needs.
#include "path/path.h"

#include <dlfcn.h>
#include <iconv.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

extern "C" __attribute__((visibility("default"), noinline)) int PathGetModuleDir(char* buffer) {
  if (buffer == nullptr) return -1;
  buffer[0] = '\0';
  const void* caller = __builtin_return_address(0);

  std::string dir;
  const char* over = std::getenv("KVQ_MODULE_DIR");
  if (over != nullptr && over[0] != '\0') {
    dir = over;
    if (dir.back() != '/') dir += '/';
  } else {
    dir = DirectoryOfObjectAt(caller);
  }
  if (dir.empty()) return -1;

  std::string gbk;
  if (!Utf8ToGbkExact(dir, gbk)) return -1;
  if (gbk.size() + 1 > KVQ_PATH_BUFFER_SIZE) return -1;
  std::memcpy(buffer, gbk.c_str(), gbk.size() + 1);
  return 0;
}
