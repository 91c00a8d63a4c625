/*
 * Reads the arguments from left to right into HostArguments and returns nullopt at the first
 * unknown word or bad port, discarding what was read before.
 */
#include "service/host_arguments.h"

#include <charconv>
#include <cstdint>

namespace kvq::service {

std::optional<HostArguments> ParseHostArguments(const std::vector<std::string_view>& args) {
  HostArguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--foreground") {
      parsed.options.foreground = true;
    } else if (arg == "--echo") {  // protocol tests: every message comes back as it is
      parsed.options.echo = true;
    } else if (arg == "--port" && i + 1 < args.size()) {
      // A "--port" in last place has no value and ends in the refusal below.
      const std::string_view value = args[++i];
      unsigned port = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      // The whole value must be a number: "80x" leaves end short of the text and is refused, while
      // 0 passes.
      if (error != std::errc() || end != value.data() + value.size() || port > 65535) return std::nullopt;
      parsed.options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      return parsed;
    } else {
      return std::nullopt;
    }
  }
  return parsed;
}

}  // namespace kvq::service
