// The small JSON class every operation builds requests and reads replies with.
// Members are written in call order as compact text; GBK bytes pass through
// unchanged in both directions.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kvq {

class JsonMessage {
 public:
  JsonMessage();  // an empty object
  ~JsonMessage();
  JsonMessage(JsonMessage&&) noexcept;
  JsonMessage& operator=(JsonMessage&&) noexcept;

  void AddInt(std::string_view name, int value);
  void AddString(std::string_view name, std::string_view text);
  void AddBool(std::string_view name, bool value);
  // Compact text, no white space.
  std::string ToText() const;

  // True only when the text parses and its root is an object. A NUL byte ends
  // the text (a payload followed by zero padding parses). On failure the
  // message is an empty object again. Nesting depth does not use the stack,
  // so hostile input cannot overflow it.
  bool Parse(std::string_view text);
  bool Parse(const char* text, std::size_t length) { return Parse(std::string_view(text, length)); }
  // The same, in the text's own bytes instead of a copy of them (escapes are
  // undone there): the message reads its texts from `text`, which must
  // outlive it, unchanged from then on.
  bool ParseInPlace(std::string& text);

  bool Has(std::string_view name) const;
  bool HasInt(std::string_view name) const;  // present and a 32-bit integer
  std::string GetString(std::string_view name) const;  // "" when missing or not a string
  int GetInt(std::string_view name) const;             // -1 when missing or not a 32-bit integer
  bool GetBool(std::string_view name) const;           // true only for the literal true

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvq
