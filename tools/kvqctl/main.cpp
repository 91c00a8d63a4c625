// kvqctl: drives the control from the command line, hosting it the way a
// teller application does. See options.h for the command line.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "devices.h"
#include "options.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<kvqctl::Options> options = kvqctl::ParseOptions(args, &error);
  if (!options) {
    std::fprintf(stderr, "kvqctl: %s\n%s", error.c_str(), kvqctl::UsageText());
    return kvqctl::kExitUsage;
  }
  if (options->help) {
    std::fputs(kvqctl::UsageText(), stdout);
    return kvqctl::kExitOk;
  }
  if (options->command == "list") return kvqctl::RunList(stdout);
  if (options->command == "call") return kvqctl::RunCall(*options);
  if (options->command == "devices") return kvqctl::RunDevices(*options, stdout);
  return kvqctl::RunSession(*options, std::cin);
}
