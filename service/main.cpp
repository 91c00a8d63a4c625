// MZRTQLNVService: the WebSocket bridge that lets browser pages drive the
// counter terminal.
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "service/host_arguments.h"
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
  // The views point into argv, which lasts until the program ends, so no text is copied.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::optional<kvq::service::HostArguments> parsed = kvq::service::ParseHostArguments(args);
  if (!parsed || parsed->help) {
    Usage();
    // Help that was asked for is a success; arguments that could not be parsed give 2, the code
    // RunService also uses for a wrong way of starting.
    return parsed ? 0 : 2;
  }
  return kvq::service::RunService(parsed->options);
}
