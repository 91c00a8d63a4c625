// Command line of kvq-terminal-sim.
#pragma once
#include <string>
#include <vector>

#include "sim/terminal_simulator.h"

namespace kvq::sim {

struct ProgramOptions {
  SimulatorOptions simulator;
  bool help = false;
};

// Fills `out` from the arguments (without the program name). On a bad
// argument returns false with `error` set.
bool ParseCommandLine(const std::vector<std::string>& args, ProgramOptions* out,
                      std::string* error);

const char* UsageText();

}  // namespace kvq::sim
