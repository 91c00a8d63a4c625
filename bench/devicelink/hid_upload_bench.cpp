// A file upload over the simulated HID bus, against a bare report round
// trip on the same bus in the same run.
//
// The upload is the real one: the file upload operation (one answer read
// after every report) through a device session in USB mode, to the terminal
// simulator in this process. The anchor is one output report written, the
// device reading it and sending one input report back, and that report read:
// the least an upload that waits for an answer per report can cost.
//
//   kvq_hid_upload_bench [rounds] [reports per upload]
// runs interleaved rounds (upload and bare round trips of the same count back
// to back, the order alternating), prints each round's reports per second,
// the median ratio upload / bare with its spread, and exits 1 when the
// median is below 0.9. Pin it (taskset) to two cores.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "devicelink/device_session.h"
#include "devicelink/packet.h"
#include "ops/file_transfer.h"
#include "platform/hid.h"
#include "sim/terminal_simulator.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kTarget = 0.9;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A device that answers every output report with one input report.
class BareDevice {
 public:
  explicit BareDevice(const std::string& dir) {
    device_ = kvq::plat::AttachSimHidDevice(dir, 0x2B20, 0x0201, "bare");
    bus_ = kvq::plat::MakeSimHidBus(dir);
    if (!device_) return;
    const std::vector<kvq::plat::HidDeviceInfo> found = bus_->Enumerate(0x2B20, 0x0201);
    if (found.empty()) return;
    write_ = bus_->Open(found[0].path, kvq::plat::HidAccess::kWrite);
    read_ = bus_->Open(found[0].path, kvq::plat::HidAccess::kRead);
    answerer_ = std::thread([this] {
      std::uint8_t report[kvq::plat::kHidReportSize];
      std::uint8_t answer[kvq::plat::kHidReportSize] = {};
      while (device_->ReadOutput(report, sizeof report, -1) > 0) {
        answer[1] = report[1];
        device_->SendInput(answer, sizeof answer);
      }
    });
  }
  ~BareDevice() {
    if (device_) device_->Close();
    if (answerer_.joinable()) answerer_.join();
  }
  bool ok() const { return write_ && read_; }

  // Seconds for `reports` round trips, -1 on failure.
  double Round(std::size_t reports) {
    std::uint8_t out[kvq::plat::kHidReportSize] = {};
    std::uint8_t in[kvq::plat::kHidReportSize];
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < reports; ++i) {
      out[1] = static_cast<std::uint8_t>(i);
      if (write_->Write(out, sizeof out) != static_cast<int>(sizeof out)) return -1;
      if (read_->Read(in, sizeof in, 5000) <= 0) return -1;
    }
    return Seconds(t0, Clock::now());
  }

 private:
  std::unique_ptr<kvq::plat::SimHidDevice> device_;
  std::unique_ptr<kvq::plat::HidBus> bus_;
  std::unique_ptr<kvq::plat::HidDevice> write_, read_;
  std::thread answerer_;
};

int Measure(int rounds, std::size_t reports) {
  const fs::path dir = fs::temp_directory_path() /
                       ("kvq-hid-upload-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  const fs::path terminal_dir = dir / "terminal", bare_dir = dir / "bare";
  fs::create_directories(terminal_dir);
  fs::create_directories(bare_dir);

  // The frame is the file plus the request's JSON and header: the file is
  // made so that the whole frame takes `reports` reports.
  const fs::path file = dir / "upload.jpg";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string bytes((reports - 1) * kvq::kHidDataSize, 'u');
    out << bytes;
  }
  int result = 2;
  {
    kvq::sim::SimulatorOptions o;
    o.tcp = false;
    o.hid_dir = terminal_dir.string();
    o.record = false;
    kvq::sim::TerminalSimulator sim(o);
    std::unique_ptr<kvq::plat::HidBus> bus = kvq::plat::MakeSimHidBus(terminal_dir.string());
    auto session = std::make_shared<kvq::DeviceSession>(bus.get());
    session->set_mode(0);
    BareDevice bare(bare_dir.string());
    if (!sim.Start() || !bare.ok()) {
      std::fprintf(stderr, "the simulated terminals did not start\n");
      return 2;
    }
    const std::string path = file.string();
    auto upload = [&]() -> double {
      const auto t0 = Clock::now();
      if (kvq::ops::FileUpload(*session, path) != kvq::kOk) return -1;
      return Seconds(t0, Clock::now());
    };
    // Warm-up: both paths once, outside the figures.
    if (upload() < 0 || bare.Round(reports) < 0) {
      std::fprintf(stderr, "the warm-up failed\n");
      return 2;
    }
    std::vector<double> ratios, uploads, bares;
    for (int r = 0; r < rounds; ++r) {
      double up, b;
      if (r % 2 == 0) {
        up = upload();
        b = bare.Round(reports);
      } else {
        b = bare.Round(reports);
        up = upload();
      }
      if (up <= 0 || b <= 0) {
        std::fprintf(stderr, "round %d failed\n", r + 1);
        return 2;
      }
      const double n = static_cast<double>(reports);
      std::printf("round %d: upload %.0f reports/s, bare round trip %.0f reports/s, ratio %.2f\n", r + 1,
                  n / up, n / b, b / up);
      std::fflush(stdout);
      uploads.push_back(n / up);
      bares.push_back(n / b);
      ratios.push_back(b / up);
    }
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    const double ratio = Median(ratios);
    std::printf("median of %d interleaved rounds of %zu reports: upload %.0f reports/s, bare %.0f reports/s\n",
                rounds, reports, Median(uploads), Median(bares));
    std::printf("HID upload / bare report round trip: %.2f (rounds %.2f..%.2f; target >= %.2f)\n", ratio, *lo,
                *hi, kTarget);
    result = ratio >= kTarget ? 0 : 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  const long reports = argc > 2 ? std::atol(argv[2]) : 2000;
  return Measure(rounds >= 1 ? rounds : 9, static_cast<std::size_t>(reports >= 2 ? reports : 2000));
}
