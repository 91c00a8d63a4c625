// How many connections each local user may hold at once. Everyone on the
// machine can reach the service's port, and each connection holds a thread
// and a slot of the server's bound from its first byte on, so one user who
// opens connections without end must not lock the others out: each user has
// a share, and the last slots are kept for root and the user the service
// runs as (who may use every slot; the operating system trusts them anyway).
// A connection is counted at accept time, before its handshake, since half-
// open handshakes hold slots just as well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "service/service_log.h"
#include "websocket/connection.h"

namespace kvq::service::dispatch {

struct PeerLimits {
  // Connections of one user at once (root and the service's own user: any
  // number up to `total`).
  std::size_t per_user = 32;
  // The server's own bound on all connections.
  std::size_t total = 256;
  // Of `total`, slots other users never take; at most half of it.
  std::size_t reserve = 16;
};

class PeerQuota {
 public:
  PeerQuota(PeerLimits limits, std::shared_ptr<ServiceLog> log);

  // Counts a connection of the local user `uid`; nullopt: a peer whose user
  // is unknown (they share one share, and are refused later anyway). False,
  // with a log line the first time a user reaches the bound, when it is
  // refused.
  bool Take(std::uint64_t connection_id, std::optional<unsigned> uid);
  // The same for a connection of this machine, its user found by its ends.
  bool Take(const ws::Connection& connection);
  // The connection ended; nothing for one that was never taken.
  void Give(std::uint64_t connection_id);

  // Root or the service's own user.
  static bool IsPrivileged(std::optional<unsigned> uid);

 private:
  struct User {
    std::size_t connections = 0;
    bool reported = false;  // the bound was logged in this episode
  };
  void Log(std::optional<unsigned> uid, const char* what, std::size_t bound) const;

  const PeerLimits limits_;
  const std::shared_ptr<ServiceLog> log_;
  std::mutex mutex_;
  std::map<std::optional<unsigned>, User> users_;             // guarded by mutex_
  std::map<std::uint64_t, std::optional<unsigned>> taken_;    // by connection id
  std::size_t others_ = 0;  // connections of users that are not privileged
  bool shared_reported_ = false;  // their common bound was logged in this episode
};

}  // namespace kvq::service::dispatch
