/*
 * Shows a trajectory in a window while a second thread replays it in real time. The owner thread
 * creates the window, starts the replay and pumps messages until closing_ is set; it then raises
 * stop_, joins the replay and destroys the window. The two threads meet in the canvas, which has
 * its own lock, and in stop_ and progress_ under mutex_.
 */
#include "replay/replay_dialog.h"

#include <chrono>

#include "platform/thread.h"

namespace kvq::replay {

CXMLDemo::CXMLDemo(std::string gbk_path) : gbk_path_(std::move(gbk_path)) {}

CXMLDemo::CXMLDemo(std::optional<Trajectory> trajectory)
    : trajectory_(std::move(trajectory)), have_trajectory_(true) {}

CXMLDemo::~CXMLDemo() {
  // DoModal joins its thread before it returns; this covers a dialog that
  // never ran.
  if (replay_thread_.joinable()) replay_thread_.join();
}

CXMLDemo::Progress CXMLDemo::progress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return progress_;
}

void CXMLDemo::Close() {
  // The flag is set before the window is read, while DoModal stores the window before it reads the
  // flag. Whichever runs first, one side sees the other, so no close is lost.
  close_requested_.store(true);
  if (const plat::WindowHandle w = window_.load(); w != 0) plat::PostMessage(w, plat::kWmClose, 0, 0);
}

std::intptr_t CXMLDemo::OnMessage(std::uint32_t msg) {
  if (msg == plat::kWmClose && !closing_) {
    closing_ = true;
    plat::QuitMessageLoop(window_.load());
  }
  return 0;
}

void CXMLDemo::DoModal() {
  if (!have_trajectory_) trajectory_ = ReadTrajectoryFile(gbk_path_);
  const Area area = trajectory_ ? AreaFor(*trajectory_) : Area{kDefaultAreaWidth, kDefaultAreaHeight};
  canvas_ = std::make_unique<Canvas>(area);

  plat::WindowOptions options;
  options.gbk_title = kDialogTitle;
  options.width = area.width;
  options.height = area.height;
  Canvas* canvas = canvas_.get();
  options.paint = [canvas](_cairo* cr, int, int) { canvas->CopyTo(cr); };
  const plat::WindowHandle w = plat::CreateVisibleWindow(
      options, [this](std::uint32_t msg, std::uintptr_t, std::intptr_t) { return OnMessage(msg); });
  plat::MoveWindow(w, 0, 0);
  plat::ShowWindow(w, true);
  // Must come before the replay thread starts, since Replay reads the handle once at its
  // beginning.
  window_.store(w);

  if (!trajectory_) {
    plat::MessageBox(kXmlErrorText);
  } else {
    replay_thread_ = plat::StartOwnedThread([this] { Replay(); });
    if (!replay_thread_.joinable()) plat::MessageBox(kThreadErrorText);
  }
  // A close asked for before the window existed (Close saw no window).
  if (close_requested_.load()) closing_ = true;
  while (!closing_) plat::PumpMessages(-1);

  {
    // Setting stop_ under the mutex keeps the notification from falling between WaitUntil's check
    // and its wait.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  // The replay invalidates the window and draws on the canvas, so it has to end before the window
  // goes.
  if (replay_thread_.joinable()) replay_thread_.join();
  window_.store(0);
  plat::DestroyMessageWindow(w);
}

bool CXMLDemo::WaitUntil(std::int64_t due_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Monotonic milliseconds; the condition variable ends a long pause as soon
  // as the dialog closes.
  while (!stop_) {
    const std::int64_t now = plat::MonotonicMs();
    if (now >= due_ms) return true;
    cv_.wait_for(lock, std::chrono::milliseconds(due_ms - now));
  }
  return false;
}

void CXMLDemo::Replay() {
  const plat::WindowHandle w = window_.load();
  std::int64_t start = 0;
  ReplayHooks hooks;
  // start is captured by reference because it is set only when sample 0 is fed. If that happens at
  // 5000, an offset of 40 is due at 5040; due times are absolute, so small delays do not add up.
  hooks.wait_until = [&](std::int64_t offset) { return WaitUntil(start + offset); };
  hooks.fed = [&](std::size_t index, bool drew) {
    if (drew) plat::InvalidateWindow(w);
    const std::int64_t now = plat::MonotonicMs();
    // The recorded times count from the first sample on the screen.
    if (index == 0) start = now;
    std::lock_guard<std::mutex> lock(mutex_);
    ++progress_.fed;
    if (progress_.first_ms < 0) progress_.first_ms = now;
    progress_.last_ms = now;
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
  }
  const std::size_t fed = RunReplay(*trajectory_, *canvas_, hooks);
  std::lock_guard<std::mutex> lock(mutex_);
  // A replay stopped early has fed fewer samples. A lone sample also leaves this false, as
  // RunReplay returns 0 for it; an empty trajectory counts as finished.
  progress_.finished = fed == trajectory_->samples.size();
}

}  // namespace kvq::replay
