// Cancel (bare tag 27) while nothing runs: the PC reads one answer and
// expects tag 27. A cancel while an operation runs never reaches this
// handler: the simulator hands it to that operation (Responder::WaitForCustomer).
#include "defaults/defaults.h"
#include "devicelink/packet.h"

namespace kvq::sim {

void RegisterCancelDefaults(HandlerRegistry& registry) {
  registry.SetHandler(tag::kCancel, [](const Request&, Responder& a) { a.SendTag(tag::kCancel); });
}

}  // namespace kvq::sim
