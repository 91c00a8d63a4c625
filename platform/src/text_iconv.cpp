// GBK <-> UTF-8 through iconv. Each thread keeps its own converters, since an
// iconv descriptor carries shift state and must not be shared.
#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace kvq::plat {

namespace {

// Makes room for `more` bytes after the first `written` of `out`.
void Reserve(std::string& out, std::size_t written, std::size_t more) {
  if (out.size() - written < more) out.resize(std::max(out.size() * 2, written + more));
}

// End of the non-ASCII stretch of GBK text at `at`: a lead byte takes the
// byte after it along, whatever that is, so a second byte in the ASCII range
// is never cut from its lead.
std::size_t GbkStretchEnd(std::string_view in, std::size_t at) {
  while (at < in.size() && static_cast<std::uint8_t>(in[at]) >= 0x80) {
    const std::uint8_t c = static_cast<std::uint8_t>(in[at]);
    at += (c >= 0x81 && c <= 0xFE && at + 1 < in.size()) ? 2 : 1;
  }
  return at;
}

// End of the non-ASCII stretch of UTF-8 text at `at`: no byte of a
// multi-byte sequence is ASCII.
std::size_t Utf8StretchEnd(std::string_view in, std::size_t at) {
  while (at < in.size() && static_cast<std::uint8_t>(in[at]) >= 0x80) ++at;
  return at;
}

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
  // bytes to skip and appends its replacement to `out`. Runs of ASCII, which
  // both encodings write alike, are copied as they are; iconv sees only the
  // stretches between them and writes straight into the result.
  template <typename OnError>
  std::string Run(std::string_view in, bool gbk_in, OnError on_error) {
    std::string out;
    std::size_t at = AsciiPrefixLength(in);
    if (at == in.size()) return std::string(in);
    // Room for the usual case: a GBK pair becomes three bytes, and UTF-8 never
    // grows into GBK; a stretch that needs more makes its own room.
    out.resize(in.size() + (gbk_in ? in.size() / 2 : 0) + 16);
    std::memcpy(out.data(), in.data(), at);
    std::size_t written = at;
    while (at < in.size()) {
      const std::size_t ascii = AsciiPrefixLength(in.substr(at));
      Reserve(out, written, ascii);
      std::memcpy(out.data() + written, in.data() + at, ascii);
      written += ascii;
      at += ascii;
      if (at == in.size()) break;
      const std::size_t end = gbk_in ? GbkStretchEnd(in, at) : Utf8StretchEnd(in, at);
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      char* src = const_cast<char*>(in.data() + at);
      std::size_t left = end - at;
      while (left > 0) {
        Reserve(out, written, left * 3 + 4);  // a byte may become three (0x80, U+20AC)
        char* dst = out.data() + written;
        std::size_t room = out.size() - written;
        const std::size_t rc = iconv(cd_, &src, &left, &dst, &room);
        written = static_cast<std::size_t>(dst - out.data());
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        if (errno == EINVAL && gbk_in && end < in.size()) {
          // A lead byte this stretch ended on, after a pair the converter
          // refused: it pairs with the byte after the stretch instead.
          break;
        }
        // EILSEQ (not convertible here) or EINVAL (cut off at the end).
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        const std::size_t rest = in.size() - static_cast<std::size_t>(src - in.data());
        std::size_t skip = on_error(std::string_view(src, rest), out, written);
        if (skip == 0 || skip > left) skip = 1;
        src += skip;
        left -= skip;
      }
      at = static_cast<std::size_t>(src - in.data());
    }
    out.resize(written);
    return out;
  }

 private:
  iconv_t cd_;
};

// The conversion of `in`, or nullopt when any of it is not convertible.
std::optional<std::string> RunStrict(Converter& conv, std::string_view in, bool gbk_in) {
  if (!conv.ok()) return std::nullopt;
  bool broken = false;
  std::string out = conv.Run(in, gbk_in, [&broken](std::string_view, std::string&, std::size_t&) {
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
  return conv.Run(gbk, true, [](std::string_view, std::string& out, std::size_t& written) {
    Reserve(out, written, 3);
    std::memcpy(out.data() + written, "\xEF\xBF\xBD", 3);  // U+FFFD for the offending byte
    written += 3;
    return std::size_t{1};
  });
}

std::string GbkToUtf8Moved(std::string&& gbk) {
  if (AsciiPrefixLength(gbk) == gbk.size()) return std::move(gbk);
  return GbkToUtf8(std::string_view(gbk));
}

std::optional<std::string> GbkToUtf8Exact(std::string_view gbk) {
  thread_local Converter conv("UTF-8", "GBK");
  return RunStrict(conv, gbk, true);
}

std::string Utf8ToGbk(std::string_view utf8) {
  thread_local Converter conv("GBK", "UTF-8");
  if (!conv.ok()) return std::string(utf8);
  return conv.Run(utf8, false, [](std::string_view rest, std::string& out, std::size_t& written) {
    Reserve(out, written, 1);
    out[written++] = '?';
    // A whole character GBK lacks is one '?'; a broken byte is one '?' too.
    std::size_t n = Utf8SequenceLength(rest);
    return n == 0 ? std::size_t{1} : n;
  });
}

std::optional<std::string> Utf8ToGbkExact(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return std::nullopt;
  // ASCII is the same in both and reads back as written: no round trip.
  if (AsciiPrefixLength(utf8) == utf8.size()) return std::string(utf8);
  thread_local Converter conv("GBK", "UTF-8");
  std::optional<std::string> gbk = RunStrict(conv, utf8, false);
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
        const std::string out = conv.Run(std::string_view(pair, 2), true,
                                         [&broken](std::string_view, std::string&, std::size_t&) {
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
