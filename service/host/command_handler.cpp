#include "service/command_handler.h"

#include "dispatcher/dispatcher.h"
#include "service/service_settings.h"

namespace kvq::service {

// The command dispatcher: each message is a JSON command for the device library.
std::shared_ptr<ws::MessageHandler> MakeCommandHandler(const ServiceContext& context,
                                                       const dispatch::PeerLimits& peers) {
  return dispatch::MakeDispatcher(context, peers,
                                  LoadClientRules(context.module_dir + "config.ini"));
}

}  // namespace kvq::service
