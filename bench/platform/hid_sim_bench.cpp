// Reports per second through the simulated HID bus, the way the PC side uses
// it: input reports from the device to a reading handle, and output reports
// from a writing handle to the device. Target: >= 50,000 reports/s each way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/hid.h"

namespace {

using namespace kvq::plat;

// Reports moved per benchmark iteration; each iteration also starts and joins one thread, so a
// large batch spreads that cost thinly.
constexpr int kBatch = 2000;

struct Bench {
  std::string dir = std::filesystem::temp_directory_path() / ("kvq-bench-" + std::to_string(std::random_device{}()));
  std::unique_ptr<SimHidDevice> dev;
  std::unique_ptr<HidBus> bus;
  std::unique_ptr<HidDevice> handle;
  explicit Bench(HidAccess access) {
    std::filesystem::create_directories(dir);
    // Attach comes before Enumerate: with no device listed, at(0) would throw std::out_of_range.
    dev = AttachSimHidDevice(dir, 0x2B20, 0x0200, "bench");
    bus = MakeSimHidBus(dir);
    handle = bus->Open(bus->Enumerate(0x2B20, 0x0200).at(0).path, access);
  }
  ~Bench() {
    // The handle goes first, then the device, and only then the directory both were opened on.
    handle.reset();
    dev.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_InputReports(benchmark::State& state) {
  Bench b(HidAccess::kRead);
  std::uint8_t report[kHidReportSize] = {};
  for (auto _ : state) {
    // Sending runs on its own thread so that reports are produced while this one reads them.
    std::thread sender([&] {
      std::uint8_t out[kHidReportSize] = {};
      for (int i = 0; i < kBatch; ++i) b.dev->SendInput(out, sizeof out);
    });
    for (int i = 0; i < kBatch; ++i) {
      if (b.handle->Read(report, sizeof report, 5000) <= 0) state.SkipWithError("read failed");
    }
    sender.join();
  }
  // Reports divided by elapsed time: 100 iterations carry 200,000 reports, which over 2 s gives
  // 100,000/s.
  state.counters["reports/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
}
// Wall time, because this thread's CPU time would leave out the sender's work and any waiting.
BENCHMARK(BM_InputReports)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OutputReports(benchmark::State& state) {
  Bench b(HidAccess::kWrite);
  std::uint8_t report[kHidReportSize] = {};
  for (auto _ : state) {
    std::thread device([&] {
      std::uint8_t in[kHidReportSize];
      for (int i = 0; i < kBatch; ++i) b.dev->ReadOutput(in, sizeof in, 5000);
    });
    for (int i = 0; i < kBatch; ++i) b.handle->Write(report, sizeof report);
    // Joining inside the timed loop makes an iteration last until the device thread's reads have
    // returned, not just until the writes have.
    device.join();
  }
  state.counters["reports/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OutputReports)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
