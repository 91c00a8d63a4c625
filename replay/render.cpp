/*
 * Turns a trajectory into image files by running the replay without real waiting. For frames, the
 * wait hook writes the pictures due before the next sample, so the frame count serves as the
 * clock.
 */
#include "replay/render.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "replay/replay.h"

namespace kvq::replay {

bool RenderPng(const Trajectory& t, const std::string& native_png) {
  Canvas canvas(AreaFor(t));
  RunReplay(t, canvas, {});
  return canvas.WritePng(native_png);
}

FramesResult RenderFrames(const Trajectory& t, const std::string& native_dir, int fps) {
  FramesResult result;
  std::error_code ec;
  std::filesystem::create_directories(native_dir, ec);
  if (fps <= 0 || !std::filesystem::is_directory(native_dir, ec)) return result;
  Canvas canvas(AreaFor(t));
  bool written = true;
  auto write_frame = [&] {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", result.frames);
    written = canvas.WritePng((std::filesystem::path(native_dir) / name).string());
    if (written) ++result.frames;
    return written;
  };
  // Frame k is due at k * 1000 / fps ms; it shows what was fed before then.
  auto frame_time = [fps](int k) { return static_cast<std::int64_t>(k) * 1000 / fps; };
  ReplayHooks hooks;
  hooks.wait_until = [&](std::int64_t offset) {
    // At 30 fps, a sample at 100 ms is preceded by frames 0, 1 and 2 (0, 33, 66 ms); frame 3, due
    // at exactly 100, waits until it is fed. The limit keeps one frame for the finished signature.
    while (frame_time(result.frames) < offset && result.frames < kMaxFrames - 1) {
      if (!write_frame()) return false;
    }
    return true;
  };
  RunReplay(t, canvas, hooks);
  result.ok = written && write_frame();
  return result;
}

}  // namespace kvq::replay
