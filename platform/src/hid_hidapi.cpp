// Real terminals through hidapi (hidraw).
#include "hid_hidapi.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include "hid_access.h"

namespace kvq::plat {

namespace {

// hidapi keeps global state for enumeration and opening.
std::mutex g_hidapi_mu;

// A blocked read looks at Interrupt() this often.
constexpr int kReadSliceMs = 100;

int NodeOpenError(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Paths with their numbers compared as numbers: /dev/hidraw2 before
// /dev/hidraw10, so the bound index follows the order the nodes were made.
bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && IsDigit(a[ie])) ++ie;
      while (je < b.size() && IsDigit(b[je])) ++je;
      std::string_view na = a.substr(i, ie - i), nb = b.substr(j, je - j);
      while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
      while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // same up to leading zeros: keep a strict order
}

class HidapiDevice final : public HidDevice {
 public:
  HidapiDevice(const HidapiCalls& calls, hid_device* reader, hid_device* writer)
      : calls_(calls), reader_(reader), writer_(writer) {}
  ~HidapiDevice() override {
    std::lock_guard lock(g_hidapi_mu);
    if (reader_ != nullptr) calls_.close(reader_);
    if (writer_ != nullptr) calls_.close(writer_);
  }
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  int Write(const std::uint8_t* report, std::size_t length) override {
    if (writer_ == nullptr || report == nullptr || length == 0) return -1;
    // The first byte is the report ID (0: unnumbered), as hidraw expects it.
    return calls_.write(writer_, report, length);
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
      int n = calls_.read_timeout(reader_, report + 1, capacity - 1, slice);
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
  const HidapiCalls& calls_;
  hid_device* const reader_;
  hid_device* const writer_;
  std::atomic<bool> interrupted_{false};
};

class HidapiBus final : public HidBus {
 public:
  explicit HidapiBus(const HidapiCalls& calls) : calls_(calls) {}

  std::string Describe() const override { return "hidapi (hidraw)"; }

  std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override {
    std::vector<HidDeviceInfo> found;
    std::lock_guard lock(g_hidapi_mu);
    if (!EnsureInit()) return found;
    hid_device_info* list = calls_.enumerate(vendor_id, product_id);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
      if (d->path == nullptr) continue;
      // hidapi lists a device once for each of its top-level collections; the
      // bound index counts devices.
      const std::string_view path = d->path;
      if (std::any_of(found.begin(), found.end(),
                      [&](const HidDeviceInfo& f) { return f.path == path; })) {
        continue;
      }
      found.push_back(HidDeviceInfo{d->path, d->vendor_id, d->product_id});
    }
    calls_.free_enumeration(list);
    // Device nodes in number order keep the bound index stable.
    std::sort(found.begin(), found.end(),
              [](const HidDeviceInfo& a, const HidDeviceInfo& b) { return NaturalLess(a.path, b.path); });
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
      reader = calls_.open_path(path.c_str());
      if (reader == nullptr) return nullptr;
    }
    if (write) {
      writer = calls_.open_path(path.c_str());
      if (writer == nullptr) {
        if (reader != nullptr) calls_.close(reader);
        return nullptr;
      }
    }
    if (access == HidAccess::kQuery) {
      // Opened only to learn that the device is there and usable.
      calls_.close(reader);
      reader = nullptr;
    }
    return std::make_unique<HidapiDevice>(calls_, reader, writer);
  }

  HidAccessCheck CheckAccess(const std::string& path) override {
    std::lock_guard lock(g_hidapi_mu);
    if (!EnsureInit()) return {HidOpenProblem::kOther, "hidapi did not start"};
    if (hid_device* d = calls_.open_path(path.c_str())) {
      calls_.close(d);
      return {};
    }
    // hidapi does not say why; the device node does.
    const int err = calls_.node_open_error(path.c_str());
    if (err == 0) return {HidOpenProblem::kOther, "the device node opens, but hidapi cannot use it"};
    return AccessCheckFromErrno(err);
  }

 private:
  // Under g_hidapi_mu.
  bool EnsureInit() {
    if (!initialised_) initialised_ = calls_.init() == 0;
    return initialised_;
  }

  const HidapiCalls& calls_;
  bool initialised_ = false;
};

}  // namespace

const HidapiCalls& SystemHidapiCalls() {
  static const HidapiCalls calls{
      hid_init, hid_enumerate, hid_free_enumeration, hid_open_path,
      hid_close, hid_write, hid_read_timeout, NodeOpenError,
  };
  return calls;
}

std::unique_ptr<HidBus> MakeHidapiBus(const HidapiCalls& calls) { return std::make_unique<HidapiBus>(calls); }
std::unique_ptr<HidBus> MakeHidapiBus() { return MakeHidapiBus(SystemHidapiCalls()); }

}  // namespace kvq::plat
