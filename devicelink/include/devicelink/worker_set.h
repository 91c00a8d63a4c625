// The worker threads of one session. Each worker is owned here, holds the
// exchange its method claimed, and is joined when the session is aborted or
// destroyed, so no worker outlives what it uses unnoticed and no singleton has
// to be kept alive for late workers.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "devicelink/exchange.h"

namespace kvq {

class WorkerSet : public std::enable_shared_from_this<WorkerSet> {
 public:
  // Runs `body` on a new thread with `exchange` in its hands; the body
  // releases it when done with the link (before calling its completion, so
  // the host may start the next operation from the event), and it is
  // released at the latest when the body returns. False when no thread could
  // be started (the exchange is released).
  bool Start(ExchangeToken exchange, std::function<void(ExchangeToken&)> body);

  // Waits up to `timeout_ms` for every running worker to end (its body has
  // returned and what it held is gone). True when none is left. A worker
  // that calls this (the last owner of a session going away on its own
  // thread) is not waited for.
  bool JoinAll(int timeout_ms);
  // Lets workers still running end on their own (they keep this set alive).
  void DetachRemaining();
  std::size_t running() const;

 private:
  struct Worker {
    std::thread thread;
    std::thread::id id;
  };
  void Ended(Worker* w);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::list<Worker> workers_;
};

}  // namespace kvq
