#include "devicelink/log_summary.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "common/json_escape.h"

namespace kvq {
namespace {

// Members of the terminal's and the service's messages that carry customers'
// data, as compared (lower case, no underscores): the ID card's texts and
// chip data, signatures with their pictures and trajectories, fingerprints,
// faces and other pictures, signed documents and business data, and the
// free texts shown to the customer or answered by them.
constexpr std::string_view kCustomerMembers[] = {
    "name",     "sex",       "nation",      "birth",           "addr",          "address",
    "idnum",    "depart",    "validitytime", "carduid",        "fpdata",        "id",
    "signname", "fingerprint", "xml",       "photo",           "face",          "finger",
    "signature", "signpic",  "img",         "img1",            "img2",          "fp1",
    "fp2",      "png",       "data",        "json",            "respond",       "message",
    "info",     "showinfo",  "declaration", "signdeclaration", "promptmessage", "voicestr",
    "signvoicestr", "uploaddata",
};
// Parts of a member's name that mark customers' data wherever they appear
// (every picture or document in Base64, every biometric feature).
constexpr std::string_view kCustomerFragments[] = {
    "base64", "feature", "phone", "mobile", "idcard", "account", "qrcode",
};

std::string Normalised(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c == '_') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

std::string Length(std::size_t n) { return "<" + std::to_string(n) + " bytes>"; }

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Whether a byte of `word` has its high bit set.
bool HasHigh(std::uint64_t word) { return (word & kHighs) != 0; }
// Whether a byte of `word` equals `c` (below 0x80).
bool HasByte(std::uint64_t word, unsigned char c) {
  const std::uint64_t x = word ^ (kOnes * c);
  return ((x - kOnes) & ~x & kHighs) != 0;
}

// How many bytes from `p` on (at most n) hold neither a quote nor a
// backslash, and, when `ascii_only`, no byte above 0x7F; in whole words of
// eight, so the byte after them is to be looked at one by one. Documents
// arrive as strings of tens of MiB that the log shows by their size only.
std::size_t PlainWords(const char* p, std::size_t n, bool ascii_only) {
  std::size_t i = 0;
  for (; n - i >= 8; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (HasByte(w, '"') || HasByte(w, '\\') || (ascii_only && HasHigh(w))) break;
  }
  return i;
}

// Whether `text` is well-formed UTF-8 (else it is taken for GBK).
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    for (std::uint64_t w; text.size() - i >= 8; i += 8) {
      std::memcpy(&w, text.data() + i, 8);
      if (HasHigh(w)) break;
    }
    if (i == text.size()) break;
    const auto u = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (u < 0x80) {
      extra = 0;
    } else if (u >= 0xC2 && u <= 0xDF) {
      extra = 1;
    } else if (u >= 0xE0 && u <= 0xEF) {
      extra = 2;
    } else if (u >= 0xF0 && u <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    if (i + extra >= text.size() && extra > 0) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsStructural(char c) {
  return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == '"';
}

class Summariser {
 public:
  Summariser(std::string_view text, bool known_utf8) : text_(text) {
    if (known_utf8) utf8_ = true;
  }

  std::string Run() {
    std::size_t i = 0;
    while (i < text_.size()) {
      const std::size_t next = Step(i);
      if (next == kStop) break;
      i = next;
    }
    if (i < text_.size()) out_ += "..." + Length(text_.size());
    return std::move(out_);
  }

 private:
  static constexpr std::size_t kStop = static_cast<std::size_t>(-1);

  // Summarises the piece of text at `i`; the position after it, or kStop
  // when the line is full.
  std::size_t Step(std::size_t i) {
    const char c = text_[i];
    if (c == '"') return String(i);
    if (IsSpace(c)) {
      std::string piece;
      AppendEscaped(piece, text_.substr(i, 1));
      return Emit(piece) ? i + 1 : kStop;
    }
    if (c == '{' || c == '[') {
      scopes_.push_back(Hidden());
      member_hidden_ = false;
    } else if (c == '}' || c == ']') {
      if (!scopes_.empty()) scopes_.pop_back();
      member_hidden_ = false;
    } else if (c == ',') {
      member_hidden_ = false;
    }
    if (IsStructural(c)) return Emit(std::string(1, c)) ? i + 1 : kStop;
    // A number, a literal, or text that is not JSON: up to the next piece of
    // JSON's structure.
    std::size_t end = i;
    while (end < text_.size() && !IsStructural(text_[end]) && !IsSpace(text_[end])) ++end;
    return Emit(Value(text_.substr(i, end - i), "")) ? end : kStop;
  }

  // A string from its opening quote at `i`: a member's name or a value.
  std::size_t String(std::size_t i) {
    std::size_t end = i + 1;
    if (utf8_ && *utf8_) end = Utf8JsonStringEnd(text_, end);
    while (end < text_.size() && text_[end] != '"') {
      // Runs that cannot hold the end of the string are passed over whole;
      // in UTF-8 no byte but a backslash takes the next one along.
      const std::size_t run = PlainWords(text_.data() + end, text_.size() - end, !(utf8_ && *utf8_));
      if (run != 0) {
        end += run;
        continue;
      }
      end += CharacterLength(end);
    }
    end = std::min(end, text_.size());
    const std::string_view body = text_.substr(i + 1, end - i - 1);
    const bool closed = end < text_.size();
    const std::string quote = closed ? "\"" : "";
    std::size_t after = closed ? end + 1 : end;
    while (after < text_.size() && IsSpace(text_[after])) ++after;
    if (closed && after < text_.size() && text_[after] == ':') {
      // A member's name decides how its value is shown.
      member_hidden_ = IsCustomerDataMember(body);
      const std::string shown = body.size() <= kLoggedValueBytes ? Escaped(body) : Length(body.size());
      return Emit("\"" + shown + quote) ? end + 1 : kStop;
    }
    return Emit("\"" + Value(body, quote)) ? (closed ? end + 1 : end) : kStop;
  }

  // How many bytes the character at `i` of a string takes. Only GBK needs
  // this: its second byte may be a backslash, which must not be taken for
  // an escape that hides the closing quote.
  std::size_t CharacterLength(std::size_t i) const {
    const auto u = static_cast<unsigned char>(text_[i]);
    if (text_[i] == '\\') return 2;
    if (u >= 0x81 && !Utf8() && i + 1 < text_.size() &&
        static_cast<unsigned char>(text_[i + 1]) >= 0x40) {
      return 2;
    }
    return 1;
  }

  bool Hidden() const { return member_hidden_ || (!scopes_.empty() && scopes_.back()); }

  std::string Value(std::string_view body, const std::string& quote) const {
    if (Hidden() || body.size() > kLoggedValueBytes) return Length(body.size()) + quote;
    return Escaped(body) + quote;
  }

  static std::string Escaped(std::string_view body) {
    std::string out;
    AppendEscaped(out, body);
    return out;
  }

  // Whole pieces only, so a cut line never ends inside a character.
  bool Emit(const std::string& piece) {
    if (out_.size() + piece.size() > kLoggedMessageBytes) return false;
    out_ += piece;
    return true;
  }

  // Known once a byte needs it: a text of ASCII alone is never walked for it.
  bool Utf8() const {
    if (!utf8_) utf8_ = IsUtf8(text_);
    return *utf8_;
  }

  std::string_view text_;
  mutable std::optional<bool> utf8_;
  std::string out_;
  // Per open object or array: whether everything in it is customers' data
  // (it is the value of such a member).
  std::vector<bool> scopes_;
  // The member whose value comes next holds customers' data.
  bool member_hidden_ = false;
};

}  // namespace

bool IsCustomerDataMember(std::string_view key) {
  const std::string k = Normalised(key);
  for (std::string_view name : kCustomerMembers) {
    if (k == name) return true;
  }
  for (std::string_view part : kCustomerFragments) {
    if (k.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string SummaryForLog(std::string_view text) { return Summariser(text, false).Run(); }

std::string Utf8SummaryForLog(std::string_view utf8_text) { return Summariser(utf8_text, true).Run(); }

}  // namespace kvq
