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
  bool was_empty;
  {
    std::lock_guard lock(mu_);
    was_empty = pending_.empty();
    pending_ += time;
    pending_ += line;
    pending_ += '\n';
  }
  // The writer waits only when nothing is pending.
  if (was_empty) cv_.notify_one();
}

void LogWriter::Run() {
  std::string writing;
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return !pending_.empty() || stopping_; });
    if (pending_.empty()) return;  // stopping, and everything is out
    writing.swap(pending_);
    lock.unlock();
    std::fwrite(writing.data(), 1, writing.size(), out_);
    std::fflush(out_);
    writing.clear();
    lock.lock();
  }
}

}  // namespace kvq::sim
