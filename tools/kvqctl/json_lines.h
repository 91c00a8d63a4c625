// The output of kvqctl: one compact JSON object per line on standard output,
// UTF-8 throughout. Lines come from several threads (the caller, the control's
// host thread), so every line is written whole under one lock.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "control/interface_types.h"

namespace kvqctl {

// Replaces every byte that does not belong to a well-formed UTF-8 sequence
// with U+FFFD, so that a stray byte never makes a line invalid JSON.
std::string SanitizeUtf8(std::string_view text);

// Whether `text` stands in a JSON line byte for byte: well-formed UTF-8
// without a quote, a backslash or a control character, which a JSON text
// writes escaped.
bool IsPlainJsonText(std::string_view text);
// The "return" line of a text result, as pieces: for a plain text (above)
// the pieces around it, so a long text is written from where it is.
inline constexpr std::string_view kReturnTextHead = "{\"return\":\"";
inline constexpr std::string_view kReturnTextTail = "\"}";

// {"return": VALUE}: an integer, a text, or null for a method without result.
std::string ReturnLine(const kvq::Variant& value);
// {"event": "NAME", "id": DISPID, "args": [...]}
std::string EventLine(std::string_view name, int dispid, const std::vector<kvq::Variant>& args);
// {"messagebox": "TEXT"}
std::string MessageBoxLine(std::string_view text);
// {"error": "TEXT"} (session mode: a line that could not be carried out)
std::string ErrorLine(std::string_view text);

class LineWriter {
 public:
  explicit LineWriter(std::FILE* out = stdout) : out_(out) {}
  // Writes the line and a line feed, then flushes.
  void Write(const std::string& line);
  // Writes the pieces one after the other as one line, the same way.
  void Write(std::initializer_list<std::string_view> pieces);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

}  // namespace kvqctl
