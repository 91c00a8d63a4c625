#include "dispatcher/dispatcher.h"

#include <algorithm>
#include <utility>

#include "dispatcher/command_rights.h"
#include "dispatcher/command_table.h"
#include "dispatcher/gbk_json.h"
#include "dispatcher/json_out.h"
#include "dispatcher/log_summary.h"
#include "platform/session_launch.h"
#include "dispatcher/result_route.h"

namespace kvq::service::dispatch {
namespace {

void LibraryLine(void* context, const char* gbk_line) {
  static_cast<ServiceLog*>(context)->LogLine(gbk_line ? gbk_line : "");
}

void SendReply(ws::Connection& connection, const Call* call, int type, int ret) {
  std::size_t expected = 0;
  if (call != nullptr) {
    for (const auto& extra : call->extras) expected += extra.first.size() + extra.second.size();
  }
  JsonOut out(expected);
  if (call != nullptr) {
    for (const auto& [name, text] : call->extras) out.TextView(name, text);
  }
  out.Int("type", type);
  out.Int("ret", ret);
  SendFrame(connection, out.TakeFrame());
}

// "ret" of a command its sender may not run.
constexpr int kNotAllowed = -1;

std::optional<Client> LoopbackClient(const ws::Connection& connection) {
  std::optional<plat::Identity> identity =
      plat::LoopbackPeerIdentity(connection.LocalAddress(), connection.PeerAddress());
  if (!identity) return std::nullopt;
  return Client{std::move(*identity), connection.Origin()};
}

ClientKey KeyOf(const Client& client) { return ClientKey{client.identity.uid, client.origin}; }

}  // namespace

Dispatcher::Dispatcher(DispatcherOptions options) : options_(std::move(options)) {
  if (!options_.results) options_.results = std::make_shared<ResultTarget>(options_.rules.result_grace);
  if (!options_.identify) options_.identify = &LoopbackClient;
  if (options_.log) {
    options_.results->SetLog([log = options_.log](std::string_view line) { log->LogLine(line); });
  }
  const std::string& group = options_.rules.administrators_group;
  administrators_gid_ = plat::GroupIdByName(group);
  if (!group.empty() && !administrators_gid_) Log("管理用户组不存在: " + group);
  ResultRoute::Install(options_.results);
  if (options_.library_log && options_.log) {
    devicelib::SetLibraryLogSink(&LibraryLine, options_.log.get());
  }
}

Dispatcher::~Dispatcher() {
  if (options_.library_log && options_.log) devicelib::SetLibraryLogSink(nullptr, nullptr);
  ResultRoute::Uninstall(options_.results.get());
}

void Dispatcher::Log(std::string_view gbk_line) const {
  if (options_.log) options_.log->LogLine(gbk_line);
}

std::optional<Client> Dispatcher::ClientOf(const ws::Connection& connection) {
  {
    std::lock_guard<std::mutex> lock(identities_mutex_);
    if (auto it = identities_.find(connection.Id()); it != identities_.end()) return it->second;
  }
  std::optional<Client> found = options_.identify(connection);
  if (!found) {
    Log("无法确定客户端用户, 拒绝连接: " + connection.PeerAddress());
    return std::nullopt;
  }
  // A service that cannot take on the client's rights (it is not root and
  // the client is someone else) must not serve it with its own.
  if (!plat::ScopedActingIdentity(found->identity).ok()) {
    Log("无法以客户端用户身份执行, 拒绝连接: uid " + std::to_string(found->identity.uid));
    return std::nullopt;
  }
  std::lock_guard<std::mutex> lock(identities_mutex_);
  identities_.emplace(connection.Id(), *found);
  return found;
}

bool Dispatcher::IsAdministrator(const plat::Identity& identity) const {
  if (identity.uid == 0 || identity.uid == plat::ProcessUid()) return true;
  if (!administrators_gid_) return false;
  const unsigned gid = *administrators_gid_;
  return identity.gid == gid ||
         std::find(identity.groups.begin(), identity.groups.end(), gid) != identity.groups.end();
}

bool Dispatcher::MayRun(int type, const Client& client) const {
  const CommandRights rights = RightsOf(type);
  if (rights.who == Who::kAnyone || IsAdministrator(client.identity)) return true;
  // A teller may end his own signing, as long as it is nobody else's that
  // would end.
  if (rights.who == Who::kAdministratorsOrStarter &&
      !options_.results->RunningForOthers(rights.ends, client.identity.uid)) {
    return true;
  }
  Log("无权执行, 已拒绝: uid " + std::to_string(client.identity.uid) + " type " + std::to_string(type));
  return false;
}

bool Dispatcher::Admit(const std::shared_ptr<ws::Connection>& connection) {
  return ClientOf(*connection).has_value();
}

void Dispatcher::OnOpen(const std::shared_ptr<ws::Connection>& connection) {
  if (const std::optional<Client> client = ClientOf(*connection)) {
    options_.results->Opened(connection, KeyOf(*client));
  }
}

void Dispatcher::OnClose(const std::shared_ptr<ws::Connection>& connection) {
  options_.results->Closed(connection->Id());
  std::lock_guard<std::mutex> lock(identities_mutex_);
  identities_.erase(connection->Id());
}

void Dispatcher::OnTextMessage(const std::shared_ptr<ws::Connection>& connection,
                               std::string&& utf8_text) {
  if (options_.log) options_.log->LogLine(MessageForLog(utf8_text));
  // What a client sent before it left is not carried out: nobody waits for
  // the answer, and its commands would only hold up those of others.
  if (connection->PeerHasLeft()) {
    Log("客户端已断开, 命令不再执行");
    return;
  }
  const std::optional<Client> client = ClientOf(*connection);
  if (!client) {
    connection->Close();
    return;
  }
  // The command's file work, here, in the library and in the workers the
  // library starts for it, runs with the client's rights.
  const plat::ScopedActingIdentity as_client(client->identity);
  if (!as_client.ok()) {
    connection->Close();
    return;
  }
  // The message is parsed in its own bytes: `args` reads from them (after
  // the log line, which needed them whole).
  GbkJson args;
  // Not JSON, or not an object: no answer at all; the next message is served.
  if (!args.ParseUtf8InPlace(utf8_text)) return;
  const int type = args.Int("type");
  const CommandSpec* entry = FindCommand(type);
  if (entry == nullptr) {
    SendReply(*connection, nullptr, type, kUnknownCommand);
    return;
  }

  if (!MayRun(type, *client)) {
    SendReply(*connection, nullptr, type, kNotAllowed);
    return;
  }

  Call call{args, options_, {}};
  ResultTarget& results = *options_.results;
  // What the command starts belongs to its client. The claim comes before
  // the call, since the library may finish (and call back) before the call
  // returns; a refused start leaves no claim.
  const bool starts = entry->kind == CommandKind::kAsync || entry->kind == CommandKind::kAsyncWithReply ||
                      StartsSomethingRunning(type);
  const ResultTarget::Claim claim = starts ? results.Begin(type, connection, KeyOf(*client)) : 0;
  const int ret = entry->run(call);
  if (starts) {
    if (ret == 0) {
      results.Accepted(claim);
    } else {
      results.Refused(claim);
    }
  }
  if (const CommandRights rights = RightsOf(type); rights.who == Who::kAdministratorsOrStarter && ret == 0) {
    results.Ended(rights.ends);
  }
  switch (entry->kind) {
    case CommandKind::kAsync:
      if (ret != 0) SendReply(*connection, nullptr, type, ret);
      return;
    case CommandKind::kAsyncWithReply:
      SendReply(*connection, nullptr, type, ret);
      return;
    case CommandKind::kSync:
    case CommandKind::kLocal:
      SendReply(*connection, &call, type, ret);
      return;
  }
}

std::shared_ptr<Dispatcher> MakeDispatcher(const ServiceContext& context, PeerLimits peers,
                                           ClientRules rules) {
  DispatcherOptions options;
  options.peers = peers;
  options.rules = std::move(rules);
  options.module_dir = context.module_dir;
  options.program_dir = context.program_dir;
  options.log = context.log;
  options.library = devicelib::BindKvqDll();
  options.launch = [](const std::vector<std::string>& argv) {
    return plat::LaunchInUserSession(argv);
  };
  return std::make_shared<Dispatcher>(std::move(options));
}

}  // namespace kvq::service::dispatch
