// Child processes on POSIX: posix_spawnp, no shell.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace kvq::plat {
namespace {

using Status = ProcessResult::Status;

// An entry without '=' is taken whole as the name, since find then gives npos.
std::string_view VariableName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The child's environment: ours, minus what env_extra replaces, plus env_extra.
std::vector<char*> ChildEnvironment(const std::vector<std::string>& env_extra) {
  // The pointers borrow from environ and from the strings in env_extra, so both must stay
  // unchanged until the spawn is done.
  std::vector<char*> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view name = VariableName(*e);
    bool replaced = false;
    // With "LANG=C" in env_extra an inherited "LANG=de_DE" is left out, so the child does not see
    // two entries of one name. Case matters here.
    for (const std::string& extra : env_extra) replaced = replaced || VariableName(extra) == name;
    if (!replaced) env.push_back(*e);
  }
  for (const std::string& extra : env_extra) env.push_back(const_cast<char*>(extra.c_str()));
  env.push_back(nullptr);
  return env;
}

// Starts the child; its pid, or -1 with `why` set.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra,
            Status* why) {
  *why = Status::kStartFailed;
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env = ChildEnvironment(env_extra);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  bool ready = true;
  // The child reads end-of-file at once and its output is discarded; it shares none of the
  // caller's three standard streams.
  for (int fd = 0; fd <= 2; ++fd) {
    int flags = fd == 0 ? O_RDONLY : O_WRONLY;
    ready = ready && posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", flags, 0) == 0;
  }
  // Own process group; default signal handling and an empty mask whatever
  // the caller's threads have set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Group 0 makes the child the leader of a group numbered like its pid, which is what lets Kill
  // signal -pid_. The first failing call stops the chain, and the spawn is then skipped with
  // EINVAL.
  ready = ready && posix_spawnattr_setpgroup(&attr, 0) == 0 &&
          posix_spawnattr_setsigmask(&attr, &none) == 0 &&
          posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
          posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, so errno is not consulted.
  int error = ready ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data()) : EINVAL;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    *why = error == ENOENT ? Status::kNotFound : Status::kStartFailed;
    return -1;
  }
  return pid;
}

// exit_code has two meanings: the exit code for kExited, the signal number for kKilled. A child
// ended by SIGKILL gives kKilled and 9.
ProcessResult FromWaitStatus(int status) {
  ProcessResult r;
  if (WIFEXITED(status)) {
    r.status = Status::kExited;
    r.exit_code = WEXITSTATUS(status);
  } else {
    r.status = Status::kKilled;
    r.exit_code = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
  return r;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                  const std::vector<std::string>& env_extra,
                                                  ProcessResult::Status* status) {
  Status why = Status::kStartFailed;
  pid_t pid = Spawn(argv, env_extra, &why);
  // kExited says here only that the start worked; the child may well be still running.
  if (status != nullptr) *status = pid < 0 ? why : Status::kExited;
  if (pid < 0) return nullptr;
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

// Dropping the handle of a running child kills it and reaps it, so no zombie stays behind.
ChildProcess::~ChildProcess() {
  if (!ended_) Kill();
}

// A negative timeout waits without limit, and 0 looks once. After nullopt the child runs on and
// Wait may be called again. Once it is reaped, the kept result answers, because the system may
// give the pid to another process.
std::optional<ProcessResult> ChildProcess::Wait(int timeout_ms) {
  if (ended_) return ended_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended_ = FromWaitStatus(status);
      return ended_;
    }
    if (done < 0 && errno != EINTR) {  // not our child any more: nothing to wait for
      ended_ = ProcessResult{};
      return ended_;
    }
    if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(pause);
    // The pauses run 1, 2, 4 and so on to 32, then stay at 64 ms, so a wait can pass its deadline
    // by about that much.
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
}

ProcessResult ChildProcess::Kill() {
  if (ended_) return *ended_;
  // Not reaped yet, so the group id is still ours to signal.
  kill(-pid_, SIGKILL);
  // This signal reaches the child even if the one to the group failed.
  kill(pid_, SIGKILL);
  int status = 0;
  pid_t done;
  while ((done = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  ended_ = done == pid_ ? FromWaitStatus(status) : ProcessResult{};
  return *ended_;
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env_extra, int timeout_ms) {
  ProcessResult::Status why = Status::kStartFailed;
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(argv, env_extra, &why);
  if (!child) {
    ProcessResult failed;
    failed.status = why;
    return failed;
  }
  // Unlike in Wait, a timeout of 0 means no limit here.
  if (std::optional<ProcessResult> done = child->Wait(timeout_ms > 0 ? timeout_ms : -1)) return *done;
  // Kill's own result is dropped, so the caller sees kTimedOut and not kKilled.
  child->Kill();
  ProcessResult timed_out;
  timed_out.status = Status::kTimedOut;
  return timed_out;
}

}  // namespace kvq::plat
