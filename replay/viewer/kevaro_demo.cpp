// KevaroDemo: replays the signature of one trajectory XML file in the replay
// dialog and ends when the dialog is closed.
//
//   KevaroDemo FILE.xml                  the dialog (further arguments ignored)
//   KevaroDemo --render OUT.png FILE.xml the finished signature as a PNG
//   KevaroDemo --frames DIR FILE.xml     every frame at 30 frames/s as PNGs
//
// The render modes need no display. The service always passes a path that
// cannot read as an option ("./-x.xml"), so the options never hide a file.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "replay/render.h"
#include "replay/replay_dialog.h"
#include "replay/trajectory.h"
#include "viewer_arguments.h"

namespace {

using namespace kvq;

int Render(const replay::ViewerArguments& a) {
  const std::optional<replay::Trajectory> t = replay::ReadTrajectoryFile(plat::Utf8ToGbk(a.xml));
  if (!t) {
    std::fprintf(stderr, "%s: not a readable, well-formed trajectory XML file\n", a.xml.c_str());
    return 1;
  }
  if (a.mode == replay::ViewerArguments::Mode::kRender) {
    if (replay::RenderPng(*t, a.out)) return 0;
    std::fprintf(stderr, "%s: cannot be written\n", a.out.c_str());
    return 1;
  }
  const replay::FramesResult frames = replay::RenderFrames(*t, a.out);
  if (!frames.ok) {
    std::fprintf(stderr, "%s: frames cannot be written\n", a.out.c_str());
    return 1;
  }
  std::printf("%d frames\n", frames.frames);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const replay::ViewerArguments parsed = replay::ParseViewerArguments(args);
  switch (parsed.mode) {
    case replay::ViewerArguments::Mode::kUsage:
      std::fprintf(stderr, "usage: %s --render OUT.png FILE.xml | --frames DIR FILE.xml\n", argv[0]);
      return 2;
    case replay::ViewerArguments::Mode::kRender:
    case replay::ViewerArguments::Mode::kFrames:
      return Render(parsed);
    case replay::ViewerArguments::Mode::kDialog:
      break;
  }

  // An empty log in the working folder, open for the life of the process:
  // the installations that watch for it keep finding it.
  std::FILE* log = std::fopen("KevaroDemo1.log", "wb");
  if (!parsed.xml.empty()) {
    const std::string path = plat::Utf8ToGbk(parsed.xml);
    if (plat::FileExists(path)) {
      // Without a display nobody could ever close the dialog.
      if (plat::ActiveUiBackend() != plat::UiBackend::kGtk) {
        std::fprintf(stderr, "no display to show the replay on; --render draws it without one\n");
        if (log != nullptr) std::fclose(log);
        return 1;
      }
      replay::CXMLDemo dialog(path);
      dialog.DoModal();
    }
  }
  if (log != nullptr) std::fclose(log);
  return 0;
}
