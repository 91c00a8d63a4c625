// What the service log records of a client's message: its shape and its
// short members, never a document. A JSON text longer than a path is shown
// only by its length, the whole line is bounded, and control characters are
// escaped, so a message can neither fill the log nor forge a line in it.
#pragma once
#include <string>
#include <string_view>

namespace kvq::service::dispatch {

// Text values up to this many bytes appear as they are.
inline constexpr std::size_t kLoggedValueBytes = 128;
// A log line of a message holds at most about this many bytes.
inline constexpr std::size_t kLoggedMessageBytes = 2048;

// `utf8_text` (a client's message) as one GBK log line.
std::string MessageForLog(std::string_view utf8_text);

}  // namespace kvq::service::dispatch
