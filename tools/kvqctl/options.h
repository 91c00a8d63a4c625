// kvqctl's command line:
//   kvqctl list
//   kvqctl [--module-dir DIR] [--public-dir DIR] [--choose-file PATH] [--events N]
//          [--timeout SEC] call METHOD [ARG...]
//   kvqctl [options] session
//   kvqctl [--timeout SEC] devices [--link] [--bind N]
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kvqctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;     // the control could not carry out a call
inline constexpr int kExitUsage = 2;       // unknown method, wrong arguments, bad options
inline constexpr int kExitTooFewEvents = 3;

inline constexpr double kDefaultTimeoutSeconds = 30.0;

struct Options {
  std::optional<std::string> module_dir;
  std::optional<std::string> public_dir;
  // The path the file-open dialog answers with (none: the dialog is cancelled).
  std::optional<std::string> choose_file;
  int events = 0;
  double timeout_seconds = kDefaultTimeoutSeconds;
  bool help = false;
  // devices: run the link check on the bound terminal; the bound index.
  bool link = false;
  int bind = 0;
  std::string command;            // "list", "call", "session", "devices"
  std::vector<std::string> rest;  // call: METHOD and its arguments
};

// nullopt with *error set for a malformed command line.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error);

const char* UsageText();

}  // namespace kvqctl
