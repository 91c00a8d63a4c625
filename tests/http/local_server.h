// A real HTTP server on loopback for the tests, started as a child process on
// a free port and ready once it accepts connections.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace kvq::testing {

class LocalServer {
 public:
  // `argv` may contain "{port}", replaced by the chosen port. nullptr when no
  // server came up.
  static std::unique_ptr<LocalServer> Start(const std::vector<std::string>& argv) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::uint16_t port = FreePort();
      if (port == 0) continue;
      std::vector<std::string> args;
      for (std::string a : argv) {
        if (std::size_t at = a.find("{port}"); at != std::string::npos) a.replace(at, 6, std::to_string(port));
        args.push_back(a);
      }
      std::unique_ptr<plat::ChildProcess> child = plat::ChildProcess::Start(args, {});
      if (!child) return nullptr;
      // Up to 10 s for the interpreter to start and bind.
      for (int i = 0; i < 200 && child->Running(); ++i) {
        plat::TcpStream probe;
        if (probe.Connect("127.0.0.1", port)) {
          probe.Close();
          return std::unique_ptr<LocalServer>(new LocalServer(port, std::move(child)));
        }
        plat::SleepMs(50);
      }
    }
    return nullptr;
  }

  std::uint16_t port() const { return port_; }
  std::string Url(const std::string& object) const {
    return "http://127.0.0.1:" + std::to_string(port_) + object;
  }

 private:
  LocalServer(std::uint16_t port, std::unique_ptr<plat::ChildProcess> child)
      : port_(port), child_(std::move(child)) {}

  static std::uint16_t FreePort() {
    plat::TcpListener listener;
    if (!listener.Listen("127.0.0.1", 0)) return 0;
    std::uint16_t port = listener.Port();
    listener.Close();
    return port;
  }

  std::uint16_t port_;
  std::unique_ptr<plat::ChildProcess> child_;  // killed with the server object
};

// A port on which nothing listens (just released by us).
inline std::uint16_t ClosedPort() {
  plat::TcpListener listener;
  if (!listener.Listen("127.0.0.1", 0)) return 1;
  std::uint16_t port = listener.Port();
  listener.Close();
  return port;
}

}  // namespace kvq::testing
