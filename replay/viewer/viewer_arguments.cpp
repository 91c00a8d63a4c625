/*
 * Sorts the arguments into a mode and its paths, without touching the files they name.
 */
#include "viewer_arguments.h"

namespace kvq::replay {

ViewerArguments ParseViewerArguments(const std::vector<std::string_view>& args) {
  ViewerArguments parsed;
  if (args.empty()) return parsed;
  const bool render = args[0] == "--render";
  if (render || args[0] == "--frames") {
    // Counts the option itself and its two paths; further arguments are ignored.
    if (args.size() < 3) {
      parsed.mode = ViewerArguments::Mode::kUsage;
      return parsed;
    }
    parsed.mode = render ? ViewerArguments::Mode::kRender : ViewerArguments::Mode::kFrames;
    parsed.out = args[1];
    parsed.xml = args[2];
    return parsed;
  }
  parsed.xml = args[0];
  return parsed;
}

}  // namespace kvq::replay
