// The control tests run with their own simulated HID bus, public directory
// and registry file, all under one scratch directory. The HID bus reads its
// environment once, so it is set here before anything touches it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "control/method_registry.h"
#include "control_test_support.h"
#include "platform/thread.h"
#include "platform/ui.h"

namespace kvq::test {
namespace {

// create_directory returns false when a directory of that name already exists, and the loop then
// draws another number. Other errors throw, so an unwritable temporary directory ends the call
// instead of looping forever.
std::filesystem::path MakeUniqueDir(const std::string& prefix) {
  std::random_device rd;
  std::mt19937_64 gen(rd());
  for (;;) {
    std::filesystem::path p = std::filesystem::temp_directory_path() /
                              (prefix + std::to_string(gen() % 1000000000ull));
    if (std::filesystem::create_directory(p)) return p;
  }
}

// Empty until main assigns it, so nothing that depends on it may run during static initialisation.
std::filesystem::path& RunRoot() {
  static std::filesystem::path root;
  return root;
}

}  // namespace

const std::string& SimHidDir() {
  // Built once, on the first call. A call before main sets RunRoot() would fix the relative path
  // "hid" for the whole run.
  static const std::string dir = (RunRoot() / "hid").string();
  return dir;
}

ScratchDir::ScratchDir() : path_(MakeUniqueDir("kvq-control-")) {}
ScratchDir::~ScratchDir() {
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // The old value is copied because setenv can invalidate the pointer from getenv. had_old_ keeps
  // a variable that was set but empty apart from one that was not set, so the destructor restores
  // either state.
  if (const char* old = std::getenv(name)) {
    had_old_ = true;
    old_ = old;
  }
  ::setenv(name, value.c_str(), 1);
}
ScopedEnv::~ScopedEnv() {
  if (had_old_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

void EventRecorder::Attach(CKVQCtrl& ctrl) {
  // The sink holds a bare pointer to the recorder, so the recorder must outlive every event the
  // control may still raise. The thread id is taken inside the sink and names the thread that
  // delivered the event.
  ctrl.SetEventSink([this](int dispid, const std::vector<Variant>& args) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(RecordedEvent{dispid, args, std::this_thread::get_id()});
  });
}
std::vector<RecordedEvent> EventRecorder::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}
std::size_t EventRecorder::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}

bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const std::int64_t end = plat::MonotonicMs() + timeout_ms;
  // The condition is tested before the clock, so a condition that already holds succeeds even with
  // a timeout of 0.
  while (!done()) {
    if (plat::MonotonicMs() > end) return false;
    plat::PumpMessages(10);
  }
  return true;
}

void PumpFor(int ms) {
  const std::int64_t end = plat::MonotonicMs() + ms;
  while (plat::MonotonicMs() < end) plat::PumpMessages(10);
}

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const std::int64_t end = plat::MonotonicMs() + timeout_ms;
  while (!done()) {
    if (plat::MonotonicMs() > end) return false;
    plat::SleepMs(2);
  }
  return true;
}

std::vector<std::string>& ProblemsAtStart() {
  static std::vector<std::string> problems;
  return problems;
}
const std::vector<std::string>& RegistrationProblemsAtStart() { return ProblemsAtStart(); }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kvq::test

int main(int argc, char** argv) {
  using namespace kvq::test;
  RunRoot() = MakeUniqueDir("kvq-control-run-");
  std::filesystem::create_directories(SimHidDir());
  std::filesystem::create_directories(RunRoot() / "public");
  std::filesystem::create_directories(RunRoot() / "module");
  ::setenv("KVQ_HID_SIM_DIR", SimHidDir().c_str(), 1);
  ::setenv("KVQ_PUBLIC_DIR", (RunRoot() / "public").c_str(), 1);
  ::setenv("KVQ_MODULE_DIR", (RunRoot() / "module").c_str(), 1);
  ::setenv("KVQ_REGISTRY_FILE", (RunRoot() / "registry.reg").c_str(), 1);
  // Copied before any test runs, because tests may replace or add handlers later.
  ProblemsAtStart() = kvq::MethodRegistrationProblems();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  // The result is kept in rc first, and a failed cleanup does not change it.
  std::filesystem::remove_all(RunRoot(), ec);
  return rc;
}
