// The replay viewer's command line:
//   KevaroDemo FILE.xml                  the dialog (further arguments ignored)
//   KevaroDemo --render OUT.png FILE.xml the finished signature as a PNG
//   KevaroDemo --frames DIR FILE.xml     every frame at 30 frames/s as PNGs
// Paths are UTF-8 as given.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kvq::replay {

struct ViewerArguments {
  enum class Mode {
    kDialog,  // xml may be empty: nothing to show
    kRender,
    kFrames,
    kUsage,   // a render mode without both of its paths: exit 2
  };
  Mode mode = Mode::kDialog;
  std::string out;  // the PNG or the frames' folder
  std::string xml;
};

// The arguments after the program's name.
ViewerArguments ParseViewerArguments(const std::vector<std::string_view>& args);

}  // namespace kvq::replay
