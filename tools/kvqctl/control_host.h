// One control hosted the way a teller application hosts it: a thread of its
// own creates the control, pumps its messages (so events fire there) and runs
// every call. Callers on other threads hand calls over and wait for them.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdio>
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

namespace kvqctl {

class ControlHost {
 public:
  // Texts UTF-8; called on the host thread.
  using EventCallback = std::function<void(int dispid, const std::vector<kvq::Variant>& args)>;

  // Starts the host thread and creates the control on it. `show_progress`
  // echoes what the operations' progress windows show to `progress_out`.
  ControlHost(EventCallback on_event, bool show_progress, std::FILE* progress_out);
  // Destroys the control on its thread and ends the thread.
  ~ControlHost();
  ControlHost(const ControlHost&) = delete;
  ControlHost& operator=(const ControlHost&) = delete;

  bool ready() const { return ready_; }

  // Invokes the method on the host thread and waits for its result.
  kvq::InvokeResult Invoke(const std::string& method, const std::vector<kvq::Variant>& args);

 private:
  void Run(EventCallback on_event, bool show_progress, std::FILE* progress_out);
  // Runs `task` on the host thread and waits for it.
  void RunOnHost(const std::function<void()>& task);

  std::thread thread_;
  std::mutex start_mutex_;
  std::condition_variable start_cv_;
  bool started_ = false;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  kvq::plat::WindowHandle task_window_ = 0;
  std::unique_ptr<kvq::CKVQCtrl> control_;  // touched on the host thread only
};

}  // namespace kvqctl
