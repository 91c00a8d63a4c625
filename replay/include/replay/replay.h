// Replaying a trajectory: the samples are fed in order onto a canvas of the
// signing area's size, each after the recorded time since the previous one.
// The waiting is the caller's (a dialog waits on the clock, a renderer skips
// it), so every host follows the same rules: pen-up samples, the distance
// filter, the tails, the scale and the order of the pauses.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "replay/stroke_drawing.h"
#include "replay/trajectory.h"

struct _cairo;
struct _cairo_surface;

namespace kvq::replay {

// The dialog's background.
inline constexpr std::uint32_t kBackgroundRgb = 0xE3E3E3;
// The largest area drawn: a larger signing area is drawn scaled down to it.
inline constexpr int kMaxAreaSide = 4096;
// The area used when the file gives no usable size.
inline constexpr int kDefaultAreaWidth = 600;
inline constexpr int kDefaultAreaHeight = 300;

struct Area {
  int width = 0;
  int height = 0;
};
// The drawing area for a trajectory: its W x H, the default size when either
// is not positive, each side at most kMaxAreaSide.
Area AreaFor(const Trajectory& t);

// The drawing area's picture: the background and the pieces drawn so far.
// Feed and Copy may run on different threads.
class Canvas {
 public:
  explicit Canvas(Area area);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Area area() const { return area_; }
  // Feeds one sample (area pixels); true when a piece may have been drawn.
  bool Feed(float x, float y, int pressure);
  // Paints the picture onto `cr` at (0, 0).
  void CopyTo(_cairo* cr) const;
  // PNG of the picture; false when the file cannot be written.
  bool WritePng(const std::string& native_path) const;

 private:
  Area area_;
  mutable std::mutex mutex_;
  _cairo_surface* surface_ = nullptr;
  StrokeDrawing drawing_;
};

// Time offsets of the samples from the first one: the running sum of the
// recorded intervals, where an interval that would be negative (times out of
// order) counts as 0.
std::int64_t NextOffset(std::int64_t offset, std::int64_t t_before, std::int64_t t_after);

struct ReplayHooks {
  // Asked before each sample after the first: let the recording's time reach
  // `offset_ms` since the first sample. False stops the replay there.
  std::function<bool(std::int64_t offset_ms)> wait_until;
  // After a sample was fed (index in the trajectory, whether it drew).
  std::function<void(std::size_t index, bool drew)> fed;
};

// Feeds the trajectory's samples onto the canvas, scaled from the signing
// area to the canvas. A trajectory of fewer than two samples draws nothing.
// The last sample is fed too, so the last stroke ends as the others do.
// Returns the number of samples fed.
std::size_t RunReplay(const Trajectory& t, Canvas& canvas, const ReplayHooks& hooks);

}  // namespace kvq::replay
