#include "service/command_handler.h"

namespace kvq::service {

// No command set is wired in yet: messages are logged and left unanswered.
std::shared_ptr<ws::MessageHandler> MakeCommandHandler(const ServiceContext&) {
  return std::make_shared<SilentHandler>();
}

}  // namespace kvq::service
