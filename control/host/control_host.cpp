#include "control_host/control_host.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "control/kvq_ctrl.h"
#include "devicelink/progress_messages.h"

namespace kvq::host {
namespace {

// Private messages of the host's task window: wParam points to the task to
// run and wait for; the posted tasks are queued apart, so none is lost with a
// message dropped at the end.
constexpr std::uint32_t kRunTaskMessage = kvq::plat::kWmUser + 0x7000;
constexpr std::uint32_t kRunPostedMessage = kvq::plat::kWmUser + 0x7001;
constexpr int kPumpSliceMs = 50;

using kvq::kProgressClose;
using kvq::kProgressEchoTitle;
using kvq::kProgressFiles;
using kvq::kProgressPosition;

class ProgressPrinter {
 public:
  explicit ProgressPrinter(std::FILE* out) : out_(out) {}

  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
    switch (msg) {
      case kProgressPosition: {
        if (lparam <= 0) return 0;
        long long percent = static_cast<long long>(wparam) * 100 / lparam;
        if (percent > 100) percent = 100;
        if (percent != last_percent_) {
          std::fprintf(out_, "\rProgress Bar %3lld%%", percent);
          std::fflush(out_);
          last_percent_ = percent;
          open_line_ = true;
        }
        return 0;
      }
      case kProgressFiles:
        EndLine();
        std::fprintf(out_, "%s%lld/%lld\n", reinterpret_cast<const char*>(u8"已更新文件"), static_cast<long long>(wparam),
                     static_cast<long long>(lparam));
        std::fflush(out_);
        return 0;
      case kProgressClose:
        EndLine();
        last_percent_ = -1;
        return 0;
      default:
        return 0;
    }
  }

  void EndLine() {
    if (!open_line_) return;
    std::fputc('\n', out_);
    std::fflush(out_);
    open_line_ = false;
  }

 private:
  std::FILE* out_;
  long long last_percent_ = -1;
  bool open_line_ = false;
};

}  // namespace

ControlHost::ControlHost(EventCallback on_event, bool show_progress, std::FILE* progress_out) {
  thread_ = std::thread([this, on_event = std::move(on_event), show_progress,
                         progress_out]() mutable {
    Run(std::move(on_event), show_progress, progress_out);
  });
  std::unique_lock<std::mutex> lock(start_mutex_);
  start_cv_.wait(lock, [this] { return started_; });
}

ControlHost::~ControlHost() { Stop(); }

void ControlHost::Stop() {
  RequestStop();
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (thread_.joinable()) thread_.join();
}

void ControlHost::RequestStop() {
  stop_.store(true);
  // Wakes the loop now rather than at the end of its slice.
  if (task_window_ != 0) kvq::plat::PostMessage(task_window_, kRunPostedMessage, 0, 0);
}

void ControlHost::Run(EventCallback on_event, bool show_progress, std::FILE* progress_out) {
  host_thread_ = std::this_thread::get_id();
  task_window_ = kvq::plat::CreateMessageWindow(
      "control host", [this](std::uint32_t msg, std::uintptr_t wparam, std::intptr_t) -> std::intptr_t {
        if (msg == kRunPostedMessage) {
          RunPosted();
          return 1;
        }
        if (msg != kRunTaskMessage) return 0;
        (*reinterpret_cast<const std::function<void()>*>(wparam))();
        return 1;
      });

  // The progress the operations' windows show, echoed to the console by a
  // window of its own thread: the host thread is blocked while a synchronous
  // transfer runs.
  std::thread progress_thread;
  if (show_progress) {
    progress_thread = std::thread([this, progress_out] {
      ProgressPrinter printer(progress_out);
      const kvq::plat::WindowHandle echo = kvq::plat::CreateMessageWindow(
          kProgressEchoTitle, [&printer](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
            return printer.OnMessage(msg, w, l);
          });
      while (!stop_.load()) kvq::plat::PumpMessages(kPumpSliceMs);
      if (echo != 0) kvq::plat::DestroyMessageWindow(echo);
      printer.EndLine();
    });
  }

  bool ok = false;
  try {
    control_ = std::make_unique<kvq::CKVQCtrl>();
    control_->SetEventSink(std::move(on_event));
    ok = task_window_ != 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the control could not be created: %s\n", e.what());
  }

  {
    std::lock_guard<std::mutex> lock(start_mutex_);
    ready_ = ok;
    started_ = true;
  }
  start_cv_.notify_all();

  while (ok && !stop_.load()) kvq::plat::PumpMessages(kPumpSliceMs);

  control_.reset();
  stop_.store(true);
  if (progress_thread.joinable()) progress_thread.join();
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    posted_.clear();
  }
  if (task_window_ != 0) kvq::plat::DestroyMessageWindow(task_window_);
  finished_.store(true);
}

void ControlHost::RunPosted() {
  // A task that pumps messages while it waits must not start the next one
  // inside it; the outer loop picks that up when the task is done.
  if (running_posted_) return;
  running_posted_ = true;
  for (;;) {
    Task task;
    {
      std::lock_guard<std::mutex> lock(posted_mutex_);
      if (posted_.empty() || stop_.load()) break;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task(*control_);
  }
  running_posted_ = false;
}

bool ControlHost::Post(Task task) {
  if (!ready_ || stop_.load()) return false;
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    posted_.push_back(std::move(task));
  }
  return kvq::plat::PostMessage(task_window_, kRunPostedMessage, 0, 0);
}

bool ControlHost::Call(const Task& task) {
  if (!ready_ || stop_.load()) return false;
  // The host thread handles sent messages whenever it waits (for a window of
  // another thread, say): without the lock a second caller's task could start
  // inside the first one's. On the host thread the task runs inline.
  std::unique_lock<std::mutex> turn(calls_, std::defer_lock);
  if (!OnHostThread()) {
    turn.lock();
    if (stop_.load()) return false;
  }
  bool ran = false;
  const std::function<void()> run = [&] {
    // The control is gone while its destruction waits and handles what
    // other threads send.
    if (!control_) return;
    ran = true;
    task(*control_);
  };
  // A window that is gone (the host ended) answers 0 at once.
  kvq::plat::SendMessage(task_window_, kRunTaskMessage, reinterpret_cast<std::uintptr_t>(&run), 0);
  return ran;
}

kvq::InvokeResult ControlHost::Invoke(const std::string& method,
                                      const std::vector<kvq::Variant>& args) {
  kvq::InvokeResult result;
  result.status = kvq::disp::kException;
  Call([&](kvq::CKVQCtrl& control) { result = control.Invoke(method, args); });
  return result;
}

}  // namespace kvq::host
