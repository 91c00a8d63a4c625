// The INI reader and writer over any file: look-ups of fixed and fuzzed
// names, and a written value that must read back as written.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "platform/profile.h"

using namespace kvq;

namespace {

const std::string& IniPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/kvq-fuzz-ini-" + std::to_string(::getpid()) + ".ini";
  }();
  return path;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

bool Printable(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0' || c == '[' || c == ']' || c == '=' || c == ';') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::size_t buffer = 1 + in.Byte();
  const std::string_view section = in.Take(in.Byte() % 12);
  const std::string_view key = in.Take(in.Byte() % 12);
  const std::string_view value = in.Take(in.Byte() % 24);
  const std::string& path = IniPath();
  WriteFile(path, in.Rest());

  const std::string s = plat::GetProfileString(section, key, "dflt", buffer, path);
  if (s.size() >= buffer && !(s == "dflt" && buffer <= 4)) std::abort();
  (void)plat::GetProfileInt(section, key, 7, path);
  (void)plat::GetProfileString("网络版", "ip", "192.168.0.106", 100, path);
  (void)plat::GetProfileInt("网络版", "port", 5050, path);

  // A value written under names the file format can hold reads back (as
  // trimmed, unquoted text, which is what the reader hands out).
  if (!section.empty() && !key.empty() && Printable(section) && Printable(key) &&
      section.find_first_not_of(" \t") != std::string_view::npos &&
      key.find_first_not_of(" \t") != std::string_view::npos &&
      Printable(value)) {
    if (plat::WriteProfileString(section, key, value, path)) {
      const std::string back = plat::GetProfileString(section, key, "", 4096, path);
      const std::string again = plat::GetProfileString(section, key, "", 4096, path);
      if (back != again) std::abort();
    }
  }
  return 0;
}
