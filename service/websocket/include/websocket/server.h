// The WebSocket server: a listening socket, an accept loop, and one thread per
// client that performs the opening handshake and then hands each complete
// message to the MessageHandler.
//
// One thread per client stays: a command blocks its thread in the device
// library for as long as the terminal takes, so an event loop would still
// need a thread per running command. What keeps threads and memory bounded
// is the connection bound (and the handler's own per-user bound, decided at
// accept time, before a byte is read), the deadlines (for the handshake, for
// each message from its first byte to its last, for each send, and the idle
// ping), the message limit and a budget for the memory of all messages
// still arriving.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net.h"
#include "websocket/message_handler.h"
#include "websocket/origin_policy.h"

namespace kvq::ws {

// A 40 MiB document travels as about 53.4 MiB of Base64 inside a command;
// 64 MiB carries it with room for the other members.
inline constexpr std::uint64_t kDefaultMaxMessageBytes = 64ull * 1024 * 1024;

struct ServerOptions {
  std::string bind_address = "127.0.0.1";
  std::uint16_t port = 1919;  // 0 picks a free port (tests)
  OriginPolicy origins;
  // Largest message (all fragments together) a client may send; a frame
  // header announcing more ends the connection before anything is allocated.
  std::uint64_t max_message_bytes = kDefaultMaxMessageBytes;
  // Clients served at once; one more is closed at once with a log line.
  std::size_t max_connections = 256;
  // The whole upgrade request must arrive within this time.
  int handshake_timeout_ms = 10000;
  // Silence between messages for this long brings a ping; silence for as
  // long again after it ends the connection. Browsers answer pings by
  // themselves, so an open page stays connected however idle its user is.
  int idle_ping_ms = 60000;
  // A message (all its fragments) or a control frame must arrive in full
  // within this time of its first byte, however its bytes are spread.
  int frame_timeout_ms = 30000;
  // Bytes held for messages not yet complete, all clients together. The
  // client whose message finds no room is ended (1009); the others keep
  // theirs. Four messages at the message limit at once by default.
  std::uint64_t partial_budget_bytes = 4 * kDefaultMaxMessageBytes;
  // A client must take each message sent to it within this time; one that
  // does not read is ended, and the message's memory freed.
  int send_timeout_ms = 30000;
};

// Receives GBK lines for the service log; called from several threads.
using LogSink = std::function<void(std::string_view gbk_line)>;

class Server {
 public:
  // `handler` is fixed before the server starts; it is shared with the
  // client threads and so outlives any of them.
  Server(ServerOptions options, std::shared_ptr<MessageHandler> handler, LogSink log);
  // Shuts down and waits briefly for the client threads.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens. False when the socket cannot be bound; a second call
  // after success changes nothing and returns true.
  bool Start();
  // The port listened on (useful with port 0).
  std::uint16_t Port() const;

  // Accepts clients until Shutdown().
  void AcceptLoop();

  // Makes AcceptLoop return and ends every client connection. Any thread.
  void Shutdown();
  // Waits until every client thread has finished, at most timeout_ms.
  // True when none is left.
  bool WaitForConnections(int timeout_ms);

  std::size_t ConnectionCount() const;
  // Bytes held now for messages still arriving, all clients together.
  std::uint64_t PartialBytes() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  plat::TcpListener listener_;
  bool listening_ = false;
};

}  // namespace kvq::ws
