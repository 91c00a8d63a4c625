// The progress window that long transfers show. It runs its own message loop
// on a thread of its own so that it stays responsive while the caller's
// thread is blocked in the transfer; senders find it by its title
// (kProgressTitle) and drive it with the messages of
// devicelink/progress_messages.h.
//
// It is a real window where the desktop backend is active (a tool window
// without a task-bar entry and without a close button, the bar drawn by the
// window itself) and a recorded one headless; both keep ProgressState.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devicelink/progress_messages.h"
#include "platform/ui.h"

struct _cairo;

namespace kvq {

// What the window shows; readable from any thread (tests, hosts).
struct ProgressState {
  int percent = 0;            // 0-100
  std::string gbk_text;       // the status text ("已更新文件%d/%d" after 2027)
  long elapsed_seconds = 0;   // advanced by the window's one-second timer
  bool visible = true;
};

// "HH:MM:SS", each part two digits at least.
std::string FormatElapsed(long seconds);

// Where the window draws (client pixels), and the bar's colours (0xRRGGBB).
namespace progress_layout {
inline constexpr int kWidth = 420;
inline constexpr int kHeight = 80;
struct Box {
  int x, y, w, h;
};
inline constexpr Box kBar{10, 10, 400, 26};           // the transfer window
inline constexpr Box kUpdateBar{88, 30, 322, 26};     // the update dialog, beside its picture
inline constexpr Box kUpdatePicture{10, 8, 64, 64};
inline constexpr Box kStatusText{10, 46, 280, 24};    // control 3004
inline constexpr Box kElapsedText{300, 46, 110, 24};  // control 3005
inline constexpr std::uint32_t kFilledColour = 0x2F7FD0;
inline constexpr std::uint32_t kRestColour = 0xE4E4E4;
inline constexpr std::uint32_t kTextOnFilled = 0xFFFFFF;
inline constexpr std::uint32_t kTextOnRest = 0x202020;
}  // namespace progress_layout

// Draws the bar at `box` filled to `percent`, with "NN%" centred over it in
// the contrasting colour of each part.
void PaintProgressBar(_cairo* cr, const progress_layout::Box& box, int percent);

class ProgressWindow {
 public:
  enum class Kind {
    kTransfer,      // "Progress Bar": bar, status text, elapsed time
    kUpdateDialog,  // the modal dialog of an interactive update: picture and bar
  };

  static constexpr int kStatusTextId = 3004;
  static constexpr int kElapsedTextId = 3005;
  static constexpr std::uintptr_t kElapsedTimerId = 10001;

  // Starts the window's thread and returns once the window can be found by
  // its title. nullptr when no thread could be started (the caller shows
  // "Create thread failed!").
  static std::unique_ptr<ProgressWindow> Start(std::string gbk_text = {}, Kind kind = Kind::kTransfer);

  // Closes the window if it is still open and joins its thread.
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  plat::WindowHandle window() const { return window_.load(); }
  bool closed() const { return closed_.load(); }
  ProgressState state() const;

 private:
  ProgressWindow(std::string gbk_text, Kind kind);
  void Open();
  void Run();
  void Paint(_cairo* cr);
  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam);
  void AskToClose();

  const Kind kind_;
  mutable std::mutex mutex_;
  ProgressState state_;
  std::atomic<plat::WindowHandle> window_{0};
  std::atomic<bool> closed_{false};
  bool asking_ = false;  // window thread only
  plat::WaitableFlag opened_;
  plat::WaitableFlag finished_;
  std::thread thread_;
};

}  // namespace kvq
