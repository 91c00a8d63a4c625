// The document camera's own functions on the USB HID signature-command
// channel, whatever the link mode: its status, video recording on the
// terminal with the copy to the PC, and the direct commands (resolutions,
// brightness, rotation, a single frame). Each call opens an HID endpoint of
// its own for the exchange and leaves the session's link alone.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "devicelink/device_session.h"

namespace kvq::ops {

// The camera status answer; a missing member reads as -1.
struct CameraStatus {
  int CameraStatus = -1;
  int isSaveVideo = -1;
  int isOpenCamera = -1;
  int isPreviewCapture = -1;
};

// 0, -3 (terminal not attached), -4, -5, -7 (answer too long or not JSON).
int QueryCameraStatus(DeviceSession& session, CameraStatus* status);

// The message box the camera functions show when another operation holds
// the camera.
inline constexpr const char* kCameraInUse = "有业务在占用摄像头";

// Longest single frame the PC takes from the direct command (5 MiB).
inline constexpr std::size_t kPreviewFrameLimit = 5u << 20;

// Recording and direct commands. Keeps the file the running recording is
// copied to; safe from any thread.
class DocumentCamera {
 public:
  explicit DocumentCamera(std::shared_ptr<DeviceSession> session) : session_(std::move(session)) {}

  int StartRecord(std::string_view file_name);
  // Fetches the video at once and writes it to the recording's file.
  int StopRecord();
  // 0, -3, -4; no answer is read.
  int ForceStopRecord();
  // "isSaveVideo", or the status query's error.
  int GetIsRecord();
  std::string GetCamera();  // the resolutions text; empty on failure
  int GetCamera(std::string* resolutions);  // 0 or the error code
  int SetCamera(int resolution_index);
  int AdjustBrightness(int value);
  int RotateCamera(int value);
  std::string GetPreviewFrame();  // the single frame's answer text; empty on failure
  int GetPreviewFrame(std::string* frame);  // 0 or the error code

 private:
  // Sends a direct command and receives its answer (at most `limit` bytes).
  int DirectExchange(std::uint8_t command, std::string_view payload, std::size_t limit,
                     std::string* answer, bool log_whole_answer);
  // The status check of the resolution functions.
  int CheckResolutionAllowed(const char* recording_text);

  std::shared_ptr<DeviceSession> session_;
  std::mutex mutex_;
  std::string record_file_;
};

}  // namespace kvq::ops
