// The WebSocket server: a listening socket, an accept loop, and one thread per
// client that performs the opening handshake and then hands each complete
// message to the MessageHandler.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net.h"
#include "websocket/message_handler.h"
#include "websocket/origin_policy.h"
#include "websocket/result_target.h"

namespace kvq::ws {

inline constexpr std::uint64_t kDefaultMaxMessageBytes = 512ull * 1024 * 1024;

struct ServerOptions {
  std::string bind_address = "127.0.0.1";
  std::uint16_t port = 1919;  // 0 picks a free port (tests)
  OriginPolicy origins;
  // Largest message (all fragments together) a client may send; a frame
  // header announcing more ends the connection before anything is allocated.
  std::uint64_t max_message_bytes = kDefaultMaxMessageBytes;
};

// Receives GBK lines for the service log; called from several threads.
using LogSink = std::function<void(std::string_view gbk_line)>;

class Server {
 public:
  // `handler` and `results` are fixed before the server starts; both are
  // shared with the client threads and so outlive any of them.
  Server(ServerOptions options, std::shared_ptr<MessageHandler> handler,
         std::shared_ptr<ResultTarget> results, LogSink log);
  // Shuts down and waits briefly for the client threads.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens. False when the socket cannot be bound; a second call
  // after success changes nothing and returns true.
  bool Start();
  // The port listened on (useful with port 0).
  std::uint16_t Port() const;

  // Accepts clients until Shutdown(). Each new client becomes the result
  // target as it is accepted, before its handshake.
  void AcceptLoop();

  // Makes AcceptLoop return and ends every client connection. Any thread.
  void Shutdown();
  // Waits until every client thread has finished, at most timeout_ms.
  // True when none is left.
  bool WaitForConnections(int timeout_ms);

  std::size_t ConnectionCount() const;
  const std::shared_ptr<ResultTarget>& Results() const { return results_; }

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<ResultTarget> results_;
  plat::TcpListener listener_;
  bool listening_ = false;
};

}  // namespace kvq::ws
