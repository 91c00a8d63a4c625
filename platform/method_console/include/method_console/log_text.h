// How a log entry reads: shortened in the list, whole in the detail view and
// in the log file. Kept apart from the window so it can be tested without a
// display.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "method_console/method_console.h"

namespace kvq::console {

// "call", "return", "event", "messagebox", "note", "error".
std::string_view KindName(EntryKind kind);

// At most `max_chars` characters of `text` on one line: line breaks and tabs
// become spaces, a longer text is cut at a character boundary and ends in
// "… (N chars)", N being the whole text's length in characters.
std::string ShortenForView(std::string_view text, std::size_t max_chars);

// "ErrorCode=0, JsonData=\"{...\"", every value shortened.
std::string EntrySummary(const LogEntry& entry);
// Every field on a line of its own, values whole: "ErrorCode = 0".
std::string EntryFullText(const LogEntry& entry);
// "TIME<TAB>KIND<TAB>NAME<TAB>FIELDS": the fields as in EntrySummary but
// whole, with backslash, line breaks and tabs escaped (\\ \n \r \t), so each
// entry is one line.
std::string LogFileLine(std::string_view time, const LogEntry& entry);

}  // namespace kvq::console
