#include "dispatcher/dispatcher.h"

#include <utility>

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

}  // namespace

Dispatcher::Dispatcher(DispatcherOptions options) : options_(std::move(options)) {
  if (!options_.results) options_.results = std::make_shared<ResultTarget>();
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

std::optional<plat::Identity> Dispatcher::IdentityOf(const ws::Connection& connection) {
  {
    std::lock_guard<std::mutex> lock(identities_mutex_);
    if (auto it = identities_.find(connection.Id()); it != identities_.end()) return it->second;
  }
  std::optional<plat::Identity> found =
      plat::LoopbackPeerIdentity(connection.LocalAddress(), connection.PeerAddress());
  if (!found) {
    Log("无法确定客户端用户, 拒绝连接: " + connection.PeerAddress());
    return std::nullopt;
  }
  // A service that cannot take on the client's rights (it is not root and
  // the client is someone else) must not serve it with its own.
  if (!plat::ScopedActingIdentity(found).ok()) {
    Log("无法以客户端用户身份执行, 拒绝连接: uid " + std::to_string(found->uid));
    return std::nullopt;
  }
  std::lock_guard<std::mutex> lock(identities_mutex_);
  identities_.emplace(connection.Id(), *found);
  return found;
}

bool Dispatcher::Admit(const std::shared_ptr<ws::Connection>& connection) {
  return IdentityOf(*connection).has_value();
}

void Dispatcher::OnOpen(const std::shared_ptr<ws::Connection>& connection) {
  options_.results->Set(connection);
}

void Dispatcher::OnClose(const std::shared_ptr<ws::Connection>& connection) {
  std::lock_guard<std::mutex> lock(identities_mutex_);
  identities_.erase(connection->Id());
}

void Dispatcher::OnTextMessage(const std::shared_ptr<ws::Connection>& connection,
                               const std::string& utf8_text) {
  if (options_.log) options_.log->LogLine(MessageForLog(utf8_text));
  // What a client sent before it left is not carried out: nobody waits for
  // the answer, and its commands would only hold up those of others.
  if (connection->PeerHasLeft()) {
    Log("客户端已断开, 命令不再执行");
    return;
  }
  const std::optional<plat::Identity> identity = IdentityOf(*connection);
  if (!identity) {
    connection->Close();
    return;
  }
  // The command's file work, here, in the library and in the workers the
  // library starts for it, runs with the client's rights.
  const plat::ScopedActingIdentity as_client(identity);
  if (!as_client.ok()) {
    connection->Close();
    return;
  }
  GbkJson args;
  // Not JSON, or not an object: no answer at all; the next message is served.
  if (!args.ParseUtf8(utf8_text)) return;
  const int type = args.Int("type");
  const CommandSpec* entry = FindCommand(type);
  if (entry == nullptr) {
    SendReply(*connection, nullptr, type, kUnknownCommand);
    return;
  }

  Call call{args, options_, {}};
  switch (entry->kind) {
    case CommandKind::kAsync: {
      // The client that starts an operation receives its result. It becomes
      // the target before the call, since the library may finish (and call
      // back) before the call returns; a refused start puts the previous
      // target back unless another client took it meanwhile.
      const std::shared_ptr<ws::Connection> previous = options_.results->Get();
      options_.results->Set(connection);
      const int ret = entry->run(call);
      if (ret == 0) return;
      if (options_.results->Get() == connection) options_.results->Set(previous);
      SendReply(*connection, nullptr, type, ret);
      return;
    }
    case CommandKind::kAsyncWithReply:
      SendReply(*connection, nullptr, type, entry->run(call));
      return;
    case CommandKind::kSync:
    case CommandKind::kLocal: {
      const int ret = entry->run(call);
      SendReply(*connection, &call, type, ret);
      return;
    }
  }
}

std::shared_ptr<Dispatcher> MakeDispatcher(const ServiceContext& context, PeerLimits peers) {
  DispatcherOptions options;
  options.peers = peers;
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
