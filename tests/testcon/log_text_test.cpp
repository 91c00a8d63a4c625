/*
 * Checks how the console turns values and entries into text. Views get shortened text on one line,
 * while the log file line and the full text keep whole values; the log line escapes control
 * characters so that an entry never spans two lines.
 */
#include <gtest/gtest.h>

#include "method_console/log_text.h"

namespace kvq::console {
namespace {

struct ShortenCase {
  const char* text;
  std::size_t max_chars;
  const char* shown;
};

class ShortenTest : public ::testing::TestWithParam<ShortenCase> {};

TEST_P(ShortenTest, KeepsWholeCharactersOnOneLine) {
  const ShortenCase& c = GetParam();
  EXPECT_EQ(ShortenForView(c.text, c.max_chars), c.shown);
}

// The bytes E2 80 A6 are the ellipsis in UTF-8. CR and LF each become a space of their own, so
// "a\r\nb" shows two. The Chinese text has four characters of three bytes; a limit of 2 keeps its
// first six bytes.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortenTest,
    ::testing::Values(ShortenCase{"abc", 3, "abc"},
                      ShortenCase{"abcdef", 3, "abc\xE2\x80\xA6 (6 chars)"},
                      ShortenCase{"a\r\nb\tc", 10, "a  b c"},
                      // Cut between characters, never inside one; counted in characters.
                      ShortenCase{"\xE5\xBC\xA0\xE4\xB8\x89\xE6\x9D\x8E\xE5\x9B\x9B", 2,
                                  "\xE5\xBC\xA0\xE4\xB8\x89\xE2\x80\xA6 (4 chars)"},
                      ShortenCase{"", 0, ""}));

TEST(LogFileLineTest, OneLinePerEntryWithWholeValues) {
  std::string big(5000, 'A');
  // The flag after each value decides on quotes: ErrorCode prints as a bare 0, the other two in
  // quotes.
  LogEntry e{EntryKind::kEvent,
             "OnAfterKVQ_StartSignEx",
             {{"ErrorCode", "0", false}, {"XML", "<a>\n\t\\</a>", true}, {"SignPdfBase64", big, true}}};
  std::string line = LogFileLine("10:00:00.000", e);
  EXPECT_EQ(line, "10:00:00.000\tevent\tOnAfterKVQ_StartSignEx\tErrorCode=0, XML=\"<a>\\n\\t\\\\</a>\", "
                  "SignPdfBase64=\"" + big + "\"");
  EXPECT_EQ(line.find('\n'), std::string::npos);

  // The list shows every argument, each shortened; the detail shows them whole.
  std::string summary = EntrySummary(e);
  // Unlike the log line, the summary turns the line feed and the tab into spaces and leaves the
  // backslash single.
  EXPECT_NE(summary.find("XML=\"<a>  \\</a>\""), std::string::npos) << summary;
  EXPECT_NE(summary.find("(5000 chars)"), std::string::npos) << summary;
  EXPECT_LT(summary.size(), 200u);
  EXPECT_EQ(EntryFullText(e), "ErrorCode = 0\nXML = \"<a>\n\t\\</a>\"\nSignPdfBase64 = \"" + big + "\"");
}

}  // namespace
}  // namespace kvq::console
