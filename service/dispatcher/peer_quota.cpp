/*
 * Counts connections per user id and, for unprivileged users, in one shared total, and refuses
 * those beyond either bound. Take decides and records under the mutex. Give looks the connection
 * id up in that record, so it undoes what Take counted and ignores an id that was refused.
 */
#include "dispatcher/peer_quota.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/identity.h"

namespace kvq::service::dispatch {

PeerQuota::PeerQuota(PeerLimits limits, std::shared_ptr<ServiceLog> log)
    : limits_(limits), log_(std::move(log)) {}

bool PeerQuota::IsPrivileged(std::optional<unsigned> uid) {
  // A peer whose uid is unknown is unprivileged, and all such peers share one entry in users_.
  return uid && (*uid == 0 || *uid == plat::ProcessUid());
}

bool PeerQuota::Take(const ws::Connection& connection) {
  return Take(connection.Id(), plat::LoopbackPeerUid(connection.LocalAddress(), connection.PeerAddress()));
}

bool PeerQuota::Take(std::uint64_t connection_id, std::optional<unsigned> uid) {
  const bool privileged = IsPrivileged(uid);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!privileged) {
    const auto found = users_.find(uid);
    if (found != users_.end() && found->second.connections >= limits_.per_user) {
      // Once per episode: a flood of refused connects must not flood the log.
      if (!std::exchange(found->second.reported, true)) {
        Log(uid, "连接数已达每用户上限 ", limits_.per_user);
      }
      return false;
    }
    // At most half the total is held back: total 10 and reserve 8 give 10 - min(8, 5) = 5 shared
    // places.
    const std::size_t shared = limits_.total - std::min(limits_.reserve, limits_.total / 2);
    if (others_ >= shared) {
      if (!std::exchange(shared_reported_, true)) Log(uid, "其他用户的连接数已达上限 ", shared);
      return false;
    }
    shared_reported_ = false;
    ++others_;
  }
  User& user = users_[uid];
  ++user.connections;
  // An accepted connection ends the episode, so the next refusal is logged again.
  user.reported = false;
  taken_.emplace(connection_id, uid);
  return true;
}

void PeerQuota::Give(std::uint64_t connection_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = taken_.find(connection_id);
  if (it == taken_.end()) return;
  const std::optional<unsigned> uid = it->second;
  taken_.erase(it);
  if (!IsPrivileged(uid)) --others_;
  const auto user = users_.find(uid);
  // The entry exists because Take made it together with the record in taken_.
  if (--user->second.connections == 0) users_.erase(user);
}

void PeerQuota::Log(std::optional<unsigned> uid, const char* what, std::size_t bound) const {
  if (!log_) return;
  log_->LogLine(std::string("用户 ") + (uid ? std::to_string(*uid) : std::string("未知")) + " " +
                what + std::to_string(bound) + ", 拒绝新连接");
}

}  // namespace kvq::service::dispatch
