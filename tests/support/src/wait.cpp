/*
 * Polls a condition against the steady clock, which changes to the system time do not move.
 */
#include "test_support/wait.h"

#include <thread>

namespace kvq::testsupport {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    // A last look, in case it came true after the check above.
    if (std::chrono::steady_clock::now() >= until) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace kvq::testsupport
