// kvq-findedge [--out CUT.jpg] IMAGE
//
// Finds the document in IMAGE as the auto-cut snapshot does and prints one
// JSON line: {"found": true|false, "angle": DEGREES, "corners": [[x,y],...]}
// (pixels of IMAGE, clockwise from the document's top-left corner; the
// picture's corners when nothing was found). With --out the straightened
// cut-out is written there as JPEG. Exit status 0, or 2 when IMAGE cannot be
// read or CUT.jpg not written.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "correct_image/find_edge2.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: kvq-findedge [--out CUT.jpg] IMAGE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, image;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (image.empty() && !arg.empty() && (arg[0] != '-' || arg == "-")) {
      image = arg;
    } else {
      return Usage();
    }
  }
  if (image.empty()) return Usage();

  // findEdge2 always writes the cut-out; without --out it goes to a
  // temporary file that is removed again.
  const bool keep = !out.empty();
  if (!keep) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    out = (std::filesystem::temp_directory_path() /
           ("kvq-findedge-" + std::to_string(stamp) + ".jpg"))
              .string();
  }
  double angle = 0;
  float corners[8] = {};
  const int rc = findEdge2(30, image.c_str(), out.c_str(), "", &angle, corners);
  if (!keep) {
    std::error_code ec;
    std::filesystem::remove(out, ec);
  }
  if (rc < 0) {
    std::fprintf(stderr, "kvq-findedge: cannot read %s%s%s\n", image.c_str(), keep ? " or write " : "",
                 keep ? out.c_str() : "");
    return 2;
  }
  std::printf("{\"found\": %s, \"angle\": %.2f, \"corners\": [", rc == 0 ? "true" : "false", angle);
  for (int i = 0; i < 4; ++i) {
    std::printf("%s[%.1f,%.1f]", i ? "," : "", corners[2 * i], corners[2 * i + 1]);
  }
  std::printf("]}\n");
  return 0;
}
