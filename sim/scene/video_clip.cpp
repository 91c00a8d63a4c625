#include "scene/video_clip.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <opencv2/videoio.hpp>
#include <string>

#include "scene/desk_scene.h"

namespace kvq::scene {

std::vector<std::uint8_t> MakeVideoClip(const VideoClipParams& params) {
  // The writer needs a file: a private one in the temporary folder, removed
  // once read back.
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvq-clip-XXXXXX.avi";
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0) return {};
  close(fd);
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
