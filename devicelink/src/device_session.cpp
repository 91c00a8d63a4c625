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

DeviceSession::DeviceSession(plat::HidBus* bus) : bus_(bus), hid_(bus) { hid_.Initialise(); }

DeviceSession::~DeviceSession() {
  // Workers hold the session, so any left are past their last use of it (or
  // this is the last one, going away on its own thread).
  workers_->JoinAll(kWorkerJoinMs);
  workers_->DetachRemaining();
  reply_.Clear();
  tcp_.Close();
  hid_.Close();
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

bool DeviceSession::IsReading() const {
  if (is_tcp()) return tcp_.reading();
  return hid_reading_.load() > 0 || hid_busy_.load();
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

SessionSettings DeviceSession::settings() const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  return settings_;
}

void DeviceSession::UpdateSettings(const std::function<void(SessionSettings&)>& change) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  change(settings_);
}

void DeviceSession::Register(HidEndpoint* ep) {
  std::lock_guard<std::mutex> lock(temporaries_mutex_);
  temporaries_.push_back(ep);
  // An endpoint born after Abort() must not block either.
  if (aborted_.load()) ep->Interrupt();
}

void DeviceSession::Unregister(HidEndpoint* ep) {
  std::lock_guard<std::mutex> lock(temporaries_mutex_);
  temporaries_.erase(std::remove(temporaries_.begin(), temporaries_.end(), ep), temporaries_.end());
}

void DeviceSession::Abort() {
  {
    std::lock_guard<std::mutex> lock(temporaries_mutex_);
    aborted_.store(true);
    for (HidEndpoint* ep : temporaries_) ep->Interrupt();
  }
  hid_.Interrupt();
  tcp_.Close();
  workers_->JoinAll(kWorkerJoinMs);
}

}  // namespace kvq
