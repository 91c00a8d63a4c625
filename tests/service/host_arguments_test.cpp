// The service's command line.
#include "service/host_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace kvq::service {
namespace {

// Each row hands one argument list to ParseHostArguments. A refused list gives nullopt, so the
// remaining columns matter only where ok is true.
TEST(HostArguments, ReadsTheOptionsAndRefusesAnythingElse) {
  struct Case {
    const char* what;
    std::vector<std::string_view> args;
    bool ok;
    bool help;
    bool foreground;
    // Empty means that no port was given, which differs from port 0.
    std::optional<std::uint16_t> port;
  };
  // Arguments are taken from left to right: "-h" ends the parsing, so the "--nonsense" after it
  // does no harm and the earlier "--foreground" still counts, while "--nonsense" before "--help"
  // refuses the list. 65536 is one more than 16 bits can hold.
  const Case cases[] = {
      {"none", {}, true, false, false, std::nullopt},
      {"foreground on a port", {"--foreground", "--port", "8181"}, true, false, true, 8181},
      {"any free port", {"--port", "0"}, true, false, false, 0},
      {"highest port", {"--port", "65535"}, true, false, false, 65535},
      {"port too high", {"--port", "65536"}, false, false, false, std::nullopt},
      {"port with a sign", {"--port", "+80"}, false, false, false, std::nullopt},
      {"port with trailing text", {"--port", "80x"}, false, false, false, std::nullopt},
      {"empty port", {"--port", ""}, false, false, false, std::nullopt},
      {"port without its value", {"--port"}, false, false, false, std::nullopt},
      {"unknown option", {"--verbose"}, false, false, false, std::nullopt},
      {"help after options", {"--foreground", "-h", "--nonsense"}, true, true, true, std::nullopt},
      {"bad option before help", {"--nonsense", "--help"}, false, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<HostArguments> parsed = ParseHostArguments(c.args);
    ASSERT_EQ(parsed.has_value(), c.ok);
    // The refusal was expected, so there is no result to compare.
    if (!parsed) continue;
    EXPECT_EQ(parsed->help, c.help);
    EXPECT_EQ(parsed->options.foreground, c.foreground);
    EXPECT_EQ(parsed->options.port, c.port);
  }
  // Tested apart from the table, which has no column for echo.
  const std::optional<HostArguments> echo = ParseHostArguments({"--echo"});
  ASSERT_TRUE(echo);
  EXPECT_TRUE(echo->options.echo);
}

}  // namespace
}  // namespace kvq::service
