// The handler that gives client messages their meaning. MakeCommandHandler
// is the one place where the service host obtains it.
#pragma once
#include <memory>

#include "dispatcher/log_summary.h"
#include "dispatcher/peer_quota.h"
#include "service/service_context.h"
#include "service/service_log.h"
#include "websocket/message_handler.h"

namespace kvq::service {

// The command handler of the service; `peers` bounds each user's connections;
// the rules among clients come from the service's config.ini.
std::shared_ptr<ws::MessageHandler> MakeCommandHandler(const ServiceContext& context,
                                                       const dispatch::PeerLimits& peers = {});

// Answers every message with the same text (test mode of the program); the
// service log gets each message as the dispatcher would write it.
class EchoHandler : public ws::MessageHandler {
 public:
  explicit EchoHandler(std::shared_ptr<ServiceLog> log) : log_(std::move(log)) {}
  void OnTextMessage(const std::shared_ptr<ws::Connection>& connection,
                     std::string&& utf8_text) override {
    if (log_) log_->LogLine(dispatch::MessageForLog(utf8_text));
    connection->SendText(utf8_text);
  }

 private:
  std::shared_ptr<ServiceLog> log_;
};

}  // namespace kvq::service
