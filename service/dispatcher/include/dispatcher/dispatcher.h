// The command dispatcher: every client message is one JSON command whose
// "type" selects a device library export or a local action. Synchronous
// commands are answered at once on the client's connection (an immediate
// reply: the command's extra members, "type", "ret"); asynchronous ones pass
// a callback to the library and are answered later by a result message to
// the client that started them (see result_target.h). Commands that reach
// beyond their sender are kept to administrators (see command_rights.h).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devicelib/device_library.h"
#include "platform/identity.h"
#include "service/service_context.h"
#include "service/service_log.h"
#include "websocket/message_handler.h"
#include "dispatcher/peer_quota.h"
#include "dispatcher/result_target.h"

namespace kvq::service::dispatch {

// "ret" of a command type the service does not know.
inline constexpr int kUnknownCommand = -1000;
// The replay viewer, started by command 34 from the program directory.
inline constexpr const char kViewerProgram[] = "XMLRestore";

// Starts a program (native argument vector, argv[0] the program's path) in
// the interactive user's session without waiting for it: 0 once it runs,
// else the system's error code.
using Launcher = std::function<int(const std::vector<std::string>& argv)>;

// Who is behind a connection: the user whose rights its commands use, and the
// Origin its page sent (empty for a native client).
struct Client {
  plat::Identity identity;
  std::string origin;
};
// nullopt when the user cannot be told.
using ClientLookup = std::function<std::optional<Client>(const ws::Connection& connection)>;

// The service's settings for clients among each other.
struct ClientRules {
  // How long results of a client that went away wait for it to come back.
  std::chrono::milliseconds result_grace = kDefaultResultGrace;
  // Members of this group may also cancel others' work and change shared
  // settings (besides root and the user the service runs as); empty: none.
  std::string administrators_group;
};

struct DispatcherOptions {
  std::string module_dir;                       // GBK, ends in a separator
  std::string program_dir;                      // the viewer's folder; empty: module_dir
  std::shared_ptr<ServiceLog> log;              // may be null
  std::shared_ptr<ResultTarget> results;    // null: the dispatcher's own
  devicelib::DeviceLibrary library;             // a missing export answers kNotSupported
  Launcher launch;                              // null: the session launcher
  ClientLookup identify;                        // null: the loopback peer's owner
  ClientRules rules;
  // Route the library's log lines (unsupported exports) into `log`.
  bool library_log = true;
  PeerLimits peers;  // connections per user, counted from accept on
};

class Dispatcher : public ws::MessageHandler {
 public:
  // The newest dispatcher receives the library's callbacks.
  explicit Dispatcher(DispatcherOptions options);
  ~Dispatcher() override;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // A client is served only when the user behind its connection is known:
  // every file its commands touch is touched with that user's rights (a page
  // acts as the person running the browser, a native program as its user).
  bool Admit(const std::shared_ptr<ws::Connection>& connection) override;
  bool OnAccept(const ws::Connection& connection) override { return quota_.Take(connection); }
  void OnRelease(const ws::Connection& connection) override { quota_.Give(connection.Id()); }
  // A client that completed its handshake takes over the results of its own
  // user's and Origin's client that left a moment ago (a reloaded page gets
  // the signing it started); nobody else's.
  void OnOpen(const std::shared_ptr<ws::Connection>& connection) override;
  void OnTextMessage(const std::shared_ptr<ws::Connection>& connection,
                     std::string&& utf8_text) override;
  void OnClose(const std::shared_ptr<ws::Connection>& connection) override;

 private:
  // The client behind `connection`, looked up once; nullopt when unknown.
  std::optional<Client> ClientOf(const ws::Connection& connection);
  // Root, the service's own user and the administrators' group.
  bool IsAdministrator(const plat::Identity& identity) const;
  // False (and the refusal logged) when `client` may not run `type` now.
  bool MayRun(int type, const Client& client) const;
  void Log(std::string_view gbk_line) const;

  DispatcherOptions options_;
  PeerQuota quota_{options_.peers, options_.log};
  std::optional<unsigned> administrators_gid_;
  std::mutex identities_mutex_;
  std::map<std::uint64_t, Client> identities_;  // by connection id
};

// The service's dispatcher: KVQDll bound by ordinal, the session launcher,
// each user's connections bounded by `peers`, clients among each other by
// `rules`.
std::shared_ptr<Dispatcher> MakeDispatcher(const ServiceContext& context, PeerLimits peers = {},
                                           ClientRules rules = {});

}  // namespace kvq::service::dispatch
