// Threads and time.
#pragma once
#include <cstdint>
#include <functional>

namespace kvq::plat {

// Starts a detached thread running `body`. Returns false when no thread could
// be started (the caller reports it, for example with "创建线程失败!").
bool StartThread(std::function<void()> body);
// Test hook: while set, StartThread fails without starting anything.
void SetThreadStartFailureForTesting(bool fail);

void SleepMs(int milliseconds);

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalTime Now();
// Monotonic milliseconds, for time-outs.
std::int64_t MonotonicMs();

}  // namespace kvq::plat
