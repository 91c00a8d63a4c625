// The service process: settings, service log, the WebSocket server, stop
// signals and the readiness report to the service manager.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kvq::service {

inline constexpr char kServiceName[] = "MZRTQLNVService";

struct HostOptions {
  bool foreground = false;              // started by a person or a test, not by systemd
  std::optional<std::uint16_t> port;    // overrides config.ini (0: any free port)
  bool echo = false;                    // answer every message with itself (protocol tests)
};

// All GBK, ending in '/'. With KVQ_MODULE_DIR set, all three are that folder;
// else the executable's directory, except for the installed service, whose
// config.ini is in the system's configuration folder and whose log goes where
// the running user may write (path/layout.h).
std::string ServiceModuleDir();  // config.ini
std::string ServiceLogDir();     // the service log
std::string ServiceProgramDir(); // the replay viewer

// Runs the service until SIGTERM or SIGINT; returns the process exit code
// (0 after a stop, 1 when the server cannot start). Call from main before
// any other thread starts.
int RunService(const HostOptions& options);

}  // namespace kvq::service
