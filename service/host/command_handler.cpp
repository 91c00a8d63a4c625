#include "service/command_handler.h"

#include "dispatcher/dispatcher.h"

namespace kvq::service {

// The command dispatcher: each message is a JSON command for the device library.
std::shared_ptr<ws::MessageHandler> MakeCommandHandler(const ServiceContext& context,
                                                       const dispatch::PeerLimits& peers) {
  return dispatch::MakeDispatcher(context, peers);
}

}  // namespace kvq::service
