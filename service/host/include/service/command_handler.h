// The handler that gives client messages their meaning. MakeCommandHandler
// is the one place where the service host obtains it.
#pragma once
#include <memory>

#include "service/service_context.h"
#include "websocket/message_handler.h"

namespace kvq::service {

// The command handler of the service.
std::shared_ptr<ws::MessageHandler> MakeCommandHandler(const ServiceContext& context);

// Answers every message with the same text (test mode of the program).
class EchoHandler : public ws::MessageHandler {
 public:
  void OnTextMessage(const std::shared_ptr<ws::Connection>& connection,
                     const std::string& gbk_text) override {
    connection->SendText(gbk_text);
  }
};

// Takes messages without answering; they are in the service log already.
class SilentHandler : public ws::MessageHandler {
 public:
  void OnTextMessage(const std::shared_ptr<ws::Connection>&, const std::string&) override {}
};

}  // namespace kvq::service
