// Peer identities from /proc/net/tcp{,6} and per-thread file system
// identities (setfsuid, setfsgid, and the thread's own supplementary groups
// through the raw system call: the C library's setgroups changes every
// thread of the process).
#include <arpa/inet.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/identity.h"
#include "net_table.h"

namespace kvq::plat {
namespace {

constexpr gid_t kOverflowGid = 65534;
constexpr const char* kEstablished = "01";

bool SplitAddress(std::string_view text, in_addr* addr, unsigned* port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string ip(text.substr(0, colon));
  const std::string p(text.substr(colon + 1));
  if (::inet_pton(AF_INET, ip.c_str(), addr) != 1) return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(p.c_str(), &end, 10);
  if (end == p.c_str() || *end != '\0' || value > 65535) return false;
  *port = static_cast<unsigned>(value);
  return true;
}

// The kernel's text for an endpoint: the address as the machine's 32-bit
// words in hexadecimal, then the port.
std::string TableEndpoint(const in_addr& addr, unsigned port, bool v6) {
  char text[64];
  if (v6) {
    // IPv4-mapped: ::ffff:a.b.c.d
    std::uint32_t words[4] = {0, 0, htonl(0x0000FFFFu), addr.s_addr};
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2],
                  words[3], port);
  } else {
    std::snprintf(text, sizeof text, "%08X:%04X", addr.s_addr, port);
  }
  return text;
}

std::optional<unsigned> OwnerInTable(const char* table, const std::string& local,
                                     const std::string& remote) {
  std::ifstream in(table);
  std::ostringstream text;
  text << in.rdbuf();
  return OwnerInNetTable(text.str(), local, remote);
}

Identity AccountOf(unsigned uid) {
  Identity id;
  id.uid = uid;
  id.gid = kOverflowGid;
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return id;
  }
  id.gid = pw.pw_gid;
  int count = 64;
  std::vector<gid_t> groups(count);
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(count);
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(count);
  id.groups.assign(groups.begin(), groups.end());
  return id;
}

// The same user can do the same things: no switch needed.
bool IsOwnIdentity(const Identity& id) { return id.uid == ::geteuid(); }

bool SetThreadGroups(const std::vector<gid_t>& groups) {
  return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

}  // namespace

std::optional<unsigned> OwnerInNetTable(std::string_view table, const std::string& local,
                                        const std::string& remote) {
  std::istringstream rows{std::string(table)};
  std::string line;
  std::getline(rows, line);  // column titles
  while (std::getline(rows, line)) {
    std::istringstream fields(line);
    std::string slot, l, r, state, queues, timer, retransmits;
    unsigned uid = 0;
    if (!(fields >> slot >> l >> r >> state >> queues >> timer >> retransmits >> uid)) continue;
    // Only a live connection names its owner; closing ones read as root.
    if (l == local && r == remote && state == kEstablished) return uid;
  }
  return std::nullopt;
}

std::optional<Identity> LoopbackPeerIdentity(std::string_view local, std::string_view peer) {
  const std::optional<unsigned> uid = LoopbackPeerUid(local, peer);
  if (!uid) return std::nullopt;
  return AccountOf(*uid);
}

std::optional<unsigned> LoopbackPeerUid(std::string_view local, std::string_view peer) {
  in_addr local_addr{}, peer_addr{};
  unsigned local_port = 0, peer_port = 0;
  if (!SplitAddress(local, &local_addr, &local_port) || !SplitAddress(peer, &peer_addr, &peer_port)) {
    return std::nullopt;
  }
  if ((ntohl(peer_addr.s_addr) >> 24) != 127) return std::nullopt;  // not this machine
  // The client's socket is the row whose local end is the peer address.
  std::optional<unsigned> uid =
      OwnerInTable("/proc/net/tcp", TableEndpoint(peer_addr, peer_port, false),
                   TableEndpoint(local_addr, local_port, false));
  if (!uid) {
    uid = OwnerInTable("/proc/net/tcp6", TableEndpoint(peer_addr, peer_port, true),
                       TableEndpoint(local_addr, local_port, true));
  }
  return uid;
}

namespace {

std::vector<gid_t> ThreadGroups() {
  std::vector<gid_t> g;
  const int n = ::getgroups(0, nullptr);
  if (n > 0) {
    g.resize(static_cast<std::size_t>(n));
    if (::getgroups(n, g.data()) != n) g.clear();
  }
  return g;
}

// The process's own groups, as the first switch found them.
const std::vector<gid_t>& OwnGroups() {
  static const std::vector<gid_t> groups = ThreadGroups();
  return groups;
}

uid_t CurrentFsUid() { return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))); }
gid_t CurrentFsGid() { return static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))); }

// This thread's file system identity as the last switch left it. The kernel
// keeps it per thread and only the switches below change it (a new thread
// inherits its creator's and starts with nothing known), so a switch to the
// identity the thread already has needs no system call. Every command reads
// the settings and writes the log under the program's own identity a few
// times; asking the kernel each time made up some 24 of the 55 system calls
// the service spent on a command.
//
// `own` says the thread acts as the process itself. It stays true when the
// process changes its effective ids, because the kernel then moves every
// thread's file system ids along; so a thread known to act as itself needs
// no question to the kernel for a switch to the process's own identity.
struct KnownIdentity {
  bool known = false;
  bool own = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};
thread_local KnownIdentity t_identity;

const KnownIdentity& Known() {
  if (!t_identity.known) {
    t_identity.uid = CurrentFsUid();
    t_identity.gid = CurrentFsGid();
    t_identity.groups = ThreadGroups();
    t_identity.own = t_identity.uid == ::geteuid() && t_identity.gid == ::getegid() &&
                     t_identity.groups == OwnGroups();
    t_identity.known = true;
  }
  return t_identity;
}

// Makes the thread's file system identity `uid`, `gid`, `groups`. Groups
// and group first: with a uid that is not root's the thread could no longer
// change them.
bool Apply(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  const KnownIdentity& now = Known();
  if (now.uid == uid && now.gid == gid && now.groups == groups) return true;
  const bool groups_ok = SetThreadGroups(groups);
  ::setfsgid(gid);
  ::setfsuid(uid);
  // setfsuid and setfsgid report the previous value, not failure: ask again,
  // and remember what the thread has now.
  t_identity.known = false;
  const KnownIdentity& after = Known();
  return groups_ok && after.uid == uid && after.gid == gid;
}

}  // namespace

unsigned ProcessUid() { return ::geteuid(); }

std::optional<unsigned> GroupIdByName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string wanted(name);
  struct group gr;
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getgrnam_r(wanted.c_str(), &gr, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  return gr.gr_gid;
}

std::optional<Identity> ActingIdentity() {
  const uid_t fsuid = CurrentFsUid();
  if (fsuid == ::geteuid()) return std::nullopt;
  Identity id;
  id.uid = fsuid;
  id.gid = CurrentFsGid();
  for (gid_t g : ThreadGroups()) id.groups.push_back(g);
  return id;
}

ScopedActingIdentity::ScopedActingIdentity(const std::optional<Identity>& identity)
    : saved_uid_(Known().uid), saved_gid_(Known().gid), saved_groups_(Known().groups) {
  const bool acting_as_self = Known().own;
  if (!identity || (acting_as_self && identity->uid == Known().uid) || IsOwnIdentity(*identity)) {
    ok_ = acting_as_self || Apply(::geteuid(), ::getegid(), OwnGroups());
  } else {
    const std::vector<gid_t> groups(identity->groups.begin(), identity->groups.end());
    ok_ = Apply(identity->uid, identity->gid, groups);
  }
}

ScopedActingIdentity::~ScopedActingIdentity() { Apply(saved_uid_, saved_gid_, saved_groups_); }

}  // namespace kvq::plat
