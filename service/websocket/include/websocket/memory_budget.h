// Memory that several connections draw on together: the bytes held for
// messages that have not arrived in full. A client decides how much of a
// message it sends and how slowly, so each one's share must be admitted
// before it is allocated, not found out once the machine runs short.
#pragma once
#include <atomic>
#include <cstdint>

namespace kvq::ws {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Takes n bytes, or nothing when they would exceed the limit (false).
  bool Take(std::uint64_t n) {
    std::uint64_t used = used_.load();
    do {
      if (n > limit_ || used > limit_ - n) return false;
    } while (!used_.compare_exchange_weak(used, used + n));
    return true;
  }
  // Gives back n bytes taken before.
  void Give(std::uint64_t n) { used_.fetch_sub(n); }
  std::uint64_t InUse() const { return used_.load(); }
  std::uint64_t Limit() const { return limit_; }

 private:
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> used_{0};
};

}  // namespace kvq::ws
