#include "scene/video_clip.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/videoio.hpp>
#include <random>
#include <string>
#include <system_error>

#include "scene/desk_scene.h"

namespace kvq::scene {

namespace {

// A new file of our own in the temporary folder ($TMPDIR when set), readable
// by us only: an exclusive create under a random name, so another program's
// file (or a link planted under a guessed name) is never written over.
std::string CreatePrivateTempFile(const char* suffix) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  std::random_device seed;
  std::mt19937_64 random(static_cast<std::uint64_t>(seed()) << 32 | seed());
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "kvq-clip-%016llx%s", static_cast<unsigned long long>(random()), suffix);
    const std::string path = (dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wbx");
    if (f == nullptr) continue;
    std::fclose(f);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 ec);
    return path;
  }
  return {};
}

}  // namespace

std::vector<std::uint8_t> MakeVideoClip(const VideoClipParams& params) {
  // The writer needs a file: a private one in the temporary folder, removed
  // once read back.
  const std::string path = CreatePrivateTempFile(".avi");
  if (path.empty()) return {};
  std::vector<std::uint8_t> bytes;
  {
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), params.fps,
                           params.size);
    if (writer.isOpened()) {
      DeskSceneParams p;
      p.size = params.size;
      p.seed = params.seed;
      p.noise_sigma = 2;
      for (int i = 0; i < params.frames; ++i) {
        const double t = params.frames > 1 ? static_cast<double>(i) / (params.frames - 1) : 0;
        p.angle_deg = -4 + 8 * t;
        p.centre = {0.45 + 0.1 * t, 0.5 + 0.03 * std::sin(6.28 * t)};
        p.frame_number = i;
        writer.write(RenderDeskScene(p).image);
      }
      writer.release();
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  std::remove(path.c_str());
  return bytes;
}

}  // namespace kvq::scene
