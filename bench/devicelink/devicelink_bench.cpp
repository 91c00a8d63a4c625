// Device-link throughput:
//   - a 64 MiB checked reply over loopback TCP through ReceiveFrame, against
//     a plain read loop of the same bytes (target: ratio >= 0.9, the median
//     of paired rounds);
//   - reports per second through ReceiveFrame on the simulated HID bus
//     (target: >= 300,000);
//   - CRC-16 throughput.
// The ratios are printed at the end of the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/crc16.h"
#include "devicelink/device_session.h"
#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "platform/hid.h"
#include "platform/net.h"
#include "platform/thread.h"

namespace kvq {
namespace {

constexpr std::size_t kBigPayload = 64u << 20;

// A loopback terminal that answers request byte 0x27 with a 64 MiB checked
// frame and 0x28 with the same payload as a frame without CRC.
class BigReplyServer {
 public:
  BigReplyServer() {
    std::string payload(kBigPayload, '\0');
    std::mt19937 rng(5);
    for (auto& c : payload) c = static_cast<char>(rng());
    frame_ = EncodeCheckedFrame(0x27, payload);
    bulk_ = EncodeBulkFrame(0x28, payload);
    listener_.Listen("127.0.0.1", 0);
    // One thread per connection: the paired run keeps two open at once.
    thread_ = std::thread([this] {
      while (std::unique_ptr<plat::TcpStream> accepted = listener_.Accept()) {
        std::shared_ptr<plat::TcpStream> c(std::move(accepted));
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.push_back(c);
        workers_.emplace_back([this, c] {
          std::uint8_t request;
          while (c->ReadExact(&request, 1)) {
            const std::vector<std::uint8_t>& f = request == 0x28 ? bulk_ : frame_;
            c->SendAll(f.data(), f.size());
          }
        });
      }
    });
  }
  ~BigReplyServer() {
    listener_.Close();
    thread_.join();
    for (auto& c : connections_) c->Close();
    for (auto& w : workers_) w.join();
  }
  std::uint16_t port() const { return listener_.Port(); }
  std::size_t frame_size() const { return frame_.size(); }

 private:
  std::vector<std::uint8_t> frame_, bulk_;
  plat::TcpListener listener_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<plat::TcpStream>> connections_;
  std::vector<std::thread> workers_;
};

BigReplyServer& Server() {
  static BigReplyServer server;
  return server;
}

void TcpReceiveFrame(benchmark::State& state, bool check_crc) {
  DeviceSession session;
  session.set_mode(kModeTcp);
  if (!session.tcp().Connect("127.0.0.1", Server().port())) {
    state.SkipWithError("connect failed");
    return;
  }
  const std::uint8_t t = check_crc ? 0x27 : 0x28;
  // Warm-up outside the timing: the first reply faults in the receive buffer,
  // which later replies of the same size reuse.
  if (session.SendBareTag(t) != kOk || session.ReceiveFrame(t, check_crc, false) != kOk) {
    state.SkipWithError("receive failed");
    return;
  }
  for (auto _ : state) {
    if (session.SendBareTag(t) != kOk || session.ReceiveFrame(t, check_crc, false) != kOk) {
      state.SkipWithError("receive failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Server().frame_size()));
}

void BM_TcpReceiveFrame64MiB(benchmark::State& state) { TcpReceiveFrame(state, true); }
// The same payload without CRC, to show what the check costs.
void BM_TcpReceiveFrame64MiBUnchecked(benchmark::State& state) { TcpReceiveFrame(state, false); }

// The baseline: read the header, then loop over reads of the rest into a
// buffer, nothing else. `reuse` keeps one buffer for every reply; otherwise
// each reply gets a fresh allocation, as a receiver of unknown sizes needs.
void PlainReadLoop(benchmark::State& state, bool reuse) {
  plat::TcpStream conn;
  if (!conn.Connect("127.0.0.1", Server().port())) {
    state.SkipWithError("connect failed");
    return;
  }
  std::unique_ptr<std::uint8_t[]> kept;
  for (auto _ : state) {
    const std::uint8_t request = 0x27;
    conn.SendAll(&request, 1);
    std::uint8_t header[5];
    conn.ReadExact(header, 5);
    const std::size_t n = GetLe32(header + 1) + kCrcSize;
    std::unique_ptr<std::uint8_t[]> fresh;
    std::uint8_t* buf;
    if (reuse) {
      if (!kept) kept.reset(new std::uint8_t[n]);
      buf = kept.get();
    } else {
      fresh.reset(new std::uint8_t[n]);
      buf = fresh.get();
    }
    std::size_t have = 0;
    while (have < n) {
      const std::size_t got = conn.ReadSome(buf + have, n - have);
      if (got == 0) {
        state.SkipWithError("read failed");
        return;
      }
      have += got;
    }
    benchmark::DoNotOptimize(buf[n - 1]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Server().frame_size()));
}

void BM_TcpPlainReadLoopFreshBuffer(benchmark::State& state) { PlainReadLoop(state, false); }
void BM_TcpPlainReadLoopReusedBuffer(benchmark::State& state) { PlainReadLoop(state, true); }

// Simulated HID bus: a terminal thread pushes one 1000-report unchecked reply
// per request report; the session gathers it.
void BM_HidReceiveFrameReports(benchmark::State& state) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("kvq-dl-bench-" + std::to_string(std::random_device{}()))).string();
  std::filesystem::create_directories(dir);
  {
    std::unique_ptr<plat::SimHidDevice> dev = plat::AttachSimHidDevice(dir, kTerminalVendorId, kTerminalProductId, "0");
    std::unique_ptr<plat::HidBus> bus = plat::MakeSimHidBus(dir);
    DeviceSession session(bus.get());
    if (!dev || !session.hid().Open()) {
      state.SkipWithError("no simulated terminal");
      return;
    }
    constexpr std::size_t kReports = 1000;
    const std::string payload(kReports * kHidDataSize - 7, 'v');
    const std::vector<std::uint8_t> frame = EncodeCheckedFrame(0x26, payload);
    std::atomic<bool> stop{false};
    std::thread terminal([&] {
      std::uint8_t out[plat::kHidReportSize];
      std::uint8_t report[plat::kHidReportSize] = {};
      while (!stop) {
        if (dev->ReadOutput(out, sizeof out, 100) <= 0 || out[1] != 0x26) continue;
        for (std::size_t at = 0; at < frame.size(); at += kHidDataSize) {
          std::memcpy(report + 1, frame.data() + at, kHidDataSize);
          dev->SendInput(report, sizeof report);
        }
      }
    });
    const std::uint8_t request = 0x26;
    for (auto _ : state) {
      if (session.hid().WriteData(&request, 1) != kOk || session.ReceiveFrame(0x26, false, true) != kOk) {
        state.SkipWithError("receive failed");
        break;
      }
    }
    stop = true;
    terminal.join();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kReports));
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void BM_Crc16(benchmark::State& state) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)));
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  for (auto _ : state) benchmark::DoNotOptimize(Crc16Modbus(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_TcpReceiveFrame64MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TcpReceiveFrame64MiBUnchecked)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TcpPlainReadLoopFreshBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TcpPlainReadLoopReusedBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_HidReceiveFrameReports)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Crc16)->Arg(64)->Arg(4096)->Arg(1 << 20)->Arg(64 << 20);

// One reply each way, back to back, so both sides see the same machine load
// (the benchmarks above run one after the other and drift with it); the
// order alternates between rounds. Returns the median over rounds of
// plain time / ReceiveFrame time, i.e. the throughput ratio.
double PairedTcpRatio(int rounds) {
  DeviceSession session;
  session.set_mode(kModeTcp);
  plat::TcpStream plain;
  if (!session.tcp().Connect("127.0.0.1", Server().port()) || !plain.Connect("127.0.0.1", Server().port())) {
    return 0;
  }
  std::vector<std::uint8_t> buf(Server().frame_size());
  auto time_ours = [&session]() -> double {
    const auto t0 = std::chrono::steady_clock::now();
    if (session.SendBareTag(0x27) != kOk || session.ReceiveFrame(0x27, true, false) != kOk) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  auto time_plain = [&plain, &buf]() -> double {
    const auto t0 = std::chrono::steady_clock::now();
    const std::uint8_t request = 0x27;
    plain.SendAll(&request, 1);
    for (std::size_t have = 0; have < buf.size();) {
      const std::size_t got = plain.ReadSome(buf.data() + have, buf.size() - have);
      if (got == 0) return -1;
      have += got;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  // Warm-up: the first reply faults in the session's buffer.
  if (time_ours() < 0 || time_plain() < 0) return 0;
  std::vector<double> ratios;
  for (int i = 0; i < rounds; ++i) {
    double ours, theirs;
    if (i % 2 == 0) {
      ours = time_ours();
      theirs = time_plain();
    } else {
      theirs = time_plain();
      ours = time_ours();
    }
    if (ours <= 0 || theirs <= 0) return 0;
    ratios.push_back(theirs / ours);
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

// Console output as usual, plus the rates kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto rate = [&r](const char* name) {
        auto it = r.counters.find(name);
        return it == r.counters.end() ? 0.0 : static_cast<double>(it->second);
      };
      rates_[r.benchmark_name()] = rate("bytes_per_second") + rate("items_per_second");
    }
  }
  double rate(const std::string& name) const {
    auto it = rates_.find(name);
    return it == rates_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace
}  // namespace kvq

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvq::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double session = reporter.rate("BM_TcpReceiveFrame64MiB/min_time:2.000/real_time");
  const double fresh = reporter.rate("BM_TcpPlainReadLoopFreshBuffer/min_time:2.000/real_time");
  const double reused = reporter.rate("BM_TcpPlainReadLoopReusedBuffer/min_time:2.000/real_time");
  const double reports = reporter.rate("BM_HidReceiveFrameReports/real_time");
  if (session > 0 && reused > 0) {
    std::printf("TCP 64 MiB checked reply: ReceiveFrame / plain read loop (reused buffer) = %.2f\n",
                session / reused);
  }
  if (session > 0 && fresh > 0) {
    std::printf("  (against a plain read loop that allocates each reply afresh: %.2f)\n", session / fresh);
  }
  const double paired = kvq::PairedTcpRatio(31);
  if (paired > 0) {
    std::printf("TCP 64 MiB checked reply, 31 paired rounds: ReceiveFrame / plain read loop = %.2f (median); "
                "target >= 0.90\n",
                paired);
  }
  if (reports > 0) {
    std::printf("HID ReceiveFrame: %.0f reports/s; target >= 300000\n", reports);
  }
  benchmark::Shutdown();
  return 0;
}
