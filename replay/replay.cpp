/*
 * Drives samples from a trajectory into a canvas and keeps the picture they build up. RunReplay
 * computes each sample's offset, asks the wait hook, feeds the canvas, then reports through the
 * fed hook. The canvas mutex covers both drawing and copying, so a reader sees whole pieces.
 */
#include "replay/replay.h"

#include <cairo.h>

#include <algorithm>

namespace kvq::replay {
namespace {

constexpr std::int64_t kMaxOffset = 1'000'000'000'000;  // ms

}  // namespace

Area AreaFor(const Trajectory& t) {
  // One unusable side replaces both with the default, not just that side.
  if (t.width <= 0 || t.height <= 0) return {kDefaultAreaWidth, kDefaultAreaHeight};
  return {std::min(t.width, kMaxAreaSide), std::min(t.height, kMaxAreaSide)};
}

Canvas::Canvas(Area area) : area_(area) {
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.width, area.height);
  cairo_t* cr = cairo_create(surface_);
  cairo_set_source_rgb(cr, ((kBackgroundRgb >> 16) & 0xFF) / 255.0, ((kBackgroundRgb >> 8) & 0xFF) / 255.0,
                       (kBackgroundRgb & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
}

Canvas::~Canvas() { cairo_surface_destroy(surface_); }

bool Canvas::Feed(float x, float y, int pressure) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A rejected sample must not reach PaintNext, which counts its pieces in paints.
  if (!drawing_.AddPoint(x, y, pressure)) return false;
  cairo_t* cr = cairo_create(surface_);
  drawing_.PaintNext(cr);
  cairo_destroy(cr);
  return true;
}

void Canvas::CopyTo(cairo_t* cr) const {
  std::lock_guard<std::mutex> lock(mutex_);
  cairo_surface_flush(surface_);
  cairo_save(cr);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

bool Canvas::WritePng(const std::string& native_path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  cairo_surface_flush(surface_);
  return cairo_surface_write_to_png(surface_, native_path.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::int64_t NextOffset(std::int64_t offset, std::int64_t t_before, std::int64_t t_after) {
  // Times 100, 90, 120 give offsets 0, 0, 30: the backward step adds nothing, and the next
  // interval counts from 90.
  const std::int64_t step = t_after > t_before ? t_after - t_before : 0;
  return std::min(offset + step, kMaxOffset);
}

std::size_t RunReplay(const Trajectory& t, Canvas& canvas, const ReplayHooks& hooks) {
  const std::size_t n = t.samples.size();
  if (n < 2) return 0;
  const Area area = canvas.area();
  // The sides scale independently: a signing area of 8192 x 4096 on a 4096 x 4096 canvas gives sx
  // 0.5 and sy 1.
  const Area signing = t.width > 0 && t.height > 0 ? Area{t.width, t.height} : area;
  const double sx = static_cast<double>(area.width) / signing.width;
  const double sy = static_cast<double>(area.height) / signing.height;
  std::int64_t offset = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Sample& s = t.samples[i];
    if (i > 0) {
      offset = NextOffset(offset, t.samples[i - 1].t, s.t);
      // Samples 0 to i - 1 are already fed, so i is their number.
      if (hooks.wait_until && !hooks.wait_until(offset)) return i;
    }
    const bool drew = canvas.Feed(static_cast<float>(s.x * sx), static_cast<float>(s.y * sy), s.pressure);
    if (hooks.fed) hooks.fed(i, drew);
  }
  return n;
}

}  // namespace kvq::replay
