// Cancel (bare tag 27) while nothing runs: the PC reads one answer and
// expects tag 27. A cancel while an operation runs never reaches this
// handler: the simulator hands it to that operation (Responder::WaitForCustomer).
#include "defaults/defaults.h"
#include "devicelink/packet.h"

namespace kvq::sim {

namespace {

void Install(HandlerRegistry& registry) {
  registry.SetHandler(tag::kCancel, [](const Request&, Responder& a) { a.SendTag(tag::kCancel); });
}
KVQ_SIM_DEFAULTS(cancel, Install);

}  // namespace

}  // namespace kvq::sim
