// Stop signals and readiness reports for the service process. The signals
// are taken synchronously by one thread (sigwait), so the stop action runs as
// ordinary code rather than inside a signal handler.
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/service_process.h"

namespace kvq::plat {

bool InstallStopHandler(std::function<void()> on_stop) {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  ::sigemptyset(&stop_signals);
  ::sigaddset(&stop_signals, SIGTERM);
  ::sigaddset(&stop_signals, SIGINT);
  if (::pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr) != 0) return false;
  try {
    std::thread([stop_signals, on_stop = std::move(on_stop)] {
      bool stopping = false;
      for (;;) {
        int sig = 0;
        if (::sigwait(&stop_signals, &sig) != 0) continue;
        if (stopping) ::_exit(128 + sig);  // asked twice: do not wait any longer
        stopping = true;
        if (on_stop) on_stop();
      }
    }).detach();
  } catch (...) {
    return false;
  }
  return true;
}

bool StartedByServiceManager() {
  return std::getenv("NOTIFY_SOCKET") != nullptr || std::getenv("INVOCATION_ID") != nullptr;
}

// sd_notify itself does nothing without NOTIFY_SOCKET.
void NotifyServiceReady(std::string_view status) {
  const std::string message = "READY=1\nSTATUS=" + std::string(status);
  ::sd_notify(0, message.c_str());
}

void NotifyServiceStopping() {
  ::sd_notify(0, "STOPPING=1");
}

}  // namespace kvq::plat
