// Where config.ini and the logs live, for a module in a given directory.
//
// Side by side (a build tree, a copied folder): both in the module's own
// directory. Installed from the packages (the module lies in the packaged
// program directory, /usr/lib/kvq/): config.ini in the system's configuration
// folder (/etc/kvq/), where only the administrator writes, and the logs where
// the running user may write: /var/log/kvq/ for root (the system service),
// else the user's state folder ($XDG_STATE_HOME/kvq/, by default
// ~/.local/state/kvq/).
//
// Pure functions over their arguments, so the rules can be checked without an
// installed system. All directories are native (UTF-8) and end in '/'.
#pragma once
#include <string>

namespace kvq::pathlib {

struct Layout {
  std::string program_dir;  // the packaged program directory
  std::string config_dir;   // the packaged configuration folder
  std::string system_log_dir;
};

// The layout the packages install (set by the build).
const Layout& PackagedLayout();

// Whether `module_dir` (resolved, no symbolic links) is the packaged program
// directory.
bool IsInstalled(const Layout& layout, const std::string& module_dir);

// config.ini's folder for a module in `module_dir`.
std::string ConfigDirFor(const Layout& layout, const std::string& module_dir);

// The log folder for a module in `module_dir`, run by root or not, with the
// values of XDG_STATE_HOME and HOME (empty when unset). Empty when an
// installed module has no folder to write to (neither variable set).
std::string LogDirFor(const Layout& layout, const std::string& module_dir, bool root,
                      const std::string& xdg_state_home, const std::string& home);

}  // namespace kvq::pathlib
