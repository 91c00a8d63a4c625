/*
 * Builds kvqctl's JSON output lines and writes them whole. The line builders pass their texts
 * through WriteText, which repairs malformed UTF-8 before rapidjson does the escaping, and Finish
 * copies the buffer out. IsPlainJsonText recognizes texts that need neither step, so a caller can
 * hand them to LineWriter in pieces instead.
 */
#include "json_lines.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstring>
#include <variant>

#include "platform/text.h"

namespace kvqctl {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void WriteText(Writer& w, std::string_view text) {
  // Valid text, nearly always the case, goes out as it is: a long result
  // (a file's Base64) is not copied once more on its way.
  if (kvq::plat::ValidUtf8PrefixLength(text) == text.size()) {
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return;
  }
  std::string clean = SanitizeUtf8(text);
  w.String(clean.data(), static_cast<rapidjson::SizeType>(clean.size()));
}

void WriteValue(Writer& w, const kvq::Variant& value) {
  if (const auto* n = std::get_if<std::int32_t>(&value)) {
    w.Int(*n);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    WriteText(w, *s);
  } else {
    w.Null();
  }
}

std::string Finish(const rapidjson::StringBuffer& buffer) {
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string OneMember(const char* key, std::string_view text) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key(key);
  WriteText(w, text);
  w.EndObject();
  return Finish(buffer);
}

}  // namespace

// Copies valid stretches whole and swaps single bytes in between: a three-byte sequence cut off
// after E4 B8 becomes two U+FFFD. Each swapped byte grows to three, so the result can be longer
// than the input.
std::string SanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t valid = kvq::plat::ValidUtf8PrefixLength(text);
    out.append(text.data(), valid);
    text.remove_prefix(valid);
    if (text.empty()) break;
    out += "\xEF\xBF\xBD";  // the one byte that starts no sequence
    text.remove_prefix(1);
  }
  return out;
}

bool IsPlainJsonText(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // High bits of the bytes of `w` that are not plain printable ASCII: at or
  // above 0x80, below 0x20, a quote or a backslash (no byte is missed; a
  // flagged word is looked at byte by byte).
  auto flagged = [](std::uint64_t w) {
    // The xor turns a byte equal to the quote into 0, and subtracting 1 then sets its high bit. A
    // borrow can flag the next byte wrongly, but it starts only at a byte that is flagged rightly,
    // so a word without special bytes is never flagged.
    const std::uint64_t q = w ^ (kOnes * '"');
    const std::uint64_t b = w ^ (kOnes * '\\');
    return (w | ((w - kOnes * 0x20) & ~w) | ((q - kOnes) & ~q) | ((b - kOnes) & ~b)) & kHigh;
  };
  std::size_t at = 0;
  while (at < text.size()) {
    // Goes in strides of 32 bytes, then 8, then single characters: 45 plain bytes take one stride
    // of 32, one of 8 and five single steps. memcpy reads the words without needing aligned text.
    for (std::uint64_t w[4]; at + sizeof w <= text.size(); at += sizeof w) {
      std::memcpy(w, text.data() + at, sizeof w);
      if ((flagged(w[0]) | flagged(w[1]) | flagged(w[2]) | flagged(w[3])) != 0) break;
    }
    for (std::uint64_t w; at + 8 <= text.size(); at += 8) {
      std::memcpy(&w, text.data() + at, sizeof w);
      if (flagged(w) != 0) break;
    }
    if (at == text.size()) break;
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') return false;
      ++at;
      continue;
    }
    // A multibyte sequence is stepped over whole; length 0 means malformed text, which has to go
    // through WriteText's repair.
    const std::size_t n = kvq::plat::Utf8SequenceLength(text.substr(at));
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string ReturnLine(const kvq::Variant& value) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("return");
  WriteValue(w, value);
  w.EndObject();
  return Finish(buffer);
}

std::string EventLine(std::string_view name, int dispid, const std::vector<kvq::Variant>& args) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("event");
  WriteText(w, name);
  w.Key("id");
  w.Int(dispid);
  w.Key("args");
  w.StartArray();
  for (const kvq::Variant& a : args) WriteValue(w, a);
  w.EndArray();
  w.EndObject();
  return Finish(buffer);
}

std::string MessageBoxLine(std::string_view text) { return OneMember("messagebox", text); }
std::string ErrorLine(std::string_view text) { return OneMember("error", text); }

void LineWriter::Write(std::initializer_list<std::string_view> pieces) {
  // Held across the pieces and the line feed, so a line from another thread cannot land in
  // between.
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void LineWriter::Write(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace kvqctl
