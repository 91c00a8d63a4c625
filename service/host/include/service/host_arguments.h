// The service's command line:
//   MZRTQLNVService [--foreground] [--port N] [--echo] [--help | -h]
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "service/service_host.h"

namespace kvq::service {

struct HostArguments {
  HostOptions options;
  bool help = false;  // --help or -h: the usage, then exit 0
};

// The arguments after the program's name, read from the left; nullopt (exit
// 2 with the usage) at the first one that is not understood. A help option
// ends the reading.
std::optional<HostArguments> ParseHostArguments(const std::vector<std::string_view>& args);

}  // namespace kvq::service
