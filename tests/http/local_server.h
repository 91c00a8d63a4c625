// A real HTTP server on loopback for the tests, started as a child process.
// The child binds a port the system picks and writes it to a file; the server
// is ready once the file is there (nothing picks a "free" port that another
// process could take before the child binds it).
#pragma once
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/process.h"
#include "test_support/temp_dir.h"
#include "test_support/wait.h"

namespace kvq::testing {

class LocalServer {
 public:
  // `argv` contains "{port_file}", replaced by the file the child writes its
  // port to. nullptr when no server came up.
  static std::unique_ptr<LocalServer> Start(const std::vector<std::string>& argv) {
    auto files = std::make_unique<testsupport::TempDir>();
    const std::string port_file = files->File("port");
    std::vector<std::string> args;
    for (std::string a : argv) {
      if (std::size_t at = a.find("{port_file}"); at != std::string::npos) a.replace(at, 11, port_file);
      args.push_back(a);
    }
    std::unique_ptr<plat::ChildProcess> child = plat::ChildProcess::Start(args, {});
    if (!child) return nullptr;
    int port = 0;
    const bool up = testsupport::WaitUntil([&] {
      std::ifstream in(port_file);
      return (in >> port && port > 0) || !child->Running();
    });
    if (!up || port <= 0 || port > 65535) return nullptr;
    return std::unique_ptr<LocalServer>(
        new LocalServer(static_cast<std::uint16_t>(port), std::move(child), std::move(files)));
  }

  std::uint16_t port() const { return port_; }
  std::string Url(const std::string& object) const {
    return "http://127.0.0.1:" + std::to_string(port_) + object;
  }

 private:
  LocalServer(std::uint16_t port, std::unique_ptr<plat::ChildProcess> child,
              std::unique_ptr<testsupport::TempDir> files)
      : port_(port), child_(std::move(child)), files_(std::move(files)) {}

  std::uint16_t port_;
  std::unique_ptr<plat::ChildProcess> child_;  // killed with the server object
  std::unique_ptr<testsupport::TempDir> files_;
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
