#include "devicelink/device_session.h"

#include <algorithm>

#include "common/result_codes.h"
#include "session_internal.h"

namespace kvq {
namespace {
// How long Abort() and destruction wait for workers to end. Workers end as
// soon as their reads fail; the bound only matters for one stuck elsewhere
// (in its host's completion), which is then left to end on its own.
constexpr int kWorkerJoinMs = 2000;
}  // namespace

DeviceSession::DeviceSession(plat::HidBus* bus) : bus_(bus), hid_link_(*this, bus) { hid().Initialise(); }

DeviceSession::~DeviceSession() {
  // Workers hold the session, so any left are past their last use of it (or
  // this is the last one, going away on its own thread).
  workers_->JoinAll(kWorkerJoinMs);
  workers_->DetachRemaining();
  reply_.Clear();
  tcp().Close();
  hid().Close();
  log_.Close();
}

std::string DeviceSession::config_path() const {
  std::lock_guard<std::mutex> lock(config_mutex_);
  return config_path_;
}

void DeviceSession::set_config_path(std::string gbk_path) {
  std::lock_guard<std::mutex> lock(config_mutex_);
  config_path_ = std::move(gbk_path);
}

TerminalLink& DeviceSession::mode_link() {
  if (mode() == kModeTcp) return tcp_link_;
  return hid_link_;
}

TerminalLink& DeviceSession::link() {
  if (gate_->hid_link_chosen()) return hid_link_;
  return mode_link();
}

bool DeviceSession::IsReading() const {
  if (gate_->hid_link_chosen() || mode() != kModeTcp) return hid_link_.reading();
  return tcp_link_.reading();
}

ReplyBuffer DeviceSession::TakeReply() {
  ReplyBuffer out = std::move(reply_);
  reply_length_ = 0;
  reply_second_length_ = 0;
  return out;
}

void DeviceSession::FreeReply() {
  reply_.Clear();
  reply_length_ = 0;
  reply_second_length_ = 0;
}

// Room for a reply of `n` bytes, the last two of them zero; the receive
// writes every other byte.
bool DeviceSession::AllocateReply(std::size_t n) {
  if (n > reply_limit_.load() || !reply_.Resize(n)) {
    reply_.Clear();
    log_.Printf("%s%zu", logtext::kNoMemory, n);
    return false;
  }
  reply_[n - 2] = 0;
  reply_[n - 1] = 0;
  return true;
}

void DeviceSession::StartReceive() {
  reply_.Discard();
  reply_length_ = 0;
  reply_second_length_ = 0;
}

bool DeviceSession::StartWorker(ExchangeToken exchange, std::function<void(ExchangeToken&)> body) {
  int none = 0;
  exchange_wait_ms_.compare_exchange_strong(none, customer_wait_ms_.load());
  return workers_->Start(std::move(exchange), std::move(body));
}

LinkTimings DeviceSession::timings() const {
  LinkTimings t;
  t.link_wait_ms = link_wait_ms_.load();
  t.reply_margin_ms = reply_margin_ms_.load();
  t.customer_wait_ms = customer_wait_ms_.load();
  return t;
}

void DeviceSession::set_timings(const LinkTimings& t) {
  link_wait_ms_.store(std::max(t.link_wait_ms, 0));
  reply_margin_ms_.store(std::max(t.reply_margin_ms, 0));
  customer_wait_ms_.store(std::max(t.customer_wait_ms, 1));
  tcp().deadline().set_fallback_ms(t.link_wait_ms);
  hid().deadline().set_fallback_ms(t.link_wait_ms);
}

void DeviceSession::ExpectReplyWithin(int timeout_seconds) {
  if (timeout_seconds <= 0) return;
  const std::int64_t ms = std::int64_t{timeout_seconds} * 1000 + reply_margin_ms_.load();
  exchange_wait_ms_.store(static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max())));
}

int DeviceSession::ReceiveWaitMs() {
  const int own = exchange_wait_ms_.load();
  const int wait = own > 0 ? own : link_wait_ms_.load();
  // The terminal answers a cancel at once; a wait that was cancelled does
  // not go on for the customer.
  if (gate_->CancelRequested()) return std::min(wait, link().cancel_grace_ms());
  return wait;
}

int DeviceSession::AfterReceive(int result, bool failed) {
  if (!failed) return result;
  // TCP: the next link check connects afresh. HID: whatever of the old
  // reply is queued goes with the handle, and the next exchange opens a
  // new one.
  link().Cut();
  // A cancelled wait that got no answer ends as one that got it: the
  // operation was ended on purpose, its host hears nothing more.
  if (gate_->CancelRequested() && (result == kErrReceive || result == kTagReadFailed)) return kCancelled;
  return result;
}

SessionSettings DeviceSession::settings() const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  return settings_;
}

void DeviceSession::UpdateSettings(const std::function<void(SessionSettings&)>& change) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  change(settings_);
}

void DeviceSession::Register(HidEndpoint* ep, bool of_exchange) {
  std::lock_guard<std::mutex> lock(temporaries_mutex_);
  temporaries_.push_back(ep);
  if (of_exchange) exchange_temporaries_.push_back(ep);
  // An endpoint born after Abort() must not block either.
  if (aborted_.load()) ep->Interrupt();
}

void DeviceSession::Unregister(HidEndpoint* ep) {
  std::lock_guard<std::mutex> lock(temporaries_mutex_);
  temporaries_.erase(std::remove(temporaries_.begin(), temporaries_.end(), ep), temporaries_.end());
  exchange_temporaries_.erase(std::remove(exchange_temporaries_.begin(), exchange_temporaries_.end(), ep),
                              exchange_temporaries_.end());
}

void DeviceSession::CutLinkForCancel() {
  tcp_link_.Cut();
  hid_link_.Cut();
  std::lock_guard<std::mutex> lock(temporaries_mutex_);
  for (HidEndpoint* ep : exchange_temporaries_) ep->Close();
}

void DeviceSession::Abort() {
  {
    std::lock_guard<std::mutex> lock(temporaries_mutex_);
    aborted_.store(true);
    for (HidEndpoint* ep : temporaries_) ep->Interrupt();
  }
  hid().Interrupt();
  tcp().Close();
  workers_->JoinAll(kWorkerJoinMs);
}

}  // namespace kvq
