// The service process and its service manager (systemd).
#pragma once
#include <functional>
#include <string_view>

namespace kvq::plat {

// Routes SIGTERM and SIGINT to `on_stop`, run once on a thread of its own
// when the first of them arrives; a second one ends the process at once.
// Also ignores SIGPIPE, so a send to a client that went away only fails.
// Call before any other thread starts (the signals are blocked for every
// thread created afterwards). False when the handler thread cannot start.
bool InstallStopHandler(std::function<void()> on_stop);

// True when a service manager (systemd) started this process.
bool StartedByServiceManager();

// Readiness and stop reports to the service manager; nothing happens when
// it does not wait for them (no NOTIFY_SOCKET).
void NotifyServiceReady(std::string_view status);
void NotifyServiceStopping();

}  // namespace kvq::plat
