// KVQ_FileUpload of a large file over loopback TCP against a plain send of
// the same bytes on the same loopback, its peak memory against the file size,
// and the reports per second of an upload through the simulated HID bus with
// one answer report per report.
//
// The TCP terminal is a small in-process peer that discards what it
// receives, so the memory measured is the PC side's.
//
//   files_bench [MiB] [HID MiB]   prints the figures; exits 1 when the memory
//                                 ratio exceeds 2.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "common/result_codes.h"
#include "devicelink/device_session.h"
#include "devicelink/hid_endpoint.h"
#include "devicelink/packet.h"
#include "ops/file_transfer.h"
#include "platform/hid.h"
#include "platform/net.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "sim/terminal_simulator.h"

namespace {

using kvq::plat::TcpStream;

constexpr std::size_t kPiece = 1 << 20;
constexpr std::uint8_t kPlainTag = 0x7E;

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  }
  return -1;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

bool Skip(TcpStream& s, std::uint64_t n) {
  std::vector<std::uint8_t> buf(kPiece);
  while (n > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, buf.size()));
    if (!s.ReadExact(buf.data(), want)) return false;
    n -= want;
  }
  return true;
}

// Answers link checks; swallows uploads and plain transfers and answers each
// with one byte once all of it is in, so both timings end at the same point.
class SinkTerminal {
 public:
  SinkTerminal() {
    listener_.Listen("127.0.0.1", 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SinkTerminal() {
    listener_.Close();
    thread_.join();
  }
  std::uint16_t port() const { return listener_.Port(); }

 private:
  void Serve() {
    while (auto c = listener_.Accept())
      std::thread([c = std::shared_ptr<TcpStream>(std::move(c))] { Talk(*c); }).detach();
  }
  static void Talk(TcpStream& s) {
    std::uint8_t head[kvq::kHeaderSize];
    while (s.ReadExact(head, sizeof head)) {
      const std::uint32_t n = kvq::GetLe32(head + 1);
      if (head[0] == kvq::tag::kLinkCheck) {
        if (!Skip(s, n + kvq::kCrcSize)) return;
        const std::string info = R"({"deviceSerial":"F","versionNbr":"1","IsBusiness":false})";
        std::uint8_t h[kvq::kHeaderSize] = {kvq::tag::kLinkCheck};
        kvq::PutLe32(h + 1, static_cast<std::uint32_t>(info.size()));
        if (!s.SendAll(h, sizeof h) || !s.SendAll(info.data(), info.size())) return;
      } else if (head[0] == kvq::tag::kFileUpload || head[0] == kPlainTag) {
        const std::uint8_t done = head[0];
        if (!Skip(s, n) || !s.SendAll(&done, 1)) return;
      } else {
        return;
      }
    }
  }
  kvq::plat::TcpListener listener_;
  std::thread thread_;
};

double Seconds(std::int64_t from_ms) { return (kvq::plat::MonotonicMs() - from_ms) / 1000.0; }

// The same bytes without the operation: one send of header and file, read
// from the same file into one buffer first, as a program would.
double PlainSend(std::uint16_t port, const std::string& path, std::size_t size) {
  TcpStream s;
  if (!s.Connect("127.0.0.1", port)) return -1;
  const auto t0 = kvq::plat::MonotonicMs();
  std::vector<std::uint8_t> bytes(kvq::kHeaderSize + size);
  bytes[0] = kPlainTag;
  kvq::PutLe32(bytes.data() + 1, static_cast<std::uint32_t>(size));
  std::ifstream(path, std::ios::binary)
      .read(reinterpret_cast<char*>(bytes.data() + kvq::kHeaderSize), static_cast<std::streamsize>(size));
  if (!s.SendAll(bytes.data(), bytes.size())) return -1;
  std::uint8_t done = 0;
  if (!s.ReadExact(&done, 1)) return -1;
  return Seconds(t0);
}

// The bare round trip the upload's reports make, without the device link or
// the simulator: one output report written, one input report answered by a
// device thread, read back. Reports per second.
double BareRoundTrips(const std::string& dir, int count) {
  std::unique_ptr<kvq::plat::SimHidDevice> device =
      kvq::plat::AttachSimHidDevice(dir, kvq::kTerminalVendorId, kvq::kTerminalProductId, "bare");
  std::unique_ptr<kvq::plat::HidBus> bus = kvq::plat::MakeSimHidBus(dir);
  const std::string path = bus->Enumerate(kvq::kTerminalVendorId, kvq::kTerminalProductId).at(0).path;
  std::unique_ptr<kvq::plat::HidDevice> reader = bus->Open(path, kvq::plat::HidAccess::kRead);
  std::unique_ptr<kvq::plat::HidDevice> writer = bus->Open(path, kvq::plat::HidAccess::kWrite);
  std::thread answer([&] {
    std::uint8_t report[1025];
    for (int i = 0; i < count; ++i) {
      if (device->ReadOutput(report, sizeof report) <= 0) return;
      device->SendInput(report, sizeof report);
    }
  });
  std::uint8_t report[1025] = {};
  const auto t0 = kvq::plat::MonotonicMs();
  for (int i = 0; i < count; ++i) {
    if (writer->Write(report, sizeof report) <= 0 || reader->Read(report, sizeof report) <= 0) break;
  }
  const double seconds = Seconds(t0);
  answer.join();
  device->Close();
  return count / seconds;
}

void WriteFileOfSize(const std::string& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> piece(kPiece);
  for (std::size_t at = 0; at < size; at += kPiece) {
    const std::size_t n = std::min(kPiece, size - at);
    for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<char>((at + i) * 2654435761u >> 11);
    out.write(piece.data(), static_cast<std::streamsize>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const std::size_t hid_mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8;
  const std::size_t size = mib << 20;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kvq-files-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "video.mp4").string();
  const std::string ini = (dir / "config.ini").string();
  WriteFileOfSize(file, size);

  // ---- TCP: the upload against the plain send, and the upload's memory.
  SinkTerminal terminal;
  kvq::plat::WriteProfileString("网络版", "ip", "127.0.0.1", ini);
  kvq::plat::WriteProfileString("网络版", "port", std::to_string(terminal.port()), ini);
  auto session = std::make_shared<kvq::DeviceSession>();
  session->set_mode(kvq::kModeTcp);
  session->set_config_path(ini);

  double best_upload = 1e9, best_plain = 1e9;
  long peak_growth_kb = 0;
  for (int round = 0; round < 3; ++round) {
    const double plain = PlainSend(terminal.port(), file, size);
    ResetPeak();
    const long before = StatusKb("VmRSS:");
    const auto t0 = kvq::plat::MonotonicMs();
    const int rc = kvq::ops::FileUpload(*session, file);
    // The terminal's byte says everything arrived (the upload reads no answer).
    std::uint8_t done = 0;
    const bool in = rc == kvq::kOk && session->tcp().ReadExact(&done, 1);
    const double upload = Seconds(t0);
    const long peak = StatusKb("VmHWM:");
    if (!in || plain < 0) {
      std::fprintf(stderr, "transfer failed (upload %d)\n", rc);
      return 2;
    }
    best_upload = std::min(best_upload, upload);
    best_plain = std::min(best_plain, plain);
    peak_growth_kb = std::max(peak_growth_kb, peak - before);
  }
  const double memory_ratio = static_cast<double>(peak_growth_kb) * 1024.0 / static_cast<double>(size);
  std::printf("upload %zu MiB over loopback TCP: %.3f s, plain send %.3f s, speed ratio %.2f (target >= 0.8)\n",
              mib, best_upload, best_plain, best_plain / best_upload);
  std::printf("peak memory growth during the upload: %ld KiB, %.2f x the file (target <= 2)\n",
              peak_growth_kb, memory_ratio);

  // ---- HID: reports per second through the simulated bus.
  const std::string hid_dir = (dir / "hid").string();
  std::filesystem::create_directories(hid_dir);
  kvq::sim::SimulatorOptions so;
  so.tcp = false;
  so.hid_dir = hid_dir;
  so.record = false;
  kvq::sim::TerminalSimulator sim(so);
  if (!sim.Start()) return 2;
  std::unique_ptr<kvq::plat::HidBus> bus = kvq::plat::MakeSimHidBus(hid_dir);
  {
    auto hid_session = std::make_shared<kvq::DeviceSession>(bus.get());
    hid_session->set_mode(0);
    hid_session->set_config_path(ini);
    const std::string hid_file = (dir / "clip.mp4").string();
    WriteFileOfSize(hid_file, hid_mib << 20);
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
      const auto t0 = kvq::plat::MonotonicMs();
      if (kvq::ops::FileUpload(*hid_session, hid_file) != kvq::kOk) {
        std::fprintf(stderr, "HID upload failed\n");
        return 2;
      }
      best = std::min(best, Seconds(t0));
    }
    const double reports = static_cast<double>((hid_mib << 20) + 64) / kvq::kHidDataSize;
    const std::string bare_dir = (dir / "bare").string();
    std::filesystem::create_directories(bare_dir);
    const double bare = BareRoundTrips(bare_dir, 4000);
    std::printf("upload %zu MiB over the simulated HID bus, one answer per report: %.0f reports/s "
                "(target >= 20000); bare round trips on the same bus %.0f/s, ratio %.2f\n",
                hid_mib, reports / best, bare, reports / best / bare);
  }
  sim.Stop();
  std::filesystem::remove_all(dir);
  return memory_ratio > 2.0 ? 1 : 0;
}
