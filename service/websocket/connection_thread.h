// The body of a client's thread: handshake, then the message loop.
#pragma once
#include <memory>
#include <string>

#include "websocket/connection.h"
#include "websocket/memory_budget.h"
#include "websocket/message_handler.h"
#include "websocket/server.h"

namespace kvq::ws {

class ConnectionThread {
 public:
  // `budget` is shared by every client's thread: the memory of messages
  // still arriving.
  ConnectionThread(const ServerOptions& options, MessageHandler& handler, const LogSink& log,
                   MemoryBudget& budget, std::shared_ptr<Connection> connection);
  // Serves the client until it goes away, then closes the connection and
  // writes "断开连接".
  void Run();

 private:
  bool Handshake(std::string& leftover);
  void ServeMessages(const std::string& leftover);
  void Log(std::string_view gbk_line) const;

  const ServerOptions& options_;
  MessageHandler& handler_;
  const LogSink& log_;
  MemoryBudget& budget_;
  std::shared_ptr<Connection> connection_;
};

}  // namespace kvq::ws
