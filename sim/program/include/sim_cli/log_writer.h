// The simulator's log on standard error, written by a thread of its own.
// Every line is handed to the writer at once and goes out within a few
// milliseconds, but the exchange that logged it does not wait for the write:
// under load the terminal's answer no longer queues behind three file
// writes. After a write the writer lingers a moment: lines that come
// meanwhile go out together in one write, and only a line that finds the
// writer idle wakes it, so a stream of exchanges does not pay a thread
// wake-up for every line.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kvq::sim {

class LogWriter {
 public:
  explicit LogWriter(std::FILE* out);
  // Writes every line handed over before it returns.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // `line` gets its time of day now and a line end.
  void Add(const std::string& line);

 private:
  void Run();

  std::FILE* out_;
  std::mutex mu_;
  std::condition_variable cv_;
  // How long the writer gathers lines after a write.
  static constexpr std::chrono::milliseconds kLinger{5};

  std::string pending_;
  bool stopping_ = false;
  bool idle_ = false;  // the writer waits until woken
  std::thread thread_;
};

}  // namespace kvq::sim
