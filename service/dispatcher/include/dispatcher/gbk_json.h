// Reading JSON objects whose texts are GBK (commands from the clients, the
// library's ID-card texts). The second byte of a GBK character can look like
// a quote or a backslash to a JSON parser, so text beyond ASCII is parsed in
// UTF-8 and its member texts are handed out in GBK.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "devicelink/json_message.h"

namespace kvq::service::dispatch {

// A command is a flat object of a dozen members; deeper or larger shapes are
// refused before a document tree is built, since the tree costs many times
// the text (and nesting, stack).
inline constexpr int kMaxJsonDepth = 16;
inline constexpr std::size_t kMaxJsonValues = 4096;

class GbkJson {
 public:
  // True when the text is JSON whose root is an object.
  bool Parse(std::string_view gbk_text);
  // The same for a client's UTF-8 text; also false when the text nests
  // deeper than kMaxJsonDepth or holds more than kMaxJsonValues values.
  bool ParseUtf8(std::string_view utf8_text);
  // The same, parsing in the text's own bytes (they are changed): the
  // members are read from there, so `utf8_text` must outlive this object
  // and stay as the parse left it.
  bool ParseUtf8InPlace(std::string& utf8_text);
  // "" when missing or not a string. A character GBK cannot hold becomes '?'.
  std::string Text(std::string_view name) const;
  // The same, exactly as sent: nullopt when the text holds a character GBK
  // cannot hold or a NUL, which would name another file or cut the text
  // short once handed on as a C string.
  std::optional<std::string> ExactText(std::string_view name) const;
  // -1 when missing or not a 32-bit integer.
  int Int(std::string_view name) const { return json_.GetInt(name); }
  // True when the member is there and is an integer other than -1.
  bool HasInt(std::string_view name) const { return json_.Has(name) && json_.GetInt(name) != -1; }
  bool Has(std::string_view name) const { return json_.Has(name); }

 private:
  JsonMessage json_;
  bool utf8_ = false;
};

}  // namespace kvq::service::dispatch
