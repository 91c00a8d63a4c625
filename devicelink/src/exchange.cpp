#include "devicelink/exchange.h"

#include <chrono>

#include "common/result_codes.h"

namespace kvq {

ExchangeToken::ExchangeToken(ExchangeToken&& other) noexcept : gate_(std::move(other.gate_)) {
  other.gate_.reset();
}

ExchangeToken& ExchangeToken::operator=(ExchangeToken&& other) noexcept {
  if (this != &other) {
    Release();
    gate_ = std::move(other.gate_);
    other.gate_.reset();
  }
  return *this;
}

void ExchangeToken::Release() {
  if (!gate_) return;
  std::shared_ptr<ExchangeGate> gate = std::move(gate_);
  gate_.reset();
  gate->Release();
}

ExchangeToken ExchangeGate::TryClaim() {
  std::lock_guard<std::mutex> lock(mu_);
  if (held_ || receiving_ > 0) return ExchangeToken();
  held_ = true;
  ++generation_;
  hid_link_chosen_ = false;
  ResetCancelLocked();
  return ExchangeToken(shared_from_this());
}

bool ExchangeGate::busy() const {
  std::lock_guard<std::mutex> lock(mu_);
  return held_ || receiving_ > 0;
}

void ExchangeGate::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (cancel_written_ && !cancel_answered_) unanswered_cancel_ = true;
    ResetCancelLocked();
    held_ = false;
    hid_link_chosen_ = false;
  }
  cv_.notify_all();
}

void ExchangeGate::ChooseHidLink() { hid_link_chosen_.store(true); }

// Without the lock: the cancel writers that ask for the link run under it.
bool ExchangeGate::hid_link_chosen() const { return hid_link_chosen_.load(); }

void ExchangeGate::ResetCancelLocked() {
  cancel_requested_ = false;
  cancel_pending_ = false;
  cancel_written_ = false;
  cancel_answered_ = false;
}

ExchangeGate::CancelRoute ExchangeGate::RouteCancel(const CancelWriter& write) {
  CancelRoute route;
  std::lock_guard<std::mutex> lock(mu_);
  if (!held_ && receiving_ == 0) {
    held_ = true;
    ++generation_;
    ResetCancelLocked();
    route.idle = ExchangeToken(shared_from_this());
    return route;
  }
  route.to_holder = true;
  route.generation = generation_;
  cancel_requested_ = true;
  if (receiving_ > 0) {
    // Written under the lock: the exchange cannot end between the decision
    // and the write, so the cancel never lands on an idle link.
    route.result = write();
    cancel_written_ = cancel_written_ || route.result == kOk;
  } else {
    cancel_pending_ = true;
  }
  return route;
}

bool ExchangeGate::WaitEnded(std::uint64_t generation, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return (!held_ || generation_ != generation) && receiving_ == 0;
  });
}

bool ExchangeGate::WaitReceiveEnded(std::uint64_t generation, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return generation_ != generation || receiving_ == 0; });
}

bool ExchangeGate::WaitIdle(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return !held_ && receiving_ == 0; });
}

void ExchangeGate::BeginReceive(const CancelWriter& write) {
  std::lock_guard<std::mutex> lock(mu_);
  ++receiving_;
  if (cancel_pending_) {
    cancel_pending_ = false;
    cancel_written_ = write() == kOk;
  }
}

void ExchangeGate::EndReceive(int result) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    --receiving_;
    if (result == kCancelled) cancel_answered_ = true;
    // A receive without a token (nothing claimed) carries no cancel state
    // beyond itself.
    if (!held_ && receiving_ == 0) ResetCancelLocked();
  }
  cv_.notify_all();
}

bool ExchangeGate::CancelRequested() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cancel_requested_;
}

bool ExchangeGate::ForceEnd(std::uint64_t generation, const std::function<void()>& end) {
  std::lock_guard<std::mutex> lock(mu_);
  // Under the lock: the exchange cannot end and a new one begin between the
  // check and `end`, so a later exchange's link is never cut.
  if (generation_ != generation || (!held_ && receiving_ == 0)) return false;
  end();
  return true;
}

bool ExchangeGate::TakeUnansweredCancel() {
  std::lock_guard<std::mutex> lock(mu_);
  const bool was = unanswered_cancel_;
  unanswered_cancel_ = false;
  return was;
}

}  // namespace kvq
