/*
 * Turns log entries into text in three forms: a summary with long values cut, a full text with one
 * field after another on new lines, and a tab-separated line for a log file. The summary and the
 * file line build their fields through FieldText; only the file line goes through Escape. Text is
 * handled as UTF-8, and nothing is kept between calls.
 */
#include "method_console/log_text.h"

namespace kvq::console {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::size_t CountChars(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += IsContinuation(c) ? 0 : 1;
  return n;
}

std::string FieldText(const LogField& field, std::string_view value) {
  std::string out = field.name;
  out += '=';
  if (field.quoted) out += '"';
  out += value;
  if (field.quoted) out += '"';
  return out;
}

// The backslash is doubled too, so a real line break (\n) stays distinct from a backslash and an n
// in the text (\\n).
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view KindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::kCall: return "call";
    case EntryKind::kReturn: return "return";
    case EntryKind::kEvent: return "event";
    case EntryKind::kMessageBox: return "messagebox";
    case EntryKind::kNote: return "note";
    case EntryKind::kError: return "error";
  }
  return "note";
}

std::string ShortenForView(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!IsContinuation(c)) {
      // Tested only at a character's first byte, so the cut never splits a multi-byte character.
      if (chars == max_chars) break;
      ++chars;
    }
    out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : static_cast<char>(c);
  }
  // True only after the break above: with a limit of 32, a text of 32 characters stays whole, and
  // one of 40 ends in "(40 chars)", the count of the whole text.
  if (i < text.size()) {
    out += reinterpret_cast<const char*>(u8"\u2026 (");
    out += std::to_string(CountChars(text));
    out += " chars)";
  }
  return out;
}

std::string EntrySummary(const LogEntry& entry) {
  constexpr std::size_t kValueChars = 32;
  std::string out;
  for (const LogField& f : entry.fields) {
    if (!out.empty()) out += ", ";
    out += FieldText(f, ShortenForView(f.value, kValueChars));
  }
  return out;
}

std::string EntryFullText(const LogEntry& entry) {
  std::string out;
  for (const LogField& f : entry.fields) {
    if (!out.empty()) out += '\n';
    out += f.name;
    out += " = ";
    if (f.quoted) out += '"';
    out += f.value;
    if (f.quoted) out += '"';
  }
  return out;
}

std::string LogFileLine(std::string_view time, const LogEntry& entry) {
  std::string fields;
  for (const LogField& f : entry.fields) {
    if (!fields.empty()) fields += ", ";
    fields += FieldText(f, f.value);
  }
  std::string out(time);
  out += '\t';
  out += KindName(entry.kind);
  out += '\t';
  out += Escape(entry.name);
  out += '\t';
  // Escaped after joining, so a tab or line break in a field cannot pass for a separator or end
  // the line.
  out += Escape(fields);
  return out;
}

}  // namespace kvq::console
