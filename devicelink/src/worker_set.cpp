#include "devicelink/worker_set.h"

#include <chrono>
#include <utility>
#include <vector>

#include "platform/thread.h"

namespace kvq {

bool WorkerSet::Start(ExchangeToken exchange, std::function<void(ExchangeToken&)> body) {
  if (!body) return false;
  auto held = std::make_shared<ExchangeToken>(std::move(exchange));
  std::unique_lock<std::mutex> lock(mu_);
  JoinEndedLocked(lock);
  Worker& w = workers_.emplace_back();
  Worker* self = &w;
  // The thread may run before `w.thread` is assigned; it only touches its
  // entry under the lock, which is held until the assignment is done.
  w.thread = plat::StartOwnedThread([set = shared_from_this(), self, held, body = std::move(body)] {
    body(*held);
    held->Release();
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
    w->ended = true;
  }
  cv_.notify_all();
}

void WorkerSet::JoinEndedLocked(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> done;
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->ended && it->thread.joinable() && it->id != std::this_thread::get_id()) {
      done.push_back(std::move(it->thread));
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  if (done.empty()) return;
  // An ended worker only has its return left; join it without the lock.
  lock.unlock();
  for (std::thread& t : done) t.join();
  lock.lock();
}

bool WorkerSet::JoinAll(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    JoinEndedLocked(lock);
    bool others = false;
    for (const Worker& w : workers_) others = others || (w.id != me && w.thread.joinable());
    if (!others) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    cv_.wait_until(lock, deadline);
  }
}

void WorkerSet::DetachRemaining() {
  std::lock_guard<std::mutex> lock(mu_);
  for (Worker& w : workers_) {
    if (w.thread.joinable()) w.thread.detach();
  }
}

std::size_t WorkerSet::running() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::size_t n = 0;
  for (const Worker& w : workers_) n += w.ended ? 0 : 1;
  return n;
}

}  // namespace kvq
