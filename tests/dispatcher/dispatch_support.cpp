/*
 * Gives a test both ends of a conversation with the dispatcher. Commands enter through
 * Harness::Send as direct calls, while frames the service writes to a Peer's connection cross a
 * real loopback socket, where the peer's reader thread decodes them into a queue that Next
 * empties. The connection id ties the two together: Harness looks up by it which client the
 * dispatcher should see.
 */
#include "dispatch_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/identity.h"
#include "platform/text.h"

namespace kvq::dispatchtest {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // The counter keeps folders of one process apart even if the random number repeats.
  path_ = fs::path(::testing::TempDir()) /
          ("kvq-dispatch-" + std::to_string(rd()) + "-" + std::to_string(counter++));
  fs::create_directories(path_);
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

Peer::Peer() {
  plat::TcpListener listener;
  EXPECT_TRUE(listener.Listen("127.0.0.1", 0));
  // Connecting before Accept works on one thread because the system completes the connection in
  // the listener's backlog. Port 0 lets the system pick a free port, read back with Port().
  EXPECT_TRUE(client_.Connect("127.0.0.1", listener.Port()));
  std::unique_ptr<plat::TcpStream> server = listener.Accept();
  static std::atomic<std::uint64_t> ids{1};
  connection_ = std::make_shared<ws::Connection>(std::move(server), ids.fetch_add(1));
  reader_ = std::thread([this] { ReadLoop(); });
}

// ReadLoop leaves only when a read fails, so both ends are closed before the join; joining first
// could wait forever.
Peer::~Peer() {
  connection_->Close();
  client_.Close();
  reader_.join();
}

void Peer::ReadLoop() {
  for (;;) {
    std::uint8_t h[2];
    if (!client_.ReadExact(h, 2)) return;
    // The low seven bits hold the length, or announce 2 (126) or 8 (127) further bytes, high byte
    // first: 0x01 0x2C gives (1 << 8) | 0x2C = 300.
    std::uint64_t n = h[1] & 0x7F;
    if (n >= 126) {
      std::uint8_t ext[8];
      const std::size_t len = n == 126 ? 2 : 8;
      if (!client_.ReadExact(ext, len)) return;
      n = 0;
      for (std::size_t i = 0; i < len; ++i) n = (n << 8) | ext[i];
    }
    std::string payload(n, '\0');
    if (n > 0 && !client_.ReadExact(payload.data(), n)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Opcode 1 is text. Other frames are queued as a marker, so an unexpected one shows up in a
    // comparison.
    frames_.push_back((h[0] & 0x0F) == 1 ? std::move(payload) : "<opcode>");
    cv_.notify_all();
  }
}

bool Peer::ClientLeaves() {
  client_.Close();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!connection_->PeerHasLeft()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Peer::Next(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate returns at once for a frame queued earlier and ignores spurious wakeups.
  if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !frames_.empty(); })) {
    return "<none>";
  }
  std::string f = std::move(frames_.front());
  frames_.pop_front();
  return f;
}

Harness::Harness(devicelib::DeviceLibrary library, std::string module_dir, std::string program_dir,
                 service::dispatch::ClientRules rules)
    : log_(std::make_shared<service::ServiceLog>()),
      results_(std::make_shared<service::dispatch::ResultTarget>(rules.result_grace)) {
  EXPECT_TRUE(log_->Open(plat::Utf8ToGbk(log_dir_.File("KevaroDemo.log"))));
  service::dispatch::DispatcherOptions o;
  o.module_dir = plat::Utf8ToGbk(module_dir);
  o.program_dir = plat::Utf8ToGbk(program_dir);
  o.log = log_;
  o.results = results_;
  o.library = library;
  o.rules = std::move(rules);
  // A client set by Identify wins; otherwise the socket's owner is looked up, after the lock is
  // released.
  o.identify = [this](const ws::Connection& c) -> std::optional<service::dispatch::Client> {
    {
      std::lock_guard<std::mutex> lock(clients_mutex_);
      if (auto it = clients_.find(c.Id()); it != clients_.end()) return it->second;
    }
    std::optional<plat::Identity> own = plat::LoopbackPeerIdentity(c.LocalAddress(), c.PeerAddress());
    if (!own) return std::nullopt;
    return service::dispatch::Client{*own, ""};
  };
  dispatcher_ = std::make_unique<service::dispatch::Dispatcher>(std::move(o));
}

// The dispatcher goes first, while the map and mutex its identify callback reaches through `this`
// still exist.
Harness::~Harness() { dispatcher_.reset(); }

void Harness::Send(Peer& peer, const std::string& gbk_command) {
  dispatcher_->OnTextMessage(peer.connection(), plat::GbkToUtf8(gbk_command));
}

void Harness::Identify(const Peer& peer, service::dispatch::Client client) {
  std::lock_guard<std::mutex> lock(clients_mutex_);
  clients_[peer.connection()->Id()] = std::move(client);
}

void Harness::Open(const Peer& peer) { dispatcher_->OnOpen(peer.connection()); }

void Harness::Close(const Peer& peer) { dispatcher_->OnClose(peer.connection()); }

std::string Harness::LogText() const {
  return plat::GbkToUtf8(ReadFile(log_dir_.path() / "KevaroDemo.log"));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

}  // namespace kvq::dispatchtest
