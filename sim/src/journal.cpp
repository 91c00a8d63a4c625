/*
 * Keeps traffic, requests, acknowledgement counts and log lines behind one mutex, and gives
 * readers copies so that they can go on without the lock. Adding a request, an acknowledgement or
 * a log line notifies the shared condition variable after the mutex is released, which is what
 * lets the two waiting calls look again. Traffic and request contents are kept only when recording
 * is on; counts and log lines are kept either way.
 */
#include "journal.h"

#include <algorithm>
// Clocks and durations come with <condition_variable>: <chrono> itself does
// not compile with the GBK execution character set.

namespace kvq::sim::detail {

Journal::Journal(bool record, std::function<void(const std::string&)> sink)
    : record_(record), sink_(std::move(sink)) {}

void Journal::AddTraffic(TrafficRecord::Direction d, Transport t, int link,
                         const std::uint8_t* bytes, std::size_t n) {
  if (!record_ || n == 0) return;
  // The bytes are copied before the lock is taken, so the allocation does not hold up other
  // threads.
  TrafficRecord r{d, t, link, std::vector<std::uint8_t>(bytes, bytes + n)};
  std::lock_guard<std::mutex> lock(mutex_);
  traffic_.push_back(std::move(r));
}

void Journal::AddRequest(const Request& request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counting does not depend on recording, so WaitForRequest works with it off. Signature
    // messages can be stored but are not counted, so a wait on their tag does not see them.
    if (request.form != RequestForm::kSignature) ++counts_[request.tag];
    if (record_) requests_.push_back(request);
  }
  changed_.notify_all();
}

void Journal::AddFlowAck() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++flow_acks_;
  }
  changed_.notify_all();
}

void Journal::Log(std::string_view line) {
  std::string text(line);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(text);
    // At 20000 lines the next push makes 20001 and the oldest goes, so a search for text can miss
    // a line that was once there.
    if (log_.size() > kMaxLogLines) log_.pop_front();
  }
  changed_.notify_all();
  // Called without mutex_, so the sink may read the journal. It must not call Log, which would
  // lock sink_mutex_ again on the same thread.
  if (sink_) {
    std::lock_guard<std::mutex> lock(sink_mutex_);
    sink_(text);
  }
}

std::vector<Request> Journal::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t Journal::RequestCount(std::uint8_t tag) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_[tag];
}

bool Journal::WaitForRequest(std::uint8_t tag, int timeout_ms, std::size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count runs from construction or the last Clear, so requests that came before this call
  // satisfy it too. A negative timeout becomes 0, a single immediate check.
  return changed_.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)),
                           [&] { return counts_[tag] >= count; });
}

std::vector<TrafficRecord> Journal::Traffic() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return traffic_;
}

std::size_t Journal::FlowAcks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flow_acks_;
}

std::vector<std::string> Journal::LogLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {log_.begin(), log_.end()};
}

bool Journal::LogContains(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(log_.begin(), log_.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

bool Journal::WaitForLog(std::string_view text, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)), [&] {
    return std::any_of(log_.begin(), log_.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  });
}

void Journal::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  traffic_.clear();
  requests_.clear();
  counts_.fill(0);
  flow_acks_ = 0;
  log_.clear();
}

}  // namespace kvq::sim::detail
