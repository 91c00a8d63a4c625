// Two figures of the signature replay, each against its own baseline from
// the same run:
//  - timing: a 10-second signature replayed by the dialog; the time from the
//    first to the last drawn sample against the recorded span (within 2 % or
//    20 ms);
//  - drawing: a 5,000-sample signature drawn onto a 1200 x 600 area without
//    waiting, alone and with the window's repaint of the whole area after
//    every piece; samples per second against the rate at which they were
//    recorded (the replay must never fall behind).
//
//   replay_bench      prints the figures; exits 1 when a target is missed.
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/thread.h"
#include "replay/replay.h"
#include "replay/replay_dialog.h"

namespace {

using namespace kvq::replay;

constexpr double kPi = 3.14159265358979;
constexpr int kSampleMs = 10;  // the terminal's pen reports at 100 Hz

// Loops drifting to the right, `strokes` strokes of `per_stroke` samples
// with a 200 ms lift between strokes.
Trajectory Signature(int width, int height, int strokes, int per_stroke) {
  Trajectory t;
  t.width = width;
  t.height = height;
  std::int64_t clock = 0;
  for (int s = 0; s < strokes; ++s) {
    const double x0 = width * (0.05 + 0.9 * s / strokes);
    const double span = width * 0.9 / strokes;
    for (int i = 0; i < per_stroke; ++i) {
      const double f = static_cast<double>(i) / (per_stroke - 1);
      const double a = 2 * kPi * f * 4;
      Sample p;
      p.x = x0 + span * f + height * 0.08 * std::cos(a + kPi);
      p.y = height * (0.5 + 0.2 * std::sin(a) * (s % 2 ? 0.8 : 1.0));
      const bool edge = i == 0 || i == per_stroke - 1;
      p.pressure = edge ? 0 : static_cast<int>(10 * (0.3 + 0.4 * std::sin(kPi * f)));
      p.t = clock;
      clock += kSampleMs;
      t.samples.push_back(p);
    }
    clock += 200;
  }
  return t;
}

bool Timing() {
  // About ten seconds: 16 strokes of 44 samples and the lifts between them.
  const Trajectory t = Signature(600, 300, 16, 44);
  const std::int64_t recorded = t.samples.back().t - t.samples.front().t;
  CXMLDemo dialog{std::optional<Trajectory>(t)};
  std::thread shown([&] { dialog.DoModal(); });
  while (!dialog.progress().finished) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dialog.Close();
  shown.join();
  const CXMLDemo::Progress p = dialog.progress();
  const std::int64_t measured = p.last_ms - p.first_ms;
  const double error = static_cast<double>(measured - recorded);
  const double allowed = std::max(0.02 * recorded, 20.0);
  const bool ok = std::fabs(error) <= allowed;
  std::printf("timing: %zu samples, recorded span %lld ms, first to last drawn %lld ms, ratio %.4f, "
              "off by %+.0f ms (allowed %.0f) %s\n",
              t.samples.size(), static_cast<long long>(recorded), static_cast<long long>(measured),
              static_cast<double>(measured) / recorded, error, allowed, ok ? "ok" : "MISSED");
  return ok;
}

bool Drawing() {
  const Trajectory t = Signature(1200, 600, 20, 250);  // 5,000 samples
  const double recorded_s = (t.samples.back().t - t.samples.front().t) / 1000.0;
  const double recorded_rate = t.samples.size() / recorded_s;

  auto rate = [&](bool repaint) {
    Canvas canvas(AreaFor(t));
    cairo_surface_t* window = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 600);
    ReplayHooks hooks;
    if (repaint) {
      // What the dialog's window does after each piece: a new image of the
      // whole area, copied from the canvas.
      hooks.fed = [&](std::size_t, bool drew) {
        if (!drew) return;
        cairo_t* cr = cairo_create(window);
        canvas.CopyTo(cr);
        cairo_destroy(cr);
      };
    }
    const auto start = std::chrono::steady_clock::now();
    RunReplay(t, canvas, hooks);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cairo_surface_destroy(window);
    return t.samples.size() / s;
  };
  const double draw = rate(false);
  const double with_repaint = rate(true);
  const bool ok = with_repaint > recorded_rate;
  std::printf("drawing: %zu samples on 1200x600, recorded at %.0f samples/s\n", t.samples.size(), recorded_rate);
  std::printf("  drawn alone:             %10.0f samples/s, %7.1f x the recorded rate\n", draw, draw / recorded_rate);
  std::printf("  with the window repaint: %10.0f samples/s, %7.1f x the recorded rate %s\n", with_repaint,
              with_repaint / recorded_rate, ok ? "ok" : "FALLS BEHIND");
  return ok;
}

}  // namespace

int main() {
  // The dialog's own path without a display: windows are records, paints run.
  ::setenv("KVQ_UI", "headless", 1);
  const bool timing = Timing();
  const bool drawing = Drawing();
  return timing && drawing ? 0 : 1;
}
