// The process's HID bus: the simulated one when KVQ_HID_SIM_DIR names its
// directory, else real devices through hidapi.
#include "platform/fs.h"
#include "platform/hid.h"

namespace kvq::plat {

HidBus& DefaultHidBus() {
  // Made once and kept to the end: threads may still use it while the
  // process exits.
  static HidBus* const bus = [] {
    std::optional<std::string> dir = GetEnv("KVQ_HID_SIM_DIR");
    if (dir && !dir->empty()) return MakeSimHidBus(*dir).release();
    return MakeHidapiBus().release();
  }();
  return *bus;
}

}  // namespace kvq::plat
