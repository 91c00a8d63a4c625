// The USB HID carrier of the device link: 1025-byte reports (report ID 0 and
// 1024 data bytes) to and from the terminal with vendor 0x2B20, product 0x0200.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/hid.h"

namespace kvq {

inline constexpr std::uint16_t kTerminalVendorId = 0x2B20;
inline constexpr std::uint16_t kTerminalProductId = 0x0200;

// Process-wide index of the terminal to use when several are attached
// (KVQ_Bind), counted in enumeration order from 0.
int BoundTerminalIndex();
void SetBoundTerminalIndex(int index);

class HidEndpoint {
 public:
  // nullptr: the process's default bus (plat::DefaultHidBus()).
  explicit HidEndpoint(plat::HidBus* bus = nullptr);
  ~HidEndpoint();
  HidEndpoint(const HidEndpoint&) = delete;
  HidEndpoint& operator=(const HidEndpoint&) = delete;

  void Initialise();   // zero buffers, close handles, clear the reading flag
  bool Open();         // the terminal at the bound index; true if open
  bool Present();      // is the bound terminal attached?
  int Count();         // attached terminals with the IDs
  void Close();
  bool IsOpen() const;

  // The 1024 data bytes of the output report buffer (after the report ID).
  std::uint8_t* output_data() { return output_ + 1; }
  // Writes the output buffer as one report. 0, or -4.
  int WriteReport();
  // Reads one input report into the input buffer with the reading flag set,
  // screening signature-channel answers: 0, -5 (read failed), -9 (stop answer).
  int ReadReport();
  // Reads one report without screening (signature-channel senders). 0 or -5.
  int ReadRawReport();
  // The 1024 data bytes of the input report buffer (after the report ID).
  const std::uint8_t* input_data() const { return input_ + 1; }

  // Makes a blocked read return failure (used when the owner goes away).
  void Interrupt();
  bool reading() const { return reading_.load(); }

 private:
  plat::HidBus* bus_;
  mutable std::mutex handles_mutex_;
  std::unique_ptr<plat::HidDevice> query_, read_, write_;
  std::uint8_t input_[plat::kHidReportSize] = {};
  std::uint8_t output_[plat::kHidReportSize] = {};
  std::atomic<bool> reading_{false};
};

}  // namespace kvq
