// Starting a program on the interactive user's desktop, from a service that
// may run as root outside any user session. The program is started directly
// with an argument vector (never through a shell), so an argument holding
// blanks or quotes stays one argument.
//
// Error codes are the system's (errno values): 0 when the process was
// created; ENXIO when no user is logged on to a graphical session; ENOENT,
// EACCES, ... when the program cannot be run. The caller does not wait for
// the program; it runs on after the caller exits.
#pragma once
#include <string>
#include <vector>

namespace kvq::plat {

// Where and as whom a program starts.
struct SessionTarget {
  bool switch_user = false;  // run as uid/gid below (the caller must be root)
  unsigned uid = 0;
  unsigned gid = 0;
  std::string user_name;    // supplementary groups are this user's
  std::string working_dir;  // empty: keep the caller's
  std::vector<std::string> environment;  // "NAME=value", the program's whole environment
};

// The interactive user's session. A process that is not root starts programs
// as itself, in its own environment. A root process never starts them as
// root on someone's desktop: it is the active graphical (x11 or wayland)
// session of seat0, with that user's identity and a desktop environment
// built for it (HOME, USER, LOGNAME, SHELL, PATH, XDG_RUNTIME_DIR, DISPLAY,
// WAYLAND_DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS as found); without
// one, the owner of the display that DISPLAY or WAYLAND_DISPLAY names (root
// itself only when the display is root's). ENXIO when there is none.
int FindUserSession(SessionTarget* target);

// Where X servers keep their sockets: KVQ_X11_SOCKET_DIR when set (tests),
// else /tmp/.X11-unix.
const char* X11SocketDir();

// Starts argv[0] (a path; PATH is searched only when it holds no '/') with
// `argv` as its arguments, in its own process session, standard streams on
// /dev/null. Texts are native (UTF-8). Returns 0 once the program runs (its
// exec succeeded), else the error code.
int LaunchProcess(const SessionTarget& target, const std::vector<std::string>& argv);

// FindUserSession, then LaunchProcess.
int LaunchInUserSession(const std::vector<std::string>& argv);

}  // namespace kvq::plat
