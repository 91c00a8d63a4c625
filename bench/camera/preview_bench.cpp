// The document camera's preview: 1280x720 JPEG frames streamed by the
// simulator over the simulated HID bus at 30 frames/s, read, processed and
// handed on by the channel's worker. Prints frames shown against frames sent
// (goal >= 0.95), the worker's CPU, and the median time from the frame's last
// report to the shown-frame callback. Baselines measured in the same run: the
// simulator's own send rate, and decoding the same frames without the link.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "devicelink/device_session.h"
#include "ops/camera_preview.h"
#include "platform/cpu_clock.h"
#include "platform/hid.h"
#include "platform/thread.h"
#include "scene/scene_stream.h"
#include "sim/document_camera.h"
#include "sim/terminal_simulator.h"

namespace {

constexpr int kSeconds = 10;

std::int64_t Median(std::vector<std::int64_t> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("kvq-preview-bench-" + std::to_string(std::rand()));
  std::filesystem::create_directories(dir);
  setenv("KVQ_PUBLIC_DIR", dir.c_str(), 1);

  kvq::sim::SimulatorOptions so;
  so.tcp = false;
  so.hid_dir = (dir / "hid").string();
  so.record = false;
  std::filesystem::create_directories(so.hid_dir);
  auto sim = std::make_unique<kvq::sim::TerminalSimulator>(so);
  if (!sim->Start()) {
    std::fprintf(stderr, "the simulator does not start\n");
    return 1;
  }
  std::unique_ptr<kvq::plat::HidBus> bus = kvq::plat::MakeSimHidBus(so.hid_dir);
  auto session = std::make_shared<kvq::DeviceSession>(bus.get());

  // Baseline: decoding the same kind of frame alone, per frame.
  const kvq::scene::SceneStream scene;
  const kvq::scene::StreamFrame sample = scene.Render(1);
  const std::int64_t d0 = kvq::plat::ThreadCpuMicros();
  for (int i = 0; i < 30; ++i) cv::imdecode(sample.jpeg, cv::IMREAD_COLOR);
  const double decode_us = (kvq::plat::ThreadCpuMicros() - d0) / 30.0;

  std::mutex m;
  std::vector<std::int64_t> latencies;
  std::atomic<std::uint64_t> shown{0};
  {
    kvq::ops::CameraPreview preview(session);
    kvq::ops::StartArgs args;
    args.shown = [&](const std::uint8_t*, std::size_t) {
      const std::int64_t now = kvq::plat::MonotonicMicros();
      std::lock_guard<std::mutex> lock(m);
      latencies.push_back(now - preview.frame_arrival_us(0));
      ++shown;
    };
    if (preview.Start(0, std::move(args)) != 0) {
      std::fprintf(stderr, "the preview does not start\n");
      return 1;
    }
    // Wait for the stream to run, then measure a whole window.
    while (shown.load() < 5) kvq::plat::SleepMs(10);
    const std::uint64_t sent0 = kvq::sim::DocumentCameraFramesSent(*sim);
    const std::uint64_t shown0 = shown.load();
    const std::int64_t cpu0 = preview.worker_cpu_us(0);
    {
      std::lock_guard<std::mutex> lock(m);
      latencies.clear();
    }
    const std::int64_t t0 = kvq::plat::MonotonicMicros();
    kvq::plat::SleepMs(kSeconds * 1000);
    const std::int64_t t1 = kvq::plat::MonotonicMicros();
    const std::uint64_t sent = kvq::sim::DocumentCameraFramesSent(*sim) - sent0;
    const std::uint64_t got = shown.load() - shown0;
    const std::int64_t cpu = preview.worker_cpu_us(0) - cpu0;
    preview.Stop(0);
    const double secs = (t1 - t0) / 1e6;
    std::int64_t median;
    {
      std::lock_guard<std::mutex> lock(m);
      median = Median(latencies);
    }
    std::printf("preview 1280x720 over simulated HID, %.1f s\n", secs);
    std::printf("  frames sent by the terminal   %llu (%.1f/s; nominal 30/s)\n",
                static_cast<unsigned long long>(sent), sent / secs);
    std::printf("  frames shown by the worker    %llu (%.1f/s)\n", static_cast<unsigned long long>(got), got / secs);
    std::printf("  shown / sent                  %.3f  (goal >= 0.95)\n", sent ? double(got) / double(sent) : 0.0);
    std::printf("  worker CPU                    %.1f %% of one core, %.2f ms per frame\n", 100.0 * cpu / (t1 - t0),
                got ? cpu / 1000.0 / static_cast<double>(got) : 0.0);
    std::printf("  decoding alone (baseline)     %.2f ms per frame -> worker / decode %.2fx\n", decode_us / 1000.0,
                got ? (cpu / static_cast<double>(got)) / decode_us : 0.0);
    std::printf("  median last report -> callback %.2f ms\n", median / 1000.0);
  }
  sim->Stop();
  session.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
