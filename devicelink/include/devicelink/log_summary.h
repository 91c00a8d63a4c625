// What a log keeps of a message (a request or reply of the terminal, a
// client's command, a result): its shape, its short members and the sizes of
// the rest. The logs lie on a disk that outlives the customer's visit, so a
// message's customers' data (names, ID numbers, addresses, pictures,
// fingerprints and their features, signatures and their trajectories, signed
// documents, QR codes, the texts shown to or typed by the customer) is
// recorded by its size only, whatever its length, and any other text longer
// than a path by its size too. The line is bounded and control characters are
// escaped, so a message can neither fill the log nor forge a line in it.
//
// The text is read as JSON as far as it is JSON, with the layout it came in;
// whatever is not JSON is treated the same way (short pieces kept, long ones
// by their size). The result is in the text's own encoding (UTF-8 from a
// browser or the terminal, GBK from the PC), told apart by UTF-8's rules.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kvq {

// Text values up to this many bytes appear as they are.
inline constexpr std::size_t kLoggedValueBytes = 128;
// The summary of a message holds at most this many bytes before the closing
// "...<N bytes>" that says the rest was left out.
inline constexpr std::size_t kLoggedMessageBytes = 2048;

// The summary of `text`, for one log line.
std::string SummaryForLog(std::string_view text);
// The same for a text known to be UTF-8 (a WebSocket message): the same
// line, without finding out the encoding first.
std::string Utf8SummaryForLog(std::string_view utf8_text);

// Whether the member named `key` holds customers' data (compared without
// regard to letter case or underscores).
bool IsCustomerDataMember(std::string_view key);

}  // namespace kvq
