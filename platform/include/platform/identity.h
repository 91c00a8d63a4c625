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

// The identity this thread's file operations (OpenFile, RemoveFile,
// FileExists, FileSize, CreateDirectories, PublicDir) act with; nullopt: the
// process's own. Threads started with StartThread take over their creator's,
// so work a command hands to a worker keeps the command's rights.
std::optional<Identity> ActingIdentity();

// Sets this thread's acting identity for the lifetime of the object.
// nullopt returns to the process's own (for files the program keeps for
// itself: its log, its settings).
class ScopedActingIdentity {
 public:
  explicit ScopedActingIdentity(std::optional<Identity> identity);
  ~ScopedActingIdentity();
  ScopedActingIdentity(const ScopedActingIdentity&) = delete;
  ScopedActingIdentity& operator=(const ScopedActingIdentity&) = delete;

 private:
  std::optional<Identity> previous_;
};

}  // namespace kvq::plat
