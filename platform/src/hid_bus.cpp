// The process's HID bus: the simulated one when KVQ_HID_SIM_DIR names its
// directory, else real devices through hidapi.
#include <cerrno>
#include <cstring>

#include "hid_access.h"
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
  std::string Describe() const override { return bus_->Describe(); }
  std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override {
    ScopedActingIdentity own(std::nullopt);
    return bus_->Enumerate(vendor_id, product_id);
  }
  std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access) override {
    ScopedActingIdentity own(std::nullopt);
    return bus_->Open(path, access);
  }
  HidAccessCheck CheckAccess(const std::string& path) override {
    ScopedActingIdentity own(std::nullopt);
    return bus_->CheckAccess(path);
  }

 private:
  std::unique_ptr<HidBus> bus_;
};

}  // namespace

HidAccessCheck AccessCheckFromErrno(int err) {
  HidAccessCheck check;
  if (err == 0) return check;
  check.detail = std::strerror(err);
  switch (err) {
    case EACCES:
    case EPERM:
      check.problem = HidOpenProblem::kPermission;
      break;
    case EBUSY:
    case EAGAIN:
      check.problem = HidOpenProblem::kBusy;
      break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ECONNREFUSED:  // a socket no device listens on any more
    case ECONNRESET:
    case EPIPE:
      check.problem = HidOpenProblem::kGone;
      break;
    default:
      check.problem = HidOpenProblem::kOther;
      break;
  }
  return check;
}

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
