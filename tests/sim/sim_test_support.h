// The PC's side of the wire, hand-built, for the simulator tests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid.h"
#include "platform/net.h"
#include "sim/terminal_simulator.h"

namespace kvq::sim::test {

// A fresh directory with a short path (it holds socket files), removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<std::uint8_t> Bytes(std::string_view s);
std::string Text(const std::vector<std::uint8_t>& b);

// Options for a test simulator: TCP on a free port, records kept.
SimulatorOptions TestOptions(const std::string& hid_dir = {}, bool tcp = true);

// The PC over TCP.
class PcTcp {
 public:
  explicit PcTcp(std::uint16_t port);
  bool connected() const { return stream_.IsOpen(); }
  void Send(const std::vector<std::uint8_t>& bytes);
  // Exactly n bytes; fewer when the connection closed.
  std::vector<std::uint8_t> Read(std::size_t n);
  int ReadByte();  // -1 on close
  // tag, 4-byte length, payload (no CRC); empty on close.
  std::vector<std::uint8_t> ReadUncheckedFrame();

 private:
  plat::TcpStream stream_;
};

// The PC over the simulated HID bus: one read-write handle on a terminal.
class PcHid {
 public:
  explicit PcHid(const std::string& dir, int index = 0);
  std::size_t device_count() const { return count_; }
  // One report: report ID 0 and these data bytes (the rest zero).
  void Write(const std::vector<std::uint8_t>& data);
  // A frame cut into 1024-byte reports, no answers read.
  void WriteFrame(const std::vector<std::uint8_t>& frame);
  // The 1024 data bytes of the next input report; empty on time-out.
  std::vector<std::uint8_t> Read(int timeout_ms = 5000);

 private:
  std::unique_ptr<plat::HidBus> bus_;
  std::unique_ptr<plat::HidDevice> device_;
  std::size_t count_ = 0;
};

// {"isSucceed":...,"ErrorMsg":...} of a chunk answer report with `tag`.
struct ChunkAnswerSeen {
  bool ok = false;  // the report had `tag` and a JSON payload
  bool succeed = false;
  std::string error_msg;
};
ChunkAnswerSeen ParseChunkAnswer(const std::vector<std::uint8_t>& data, std::uint8_t tag);

}  // namespace kvq::sim::test
