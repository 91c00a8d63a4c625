#include "devicelink/worker_set.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/thread.h"

namespace kvq {

bool WorkerSet::Start(ExchangeToken exchange, std::function<void(ExchangeToken&)> body) {
  if (!body) return false;
  auto held = std::make_shared<ExchangeToken>(std::move(exchange));
  std::lock_guard<std::mutex> lock(mu_);
  Worker& w = workers_.emplace_back();
  Worker* self = &w;
  // The thread may run before `w.thread` is assigned; it only touches its
  // entry under the lock, which is held until the assignment is done.
  w.thread = plat::StartOwnedThread(
      [set = shared_from_this(), self, held, body = std::move(body)]() mutable {
        body(*held);
        held->Release();
        // What the body holds (its session) goes before the worker counts as
        // ended, so whoever waits for the end finds nothing of it left.
        body = nullptr;
        set->Ended(self);
      });
  if (!w.thread.joinable()) {
    workers_.pop_back();
    return false;
  }
  w.id = w.thread.get_id();
  return true;
}

void WorkerSet::Ended(Worker* w) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Only the thread's return is left: nobody has to join it, also not a
    // session that lives as long as the process.
    if (w->thread.joinable()) w->thread.detach();
    workers_.remove_if([w](const Worker& x) { return &x == w; });
  }
  cv_.notify_all();
}

bool WorkerSet::JoinAll(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_until(lock, deadline, [&] {
    return std::all_of(workers_.begin(), workers_.end(), [me](const Worker& w) { return w.id == me; });
  });
}

void WorkerSet::DetachRemaining() {
  std::lock_guard<std::mutex> lock(mu_);
  for (Worker& w : workers_) {
    if (w.thread.joinable()) w.thread.detach();
  }
}

std::size_t WorkerSet::running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return workers_.size();
}

}  // namespace kvq
