// The replay dialog "签名轨迹查看": opens at the signing area's size in the
// top-left corner of the screen and redraws the signature stroke by stroke
// at the speed it was written, from a thread the dialog owns. Closing it
// (its close button, or Close from any thread) ends the replay before the
// next sample, even in the middle of a long pause, and joins the thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/ui.h"
#include "replay/replay.h"
#include "replay/trajectory.h"

namespace kvq::replay {

inline constexpr const char kDialogTitle[] = "签名轨迹查看";
inline constexpr const char kXmlErrorText[] = "xml解析错误";
inline constexpr const char kThreadErrorText[] = "创建线程失败!";

class CXMLDemo {
 public:
  // Reads the file (GBK path) when the dialog opens.
  explicit CXMLDemo(std::string gbk_path);
  // A trajectory read already; nullopt stands for a file that was not
  // well-formed XML.
  explicit CXMLDemo(std::optional<Trajectory> trajectory);
  ~CXMLDemo();
  CXMLDemo(const CXMLDemo&) = delete;
  CXMLDemo& operator=(const CXMLDemo&) = delete;

  // Shows the dialog on the calling thread, which owns it, and returns once
  // it is closed. A file that is not well-formed XML shows "xml解析错误" and
  // leaves the dialog empty until it is closed.
  void DoModal();
  // Closes the dialog as its close button does; from any thread, also before
  // DoModal has opened it (it then closes at once).
  void Close();

  // What tests and hosts may watch (any thread).
  plat::WindowHandle window() const { return window_.load(); }
  struct Progress {
    std::size_t fed = 0;          // samples fed so far
    std::int64_t first_ms = -1;   // monotonic time the first and the last
    std::int64_t last_ms = -1;    // sample were fed
    bool finished = false;        // every sample was fed
  };
  Progress progress() const;

 private:
  std::intptr_t OnMessage(std::uint32_t msg);
  void Replay();
  bool WaitUntil(std::int64_t due_ms);

  std::string gbk_path_;
  std::optional<Trajectory> trajectory_;
  bool have_trajectory_ = false;
  std::unique_ptr<Canvas> canvas_;
  std::atomic<plat::WindowHandle> window_{0};
  std::atomic<bool> close_requested_{false};
  bool closing_ = false;  // owner thread only

  mutable std::mutex mutex_;  // guards stop_ with cv_, and progress_
  std::condition_variable cv_;
  bool stop_ = false;
  Progress progress_;
  std::thread replay_thread_;
};

}  // namespace kvq::replay
