// Threads on the C++ library.
#include "platform/thread.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/identity.h"

namespace kvq::plat {

namespace {
// Starts threads, detached or owned by the caller, and reports a failed start by the return value:
// false, or a thread that is not joinable. While this flag is set, both starters fail at once.
std::atomic<bool> g_fail_thread_start{false};
}

bool StartThread(std::function<void()> body) {
  if (g_fail_thread_start.load() || !body) return false;
  try {
    // A worker carries on the command that started it, with its rights.
    std::thread([acting = ActingIdentity(), body = std::move(body)] {
      // The capture called ActingIdentity() on the starting thread; here its result is applied on
      // the new one until body() returns.
      ScopedActingIdentity as(acting);
      body();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

std::thread StartOwnedThread(std::function<void()> body) {
  if (g_fail_thread_start.load() || !body) return {};
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error&) {
    return {};
  }
}

void SetThreadStartFailureForTesting(bool fail) { g_fail_thread_start.store(fail); }

void SleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the unslept time back to `left`, so an interrupted sleep resumes instead of
  // starting over.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace kvq::plat
