// kvq-terminal-sim: a terminal on TCP and on the simulated HID bus, so that
// every operation can be tried without hardware.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "sim/terminal_simulator.h"
#include "sim_cli/command_line.h"
#include "sim_cli/log_writer.h"

namespace {

// The handler does nothing but set this flag, since little else is allowed inside a signal
// handler; the loop in main polls it every 100 ms.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  kvq::sim::ProgramOptions options;
  std::string error;
  if (!kvq::sim::ParseCommandLine(args, &options, &error)) {
    std::fprintf(stderr, "kvq-terminal-sim: %s\n%s", error.c_str(), kvq::sim::UsageText());
    return 2;
  }
  if (options.help) {
    std::fputs(kvq::sim::UsageText(), stdout);
    return 0;
  }
  // Declared before the simulator and therefore destroyed after it: the sink holds a reference to
  // this writer.
  kvq::sim::LogWriter log(stderr);
  options.simulator.log_sink = [&log](const std::string& line) { log.Add(line); };

  // Installed before Start(), so a signal that comes during start-up still ends the loop below.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  kvq::sim::TerminalSimulator simulator(options.simulator);
  if (!simulator.Start()) {
    std::fprintf(stderr, "kvq-terminal-sim: could not start\n");
    return 1;
  }
  const std::string tcp =
      options.simulator.tcp ? std::to_string(simulator.tcp_port()) : std::string();
  // Shows the port in use, which matters when port 0 was asked for. The flush is needed because a
  // piped stdout is buffered.
  std::printf("ready tcp=%s hid=%s\n", tcp.c_str(), simulator.hid_dir().c_str());
  std::fflush(stdout);

  while (!g_stop) kvq::plat::SleepMs(100);
  log.Add("stopping");
  simulator.Stop();
  return 0;
}
