// Waiting until another thread is blocked (asleep in the system, for example
// in a read, an accept or a condition wait), for tests that check what ends a
// blocked call. The thread to watch hands out its BlockedThreadProbe just
// before the call that blocks; the test waits on it instead of guessing a
// time after which the call has surely begun.
#pragma once
#include <chrono>
#include <filesystem>

#include "test_support/wait.h"

namespace kvq::testsupport {

class BlockedThreadProbe {
 public:
  // A probe of the calling thread.
  static BlockedThreadProbe OfThisThread();
  BlockedThreadProbe() = default;

  // True once the thread is asleep in the system; false when `deadline`
  // passed first or the thread cannot be watched.
  bool WaitUntilBlocked(std::chrono::milliseconds deadline = kDefaultDeadline) const;

 private:
  bool Blocked() const;
  std::filesystem::path stat_;
};

}  // namespace kvq::testsupport
