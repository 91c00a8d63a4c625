#include "defaults/defaults.h"

namespace kvq::sim {

void InstallDefaultHandlers(HandlerRegistry& registry) {
  RegisterLinkCheckDefaults(registry);
  RegisterCancelDefaults(registry);
}

}  // namespace kvq::sim
