// The service's answers: compact JSON objects, members in the order they are
// added, built straight into the buffer of the text frame that carries them.
// Texts are GBK and pass through unchanged apart from JSON escapes; the wire
// gets UTF-8 (for pure ASCII, such as Base64, no conversion). A long text
// that needs neither escapes nor conversion is not copied at all: the frame
// goes out as pieces, that text being one of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "websocket/connection.h"

namespace kvq::service::dispatch {

// One server text frame: the owned bytes from `begin` on, with borrowed
// texts inserted at their offsets.
struct OutFrame {
  std::string bytes;
  std::size_t begin = 0;
  std::vector<std::pair<std::size_t, std::string_view>> inserts;  // offset in `bytes`, text

  std::vector<std::string_view> Parts() const;
  std::string Joined() const;  // the whole frame in one string (tests)
};

class JsonOut {
 public:
  // `expected_bytes`: roughly how long the copied texts will be, so the
  // buffer is allocated once.
  explicit JsonOut(std::size_t expected_bytes = 0);

  void Int(std::string_view name, long long value);
  void Bool(std::string_view name, bool value);
  // A text member; the text is copied.
  void Text(std::string_view name, std::string_view gbk_text);
  // The same, but a long text that needs no escapes may be sent from where it
  // is: it must stay alive and unchanged until the frame has been sent.
  void TextView(std::string_view name, std::string_view gbk_text);
  // A text member holding the standard Base64 of `data`, encoded in place.
  void Base64(std::string_view name, const void* data, std::size_t n);

  // The object as GBK text (tests, logs).
  std::string ToText() const;
  // Closes the object and turns it into one text frame; the builder is spent.
  OutFrame TakeFrame();

 private:
  void Name(std::string_view name);
  std::string buf_;  // header room, then the object
  std::vector<std::pair<std::size_t, std::string_view>> inserts_;
  std::size_t inserted_bytes_ = 0;
  bool first_ = true;
  bool ascii_ = true;  // no byte above 0x7F so far
};

// Sends the frame whole (frames never interleave). False when the client is gone.
bool SendFrame(ws::Connection& connection, const OutFrame& frame);

// Appends `text` with the system's JSON string escapes (common/json_escape.h).
void AppendEscaped(std::string& out, std::string_view text, bool* ascii = nullptr);

}  // namespace kvq::service::dispatch
