#include "ops/progress_window.h"

#include <condition_variable>
#include <cstdio>

#include "platform/thread.h"

namespace kvq {
namespace {

constexpr int kPumpSliceMs = 50;

}  // namespace

std::string FormatElapsed(long seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

ProgressWindow::ProgressWindow(std::string gbk_text, Kind kind) : kind_(kind) {
  state_.gbk_text = std::move(gbk_text);
}

std::unique_ptr<ProgressWindow> ProgressWindow::Start(std::string gbk_text, Kind kind) {
  std::unique_ptr<ProgressWindow> bar(new ProgressWindow(std::move(gbk_text), kind));
  std::mutex started_mutex;
  std::condition_variable started_cv;
  bool started = false;
  ProgressWindow* self = bar.get();
  bar->thread_ = plat::StartOwnedThread([self, &started_mutex, &started_cv, &started] {
    self->window_.store(plat::CreateMessageWindow(
        kProgressTitle, [self](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
          return self->OnMessage(msg, w, l);
        }));
    {
      std::lock_guard<std::mutex> lock(started_mutex);
      started = true;
    }
    started_cv.notify_all();
    self->Run();
  });
  if (!bar->thread_.joinable()) return nullptr;
  std::unique_lock<std::mutex> lock(started_mutex);
  started_cv.wait(lock, [&] { return started; });
  return bar;
}

ProgressWindow::~ProgressWindow() {
  closed_.store(true);
  if (thread_.joinable()) thread_.join();
}

ProgressState ProgressWindow::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

void ProgressWindow::Run() {
  std::int64_t next_tick = plat::MonotonicMs() + 1000;
  while (!closed_.load()) {
    plat::PumpMessages(kPumpSliceMs);
    if (plat::MonotonicMs() >= next_tick) {
      next_tick += 1000;
      std::lock_guard<std::mutex> lock(mutex_);
      ++state_.elapsed_seconds;
    }
  }
  const plat::WindowHandle w = window_.exchange(0);
  if (w != 0) plat::DestroyMessageWindow(w);
}

std::intptr_t ProgressWindow::OnMessage(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (msg) {
    case kProgressPosition:
      if (lparam > 0) {
        const long long percent = static_cast<long long>(wparam) * 100 / lparam;
        state_.percent = static_cast<int>(percent > 100 ? 100 : percent);
      }
      return 0;
    case kProgressClose:
      closed_.store(true);
      return 0;
    case kProgressFiles: {
      char text[64];
      std::snprintf(text, sizeof text, "已更新文件%d/%d", static_cast<int>(wparam),
                    static_cast<int>(lparam));
      state_.gbk_text = text;
      return 0;
    }
    case kProgressShow:
      state_.visible = true;
      return 0;
    case kProgressHide:
      state_.visible = false;
      return 0;
    default:
      return 0;
  }
}

}  // namespace kvq
