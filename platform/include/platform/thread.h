// Threads and time.
#pragma once
#include <cstdint>
#include <functional>
#include <thread>

namespace kvq::plat {

// Starts a detached thread running `body`. Returns false when no thread could
// be started (the caller reports it, for example with "创建线程失败!").
bool StartThread(std::function<void()> body);
// Starts a thread its caller owns and joins. A thread that is not joinable
// means none could be started.
std::thread StartOwnedThread(std::function<void()> body);
// Test hook: while set, StartThread and StartOwnedThread fail without starting anything.
void SetThreadStartFailureForTesting(bool fail);

void SleepMs(int milliseconds);

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalTime Now();
// Monotonic milliseconds, for time-outs.
std::int64_t MonotonicMs();

}  // namespace kvq::plat
