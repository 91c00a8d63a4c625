// The progress window that long transfers show. It runs its own message loop
// on a thread of its own so that it stays responsive while the caller's
// thread is blocked in the transfer; senders find it by its title
// (kProgressTitle) and drive it with the messages of
// devicelink/progress_messages.h.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devicelink/progress_messages.h"
#include "platform/ui.h"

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

class ProgressWindow {
 public:
  enum class Kind {
    kTransfer,      // "Progress Bar": bar, status text, elapsed time
    kUpdateDialog,  // the modal dialog of an interactive update: picture and bar
  };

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
  void Run();
  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam);

  const Kind kind_;
  mutable std::mutex mutex_;
  ProgressState state_;
  std::atomic<plat::WindowHandle> window_{0};
  std::atomic<bool> closed_{false};
  std::thread thread_;
};

}  // namespace kvq
