// MZRTQLNVService: the WebSocket bridge that lets browser pages drive the
// counter terminal.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "service/service_host.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: MZRTQLNVService [--foreground] [--port N]\n"
               "  --foreground  run in this terminal instead of under systemd\n"
               "  --port N      listen on port N instead of the one in config.ini\n");
}

}  // namespace

int main(int argc, char** argv) {
  kvq::service::HostOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--foreground") {
      options.foreground = true;
    } else if (arg == "--echo") {  // protocol tests: every message comes back as it is
      options.echo = true;
    } else if (arg == "--port" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      unsigned port = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (error != std::errc() || end != value.data() + value.size() || port > 65535) {
        Usage();
        return 2;
      }
      options.port = static_cast<std::uint16_t>(port);
    } else {
      Usage();
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }
  return kvq::service::RunService(options);
}
