// Waiting in tests: on a condition, with a deadline that fails the test
// instead of hanging it until the suite's time-out.
#pragma once
#include <chrono>
#include <functional>

namespace kvq::testsupport {

inline constexpr std::chrono::milliseconds kDefaultDeadline{10000};

// True as soon as `condition` holds; false when `deadline` passed first.
// Polls with a short pause: what it waits for lives in another thread or
// process that has no way to signal the test.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = kDefaultDeadline);

}  // namespace kvq::testsupport
