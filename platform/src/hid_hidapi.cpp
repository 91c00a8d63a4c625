// Real terminals through hidapi (hidraw).
#include <hidapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/hid.h"

namespace kvq::plat {

namespace {

// hidapi keeps global state for enumeration and opening.
std::mutex g_hidapi_mu;

bool EnsureInit() {
  static const bool ok = hid_init() == 0;
  return ok;
}

// A blocked read looks at Interrupt() this often.
constexpr int kReadSliceMs = 100;

class HidapiDevice final : public HidDevice {
 public:
  HidapiDevice(hid_device* reader, hid_device* writer) : reader_(reader), writer_(writer) {}
  ~HidapiDevice() override {
    std::lock_guard lock(g_hidapi_mu);
    if (reader_ != nullptr) hid_close(reader_);
    if (writer_ != nullptr) hid_close(writer_);
  }
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  int Write(const std::uint8_t* report, std::size_t length) override {
    if (writer_ == nullptr || report == nullptr || length == 0) return -1;
    // The first byte is the report ID, as hidapi expects.
    return hid_write(writer_, report, length);
  }

  int Read(std::uint8_t* report, std::size_t capacity, int timeout_ms) override {
    if (reader_ == nullptr || report == nullptr || capacity < 2) return -1;
    int waited = 0;
    for (;;) {
      if (interrupted_.load()) return -1;
      int slice = kReadSliceMs;
      if (timeout_ms >= 0) slice = std::min(slice, timeout_ms - waited);
      if (slice < 0) slice = 0;
      // hidraw gives an unnumbered report without its ID byte; put the 0 back.
      int n = hid_read_timeout(reader_, report + 1, capacity - 1, slice);
      if (n < 0) return -1;
      if (n > 0) {
        report[0] = 0;
        return n + 1;
      }
      waited += slice;
      if (timeout_ms >= 0 && waited >= timeout_ms) return interrupted_.load() ? -1 : 0;
    }
  }

  std::size_t InputReportLength() const override { return kHidReportSize; }
  std::size_t OutputReportLength() const override { return kHidReportSize; }
  void Interrupt() override { interrupted_.store(true); }

 private:
  hid_device* const reader_;
  hid_device* const writer_;
  std::atomic<bool> interrupted_{false};
};

class HidapiBus final : public HidBus {
 public:
  std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override {
    std::vector<HidDeviceInfo> found;
    std::lock_guard lock(g_hidapi_mu);
    if (!EnsureInit()) return found;
    hid_device_info* list = hid_enumerate(vendor_id, product_id);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
      if (d->path == nullptr) continue;
      found.push_back(HidDeviceInfo{d->path, d->vendor_id, d->product_id});
    }
    hid_free_enumeration(list);
    // Device nodes in name order keep the bound index stable.
    std::sort(found.begin(), found.end(),
              [](const HidDeviceInfo& a, const HidDeviceInfo& b) { return a.path < b.path; });
    return found;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access) override {
    std::lock_guard lock(g_hidapi_mu);
    if (!EnsureInit()) return nullptr;
    // Reading and writing use separate opens, so a read on one thread and a
    // write on another never share hidapi's per-device state.
    const bool read = access == HidAccess::kRead || access == HidAccess::kReadWrite;
    const bool write = access == HidAccess::kWrite || access == HidAccess::kReadWrite;
    hid_device* reader = nullptr;
    hid_device* writer = nullptr;
    if (read || access == HidAccess::kQuery) {
      reader = hid_open_path(path.c_str());
      if (reader == nullptr) return nullptr;
    }
    if (write) {
      writer = hid_open_path(path.c_str());
      if (writer == nullptr) {
        if (reader != nullptr) hid_close(reader);
        return nullptr;
      }
    }
    if (access == HidAccess::kQuery) {
      // Opened only to learn that the device is there and usable.
      hid_close(reader);
      reader = nullptr;
    }
    return std::make_unique<HidapiDevice>(reader, writer);
  }
};

}  // namespace

std::unique_ptr<HidBus> MakeHidapiBus() { return std::make_unique<HidapiBus>(); }

}  // namespace kvq::plat
