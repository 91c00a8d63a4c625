// Private-profile (INI) files. Texts are GBK: a byte 0x81-0xFE starts a
// two-byte character whose second byte may look like ']' or an ASCII letter,
// so scanning and case folding step over whole characters.
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "platform/fs.h"
#include "platform/identity.h"
#include "platform/profile.h"

namespace kvq::plat {

namespace {

// Writers of one process take turns, so no update is lost between them.
std::mutex g_write_mu;

bool IsLead(char c) {
  auto b = static_cast<std::uint8_t>(c);
  return b >= 0x81 && b <= 0xFE;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (IsLead(a[i]) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (Lower(a[i]) != Lower(b[i])) {
      return false;
    }
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Position of `c` in a GBK text, stepping over two-byte characters.
std::size_t FindChar(std::string_view s, char c) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == c) return i;
    if (IsLead(s[i])) ++i;
  }
  return std::string_view::npos;
}

struct Line {
  std::string text;  // without its line ending
};

struct IniFile {
  std::vector<Line> lines;
  std::string eol = "\r\n";
  bool ends_with_eol = true;
};

// Settings files are the program's own, whoever's command reads or writes
// them.
bool ReadFile(std::string_view path, std::string& data) {
  ScopedActingIdentity own(std::nullopt);
  std::FILE* f = OpenFile(path, "rb");
  if (f == nullptr) return false;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  return true;
}

// The link check asks for the terminal's address on every exchange, so the
// same small file is read thousands of times a second under load while it
// hardly ever changes. A read keeps the text with the file's identity, size
// and times; the next read that finds all of them unchanged takes the kept
// text for the price of one stat. A file changed in the last two seconds is
// read afresh each time: within one tick of the file system's clock a
// second change of the same size would leave every one of them as it was.
struct KeptFile {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  std::string data;
};

constexpr std::size_t kMaxKeptSize = 1 << 20;
constexpr time_t kSettledSeconds = 2;

std::mutex g_kept_mu;
std::map<std::string, KeptFile, std::less<>> g_kept;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Unchanged(const KeptFile& k, const struct stat& st) {
  return k.dev == st.st_dev && k.ino == st.st_ino && k.size == st.st_size && SameTime(k.mtime, st.st_mtim) &&
         SameTime(k.ctime, st.st_ctim);
}

void Forget(std::string_view path) {
  std::lock_guard lock(g_kept_mu);
  if (auto it = g_kept.find(path); it != g_kept.end()) g_kept.erase(it);
}

bool TakeKept(std::string_view path, const struct stat& st, std::string& data) {
  std::lock_guard lock(g_kept_mu);
  auto it = g_kept.find(path);
  if (it == g_kept.end() || !Unchanged(it->second, st)) return false;
  data = it->second.data;
  return true;
}

// ReadFile for readers: the kept text while the file is unchanged.
bool ReadSettings(std::string_view path, std::string& data) {
  if (path.empty()) return false;
  const std::string native = NativePath(path);
  struct stat st {};
  // The kept text is what the program's own identity read, which is what
  // any identity is given; whoever may see the file may check it is
  // unchanged, so the usual read needs no switch of identity.
  if (::stat(native.c_str(), &st) == 0 && TakeKept(path, st, data)) return true;
  ScopedActingIdentity own(std::nullopt);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (::stat(native.c_str(), &st) != 0) {
    Forget(path);
    return ReadFile(path, data);
  }
  if (TakeKept(path, st, data)) return true;
  // Read after the stat: if the file changes in between, the kept times are
  // older than the file's and the next read looks again.
  if (!ReadFile(path, data)) {
    Forget(path);
    return false;
  }
  const bool settled = st.st_mtim.tv_sec + kSettledSeconds < now.tv_sec &&
                       st.st_ctim.tv_sec + kSettledSeconds < now.tv_sec;
  if (!settled || !S_ISREG(st.st_mode) || data.size() > kMaxKeptSize) {
    Forget(path);
    return true;
  }
  std::lock_guard lock(g_kept_mu);
  g_kept[std::string(path)] = KeptFile{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, data};
  return true;
}

IniFile Parse(const std::string& data) {
  IniFile ini;
  std::size_t first_nl = data.find('\n');
  if (first_nl != std::string::npos) ini.eol = (first_nl > 0 && data[first_nl - 1] == '\r') ? "\r\n" : "\n";
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t nl = data.find('\n', pos);
    std::size_t end = nl == std::string::npos ? data.size() : nl;
    std::size_t text_end = (end > pos && data[end - 1] == '\r') ? end - 1 : end;
    ini.lines.push_back(Line{data.substr(pos, text_end - pos)});
    pos = nl == std::string::npos ? data.size() : nl + 1;
  }
  ini.ends_with_eol = data.empty() || data.back() == '\n';
  return ini;
}

// Section name of a "[name]" line.
bool SectionOf(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  line.remove_prefix(1);
  std::size_t close = FindChar(line, ']');
  name = Trim(line.substr(0, close));
  return true;
}

// Key and value of a "key=value" line.
bool KeyOf(std::string_view line, std::string_view& key, std::string_view& value) {
  std::size_t eq = FindChar(line, '=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return true;
}

struct Found {
  long section = -1;   // line index of the section header
  long last = -1;      // last non-blank line of the section
  long key = -1;       // line index of the key
  std::string_view key_name;
  std::string_view value;
};

Found Find(const IniFile& ini, std::string_view section, std::string_view key) {
  Found f;
  bool inside = false;
  for (std::size_t i = 0; i < ini.lines.size(); ++i) {
    std::string_view text = ini.lines[i].text;
    // A UTF-8 byte-order mark ahead of the first line is no part of it.
    if (i == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string_view name;
    if (SectionOf(text, name)) {
      if (inside) break;  // the first section of this name is the one used
      inside = SameName(name, section);
      if (inside) f.section = f.last = static_cast<long>(i);
      continue;
    }
    if (!inside) continue;
    if (!Trim(text).empty()) f.last = static_cast<long>(i);
    std::string_view k, v;
    if (f.key < 0 && KeyOf(text, k, v) && SameName(k, key)) {
      f.key = static_cast<long>(i);
      f.key_name = k;
      f.value = v;
    }
  }
  return f;
}

// The value as a caller's buffer of `size` bytes would hold it, without
// cutting a two-byte character in half.
std::string Fit(std::string_view s, std::size_t size) {
  if (size == 0) return {};
  std::size_t limit = size - 1;
  if (s.size() <= limit) return std::string(s);
  std::size_t i = 0;
  while (i < limit) {
    std::size_t step = (IsLead(s[i]) && i + 1 < s.size()) ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return std::string(s.substr(0, i));
}

bool WriteWhole(std::string_view gbk_path, const std::string& data) {
  // A new file replaces the old one in one step, so a crash mid-write leaves
  // either the old settings or the new ones.
  std::string native = NativePath(gbk_path);
  std::string temp = native + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  struct stat st {};
  ::fchmod(fd, ::stat(native.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  std::size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), native.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

}  // namespace

std::string GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                             std::size_t buffer_size, std::string_view ini_path) {
  std::string data;
  if (ReadSettings(ini_path, data)) {
    IniFile ini = Parse(data);
    Found f = Find(ini, section, key);
    if (f.key >= 0) {
      std::string_view v = f.value;
      // As Windows does: one pair of matching quotes around the value goes.
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
      }
      return Fit(v, buffer_size);
    }
  }
  // As Windows does: trailing blanks of the default are dropped.
  while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.remove_suffix(1);
  return Fit(def, buffer_size);
}

int GetProfileInt(std::string_view section, std::string_view key, int def,
                  std::string_view ini_path) {
  std::string v = GetProfileString(section, key, "", 30, ini_path);
  if (v.empty()) return def;
  std::size_t i = 0;
  bool negative = false;
  if (v[i] == '+' || v[i] == '-') negative = v[i++] == '-';
  std::uint32_t n = 0;  // wraps on overflow, as the Windows function does
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10 + static_cast<std::uint32_t>(v[i] - '0');
  if (negative) n = 0u - n;
  return static_cast<int>(n);
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view ini_path) {
  if (section.empty() || key.empty() || ini_path.empty()) return false;
  // A line break in a name or value would add lines of its own.
  for (std::string_view s : {section, key, value}) {
    if (s.find('\n') != std::string_view::npos || s.find('\r') != std::string_view::npos) return false;
  }
  std::lock_guard lock(g_write_mu);
  ScopedActingIdentity own(std::nullopt);
  std::string data;
  bool existed = ReadFile(ini_path, data);
  if (!existed && FileExists(ini_path)) return false;  // there but unreadable
  IniFile ini = Parse(data);
  Found f = Find(ini, section, key);
  if (f.key >= 0) {
    std::string name(f.key_name);
    ini.lines[static_cast<std::size_t>(f.key)].text = name + "=" + std::string(value);
  } else if (f.section >= 0) {
    ini.lines.insert(ini.lines.begin() + f.last + 1, Line{std::string(key) + "=" + std::string(value)});
  } else {
    ini.lines.push_back(Line{"[" + std::string(section) + "]"});
    ini.lines.push_back(Line{std::string(key) + "=" + std::string(value)});
    ini.ends_with_eol = true;
  }
  std::string out;
  for (std::size_t i = 0; i < ini.lines.size(); ++i) {
    out += ini.lines[i].text;
    if (i + 1 < ini.lines.size() || ini.ends_with_eol) out += ini.eol;
  }
  Forget(ini_path);
  return WriteWhole(ini_path, out);
}

}  // namespace kvq::plat
