/*
 * Carries the service from start-up to exit. RunService installs the stop handler, collects
 * folders and settings into a context, builds a message handler from them and gives it to the
 * WebSocket server, whose accept loop then holds the calling thread. The handler and RunService
 * share one StopTarget, through which a stop signal reaches the server. The order counts: the stop
 * handler goes in before the slow start-up work, and the server is published before the stop flag
 * is read.
 */
#include "service/service_host.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "path/path.h"
#include "platform/fs.h"
#include "platform/service_process.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "service/command_handler.h"
#include "service/service_context.h"
#include "service/service_log.h"
#include "service/service_settings.h"
#include "websocket/server.h"

namespace kvq::service {
namespace {

// How long a stop waits for client threads busy in a command.
constexpr int kStopWaitMs = 5000;

// Reached from the stop-signal thread, which lives as long as the process.
struct StopTarget {
  std::mutex mutex;
  // Weak, because the stop handler outlives RunService and must not keep the server alive; lock()
  // then yields null.
  std::weak_ptr<ws::Server> server;
  std::atomic<bool> requested{false};

  void Stop() {
    // Set before the mutex is taken, while RunService publishes the server first and reads the
    // flag afterwards. Whichever side comes first, either Stop finds the server or RunService sees
    // the request.
    requested.store(true);
    std::shared_ptr<ws::Server> s;
    {
      std::lock_guard<std::mutex> lock(mutex);
      s = server.lock();
    }
    // Called after the mutex is released; the local shared_ptr keeps the server alive meanwhile.
    if (s) s->Shutdown();
  }
};

}  // namespace

// Called from the program itself, so "path" answers for the executable.
__attribute__((noinline)) std::string ServiceModuleDir() {
  char buffer[KVQ_PATH_BUFFER_SIZE] = {};
  const int rc = PathGetModuleDir(buffer);
  // Ends the text within the buffer whatever the call wrote, so building the string cannot run
  // past it.
  buffer[KVQ_PATH_BUFFER_SIZE - 1] = '\0';
  return rc == 0 ? std::string(buffer) : std::string();
}

__attribute__((noinline)) std::string ServiceLogDir() {
  char buffer[KVQ_PATH_BUFFER_SIZE] = {};
  const int rc = PathGetLogDir(buffer);
  buffer[KVQ_PATH_BUFFER_SIZE - 1] = '\0';
  return rc == 0 ? std::string(buffer) : std::string();
}

std::string ServiceProgramDir() {
  std::string dir = plat::GetEnv("KVQ_MODULE_DIR").value_or("");
  if (dir.empty()) dir = plat::ExecutableDir();
  // "/opt/x" becomes "/opt/x/", but an empty result stays empty rather than turning into the root
  // folder.
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return plat::Utf8ToGbk(dir);
}

int RunService(const HostOptions& options) {
  if (!options.foreground && !plat::StartedByServiceManager()) {
    std::fprintf(stderr,
                 "%s runs as a systemd service; start it with --foreground to run it by hand.\n",
                 kServiceName);
    return 2;
  }

  auto stop = std::make_shared<StopTarget>();
  if (!plat::InstallStopHandler([stop] { stop->Stop(); })) {
    std::fprintf(stderr, "%s: cannot watch for stop signals\n", kServiceName);
    return 1;
  }

  ServiceContext context;
  context.module_dir = ServiceModuleDir();
  context.program_dir = ServiceProgramDir();
  context.log = std::make_shared<ServiceLog>();
  const std::string log_dir = ServiceLogDir();
  if (log_dir.empty() || !context.log->Open(log_dir + std::string(kServiceLogName))) {
    std::fprintf(stderr, "%s: running without a service log\n", kServiceName);
  }

  const std::string settings = context.module_dir + "config.ini";
  ws::ServerOptions server_options = LoadServerOptions(settings);
  // An explicit 0 passes through here, although the same value in the file falls back to the
  // default port.
  if (options.port) server_options.port = *options.port;

  std::shared_ptr<ws::MessageHandler> handler;
  if (options.echo) {
    handler = std::make_shared<EchoHandler>(context.log);
  } else {
    handler = MakeCommandHandler(context, LoadPeerLimits(settings, server_options));
  }
  std::shared_ptr<ServiceLog> log = context.log;
  auto server = std::make_shared<ws::Server>(
      server_options, std::move(handler), [log](std::string_view line) { log->LogLine(line); });
  {
    std::lock_guard<std::mutex> lock(stop->mutex);
    stop->server = server;
  }
  if (stop->requested.load()) return 0;

  if (!server->Start()) {
    log->LogLine("启动服务失败");
    plat::MessageBox("启动服务失败");
    return 1;
  }
  // Asks the server for its port, since with a configured 0 the real number is known only after
  // Start.
  const std::string where = server_options.bind_address + ":" + std::to_string(server->Port());
  std::printf("%s: listening on %s\n", kServiceName, where.c_str());
  std::fflush(stdout);
  plat::NotifyServiceReady("listening on " + where);

  server->AcceptLoop();

  plat::NotifyServiceStopping();
  // After a signal Stop has requested this too; the call here covers an accept loop that ended for
  // another reason.
  server->Shutdown();
  server->WaitForConnections(kStopWaitMs);
  return 0;
}

}  // namespace kvq::service
