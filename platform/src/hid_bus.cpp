// The process's HID bus: the simulated one when KVQ_HID_SIM_DIR names its
// directory, else real devices through hidapi.
#include "platform/fs.h"
#include "platform/hid.h"
#include "platform/identity.h"

namespace kvq::plat {
namespace {

// The terminal is the program's device, whoever's command reaches it: it is
// found and opened with the program's own rights.
class OwnRightsBus : public HidBus {
 public:
  explicit OwnRightsBus(std::unique_ptr<HidBus> bus) : bus_(std::move(bus)) {}
  std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override {
    ScopedActingIdentity own(std::nullopt);
    return bus_->Enumerate(vendor_id, product_id);
  }
  std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access) override {
    ScopedActingIdentity own(std::nullopt);
    return bus_->Open(path, access);
  }

 private:
  std::unique_ptr<HidBus> bus_;
};

}  // namespace

HidBus& DefaultHidBus() {
  // Made once and kept to the end: threads may still use it while the
  // process exits.
  static HidBus* const bus = [] {
    std::optional<std::string> dir = GetEnv("KVQ_HID_SIM_DIR");
    if (dir && !dir->empty()) return new OwnRightsBus(MakeSimHidBus(*dir));
    return new OwnRightsBus(MakeHidapiBus());
  }();
  return *bus;
}

}  // namespace kvq::plat
