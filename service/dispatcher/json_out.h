// The service's answers: compact JSON objects, members in the order they are
// added, built straight into the buffer of the text frame that carries them.
// Texts are GBK and pass through unchanged apart from JSON escapes; the wire
// gets UTF-8 (for pure ASCII, such as Base64, no conversion and no copy).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "websocket/connection.h"

namespace kvq::service::dispatch {

// One server text frame: `bytes` from `begin` on.
struct OutFrame {
  std::string bytes;
  std::size_t begin = 0;
  std::string_view view() const { return std::string_view(bytes).substr(begin); }
};

class JsonOut {
 public:
  // `expected_bytes`: roughly how long the texts to come are, so the buffer
  // is allocated once.
  explicit JsonOut(std::size_t expected_bytes = 0);

  void Int(std::string_view name, long long value);
  void Bool(std::string_view name, bool value);
  void Text(std::string_view name, std::string_view gbk_text);
  // A text member holding the standard Base64 of `data`, encoded in place.
  void Base64(std::string_view name, const void* data, std::size_t n);

  // The object as GBK text (tests, logs).
  std::string ToText() const;
  // Closes the object and turns it into one text frame; the builder is spent.
  OutFrame TakeFrame();

 private:
  void Name(std::string_view name);
  std::string buf_;  // header room, then the object
  bool first_ = true;
  bool ascii_ = true;  // no byte above 0x7F so far
};

// Sends the frame whole (frames never interleave). False when the client is gone.
bool SendFrame(ws::Connection& connection, const OutFrame& frame);

// Appends `text` with JSON string escapes (quotes, backslash, control
// characters); other bytes are copied as they are, and the second byte of a
// GBK character is never taken for a quote or backslash.
// `ascii` (optional) is cleared when the text holds a byte above 0x7F.
void AppendEscaped(std::string& out, std::string_view text, bool* ascii = nullptr);

}  // namespace kvq::service::dispatch
