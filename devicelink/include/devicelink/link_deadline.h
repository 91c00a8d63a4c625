// How long the PC waits for the terminal. Every wait ends: a terminal that
// stops answering, or drips its reply a byte at a time, costs its caller a
// bounded time and then -5, never the link for good.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/thread.h"

namespace kvq {

// The link check, the cancel and every synchronous request: the terminal
// answers these at once, so the wait only has to cover a slow network and a
// terminal busy redrawing its screen; every other caller waits behind it.
inline constexpr int kLinkWaitMs = 15000;
// Added to an operation's own time-out (the customer's time on the
// terminal's screen) for the reply that follows it: the terminal still has
// to send it, a signed document of several MB among them.
inline constexpr int kReplyMarginMs = 30000;
// An operation that gives the terminal no time-out of its own (reading an ID
// card, a camera frame) waits as long as the longest screen time any
// operation asks for (the information display's 600 s).
inline constexpr int kCustomerWaitMs = 600000;
// How long a cancelled wait goes on for the terminal's answer to the cancel
// (it answers at once) before it ends without one.
inline constexpr int kCancelGraceTcpMs = 500;
inline constexpr int kCancelGraceHidMs = 1000;

// The settings above, per session; tests make them short.
struct LinkTimings {
  int link_wait_ms = kLinkWaitMs;
  int reply_margin_ms = kReplyMarginMs;
  int customer_wait_ms = kCustomerWaitMs;
};

// The deadline of an endpoint's reads. While a whole reply is awaited it is
// one point in time for all of its reads (Arm), so a reply that trickles in
// does not push it back; otherwise each read waits at most the fallback.
class ReadDeadline {
 public:
  // The deadline for a read that starts now (monotonic ms).
  std::int64_t ForRead() const {
    const std::int64_t armed = armed_.load();
    return armed != 0 ? armed : plat::MonotonicMs() + fallback_ms_.load();
  }
  void set_fallback_ms(int ms) { fallback_ms_.store(std::max(ms, 0)); }
  int fallback_ms() const { return fallback_ms_.load(); }
  void Arm(std::int64_t at) { armed_.store(at); }
  void Disarm() { armed_.store(0); }
  std::int64_t armed() const { return armed_.load(); }

  // Milliseconds left until `deadline`, 0 when it has passed.
  static int Left(std::int64_t deadline) {
    const std::int64_t left = deadline - plat::MonotonicMs();
    return left <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left, 1 << 30));
  }

  // Keeps one deadline over several reads (one reply), `wait_ms` from now.
  class Scope {
   public:
    Scope(ReadDeadline& d, int wait_ms) : d_(d), previous_(d.armed()) {
      d_.Arm(plat::MonotonicMs() + std::max(wait_ms, 0));
    }
    ~Scope() { d_.Arm(previous_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ReadDeadline& d_;
    std::int64_t previous_;
  };

 private:
  std::atomic<std::int64_t> armed_{0};
  std::atomic<int> fallback_ms_{kLinkWaitMs};
};

}  // namespace kvq
