// One control hosted the way a teller application hosts it: a thread of its
// own creates the control, pumps its messages (so events fire there) and runs
// every call. Callers on other threads hand calls over: Invoke and Call wait
// for the result, Post returns at once and the task runs later, in order. On
// the host thread itself (an event handler) Invoke and Call run at once.
// Calls of other threads run one after the other, also when one of them waits
// for something inside and meanwhile handles what is sent to the host thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/interface_types.h"
#include "platform/ui.h"

namespace kvq {
class CKVQCtrl;
}

namespace kvq::host {

class ControlHost {
 public:
  // Texts UTF-8; called on the host thread.
  using EventCallback = std::function<void(int dispid, const std::vector<kvq::Variant>& args)>;
  using Task = std::function<void(kvq::CKVQCtrl& control)>;

  // Starts the host thread and creates the control on it. `show_progress`
  // echoes what the operations' progress windows show to `progress_out`.
  ControlHost(EventCallback on_event, bool show_progress, std::FILE* progress_out);
  // Destroys the control on its thread and ends the thread; a task running
  // then finishes first, queued ones are dropped.
  ~ControlHost();
  ControlHost(const ControlHost&) = delete;
  ControlHost& operator=(const ControlHost&) = delete;

  bool ready() const { return ready_; }

  // Invokes the method on the host thread and waits for its result.
  kvq::InvokeResult Invoke(const std::string& method, const std::vector<kvq::Variant>& args);

  // Runs `task` on the host thread and waits for it. False when it did not
  // run: the control is not there, or the host stopped before its turn.
  bool Call(const Task& task);

  // Whether the calling thread is the host thread.
  bool OnHostThread() const { return std::this_thread::get_id() == host_thread_; }

  // Queues `task` for the host thread and returns at once. False (and the
  // task dropped) when the control is not there or the host is stopping.
  bool Post(Task task);

  // Asks the host thread to destroy the control and end, without waiting. A
  // UI thread that the control's windows need keeps its loop running until
  // finished(), then destroys the host.
  void RequestStop();
  bool finished() const { return finished_.load(); }
  // RequestStop, then waits until the host thread has ended. Not on the host
  // thread.
  void Stop();

 private:
  void Run(EventCallback on_event, bool show_progress, std::FILE* progress_out);
  void RunPosted();

  std::thread thread_;
  std::mutex join_mutex_;  // one thread joins thread_
  std::mutex calls_;       // held by the caller whose Call runs on the host thread
  std::thread::id host_thread_;  // set before the constructor returns
  std::mutex start_mutex_;
  std::condition_variable start_cv_;
  bool started_ = false;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  kvq::plat::WindowHandle task_window_ = 0;
  std::mutex posted_mutex_;
  std::deque<Task> posted_;  // under posted_mutex_
  bool running_posted_ = false;  // host thread only
  std::unique_ptr<kvq::CKVQCtrl> control_;  // touched on the host thread only
};

}  // namespace kvq::host
