// What the simulator saw and did: traffic byte for byte, parsed requests and
// its own log. Thread-safe.
#pragma once
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/request.h"
#include "sim/terminal_simulator.h"

namespace kvq::sim::detail {

// Written by the link threads and read from elsewhere, so each access to the collected data goes
// through mutex_. Readers return values, not references, and a copy does not change when more
// arrives.
class Journal {
 public:
  Journal(bool record, std::function<void(const std::string&)> sink);

  void AddTraffic(TrafficRecord::Direction d, Transport t, int link, const std::uint8_t* bytes,
                  std::size_t n);
  void AddRequest(const Request& request);
  void AddFlowAck();
  void Log(std::string_view line);

  std::vector<Request> Requests() const;
  std::size_t RequestCount(std::uint8_t tag) const;
  // True once at least count requests with this tag have been counted, false if the timeout passes
  // first.
  bool WaitForRequest(std::uint8_t tag, int timeout_ms, std::size_t count);
  std::vector<TrafficRecord> Traffic() const;
  std::size_t FlowAcks() const;
  std::vector<std::string> LogLines() const;
  bool LogContains(std::string_view text) const;
  bool WaitForLog(std::string_view text, int timeout_ms) const;
  void Clear();

 private:
  static constexpr std::size_t kMaxLogLines = 20000;
  const bool record_;
  // May be empty; Log then only stores the line.
  const std::function<void(const std::string&)> sink_;
  // Mutable, as is the condition variable, so that the const readers and WaitForLog can lock and
  // wait.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<TrafficRecord> traffic_;
  std::vector<Request> requests_;
  // Indexed by a request's 8-bit tag, so 256 entries cover every value and no range check is
  // needed.
  std::array<std::size_t, 256> counts_{};
  std::size_t flow_acks_ = 0;
  std::deque<std::string> log_;
  std::mutex sink_mutex_;  // one line at a time to the sink
};

}  // namespace kvq::sim::detail
