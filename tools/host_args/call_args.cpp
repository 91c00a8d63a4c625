/*
 * Checks typed argument texts against a method's parameter list, turns them into values, and
 * renders types and signatures as text. ConvertArguments drives the conversion: it compares the
 * counts, passes each text through ExpandArgument and, for a long, on through TrimBlanks and
 * ParseLong. The first failure ends the run, with its message written through the error pointer,
 * which must not be null.
 */
#include "host_args/call_args.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kvq::host {
namespace {

std::string ParamList(const std::vector<kvq::Param>& params) {
  std::string out;
  for (const kvq::Param& p : params) {
    if (!out.empty()) out += ", ";
    out += TypeName(p.type);
    out += ' ';
    out += p.name;
  }
  return out;
}

// The result is a view into the caller's text and must not outlive it. A text of blanks alone
// comes back empty, which ParseLong rejects.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view TypeName(kvq::ValueType type) {
  switch (type) {
    case kvq::ValueType::kLong: return "long";
    case kvq::ValueType::kText: return "text";
    case kvq::ValueType::kNone: return "none";
  }
  return "";
}

std::optional<std::string> ExpandArgument(std::string_view raw, std::string* error) {
  // Tested before the single "@", or "@@home" would be opened as a file named "@home" instead of
  // giving the text "@home".
  if (raw.size() >= 2 && raw[0] == '@' && raw[1] == '@') return std::string(raw.substr(1));
  if (raw.empty() || raw[0] != '@') return std::string(raw);
  std::string path(raw.substr(1));
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read argument file " + path;
    return std::nullopt;
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read argument file " + path;
    return std::nullopt;
  }
  return content;
}

std::optional<std::int32_t> ParseLong(std::string_view text) {
  // from_chars accepts a leading minus but no plus, so the plus is dropped here; a lone "+" is
  // then empty and fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // Both tests are needed: 2147483648 sets ec as out of range, while "12x" parses as 12 and only
  // the end pointer shows the leftover "x".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool ConvertArguments(const kvq::MethodInfo& method, const std::vector<std::string>& raw,
                      std::vector<kvq::Variant>* values, std::string* error) {
  if (raw.size() != method.params.size()) {
    std::ostringstream msg;
    msg << method.name << " takes " << method.params.size() << " argument"
        << (method.params.size() == 1 ? "" : "s") << " (" << ParamList(method.params)
        << "), " << raw.size() << " given";
    *error = msg.str();
    return false;
  }
  // A wrong count leaves *values untouched, but a later failure leaves the arguments converted so
  // far in it, so use it only after true.
  values->clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const kvq::Param& param = method.params[i];
    std::optional<std::string> text = ExpandArgument(raw[i], error);
    if (!text) return false;
    if (param.type == kvq::ValueType::kLong) {
      // A number read from a file may end in a line break.
      std::optional<std::int32_t> n = ParseLong(TrimBlanks(*text));
      if (!n) {
        *error = "argument " + std::to_string(i + 1) + " (" + param.name + ") of " +
                 method.name + " must be a 32-bit decimal integer, not \"" + *text + "\"";
        return false;
      }
      values->emplace_back(*n);
    } else {
      // Text is not trimmed, so a line break at the end of an "@" file stays in the value.
      values->emplace_back(std::move(*text));
    }
  }
  return true;
}

std::string Signature(const kvq::MethodInfo& method) {
  std::string s = method.name + "(" + ParamList(method.params) + ")";
  s += " -> ";
  s += TypeName(method.result);
  return s;
}

std::string Signature(const kvq::EventInfo& event) {
  return event.name + "(" + ParamList(event.args) + ")";
}

}  // namespace kvq::host
