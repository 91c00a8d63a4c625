// Child processes. A program is started directly (no shell), so nothing in its
// arguments is ever interpreted as a command.
//
// Every child gets this process's environment plus `env_extra` ("NAME=value"
// entries, replacing variables of the same name), its standard input, output
// and error connected to /dev/null, and a process group of its own, so that
// killing it ends helpers it started as well. argv[0] is searched in PATH when
// it holds no '/'.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvq::plat {

struct ProcessResult {
  enum class Status {
    kExited,       // ran to its end; exit_code holds its exit status
    kNotFound,     // argv[0] is no executable file (not in PATH, not there)
    kStartFailed,  // could not be started for another reason (or empty argv)
    kTimedOut,     // still running after the time-out; it and its group were killed
    kKilled,       // ended by a signal (exit_code holds the signal number)
  };
  Status status = Status::kStartFailed;
  int exit_code = -1;
};

// Runs the program and waits for it. timeout_ms <= 0 waits without a time-out.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env_extra, int timeout_ms);

// A child running beside the caller (a helper server, for example). The
// destructor kills and reaps it (with its group) unless it has ended.
class ChildProcess {
 public:
  // nullptr when it cannot be started; `status` (optional) tells why.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv,
                                             const std::vector<std::string>& env_extra,
                                             ProcessResult::Status* status = nullptr);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits up to timeout_ms (0: only looks; negative: without limit). The
  // result once it has ended, nullopt while it still runs.
  std::optional<ProcessResult> Wait(int timeout_ms);
  bool Running() { return !Wait(0).has_value(); }
  // Kills it and its group and reaps it.
  ProcessResult Kill();

 private:
  explicit ChildProcess(int pid) : pid_(pid) {}
  int pid_;
  std::optional<ProcessResult> ended_;
};

}  // namespace kvq::plat
