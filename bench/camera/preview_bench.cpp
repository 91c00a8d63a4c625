// The document camera's preview: 1280x720 JPEG frames streamed by the
// simulator over the simulated HID bus at 30 frames/s, read, decoded and
// handed on by the channel's worker. The worker's CPU per frame is set
// against its anchor, one plain decode by the JPEG library straight to BGR of
// the same frame, on the same thread, right after the worker has handed it
// on (in the shown-frame callback, whose time is taken off the worker's): the
// anchor sees the same caches and the same simulator running beside it.
// Rounds interleave the worker without a window (the bridge service's use)
// and with one (the control's, which draws every frame); the figures are the
// medians over the rounds with their spread. Also printed: the same decode on
// the main thread with the stream stopped, the general decoder's time there,
// frames shown against frames sent (goal >= 0.95), and the median time from
// a frame's last report to its callback.
//
//   preview_bench [rounds (default 5)] [seconds per window (default 2)]
//
// Pin it to two cores of its own (taskset): the simulator renders and
// encodes the frames on one, the worker decodes them on the other.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <jpeglib.h>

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

constexpr int kSampleFrames = 8;
constexpr int kDecodesPerRound = 48;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Spread(std::vector<double> v, const char* format) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, v.front(), v.back());
  return buffer;
}

// The anchor: the JPEG library's decode written plainly, into a buffer kept
// from frame to frame.
bool PlainDecode(const std::uint8_t* jpeg, std::size_t n, std::vector<std::uint8_t>* bgr) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg, static_cast<unsigned long>(n));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 3;
  bgr->resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = bgr->data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// CPU microseconds per decode on this thread.
template <typename Decode>
double PerDecode(const std::vector<std::vector<std::uint8_t>>& frames, Decode decode) {
  const std::int64_t t0 = kvq::plat::ThreadCpuMicros();
  for (int i = 0; i < kDecodesPerRound; ++i) decode(frames[static_cast<std::size_t>(i) % frames.size()]);
  return static_cast<double>(kvq::plat::ThreadCpuMicros() - t0) / kDecodesPerRound;
}

struct Window {
  double worker_us_per_frame = 0;  // without the shown-frame callback
  double anchor_us_per_frame = 0;
  double shown_per_sent = 0;
  double median_latency_ms = 0;
};

// One measuring window of the preview on channel 0, with or without a
// window that draws the frames.
Window Measure(const std::shared_ptr<kvq::DeviceSession>& session, kvq::sim::TerminalSimulator& sim,
               bool drawn, int seconds) {
  std::mutex m;
  std::vector<double> latencies;
  std::atomic<std::uint64_t> shown{0};
  std::atomic<std::uint64_t> drawn_frames{0};
  std::vector<std::uint8_t> bgr;
  // The worker's CPU outside the callback, and the anchor's, since the
  // window began; and where the last callback ended. Under `m`.
  std::int64_t work_us = 0, anchor_us = 0, callback_end = -1;
  Window w;
  kvq::ops::CameraPreview preview(session);
  if (drawn) preview.SetDisplay([&](int, kvq::ops::DisplayImage) { ++drawn_frames; });
  kvq::ops::StartArgs args;
  args.shown = [&](const std::uint8_t* bytes, std::size_t n) {
    const std::int64_t now = kvq::plat::MonotonicMicros();
    // On the worker's thread: its CPU since the last callback ended is what
    // this frame cost it.
    const std::int64_t c0 = kvq::plat::ThreadCpuMicros();
    std::lock_guard<std::mutex> lock(m);
    if (callback_end >= 0) work_us += c0 - callback_end;
    latencies.push_back(static_cast<double>(now - preview.frame_arrival_us(0)));
    const std::int64_t c1 = kvq::plat::ThreadCpuMicros();
    if (!PlainDecode(bytes, n, &bgr)) std::fprintf(stderr, "a shown frame does not decode\n");
    anchor_us += kvq::plat::ThreadCpuMicros() - c1;
    ++shown;
    callback_end = kvq::plat::ThreadCpuMicros();
  };
  if (preview.Start(0, std::move(args)) != 0) {
    std::fprintf(stderr, "the preview does not start\n");
    std::exit(1);
  }
  // Wait (at most 10 s) for the stream to run, then measure a whole window.
  const std::int64_t deadline = kvq::plat::MonotonicMicros() + 10'000'000;
  while (shown.load() < 5) {
    if (kvq::plat::MonotonicMicros() > deadline) {
      std::fprintf(stderr, "no frames within 10 s\n");
      std::exit(1);
    }
    kvq::plat::SleepMs(10);
  }
  const std::uint64_t sent0 = kvq::sim::DocumentCameraFramesSent(sim);
  std::uint64_t shown0;
  {
    std::lock_guard<std::mutex> lock(m);
    shown0 = shown.load();
    work_us = anchor_us = 0;
    latencies.clear();
  }
  kvq::plat::SleepMs(seconds * 1000);
  std::uint64_t sent, got;
  std::int64_t cpu, anchor;
  {
    std::lock_guard<std::mutex> lock(m);
    sent = kvq::sim::DocumentCameraFramesSent(sim) - sent0;
    got = shown.load() - shown0;
    cpu = work_us;
    anchor = anchor_us;
  }
  preview.Stop(0);
  if (drawn && drawn_frames.load() < got) std::fprintf(stderr, "frames shown but not drawn\n");
  w.worker_us_per_frame = got ? static_cast<double>(cpu) / static_cast<double>(got) : 0;
  w.anchor_us_per_frame = got ? static_cast<double>(anchor) / static_cast<double>(got) : 0;
  w.shown_per_sent = sent ? static_cast<double>(got) / static_cast<double>(sent) : 0;
  std::lock_guard<std::mutex> lock(m);
  w.median_latency_ms = Median(latencies) / 1000.0;
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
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

  // The frames the simulator streams, rendered the same way.
  const kvq::scene::SceneStream scene;
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 1; i <= kSampleFrames; ++i) frames.push_back(scene.Render(i).jpeg);
  std::vector<std::uint8_t> bgr;
  auto plain = [&](const std::vector<std::uint8_t>& f) { PlainDecode(f.data(), f.size(), &bgr); };
  auto general = [](const std::vector<std::uint8_t>& f) { (void)cv::imdecode(f, cv::IMREAD_COLOR); };
  // One warm-up decode of each kind outside the rounds.
  PerDecode(frames, plain);
  PerDecode(frames, general);

  std::vector<double> idle, idle_general, bare, drawn, anchor, bare_ratio, drawn_ratio, shown_sent, latency;
  for (int r = 0; r < rounds; ++r) {
    const Window b = Measure(session, *sim, false, seconds);
    idle.push_back(PerDecode(frames, plain));
    const Window d = Measure(session, *sim, true, seconds);
    idle_general.push_back(PerDecode(frames, general));
    bare.push_back(b.worker_us_per_frame);
    drawn.push_back(d.worker_us_per_frame);
    anchor.push_back(b.anchor_us_per_frame);
    anchor.push_back(d.anchor_us_per_frame);
    bare_ratio.push_back(b.worker_us_per_frame / b.anchor_us_per_frame);
    drawn_ratio.push_back(d.worker_us_per_frame / d.anchor_us_per_frame);
    shown_sent.push_back(std::min(b.shown_per_sent, d.shown_per_sent));
    latency.push_back(b.median_latency_ms);
    std::printf("round %d: worker %.2f ms / anchor %.2f ms = %.2fx; drawn %.2f / %.2f = %.2fx; idle decode %.2f ms;"
                " shown/sent %.3f\n",
                r + 1, b.worker_us_per_frame / 1000, b.anchor_us_per_frame / 1000, bare_ratio.back(),
                d.worker_us_per_frame / 1000, d.anchor_us_per_frame / 1000, drawn_ratio.back(), idle.back() / 1000,
                shown_sent.back());
  }
  std::printf("preview 1280x720 over simulated HID, %d rounds of 2 x %d s, medians (min-max)\n", rounds, seconds);
  std::printf("  worker CPU, no window          %.2f ms per frame -> %.2fx the anchor (%s; goal <= 1.15)\n",
              Median(bare) / 1000, Median(bare_ratio), Spread(bare_ratio, "%.2f-%.2f").c_str());
  std::printf("  worker CPU, frames drawn       %.2f ms per frame -> %.2fx the anchor (%s)\n", Median(drawn) / 1000,
              Median(drawn_ratio), Spread(drawn_ratio, "%.2f-%.2f").c_str());
  std::printf("  anchor: the same frame decoded %.2f ms (%s us)\n", Median(anchor) / 1000,
              Spread(anchor, "%.0f-%.0f").c_str());
  std::printf("  the same, stream stopped       %.2f ms; general decoder %.2f ms (%.2fx)\n", Median(idle) / 1000,
              Median(idle_general) / 1000, Median(idle_general) / Median(idle));
  std::printf("  shown / sent                   %.3f (lowest %.3f; goal >= 0.95)\n", Median(shown_sent),
              *std::min_element(shown_sent.begin(), shown_sent.end()));
  std::printf("  median last report -> callback %.2f ms\n", Median(latency));
  sim->Stop();
  session.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
