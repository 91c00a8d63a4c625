/*
 * Plays the PC's side of the wire for the simulator tests, below the level of a device session, so
 * that a test controls each byte sent and sees each byte returned. A test makes options, starts
 * the simulator, then connects by TCP port or by the HID directory both sides share. Over TCP, the
 * byte and frame readers build on one exact-length read that comes back short on a close. Over
 * HID, data moves in fixed-size reports with a leading report ID, which is added on writing and
 * removed on reading.
 */
#include "sim_test_support.h"

#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "devicelink/hid_endpoint.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"

namespace kvq::sim::test {

TempDir::TempDir() {
  std::random_device rd;
  // create_directory returns false for a name already taken, so a clash just draws another number.
  // After 100 failures the path stays empty.
  for (int i = 0; i < 100 && path_.empty(); ++i) {
    std::string p = (std::filesystem::temp_directory_path() /
                     ("kvqsim-" + std::to_string(rd() % 100000000)))
                        .string();
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) path_ = p;
  }
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::string Text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

SimulatorOptions TestOptions(const std::string& hid_dir, bool tcp) {
  SimulatorOptions o;
  o.tcp = tcp;
  // Port 0 lets the system choose a free port; tests ask the simulator for the number after Start.
  o.tcp_port = 0;
  o.hid_dir = hid_dir;
  o.record = true;
  return o;
}

PcTcp::PcTcp(std::uint16_t port) { stream_.Connect("127.0.0.1", port); }

void PcTcp::Send(const std::vector<std::uint8_t>& bytes) {
  ASSERT_TRUE(stream_.SendAll(bytes.data(), bytes.size()));
}

std::vector<std::uint8_t> PcTcp::Read(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  std::size_t got = 0;
  while (got < n) {
    std::size_t r = stream_.ReadSome(out.data() + got, n - got);
    // Zero bytes means the stream has ended. The result is then cut to what arrived, so callers
    // must check its size.
    if (r == 0) break;
    got += r;
  }
  out.resize(got);
  return out;
}

int PcTcp::ReadByte() {
  std::vector<std::uint8_t> b = Read(1);
  return b.empty() ? -1 : b[0];
}

std::vector<std::uint8_t> PcTcp::ReadUncheckedFrame() {
  std::vector<std::uint8_t> head = Read(kHeaderSize);
  if (head.size() != kHeaderSize) return {};
  // The length is little-endian in bytes 1 to 4. A close inside the header gives an empty result,
  // a close inside the payload a shortened frame.
  std::vector<std::uint8_t> payload = Read(GetLe32(head.data() + 1));
  head.insert(head.end(), payload.begin(), payload.end());
  return head;
}

PcHid::PcHid(const std::string& dir, int index) : bus_(plat::MakeSimHidBus(dir)) {
  std::vector<plat::HidDeviceInfo> devices = bus_->Enumerate(kTerminalVendorId, kTerminalProductId);
  count_ = devices.size();
  if (static_cast<std::size_t>(index) < devices.size()) {
    device_ = bus_->Open(devices[index].path, plat::HidAccess::kReadWrite);
  }
  // ASSERT cannot be used in a constructor, so Write and Read check the handle again.
  EXPECT_NE(device_, nullptr) << "no simulated terminal " << index << " in " << dir;
}

void PcHid::Write(const std::vector<std::uint8_t>& data) {
  ASSERT_NE(device_, nullptr);
  std::uint8_t report[plat::kHidReportSize] = {0};
  // Byte 0 stays the report ID. Data beyond one report is cut off here, so longer frames must go
  // through WriteFrame.
  std::copy_n(data.begin(), std::min(data.size(), kHidDataSize), report + 1);
  ASSERT_EQ(device_->Write(report, sizeof report), static_cast<int>(sizeof report));
}

void PcHid::WriteFrame(const std::vector<std::uint8_t>& frame) {
  // A 2505-byte frame goes out as 1024, 1024 and 457 bytes, the last report filled up with zeros.
  for (std::size_t at = 0; at < frame.size(); at += kHidDataSize) {
    Write({frame.begin() + at, frame.begin() + std::min(frame.size(), at + kHidDataSize)});
  }
}

std::vector<std::uint8_t> PcHid::Read(int timeout_ms) {
  if (!device_) return {};
  std::uint8_t report[plat::kHidReportSize] = {0};
  int n = device_->Read(report, sizeof report, timeout_ms);
  if (n <= 1) return {};
  std::vector<std::uint8_t> data(report + 1, report + n);
  data.resize(kHidDataSize, 0);
  return data;
}

ChunkAnswerSeen ParseChunkAnswer(const std::vector<std::uint8_t>& data, std::uint8_t tag) {
  ChunkAnswerSeen seen;
  if (data.size() < kHeaderSize || data[0] != tag) return seen;
  const std::uint32_t length = GetLe32(data.data() + 1);
  // The size check above keeps this subtraction from wrapping, and this one keeps the parser
  // inside the report.
  if (length > data.size() - kHeaderSize) return seen;
  JsonMessage json;
  if (!json.Parse(reinterpret_cast<const char*>(data.data() + kHeaderSize), length)) return seen;
  seen.ok = json.Has("isSucceed") && json.Has("ErrorMsg");
  seen.succeed = json.GetBool("isSucceed");
  seen.error_msg = json.GetString("ErrorMsg");
  return seen;
}

}  // namespace kvq::sim::test
