/*
 * Serializes output through one mutex and queues the events and message boxes that arrive during a
 * call until the call's result is written. BeginCall opens that hold and one of the two EndCall
 * forms must close it, or later events stay queued. WaitForEvents counts arrivals, printed or
 * still queued, against those already consumed.
 */
#include "call_output.h"

#include <algorithm>

#include "platform/thread.h"

namespace kvqctl {

void CallOutput::Emit(const std::string& line) {
  if (closed_) return;
  if (holding_) {
    held_.push_back(line);
  } else {
    writer_.Write(line);
  }
}

void CallOutput::BeginCall() {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = true;
}

void CallOutput::EndCall(const std::string& return_line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Off before Emit, which would otherwise queue the return line behind the events it must
  // precede.
  holding_ = false;
  Emit(return_line);
  ReleaseHeld();
}

void CallOutput::ReleaseHeld() {
  for (const std::string& line : held_) Emit(line);
  held_.clear();
}

void CallOutput::EndCallWithPlainText(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = false;
  if (!closed_) writer_.Write({kReturnTextHead, text, kReturnTextTail});
  ReleaseHeld();
}

void CallOutput::Event(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    Emit(line);
    ++events_;
  }
  arrived_.notify_all();
}

void CallOutput::MessageBox(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  Emit(line);
}

void CallOutput::Line(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!closed_) writer_.Write(line);
}

bool CallOutput::WaitForEvents(int count, std::int64_t timeout_ms) {
  const std::int64_t deadline = kvq::plat::MonotonicMs() + timeout_ms;
  std::unique_lock<std::mutex> lock(mutex_);
  // With 2 consumed and a count of 3 the target is 5: 7 arrivals leave 2 for the next wait, while
  // 4 at the deadline give false and leave none.
  const std::int64_t target = consumed_ + count;
  while (events_ < target) {
    std::int64_t left = deadline - kvq::plat::MonotonicMs();
    if (left <= 0) break;
    arrived_.wait_for(lock, std::chrono::milliseconds(left));
  }
  bool enough = events_ >= target;
  consumed_ = std::min(events_, target);
  return enough;
}

void CallOutput::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
}

}  // namespace kvqctl
