/*
 * Replays queued bytes as a terminal's input: the bus cuts them into reports, and each successful
 * read on a handle pops the front one. Bus and handles share one State through a shared_ptr, so an
 * open handle sees later queueing and clearing, and the state outlives the bus while a handle
 * remains.
 */
#include "fake_hid_bus.h"

#include <algorithm>
#include <cstring>

namespace kvq::fuzz {
namespace {

constexpr std::uint16_t kVendor = 0x2B20;
constexpr std::uint16_t kProduct = 0x0200;
constexpr char kPath[] = "fuzz-terminal";

class FakeHidDevice : public plat::HidDevice {
 public:
  explicit FakeHidDevice(std::shared_ptr<FakeHidBus::State> state) : state_(std::move(state)) {}
  int Write(const std::uint8_t*, std::size_t length) override {
    ++state_->writes;
    return static_cast<int>(length);
  }
  int Read(std::uint8_t* report, std::size_t capacity, int) override {
    // Never waits, whatever the time-out. An interrupt lasts for this handle's lifetime, while a
    // newly opened one can read again.
    if (interrupted_ || state_->input.empty()) return -1;
    const std::vector<std::uint8_t> r = std::move(state_->input.front());
    state_->input.pop_front();
    const std::size_t n = std::min(capacity, r.size());
    std::memcpy(report, r.data(), n);
    return static_cast<int>(n);
  }
  std::size_t InputReportLength() const override { return plat::kHidReportSize; }
  std::size_t OutputReportLength() const override { return plat::kHidReportSize; }
  void Interrupt() override { interrupted_ = true; }

 private:
  std::shared_ptr<FakeHidBus::State> state_;
  bool interrupted_ = false;
};

}  // namespace

FakeHidBus::FakeHidBus() : state_(std::make_shared<State>()) {}

void FakeHidBus::QueueReports(std::string_view bytes) {
  constexpr std::size_t kData = plat::kHidReportSize - 1;
  std::size_t at = 0;
  // Runs at least once, so empty input still queues one all-zero report. Byte 0 stays 0 ahead of
  // the data; 1025 bytes make two reports, the second holding one data byte.
  do {
    std::vector<std::uint8_t> r(plat::kHidReportSize, 0);
    const std::size_t n = std::min(kData, bytes.size() - at);
    std::memcpy(r.data() + 1, bytes.data() + at, n);
    state_->input.push_back(std::move(r));
    at += n;
  } while (at < bytes.size());
}

void FakeHidBus::Clear() {
  state_->input.clear();
  state_->writes = 0;
}

std::size_t FakeHidBus::writes() const { return state_->writes; }

std::vector<plat::HidDeviceInfo> FakeHidBus::Enumerate(std::uint16_t vendor_id,
                                                       std::uint16_t product_id) {
  // An id of 0 matches anything.
  if ((vendor_id != 0 && vendor_id != kVendor) || (product_id != 0 && product_id != kProduct)) return {};
  return {plat::HidDeviceInfo{kPath, kVendor, kProduct}};
}

std::unique_ptr<plat::HidDevice> FakeHidBus::Open(const std::string& path, plat::HidAccess) {
  if (path != kPath) return nullptr;
  return std::make_unique<FakeHidDevice>(state_);
}

}  // namespace kvq::fuzz
