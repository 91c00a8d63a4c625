// Shared by the UI backends: the window registry, the per-thread message
// queues with their timers, and the tasks that carry calls to another thread.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace kvq::plat::ui {

// Internal: the owner paints a visible window (coalesced, never reaches the handler).
inline constexpr std::uint32_t kWmPaint = 0x000F;

struct ThreadQueue;
struct VisibleWindow;  // ui_common.cpp

struct Window {
  Window(WindowHandle h, std::string t, MessageHandler fn, std::shared_ptr<ThreadQueue> q)
      : handle(h), title(std::move(t)), handler(std::move(fn)), owner(std::move(q)) {}
  const WindowHandle handle;
  std::string title;  // guarded by the registry lock
  const MessageHandler handler;
  const std::shared_ptr<ThreadQueue> owner;
  std::shared_ptr<VisibleWindow> visible;  // set before registration; null for message windows
  bool alive = true;                       // guarded by the registry lock
};

// The calling thread's queue (created on first use, shut down when the thread ends).
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<Window> LookUp(WindowHandle window);
WindowHandle NextHandle();
WindowHandle Register(std::shared_ptr<Window> window);
void SetTitle(WindowHandle window, const std::string& title);

// Runs `task` on the thread of `q` and waits for it, handling messages sent to
// the caller meanwhile; runs it at once when `q` is the caller's. False when
// that thread has ended (the task did not run).
bool SendTask(const std::shared_ptr<ThreadQueue>& q, std::function<void()> task);
// Queues `task` for the thread of `q`; false when that thread has ended.
bool PostTask(const std::shared_ptr<ThreadQueue>& q, std::function<void()> task);

// A modal loop on the calling thread: handles its messages and timers until
// done() holds. Whoever makes done() true calls Wake() on that thread's queue.
void WaitModal(const std::function<bool()>& done);
void Wake(const std::shared_ptr<ThreadQueue>& q);

// For a thread whose loop is not ours (the GLib main loop of the UI thread):
// `waker` runs whenever something is queued for it, and PumpMessages on it
// calls `pump` instead of waiting on the queue.
void SetLoopHooks(const std::shared_ptr<ThreadQueue>& q, std::function<void()> waker,
                  std::function<int(int timeout_ms)> pump);
// What is queued now and the timers that are due; the number handled.
int DispatchReady(const std::shared_ptr<ThreadQueue>& q);
// Queued messages or a due timer to act on.
bool HasWork(const std::shared_ptr<ThreadQueue>& q);
// Milliseconds until the next timer is due (0: due), -1 without timers.
int MsUntilNextTimer(const std::shared_ptr<ThreadQueue>& q);
// Takes a quit request of QuitMessageLoop; false when there is none.
bool TakeQuit(const std::shared_ptr<ThreadQueue>& q);

void SetTimer(const std::shared_ptr<Window>& window, std::uintptr_t id, int interval_ms);
bool KillTimer(const std::shared_ptr<Window>& window, std::uintptr_t id);

// Paints a visible window on its owner thread (ui_common.cpp).
void PaintVisible(const std::shared_ptr<Window>& window);
// Takes a visible window's widgets away with it (ui_common.cpp).
void ForgetVisible(const std::shared_ptr<Window>& window);

}  // namespace kvq::plat::ui
