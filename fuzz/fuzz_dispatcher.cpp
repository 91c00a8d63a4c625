// The service's command parsing: a client's message goes to the dispatcher
// as the server hands it over, with a fake device library behind it; the
// message's log summary is built as well. Replies go to a client that drains
// them on its own thread.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "dispatcher/dispatcher.h"
#include "dispatcher/gbk_json.h"
#include "dispatcher/log_summary.h"
#include "fake_library.h"
#include "platform/net.h"
#include "websocket/connection.h"
#include "websocket/message_reader.h"

using namespace kvq;

namespace {

// Command types that change files on this machine: the fuzzer runs with the
// rights of whoever runs it, so such messages are not handed over.
constexpr int kDeleteFile = -6;

struct Setup {
  plat::TcpStream client;
  std::shared_ptr<ws::Connection> connection;
  std::unique_ptr<service::dispatch::Dispatcher> dispatcher;
  std::thread drain;

  Setup() {
    plat::TcpListener listener;
    if (!listener.Listen("127.0.0.1", 0) || !client.Connect("127.0.0.1", listener.Port())) std::abort();
    connection = std::make_shared<ws::Connection>(listener.Accept(), 1);
    drain = std::thread([this] {
      char buf[65536];
      while (client.ReadSome(buf, sizeof buf) > 0) {
      }
    });
    dispatchtest::Fake::Reset();
    service::dispatch::DispatcherOptions o;
    const char* dir = std::getenv("TMPDIR");
    o.module_dir = std::string(dir && *dir ? dir : "/tmp") + "/";
    o.library = dispatchtest::Fake::Library();
    o.launch = [](const std::vector<std::string>&) { return 0; };
    o.library_log = false;
    dispatcher = std::make_unique<service::dispatch::Dispatcher>(std::move(o));
    if (!dispatcher->Admit(connection)) std::abort();
    dispatcher->OnOpen(connection);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup* setup = new Setup();  // the drain thread reads for the process's life
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)service::dispatch::MessageForLog(text);
  // The server hands over valid UTF-8 only.
  if (!ws::IsValidUtf8(text)) return 0;
  service::dispatch::GbkJson probe;
  if (probe.ParseUtf8(text) && probe.Int("type") == kDeleteFile) return 0;
  dispatchtest::Fake::ret = static_cast<int>(size % 3) - 1;
  setup->dispatcher->OnTextMessage(setup->connection, std::string(text));
  return 0;
}
