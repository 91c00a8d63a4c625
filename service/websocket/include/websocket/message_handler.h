// The seam between the WebSocket server and what the messages mean. The
// server moves bytes and UTF-8 text only; which encoding a command needs,
// who may connect and where late answers go are the handler's decisions.
#pragma once
#include <memory>
#include <string>

#include "websocket/connection.h"

namespace kvq::ws {

class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  // A client was accepted, before a byte of it was read: false closes it at
  // once. On the accepting thread, so it must not wait. Each client taken
  // here (true) is released once, when its connection has ended and its
  // thread is done, so a count kept here counts live slots.
  virtual bool OnAccept(const Connection& connection) {
    (void)connection;
    return true;
  }
  virtual void OnRelease(const Connection& connection) { (void)connection; }
  // A client passed the handshake checks and the Origin check; false refuses
  // it (403) before the upgrade is answered. On the client's own thread.
  virtual bool Admit(const std::shared_ptr<Connection>& connection) {
    (void)connection;
    return true;
  }
  // The upgrade was answered: from now on the client may receive messages
  // that no request of its own asked for.
  virtual void OnOpen(const std::shared_ptr<Connection>& connection) { (void)connection; }
  // Called on the client's own thread for each complete text message, one at
  // a time per client. `utf8_text` is valid UTF-8 and the handler's to use up
  // (a parser may work in its bytes instead of copying a message of tens of
  // MiB). An immediate answer goes back with connection->SendText(utf8); the
  // handler may keep `connection` to answer later.
  virtual void OnTextMessage(const std::shared_ptr<Connection>& connection,
                             std::string&& utf8_text) = 0;
  // The client is gone (after Admit succeeded); sends to it fail from now on.
  virtual void OnClose(const std::shared_ptr<Connection>& connection) { (void)connection; }
};

}  // namespace kvq::ws
