// Launching a program in the interactive user's session on Linux: sd-login
// finds the active graphical session, a double fork detaches the program
// (nobody has to reap it), and a close-on-exec pipe carries the exec's error
// back to the caller.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/session_launch.h"

extern char** environ;

namespace kvq::plat {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Frees what sd-login hands out.
struct CString {
  char* p = nullptr;
  ~CString() { std::free(p); }
};

void AddFromOwnEnvironment(std::vector<std::string>& env, const char* name) {
  if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
}

// The desktop environment of a user who is logged on in `session` (x11 or
// wayland), as far as the system lets a service see it.
std::vector<std::string> DesktopEnvironment(const struct passwd& pw, const char* session,
                                            const std::string& type) {
  std::vector<std::string> env;
  env.push_back(std::string("HOME=") + pw.pw_dir);
  env.push_back(std::string("USER=") + pw.pw_name);
  env.push_back(std::string("LOGNAME=") + pw.pw_name);
  env.push_back(std::string("SHELL=") + (pw.pw_shell && *pw.pw_shell ? pw.pw_shell : "/bin/sh"));
  env.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  env.push_back("XDG_SESSION_TYPE=" + type);
  env.push_back(std::string("XDG_SESSION_ID=") + session);
  AddFromOwnEnvironment(env, "LANG");
  AddFromOwnEnvironment(env, "LC_ALL");

  const std::string runtime = "/run/user/" + std::to_string(pw.pw_uid);
  if (Exists(runtime)) {
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    if (Exists(runtime + "/bus")) env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
    for (int i = 0; i < 10; ++i) {
      const std::string name = "wayland-" + std::to_string(i);
      if (Exists(runtime + "/" + name)) {
        env.push_back("WAYLAND_DISPLAY=" + name);
        break;
      }
    }
  }

  CString display;
  if (sd_session_get_display(session, &display.p) >= 0 && display.p != nullptr && *display.p) {
    env.push_back(std::string("DISPLAY=") + display.p);
  } else if (type == "wayland" && Exists("/tmp/.X11-unix/X0")) {
    env.push_back("DISPLAY=:0");  // Xwayland, for programs that speak X only
  }
  for (const std::string& xauth :
       {runtime + "/gdm/Xauthority", std::string(pw.pw_dir) + "/.Xauthority"}) {
    if (Exists(xauth)) {
      env.push_back("XAUTHORITY=" + xauth);
      break;
    }
  }
  return env;
}

std::string ResolveProgram(const std::string& program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const std::string& e : env) {
    if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = end > start ? path.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// In the child only async-signal-safe calls: report the error and leave.
[[noreturn]] void ChildFail(int fd, int error) {
  ssize_t ignored = ::write(fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// The owner of the display named in this process's environment: the X
// server's socket for DISPLAY=":N" (or "unix:N"), the compositor's socket
// for WAYLAND_DISPLAY. nullopt when neither names a socket that is there.
std::optional<uid_t> DisplayOwner() {
  struct stat st;
  if (const char* display = std::getenv("DISPLAY")) {
    std::string d = display;
    if (d.rfind("unix", 0) == 0) d.erase(0, 4);
    if (!d.empty() && d[0] == ':') {
      const std::string number = d.substr(1, d.find('.') == std::string::npos ? std::string::npos
                                                                              : d.find('.') - 1);
      const std::string socket = std::string(X11SocketDir()) + "/X" + number;
      if (!number.empty() && ::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return st.st_uid;
    }
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (wayland != nullptr && *wayland != '\0') {
    const std::string socket =
        wayland[0] == '/' ? std::string(wayland) : std::string(runtime ? runtime : "") + "/" + wayland;
    if (::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return st.st_uid;
  }
  return std::nullopt;
}

// Fills `target` for the user `uid`, logged on in `session` (may be null: a
// display found in our own environment) of the given type.
int TargetFor(uid_t uid, const char* session, const std::string& session_type,
              SessionTarget* target) {
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  const int rc = ::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found);
  if (rc != 0) return rc;
  if (found == nullptr) return ENOENT;

  target->switch_user = true;
  target->uid = pw.pw_uid;
  target->gid = pw.pw_gid;
  target->user_name = pw.pw_name;
  target->working_dir = pw.pw_dir;
  target->environment = DesktopEnvironment(pw, session ? session : "", session_type);
  return 0;
}

}  // namespace

const char* X11SocketDir() {
  const char* dir = std::getenv("KVQ_X11_SOCKET_DIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp/.X11-unix";
}

int FindUserSession(SessionTarget* target) {
  *target = SessionTarget{};
  if (::geteuid() != 0) {
    // An ordinary user's program runs as that user anyway.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) target->environment.emplace_back(*e);
    return 0;
  }

  // A program started by root never runs as root on a user's desktop: it
  // runs as the user of the active graphical session, or as the owner of
  // the display root's environment names.
  CString session;
  uid_t uid = 0;
  if (sd_seat_get_active("seat0", &session.p, &uid) >= 0 && session.p != nullptr) {
    CString type;
    if (sd_session_get_type(session.p, &type.p) >= 0 && type.p != nullptr) {
      const std::string session_type = type.p;
      if ((session_type == "x11" || session_type == "wayland") &&
          sd_session_get_uid(session.p, &uid) >= 0) {
        return TargetFor(uid, session.p, session_type, target);
      }
    }
  }
  const std::optional<uid_t> owner = DisplayOwner();
  if (!owner) return ENXIO;
  if (*owner == 0) {
    // root's own display (a root desktop or a virtual frame buffer).
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) target->environment.emplace_back(*e);
    return 0;
  }
  const int rc = TargetFor(*owner, nullptr, std::getenv("WAYLAND_DISPLAY") ? "wayland" : "x11", target);
  if (rc != 0) return rc;
  // The display stays the one that was named.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* v = std::getenv(name)) target->environment.push_back(std::string(name) + "=" + v);
  }
  return 0;
}

int LaunchProcess(const SessionTarget& target, const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return EINVAL;
  const std::string program = ResolveProgram(argv[0], target.environment);
  if (program.empty()) return ENOENT;

  // Everything the child needs is prepared here: after fork only system calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : target.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  std::vector<gid_t> groups;
  if (target.switch_user) {
    int count = 64;
    groups.resize(count);
    if (::getgrouplist(target.user_name.c_str(), target.gid, groups.data(), &count) < 0) {
      groups.resize(count);
      if (::getgrouplist(target.user_name.c_str(), target.gid, groups.data(), &count) < 0) count = 0;
    }
    groups.resize(count);
    if (groups.empty()) groups.push_back(target.gid);
  }

  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return errno;

  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return error;
  }
  if (pid == 0) {
    // Intermediate child: start the program and leave at once, so the
    // program is adopted by init and nobody has to wait for it.
    const pid_t grandchild = ::fork();
    if (grandchild < 0) ChildFail(pipefd[1], errno);
    if (grandchild > 0) ::_exit(0);

    ::setsid();
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) ::signal(sig, SIG_DFL);

    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
    }
    const int report = pipefd[1];
    if (report > 3) ::close_range(3, report - 1, 0);
    ::close_range(report + 1, ~0u, 0);

    if (target.switch_user) {
      if (::setgroups(groups.size(), groups.data()) != 0) ChildFail(report, errno);
      if (::setgid(target.gid) != 0) ChildFail(report, errno);
      if (::setuid(target.uid) != 0) ChildFail(report, errno);
    }
    if (!target.working_dir.empty() && ::chdir(target.working_dir.c_str()) != 0) {
      if (::chdir("/") != 0) ChildFail(report, errno);
    }
    ::execve(program.c_str(), args.data(), envp.data());
    ChildFail(report, errno);
  }

  ::close(pipefd[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = ::read(pipefd[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(pipefd[0]);
  if (got == static_cast<ssize_t>(sizeof error)) return error != 0 ? error : ECHILD;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return ECHILD;
  return 0;
}

int LaunchInUserSession(const std::vector<std::string>& argv) {
  SessionTarget target;
  const int rc = FindUserSession(&target);
  if (rc != 0) return rc;
  return LaunchProcess(target, argv);
}

}  // namespace kvq::plat
