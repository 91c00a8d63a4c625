// The replay without a display: the finished signature as one PNG, or every
// frame of the replay at a fixed frame rate as numbered PNGs. The replay's
// rules apply; only the waiting is skipped.
#pragma once
#include <cstdint>
#include <string>

#include "replay/trajectory.h"

namespace kvq::replay {

// False when the file cannot be written.
bool RenderPng(const Trajectory& t, const std::string& native_png);

inline constexpr int kFramesPerSecond = 30;
// A recording is written as at most this many frames (ten minutes); the last
// frame always shows the finished signature.
inline constexpr int kMaxFrames = kFramesPerSecond * 600;

struct FramesResult {
  bool ok = false;
  int frames = 0;
};
// Writes "frame-00000.png", "frame-00001.png", ... into the folder (created
// when missing): frame k shows the samples up to k / fps seconds after the
// first one; the last frame shows them all.
FramesResult RenderFrames(const Trajectory& t, const std::string& native_dir, int fps = kFramesPerSecond);

}  // namespace kvq::replay
