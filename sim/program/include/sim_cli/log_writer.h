// The simulator's log on standard error, written by a thread of its own.
// Every line is handed to the writer at once and goes out promptly, but the
// exchange that logged it does not wait for the write: under load the
// terminal's answer no longer queues behind three file writes, and lines
// that pile up meanwhile go out together in one write.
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
  std::string pending_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kvq::sim
