// The seam between the WebSocket server and what the messages mean.
#pragma once
#include <memory>
#include <string>

#include "websocket/connection.h"

namespace kvq::ws {

class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  // Called on the client's own thread for each complete message, one at a
  // time per client, after the message was written to the service log.
  // `gbk_text` is the message converted from the wire's UTF-8 to GBK. An
  // immediate answer goes back with connection->SendText(gbk); the handler
  // may keep `connection` (or hand it to a ResultTarget) to answer later.
  virtual void OnTextMessage(const std::shared_ptr<Connection>& connection,
                             const std::string& gbk_text) = 0;
};

}  // namespace kvq::ws
