// Whose rights a file operation uses. The service runs with more rights than
// the clients it serves, so each command's file work runs with the rights of
// the client process that sent it: a client gains nothing through the
// service that it could not do itself.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

namespace kvq::plat {

struct Identity {
  unsigned uid = 0;
  unsigned gid = 0;
  std::vector<unsigned> groups;  // supplementary groups

  bool operator==(const Identity&) const = default;
};

// The owner of the other end of an established loopback TCP connection, as
// the kernel's socket tables record it: `local` is our end and `peer` the
// client's, both "a.b.c.d:port". Group and supplementary groups are those of
// the owner's account (none known: the overflow group only). nullopt when
// the peer is not a socket of this machine or the tables cannot be read.
std::optional<Identity> LoopbackPeerIdentity(std::string_view local, std::string_view peer);
// The owner's uid alone, from the socket tables only: no account lookup,
// which may wait on a directory service.
std::optional<unsigned> LoopbackPeerUid(std::string_view local, std::string_view peer);

// The user the process runs as (its effective uid).
unsigned ProcessUid();

// The number of the group called `name` in the system's group database;
// nullopt when there is none (or `name` is empty).
std::optional<unsigned> GroupIdByName(std::string_view name);

// The identity whose rights this thread's file operations use, when it is
// not the process's own. It is the thread's file system identity (fsuid,
// fsgid and the thread's groups), which the kernel checks on every path
// operation and copies to each thread the thread starts: work a command
// hands to a worker keeps the command's rights, in whatever library it runs.
std::optional<Identity> ActingIdentity();

// Makes `identity` this thread's file system identity for the lifetime of
// the object, then restores the one before. nullopt means the process's own
// (for files the program keeps for itself: its log, its settings, devices).
// Needs root to take on another user; ok() is false when the switch could
// not be made, and the caller must then not go on.
class ScopedActingIdentity {
 public:
  explicit ScopedActingIdentity(const std::optional<Identity>& identity);
  ~ScopedActingIdentity();
  ScopedActingIdentity(const ScopedActingIdentity&) = delete;
  ScopedActingIdentity& operator=(const ScopedActingIdentity&) = delete;
  bool ok() const { return ok_; }

 private:
  unsigned saved_uid_;
  unsigned saved_gid_;
  std::vector<unsigned> saved_groups_;
  bool ok_ = true;
};

}  // namespace kvq::plat
