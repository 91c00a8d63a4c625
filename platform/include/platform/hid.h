// The HID bus seam. One small interface, one file per backend:
//   hid_hidapi.cpp - real terminals through hidapi (hidraw);
//   hid_sim_*.cpp  - the simulated bus of the terminal simulator and the tests.
// With the environment variable KVQ_HID_SIM_DIR set, DefaultHidBus() is the
// simulated bus in that directory; otherwise it is hidapi.
//
// Reports are 1025 bytes: report ID 0 followed by 1024 data bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvq::plat {

inline constexpr std::size_t kHidReportSize = 1025;  // report ID + 1024 data bytes

struct HidDeviceInfo {
  std::string path;  // opaque, as Enumerate gives it
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
};

enum class HidAccess {
  kQuery,      // attributes and capabilities only (Windows access 0)
  kRead,       // receives every input report sent after the open
  kWrite,      // writes output reports; receives nothing
  kReadWrite,
};

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // Writes one output report (report ID first). Returns bytes written or -1.
  virtual int Write(const std::uint8_t* report, std::size_t length) = 0;
  // Blocks for the next input report (report ID first, as on Windows).
  // Returns the report length, or -1 on error or when the device went away.
  // timeout_ms < 0 waits without limit; 0 is returned on time-out.
  virtual int Read(std::uint8_t* report, std::size_t capacity, int timeout_ms = -1) = 0;
  // Capabilities: report byte lengths including the report ID byte.
  virtual std::size_t InputReportLength() const = 0;
  virtual std::size_t OutputReportLength() const = 0;
  // Unblocks a Read() in progress on another thread (it returns -1). The
  // handle stays interrupted: every later Read() returns -1 as well.
  virtual void Interrupt() = 0;
};

// Why a device cannot be opened for reading and writing, for a person to act on.
enum class HidOpenProblem {
  kNone,        // it opens
  kPermission,  // this user may not open it (no udev rule, not the seat's user)
  kBusy,        // another program holds it
  kGone,        // it went away since it was listed
  kOther,       // anything else; the detail says what
};

struct HidAccessCheck {
  HidOpenProblem problem = HidOpenProblem::kNone;
  std::string detail;  // the system's own words, empty when it opens
};

class HidBus {
 public:
  virtual ~HidBus() = default;
  // Which bus this is, for a person: "hidapi (hidraw)" or the simulated bus
  // with its directory.
  virtual std::string Describe() const { return "HID bus"; }
  // Opens `path` for reading and writing with this process's rights, closes
  // it again and says whether that worked, and why not. A bus that cannot
  // tell why says kOther.
  virtual HidAccessCheck CheckAccess(const std::string& path) {
    if (Open(path, HidAccess::kReadWrite)) return {};
    return {HidOpenProblem::kOther, "it does not open"};
  }
  // Attached devices with these IDs, in a stable order (the bound terminal
  // index counts in this order). 0 for an ID matches any.
  virtual std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendor_id,
                                               std::uint16_t product_id) = 0;
  virtual std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access) = 0;
};

// The bus selected by the environment (see above). Lives for the process.
HidBus& DefaultHidBus();

// The simulated bus rooted at `dir` (the same as KVQ_HID_SIM_DIR=dir).
std::unique_ptr<HidBus> MakeSimHidBus(const std::string& dir);
std::unique_ptr<HidBus> MakeHidapiBus();

// Device side of the simulated bus: one attached device. Creating it attaches
// the device (a socket file named for its IDs and `instance` in `dir`); the
// destructor detaches it. Enumeration order is the order of `instance` names.
//
// The socket file is "<vid>-<pid>-<instance>.sock" (IDs as 4 lower-case hex
// digits), a SOCK_SEQPACKET Unix socket; one packet is one report. Reports
// written through several handles reach ReadOutput in the order written.
class SimHidDevice {
 public:
  virtual ~SimHidDevice() = default;
  // Sends one input report (report ID first, kHidReportSize bytes) to every
  // handle opened for reading. A handle that does not drain its queue for a
  // long time loses the report (as a full hidraw ring would), others do not:
  // a full handle is waited for up to 2 s, then its report is dropped, and
  // further reports that do not fit are dropped at once until it reads again.
  // Returns false only for a bad report or a closed device.
  virtual bool SendInput(const std::uint8_t* report, std::size_t length) = 0;
  // Next output report written through any handle, in order (report ID first).
  // Returns its length, 0 on time-out, -1 once the device was closed.
  virtual int ReadOutput(std::uint8_t* report, std::size_t capacity, int timeout_ms = -1) = 0;
  // Number of handles currently open for reading.
  virtual int ReaderCount() const = 0;
  // Makes ReadOutput return -1 and stops accepting handles. The device
  // leaves the bus: open handles see it go (Read returns -1). Idempotent;
  // the destructor calls it.
  virtual void Close() = 0;
  virtual std::string Path() const = 0;
};

// nullptr when the directory cannot be used, `instance` is empty or holds
// '/', or a live device already has the same name (a socket file left by a
// device that died is replaced).
std::unique_ptr<SimHidDevice> AttachSimHidDevice(const std::string& dir,
                                                 std::uint16_t vendor_id,
                                                 std::uint16_t product_id,
                                                 const std::string& instance);

}  // namespace kvq::plat
