#include "dispatcher/json_out.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/text.h"
#include "common/base64.h"
#include "websocket/frame.h"

namespace kvq::service::dispatch {
namespace {

// Room for the largest server frame header, written in front of the object
// once its length is known.
constexpr std::size_t kHeaderRoom = 10;

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// Some byte of `v` is zero.
constexpr std::uint64_t ZeroByte(std::uint64_t v) { return (v - kOnes) & ~v & kHigh; }

// Some byte of `word` is below 0x20, a quote, a backslash or above 0x7F.
bool NeedsLook(std::uint64_t word) {
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
  return (below_space | ZeroByte(word ^ (kOnes * '"')) | ZeroByte(word ^ (kOnes * '\\')) |
          (word & kHigh)) != 0;
}

// Texts at least this long are sent from where they are when they can be.
constexpr std::size_t kBorrowFrom = 64 * 1024;

// ASCII without quotes, backslashes or control characters.
bool IsPlainAscii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (NeedsLook(word)) return false;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 || NeedsEscape(c)) return false;
  }
  return true;
}

void WriteHeader(unsigned char* h, std::size_t header, std::uint64_t n) {
  h[0] = 0x80 | ws::kOpText;
  if (header == 2) {
    h[1] = static_cast<unsigned char>(n);
  } else if (header == 4) {
    h[1] = 126;
    h[2] = static_cast<unsigned char>(n >> 8);
    h[3] = static_cast<unsigned char>(n);
  } else {
    h[1] = 127;
    for (int i = 0; i < 8; ++i) h[2 + i] = static_cast<unsigned char>(n >> (8 * (7 - i)));
  }
}

}  // namespace

std::vector<std::string_view> OutFrame::Parts() const {
  std::vector<std::string_view> parts;
  const std::string_view all(bytes);
  std::size_t at = begin;
  for (const auto& [offset, text] : inserts) {
    parts.push_back(all.substr(at, offset - at));
    parts.push_back(text);
    at = offset;
  }
  parts.push_back(all.substr(at));
  return parts;
}

std::string OutFrame::Joined() const {
  std::string out;
  for (std::string_view part : Parts()) out += part;
  return out;
}

JsonOut::JsonOut(std::size_t expected_bytes) {
  buf_.reserve(kHeaderRoom + 96 + expected_bytes + expected_bytes / 64);
  buf_.assign(kHeaderRoom, '\0');
  buf_.push_back('{');
}

void JsonOut::Name(std::string_view name) {
  if (!first_) buf_.push_back(',');
  first_ = false;
  buf_.push_back('"');
  AppendEscaped(buf_, name, &ascii_);
  buf_ += "\":";
}

void JsonOut::Int(std::string_view name, long long value) {
  Name(name);
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  buf_.append(digits, end);
}

void JsonOut::Bool(std::string_view name, bool value) {
  Name(name);
  buf_ += value ? "true" : "false";
}

void JsonOut::Text(std::string_view name, std::string_view gbk_text) {
  Name(name);
  buf_.push_back('"');
  AppendEscaped(buf_, gbk_text, &ascii_);
  buf_.push_back('"');
}

void JsonOut::TextView(std::string_view name, std::string_view gbk_text) {
  if (gbk_text.size() < kBorrowFrom || !IsPlainAscii(gbk_text)) {
    Text(name, gbk_text);
    return;
  }
  Name(name);
  buf_.push_back('"');
  inserts_.emplace_back(buf_.size(), gbk_text);
  inserted_bytes_ += gbk_text.size();
  buf_.push_back('"');
}

void JsonOut::Base64(std::string_view name, const void* data, std::size_t n) {
  Name(name);
  buf_.push_back('"');
  const std::size_t at = buf_.size();
  buf_.resize(at + util::Base64EncodedLength(n));
  if (n > 0) util::Base64EncodeTo(static_cast<const std::uint8_t*>(data), n, buf_.data() + at);
  buf_.push_back('"');
}

std::string JsonOut::ToText() const {
  OutFrame whole{buf_ + "}", kHeaderRoom, inserts_};
  return whole.Joined();
}

OutFrame JsonOut::TakeFrame() {
  buf_.push_back('}');
  if (!ascii_) {
    // GBK beyond ASCII: the wire carries UTF-8. (Borrowed texts are ASCII,
    // but the rest is converted together with them.)
    const OutFrame body{std::move(buf_), kHeaderRoom, std::move(inserts_)};
    const std::string utf8 = plat::GbkToUtf8(
        body.inserts.empty() ? std::string_view(body.bytes).substr(kHeaderRoom) : body.Joined());
    return OutFrame{ws::EncodeTextFrame(utf8), 0, {}};
  }
  const std::uint64_t n = buf_.size() - kHeaderRoom + inserted_bytes_;
  const std::size_t header = ws::ServerHeaderSize(n);
  WriteHeader(reinterpret_cast<unsigned char*>(buf_.data() + kHeaderRoom - header), header, n);
  return OutFrame{std::move(buf_), kHeaderRoom - header, std::move(inserts_)};
}

bool SendFrame(ws::Connection& connection, const OutFrame& frame) {
  if (frame.inserts.empty()) return connection.SendRaw(std::string_view(frame.bytes).substr(frame.begin));
  return connection.SendRawParts(frame.Parts());
}

void AppendEscaped(std::string& out, std::string_view text, bool* ascii) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    // Eight bytes at a time while none of them needs a look (Base64 and
    // other long texts go through here).
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (!NeedsLook(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) {
      if (ascii != nullptr) *ascii = false;
      // A GBK lead byte: its trail byte may be '\\' (0x5C) and is no escape.
      i = c >= 0x81 && c <= 0xFE ? std::min(i + 2, n) : i + 1;
      continue;
    }
    if (!NeedsEscape(c)) {
      ++i;
      continue;
    }
    out.append(p + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: {
        static const char kHex[] = "0123456789abcdef";
        const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(u, sizeof u);
      }
    }
    run = ++i;
  }
  out.append(p + run, n - run);
}

}  // namespace kvq::service::dispatch
