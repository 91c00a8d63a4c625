// GBK <-> UTF-8 through iconv. Each thread keeps its own converters, since an
// iconv descriptor carries shift state and must not be shared.
#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <vector>

#include "platform/text.h"

namespace kvq::plat {

namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `in`; at an offending position `on_error(rest)` returns how many
  // bytes to skip and appends its replacement to `out`.
  template <typename OnError>
  std::string Run(std::string_view in, OnError on_error) {
    std::string out;
    out.reserve(in.size() + in.size() / 2);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char chunk[4096];
    while (left > 0) {
      char* dst = chunk;
      std::size_t room = sizeof chunk;
      std::size_t rc = iconv(cd_, &src, &left, &dst, &room);
      out.append(chunk, static_cast<std::size_t>(dst - chunk));
      if (rc != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) continue;
      // EILSEQ (not convertible here) or EINVAL (cut off at the end).
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      std::size_t skip = on_error(std::string_view(src, left), out);
      if (skip == 0 || skip > left) skip = 1;
      src += skip;
      left -= skip;
    }
    return out;
  }

 private:
  iconv_t cd_;
};

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t Utf8SequenceLength(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  std::uint8_t c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// The conversion of `in`, or nullopt when any of it is not convertible.
std::optional<std::string> RunStrict(Converter& conv, std::string_view in) {
  if (!conv.ok()) return std::nullopt;
  bool broken = false;
  std::string out = conv.Run(in, [&broken](std::string_view, std::string&) {
    broken = true;
    return std::size_t{0};
  });
  if (broken) return std::nullopt;
  return out;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  thread_local Converter conv("UTF-8", "GBK");
  if (!conv.ok()) return std::string(gbk);
  return conv.Run(gbk, [](std::string_view, std::string& out) {
    out += "\xEF\xBF\xBD";  // U+FFFD for the offending byte
    return std::size_t{1};
  });
}

std::optional<std::string> GbkToUtf8Exact(std::string_view gbk) {
  thread_local Converter conv("UTF-8", "GBK");
  return RunStrict(conv, gbk);
}

std::string Utf8ToGbk(std::string_view utf8) {
  thread_local Converter conv("GBK", "UTF-8");
  if (!conv.ok()) return std::string(utf8);
  return conv.Run(utf8, [](std::string_view rest, std::string& out) {
    out += '?';
    // A whole character GBK lacks is one '?'; a broken byte is one '?' too.
    std::size_t n = Utf8SequenceLength(rest);
    return n == 0 ? std::size_t{1} : n;
  });
}

std::optional<std::string> Utf8ToGbkExact(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return std::nullopt;
  thread_local Converter conv("GBK", "UTF-8");
  std::optional<std::string> gbk = RunStrict(conv, utf8);
  // The converter may also take a character GBK lacks as a near one; only a
  // text that reads back as written is exact.
  if (!gbk || GbkToUtf8(*gbk) != utf8) return std::nullopt;
  return gbk;
}

bool IsGbkCharacter(unsigned char lead, unsigned char trail) {
  // Which pairs the converter takes as characters, asked once.
  static const std::vector<bool> table = [] {
    std::vector<bool> t(256 * 256, false);
    Converter conv("UTF-8", "GBK");
    if (!conv.ok()) return t;
    for (int l = 0x81; l <= 0xFE; ++l) {
      for (int r = 0x40; r <= 0xFE; ++r) {
        const char pair[2] = {static_cast<char>(l), static_cast<char>(r)};
        bool broken = false;
        const std::string out = conv.Run(std::string_view(pair, 2), [&broken](std::string_view, std::string&) {
          broken = true;
          return std::size_t{1};
        });
        t[l * 256 + r] = !broken && !out.empty();
      }
    }
    return t;
  }();
  return table[lead * 256u + trail];
}

}  // namespace kvq::plat
