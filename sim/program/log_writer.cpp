#include "sim_cli/log_writer.h"

#include <cstdio>

#include "platform/thread.h"

namespace kvq::sim {

LogWriter::LogWriter(std::FILE* out) : out_(out), thread_([this] { Run(); }) {}

LogWriter::~LogWriter() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void LogWriter::Add(const std::string& line) {
  const plat::LocalTime t = plat::Now();
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d ", t.hour, t.minute, t.second, t.millisecond);
  bool wake;
  {
    std::lock_guard lock(mu_);
    pending_ += time;
    pending_ += line;
    pending_ += '\n';
    wake = idle_;
    idle_ = false;
  }
  // Only an idle writer is woken: a lingering one takes the line with the
  // next batch, and the exchange that logged it pays no wake-up.
  if (wake) cv_.notify_one();
}

void LogWriter::Run() {
  std::string writing;
  std::unique_lock lock(mu_);
  for (;;) {
    idle_ = true;
    cv_.wait(lock, [this] { return !pending_.empty() || stopping_; });
    idle_ = false;
    while (!pending_.empty()) {
      writing.swap(pending_);
      lock.unlock();
      std::fwrite(writing.data(), 1, writing.size(), out_);
      std::fflush(out_);
      writing.clear();
      lock.lock();
      // Lines of the exchanges that follow gather meanwhile and go out
      // together; a stop ends the wait and everything goes out at once.
      if (!stopping_) cv_.wait_for(lock, kLinger, [this] { return stopping_; });
    }
    if (stopping_) return;
  }
}

}  // namespace kvq::sim
