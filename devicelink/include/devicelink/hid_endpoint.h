// The USB HID carrier of the device link: 1025-byte reports (report ID 0 and
// 1024 data bytes) to and from the terminal with vendor 0x2B20, product 0x0200.
//
// An endpoint holds three handles to the bound terminal: a query handle
// (capabilities), a read handle and a write handle. The read and write sides
// may be used from different threads at once (a cancel request is written
// while a worker reads); Close() and Interrupt() may come from any thread and
// make a blocked read fail instead of leaving it on a dead handle. Reads
// without a time-out of their own end by the endpoint's deadline (see
// link_deadline.h) with -5.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "devicelink/link_deadline.h"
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

  // Zeroes both report buffers, closes the handles, clears the reading flag
  // and an earlier Interrupt().
  void Initialise();
  // Opens the terminal at the bound index (query, read and write handles).
  // Succeeds at once when already open. False: not attached (callers: -3).
  bool Open();
  bool Present();      // is the bound terminal attached?
  int Count();         // attached terminals with the IDs
  void Close();
  bool IsOpen() const;

  // The 1024 data bytes of the output report buffer (after the report ID).
  std::uint8_t* output_data() { return output_ + 1; }
  // Writes the output buffer as one report. 0, or -4.
  [[nodiscard]] int WriteReport();
  // Writes one report holding `n` (at most 1024) bytes of `data`, the rest
  // zero, without touching the output buffer; safe beside a reader and
  // beside WriteReport on another thread. 0, or -4.
  [[nodiscard]] int WriteData(const std::uint8_t* data, std::size_t n);
  // Reads one input report into the input buffer with the reading flag set,
  // screening signature-channel answers: 0, -5 (read failed, or nothing by
  // the deadline), -9 (stop answer).
  [[nodiscard]] int ReadReport();
  // Reads one report without screening (signature-channel senders), by the
  // deadline. 0 or -5.
  [[nodiscard]] int ReadRawReport();
  // The same, giving up with -5 when no report came within `timeout_ms`
  // instead (negative: only Close() or Interrupt() end it; the camera
  // preview's stream, which its host stops).
  [[nodiscard]] int ReadRawReport(int timeout_ms);
  // The 1024 data bytes of the input report buffer (after the report ID).
  const std::uint8_t* input_data() const { return input_ + 1; }

  // Makes a blocked read fail, and every later read until Initialise() (used
  // when the owner goes away).
  void Interrupt();
  bool reading() const { return reading_.load(); }

  // When reads give up (armed for a whole reply by the session).
  ReadDeadline& deadline() { return deadline_; }

 private:
  // One report; `until` is a monotonic deadline, negative for none.
  int ReadRawReportBy(std::int64_t until);

  plat::HidBus& bus();
  std::shared_ptr<plat::HidDevice> reader() const;
  std::shared_ptr<plat::HidDevice> writer() const;

  plat::HidBus* bus_;
  mutable std::mutex handles_mutex_;
  std::shared_ptr<plat::HidDevice> query_, read_, write_;
  std::size_t output_length_ = plat::kHidReportSize;
  std::mutex write_mutex_;
  std::uint8_t input_[plat::kHidReportSize] = {};
  std::uint8_t output_[plat::kHidReportSize] = {};
  std::atomic<bool> reading_{false};
  std::atomic<bool> interrupted_{false};
  ReadDeadline deadline_;
};

}  // namespace kvq
