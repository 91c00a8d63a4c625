// What the dispatcher tests share: a client at the other end of a real
// connection, a dispatcher with a service log and a result target, the
// terminal simulator the real device library talks to, and temporary folders.
#pragma once
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dispatcher/dispatcher.h"
#include "platform/net.h"
#include "sim/terminal_simulator.h"
#include "websocket/connection.h"
#include "dispatcher/result_target.h"

namespace kvq::dispatchtest {

namespace fs = std::filesystem;

// Set up once by the test program's main.
struct TestEnv {
  static const fs::path& ModuleDir();  // KVQ_MODULE_DIR: config.ini, logs
  static const fs::path& PublicDir();  // KVQ_PUBLIC_DIR: "C:\Users\Public\"
  static sim::TerminalSimulator& Sim();
};

// A fresh folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// One client: the service side is a ws::Connection on one end of a loopback
// TCP connection; the test reads the frames the service sends at the other.
class Peer {
 public:
  Peer();
  ~Peer();
  const std::shared_ptr<ws::Connection>& connection() const { return connection_; }
  // Payload of the next text frame (UTF-8), or "<none>" after `ms`.
  std::string Next(int ms = 10000);
  // The client goes away; returns once the service side can tell.
  bool ClientLeaves();

 private:
  void ReadLoop();
  std::shared_ptr<ws::Connection> connection_;
  plat::TcpStream client_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> frames_;
};

// A dispatcher with its own service log and result target.
class Harness {
 public:
  // `program_dir`: where the viewer is, when not in `module_dir`.
  explicit Harness(devicelib::DeviceLibrary library = devicelib::BindKvqDll(),
                   std::string module_dir = TestEnv::ModuleDir().string() + "/",
                   std::string program_dir = "", service::dispatch::ClientRules rules = {});
  ~Harness();
  // Hands a command to the dispatcher as `peer`'s message, in GBK as the
  // server delivers it (narrow literals in the tests are GBK already).
  void Send(Peer& peer, const std::string& gbk_command);
  // From now on the dispatcher sees `client` behind `peer` (else the owner
  // of its loopback socket, without an Origin).
  void Identify(const Peer& peer, service::dispatch::Client client);
  // The server's calls once the handshake is answered and once the client left.
  void Open(const Peer& peer);
  void Close(const Peer& peer);
  service::dispatch::ResultTarget& results() { return *results_; }
  std::string LogText() const;  // the service log so far, UTF-8

 private:
  TempDir log_dir_;
  std::shared_ptr<service::ServiceLog> log_;
  std::shared_ptr<service::dispatch::ResultTarget> results_;
  std::mutex clients_mutex_;
  std::map<std::uint64_t, service::dispatch::Client> clients_;  // by connection id
  std::unique_ptr<service::dispatch::Dispatcher> dispatcher_;
};

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);

}  // namespace kvq::dispatchtest
