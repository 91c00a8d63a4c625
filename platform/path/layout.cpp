/*
 * Chooses the configuration and log folders from the module's directory. IsInstalled decides
 * between the packaged folders and the module's own, and WithSlash gives directories one form
 * first, so that they compare and join as plain strings.
 */
#include "path/layout.h"

namespace kvq::pathlib {
namespace {

std::string WithSlash(std::string dir) {
  // An empty directory stays empty; a slash added here would turn it into the root.
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return dir;
}

}  // namespace

const Layout& PackagedLayout() {
  static const Layout layout{WithSlash(KVQ_PACKAGED_PROGRAM_DIR),
                             WithSlash(KVQ_PACKAGED_CONFIG_DIR), WithSlash(KVQ_PACKAGED_LOG_DIR)};
  return layout;
}

bool IsInstalled(const Layout& layout, const std::string& module_dir) {
  // An empty program_dir matches nothing, so an empty module_dir does not count as installed.
  return !layout.program_dir.empty() && WithSlash(module_dir) == layout.program_dir;
}

std::string ConfigDirFor(const Layout& layout, const std::string& module_dir) {
  return IsInstalled(layout, module_dir) ? layout.config_dir : WithSlash(module_dir);
}

std::string LogDirFor(const Layout& layout, const std::string& module_dir, bool root,
                      const std::string& xdg_state_home, const std::string& home) {
  if (!IsInstalled(layout, module_dir)) return WithSlash(module_dir);
  if (root) return layout.system_log_dir;
  // XDG_STATE_HOME counts only when it is an absolute path.
  if (!xdg_state_home.empty() && xdg_state_home[0] == '/') {
    return WithSlash(xdg_state_home) + "kvq/";
  }
  if (!home.empty()) return WithSlash(home) + ".local/state/kvq/";
  return {};
}

}  // namespace kvq::pathlib
