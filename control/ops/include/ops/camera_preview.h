// The live preview of the terminal's document camera: two channels, each
// with an owned worker that reads the camera's frame messages on an HID
// endpoint of its own, processes every JPEG (document auto-cut, zoom,
// rotation, crop, mirror) and hands it on. Stopping a channel, destroying
// the preview or losing the terminal ends the worker promptly: its reads are
// interrupted and it is joined, while whoever it delivers frames to (the
// control's host thread) keeps handling what the worker sends it.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devicelink/device_session.h"

namespace kvq::ops {

// Receives a frame's JPEG bytes; called on the channel's worker.
using FrameCallback = std::function<void(const std::uint8_t* bytes, std::size_t length)>;

// A processed frame as drawn: 32-bit pixels, bytes B, G, R, unused.
struct DisplayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgrx;
};
using DisplayCallback = std::function<void(int channel, DisplayImage image)>;

// Where the files of the auto-cut live.
inline constexpr const char* kPreviewCutIn = "C:\\Users\\Public\\in_pai.jpg";
inline constexpr const char* kPreviewCutOut = "C:\\Users\\Public\\out_pai.jpg";
inline constexpr const char* kSnapCutIn = "C:\\Users\\Public\\in_pai_process.jpg";
inline constexpr const char* kSnapCutOut = "C:\\Users\\Public\\out_pai_process.jpg";

// The settings of one channel. The worker reads them on every frame.
struct ChannelSettings {
  std::atomic<int> camera_index{0};
  std::atomic<int> show{0};
  std::atomic<int> rotation{0};
  std::atomic<int> zoom_steps{0};
  std::atomic<int> crop{0};
  std::atomic<int> auto_cut{0};
  std::atomic<int> mirror{0};
  std::atomic<int> degree{0};
};

struct StartArgs {
  int camera_index = 0;
  int show = 0;
  std::string resolution;  // "" or "640*480"
  FrameCallback shown;     // each processed frame
  FrameCallback raw;       // each frame as it arrived; may be empty
};

// The frame processing, one step per flag, as a function of its own.
struct FrameSteps {
  int zoom_steps = 0;
  int rotation = 0;
  bool crop = false;
  bool mirror = false;
  bool auto_cut = false;
};
// Processes one JPEG; false when it does not decode (the frame is skipped).
// `shown` receives the final JPEG, `display` (when set) the frame as drawn.
// `angle`/`corners` receive the auto-cut's findings.
bool ProcessFrame(const std::uint8_t* jpeg, std::size_t length, const FrameSteps& steps,
                  std::vector<std::uint8_t>* shown, DisplayImage* display, double* angle,
                  std::array<float, 8>* corners);

class CameraPreview {
 public:
  explicit CameraPreview(std::shared_ptr<DeviceSession> session);
  ~CameraPreview();  // stops both workers (no stop command is sent)
  CameraPreview(const CameraPreview&) = delete;
  CameraPreview& operator=(const CameraPreview&) = delete;

  // Channel 0 (kind 0) or 1 (any other). Channel 1 first checks that no
  // other operation holds the camera ("有业务在占用摄像头", -7). A channel
  // whose worker runs only takes the new settings. 0 or the error code.
  int Start(int kind, StartArgs args);
  // Ends the worker, then sends the channel's stop command. Always 0.
  // Without `wait` the worker is told to end and joined later (by the next
  // start or the destruction): for a stop made while the worker waits for
  // the caller's own thread to take its frame.
  int Stop(int kind, bool wait = true);
  bool running(int kind) const;

  // Settings (take effect on the next frame).
  void SetCameraIndex(int index) { channel(1).settings.camera_index = index; }
  void SetAutoCut(int flag) { channel(1).settings.auto_cut = flag; }
  void SetMirror(int flag) { channel(1).settings.mirror = flag; }
  void SetCrop(int flag) { channel(0).settings.crop = flag; }
  void SetDegree(int degree);
  void AddRotation(int degrees);
  void ZoomIn();
  void ZoomOut();
  int camera_index() const { return channels_[1]->settings.camera_index.load(); }
  int zoom_steps(int kind) const { return channels_[kind ? 1 : 0]->settings.zoom_steps.load(); }
  int rotation(int kind) const { return channels_[kind ? 1 : 0]->settings.rotation.load(); }

  // Called with each frame as drawn (before crop and mirror).
  void SetDisplay(DisplayCallback display);
  // For measuring: when the last report of the frame being handed on was
  // read (plat::MonotonicMicros; valid inside the shown-frame callback), and
  // the CPU time the channel's worker has used.
  std::int64_t frame_arrival_us(int kind) const { return channels_[kind ? 1 : 0]->arrival_us.load(); }
  std::int64_t worker_cpu_us(int kind) const { return channels_[kind ? 1 : 0]->cpu_us.load(); }

 private:
  struct Channel {
    int kind = 0;
    ChannelSettings settings;
    std::mutex mutex;  // callbacks, resolution, endpoint, thread
    FrameCallback shown;
    FrameCallback raw;
    std::string resolution;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> alive{false};
    std::atomic<std::int64_t> arrival_us{0};
    std::atomic<std::int64_t> cpu_us{0};
    HidEndpoint* endpoint = nullptr;  // the worker's, while it reads
    double angle = 0;
    std::array<float, 8> corners{};
    std::shared_ptr<void> ended;  // the worker's end signal (see camera_preview.cpp)
  };
  Channel& channel(int kind) { return *channels_[kind ? 1 : 0]; }
  void Run(Channel& c);
  bool ReadFrames(Channel& c, HidEndpoint& ep);
  void EndWorker(Channel& c, bool wait);

  std::shared_ptr<DeviceSession> session_;
  std::array<std::unique_ptr<Channel>, 2> channels_;
  std::mutex display_mutex_;
  DisplayCallback display_;
};

// Snapshots from a raw frame (JPEG bytes). Base64 of a JPEG; empty when the
// frame does not decode or the area is empty.
// The part of the frame under the selection drawn in a client area of
// client_w x client_h pixels (either drag direction).
std::string SnapSelection(const std::vector<std::uint8_t>& raw, int x0, int y0, int x1, int y1,
                          int client_w, int client_h);
// The document found in the frame, straightened and cut to its corners.
std::string SnapAutoCut(const std::vector<std::uint8_t>& raw);

}  // namespace kvq::ops
