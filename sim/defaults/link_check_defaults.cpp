// The link check (tag 1): the PC sends its date and time, the terminal
// answers with its device information.
#include <cstdio>

#include "defaults/defaults.h"
#include "devicelink/packet.h"

namespace kvq::sim {

namespace {

void Install(HandlerRegistry& registry) {
  registry.SetHandler(tag::kLinkCheck, [](const Request& q, Responder& a) {
    if (q.is_json()) {
      char b[96];
      std::snprintf(b, sizeof b, "PC time %04d-%02d-%02d %02d:%02d:%02d", q.JsonInt("Year"),
                    q.JsonInt("Month"), q.JsonInt("Day"), q.JsonInt("Hour"), q.JsonInt("Minute"),
                    q.JsonInt("Second"));
      a.Log(b);
    }
    const TerminalInfo info = a.info();
    // Over TCP the PC reads tag, length and payload and no CRC; over HID it
    // reads one report laid out as a checked frame.
    if (a.transport() == Transport::kTcp) {
      a.SendUnchecked(tag::kLinkCheck, DeviceInfoJson(info, false));
    } else {
      a.SendChecked(tag::kLinkCheck, DeviceInfoJson(info, true));
    }
  });
  registry.MarkAnswersAtOnce(tag::kLinkCheck);
}
KVQ_SIM_DEFAULTS(link_check, Install);

}  // namespace

}  // namespace kvq::sim
