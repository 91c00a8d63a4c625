// Shared pieces of the control tests: scratch directories, environment
// switches and an event recorder.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control/interface_types.h"
#include "control/kvq_ctrl.h"
#include "control/method_registry.h"

namespace kvq::test {

// The simulated HID bus directory, fixed before the first use of the bus.
const std::string& SimHidDir();

// A fresh directory under the system's temporary directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }
  // Native path as text, ending in '/'.
  std::string dir() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_old_ = false;
  std::string old_;
};

struct RecordedEvent {
  int dispid = 0;
  std::vector<Variant> args;
  std::thread::id thread;
};

// Collects the events of a control.
class EventRecorder {
 public:
  void Attach(CKVQCtrl& ctrl);
  std::vector<RecordedEvent> events() const;
  std::size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

// Pumps the calling thread's messages until `done` holds or `timeout_ms` passes.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 5000);
// Pumps for a while (to show that nothing arrives).
void PumpFor(int ms);
// Waits without pumping.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 5000);

// Swaps the implementation of one method for the length of a test.
class MethodOverride {
 public:
  MethodOverride(std::string name, MethodHandler handler) : name_(std::move(name)) {
    previous_ = ReplaceMethodHandlerForTesting(name_, std::move(handler));
  }
  ~MethodOverride() { ReplaceMethodHandlerForTesting(name_, std::move(previous_)); }

 private:
  std::string name_;
  MethodHandler previous_;
};

// Method registration problems of the library as it was loaded, before any
// test registered something.
const std::vector<std::string>& RegistrationProblemsAtStart();

std::string ReadFile(const std::filesystem::path& path);

}  // namespace kvq::test
