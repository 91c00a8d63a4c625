// Who may run a command through the service. The service is shared by every
// local user, but some commands reach beyond the one who sends them: they
// change what every later operation of every user does (config.ini, the
// library's signing settings, the terminal's own settings, firmware and
// templates), or they end an operation someone else is running. Those are
// kept to the people who administer the counter: root, the user the service
// runs as, and members of the group named in the service's settings.
#pragma once
#include <climits>

namespace kvq::service::dispatch {

enum class Who {
  kAnyone,
  kAdministrators,
  // Administrators, and the user who started what the command ends when
  // nobody else's is running.
  kAdministratorsOrStarter,
};

// What a starter-or-administrator command ends.
inline constexpr int kTerminalOperation = INT_MIN;  // whichever operation holds the terminal

struct CommandRights {
  int type;
  Who who;
  // kAdministratorsOrStarter: the type whose running operation the command
  // ends, or kTerminalOperation.
  int ends = 0;
};

// The rights of `type`; kAnyone for a type not in the table.
CommandRights RightsOf(int type);

// The commands that run beside the terminal's one-at-a-time operations, on
// endpoints of their own (the camera preview 27, the recording 29): neither
// a cancel nor the start of another operation ends them.
bool RunsBesideOperations(int type);
// A synchronous command whose success leaves something running that a later
// command ends (the recording of 29, ended by 30 or 36).
bool StartsSomethingRunning(int type);

}  // namespace kvq::service::dispatch
