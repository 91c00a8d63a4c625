// An in-process HID bus with one terminal whose input reports come from a
// queue the fuzz target fills: every read handle takes the next report, and a
// read on an empty queue fails as when the terminal is unplugged. Writes are
// counted and dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid.h"

namespace kvq::fuzz {

class FakeHidBus : public plat::HidBus {
 public:
  FakeHidBus();
  // Queues the bytes as input reports of 1024 data bytes each (the last one
  // zero-padded).
  void QueueReports(std::string_view bytes);
  void Clear();
  std::size_t writes() const;

  std::vector<plat::HidDeviceInfo> Enumerate(std::uint16_t vendor_id,
                                             std::uint16_t product_id) override;
  std::unique_ptr<plat::HidDevice> Open(const std::string& path, plat::HidAccess access) override;

  struct State {
    std::deque<std::vector<std::uint8_t>> input;
    std::size_t writes = 0;
  };

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kvq::fuzz
