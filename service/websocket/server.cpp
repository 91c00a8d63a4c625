#include "websocket/server.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "connection_thread.h"
#include "platform/thread.h"
#include "platform/ui.h"

namespace kvq::ws {

// Everything a client thread touches; each thread holds a reference, so none
// of it goes away while a thread still runs.
struct Server::Shared {
  Shared(ServerOptions o, std::shared_ptr<MessageHandler> h, LogSink l)
      : options(std::move(o)),
        handler(std::move(h)),
        log(std::move(l)),
        budget(options.partial_budget_bytes) {}

  const ServerOptions options;
  const std::shared_ptr<MessageHandler> handler;
  const LogSink log;
  MemoryBudget budget;

  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> next_id{1};
  mutable std::mutex mutex;
  std::condition_variable idle;
  std::map<std::uint64_t, std::weak_ptr<Connection>> live;  // guarded by mutex
  std::size_t threads = 0;                                 // guarded by mutex
  bool at_bound = false;  // guarded by mutex; the bound was reported

  // The client's thread is done (or never started): its slot is free, and
  // the handler learns so before anyone can wait for the count to drop.
  void Finished(const Connection& connection) {
    handler->OnRelease(connection);
    Forget(connection.Id());
  }
  void Forget(std::uint64_t id) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      live.erase(id);
      --threads;
    }
    idle.notify_all();
  }
};

Server::Server(ServerOptions options, std::shared_ptr<MessageHandler> handler, LogSink log)
    : shared_(std::make_shared<Shared>(std::move(options), std::move(handler), std::move(log))) {}

Server::~Server() {
  Shutdown();
  WaitForConnections(2000);
}

bool Server::Start() {
  if (listening_) return true;
  listening_ = listener_.Listen(shared_->options.bind_address, shared_->options.port);
  return listening_;
}

std::uint16_t Server::Port() const { return listener_.Port(); }

void Server::AcceptLoop() {
  if (!listening_) return;
  Shared& s = *shared_;
  while (!s.stopping.load()) {
    std::unique_ptr<plat::TcpStream> stream = listener_.Accept();
    if (!stream) {
      if (s.stopping.load()) break;
      plat::SleepMs(10);  // e.g. out of descriptors: keep going without spinning
      continue;
    }
    const std::uint64_t id = s.next_id.fetch_add(1);
    auto connection = std::make_shared<Connection>(std::move(stream), id, s.options.send_timeout_ms);
    bool admitted = true;
    bool report_bound = false;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.stopping.load()) {
        connection->Close();
        break;
      }
      if (s.threads >= s.options.max_connections) {
        // Reported once per episode, so a flood does not flood the log too.
        report_bound = !s.at_bound;
        s.at_bound = true;
        admitted = false;
      } else {
        s.at_bound = false;
        s.live.emplace(id, connection);
        ++s.threads;
      }
    }
    if (!admitted) {
      if (report_bound && s.log) {
        s.log("连接数已达上限 " + std::to_string(s.options.max_connections) + ", 拒绝新连接");
      }
      connection->Close();
      continue;
    }
    // Who the client is may bound it further (one user must not take every
    // slot); decided before its thread exists or a byte of it is read.
    if (!s.handler->OnAccept(*connection)) {
      connection->Close();
      s.Forget(id);
      continue;
    }
    std::shared_ptr<Shared> keep = shared_;
    const bool started = plat::StartThread([keep, connection] {
      ConnectionThread(keep->options, *keep->handler, keep->log, keep->budget, connection).Run();
      keep->Finished(*connection);
    });
    if (!started) {
      plat::MessageBox("创建线程失败!");
      connection->Close();
      s.Finished(*connection);
    }
  }
}

void Server::Shutdown() {
  Shared& s = *shared_;
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping.store(true);
    for (auto& [id, weak] : s.live) {
      if (auto c = weak.lock()) open.push_back(std::move(c));
    }
  }
  listener_.Close();
  for (auto& c : open) c->Close();
}

bool Server::WaitForConnections(int timeout_ms) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  return s.idle.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [&s] { return s.threads == 0; });
}

std::size_t Server::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->threads;
}

std::uint64_t Server::PartialBytes() const { return shared_->budget.InUse(); }

}  // namespace kvq::ws
