// Fine clocks for measuring: the monotonic clock in microseconds and the CPU
// time the calling thread has used.
#pragma once
#include <cstdint>

namespace kvq::plat {

std::int64_t MonotonicMicros();
// CPU time (user and system) of the calling thread, microseconds.
std::int64_t ThreadCpuMicros();

}  // namespace kvq::plat
