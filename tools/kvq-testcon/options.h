// kvq-testcon's command line:
//   kvq-testcon [--module-dir DIR] [--public-dir DIR] [--hid-sim-dir DIR]
//               [--event-log FILE] [--invoke METHOD [--arg VALUE]...]...
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "method_console/method_console.h"

namespace kvq::testcon {

struct Options {
  std::optional<std::string> module_dir;
  std::optional<std::string> public_dir;
  std::optional<std::string> hid_sim_dir;
  std::string event_log;
  std::vector<console::ScriptedInvoke> script;
  bool help = false;
};

// nullopt with *error set for a malformed command line.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error);

const char* UsageText();

}  // namespace kvq::testcon
