// The image utilities against the same OpenCV calls written plainly, on
// 1280x720 desk pictures, in one run: each line prints both times and the
// ratio plain / utility (goal >= 0.9: the utility costs at most about a
// tenth more than the bare calls).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/base64.h"
#include "platform/cpu_clock.h"
#include "scene/scene_stream.h"
#include "util/image_utils.h"

namespace {

constexpr int kRounds = 20;
constexpr int kRepeat = 5;

// Microseconds per call of `f`, one batch of `kRepeat` calls.
template <typename F>
double Batch(F&& f) {
  const std::int64_t t0 = kvq::plat::MonotonicMicros();
  for (int i = 0; i < kRepeat; ++i) f();
  return static_cast<double>(kvq::plat::MonotonicMicros() - t0) / kRepeat;
}

// The best batch of each, the two taking turns so that a busy machine
// slows both alike.
template <typename U, typename P>
void Compare(const char* name, U&& utility, P&& plain) {
  double best_u = 1e18, best_p = 1e18;
  for (int r = 0; r < kRounds; ++r) {
    best_u = std::min(best_u, Batch(utility));
    best_p = std::min(best_p, Batch(plain));
  }
  std::printf("  %-14s utility %8.2f ms   plain %8.2f ms   plain/utility %.2fx (goal >= 0.9)\n", name,
              best_u / 1000, best_p / 1000, best_p / best_u);
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("kvq-image-bench-" + std::to_string(std::rand()));
  std::filesystem::create_directories(dir);
  const kvq::scene::SceneStream scene;
  const kvq::scene::StreamFrame a = scene.Render(1), b = scene.Render(2);
  const std::string src = (dir / "src.jpg").string(), dst = (dir / "dst.jpg").string();
  std::ofstream(src, std::ios::binary).write(reinterpret_cast<const char*>(a.jpeg.data()),
                                             static_cast<std::streamsize>(a.jpeg.size()));
  const std::string b64a = kvq::util::Base64Encode(a.jpeg.data(), a.jpeg.size());
  const std::string b64b = kvq::util::Base64Encode(b.jpeg.data(), b.jpeg.size());

  std::printf("image utilities, 1280x720 pictures\n");
  Compare("CompressImage", [&] { kvq::util::CompressImage(src, 60, dst); }, [&] {
           const cv::Mat m = cv::imread(src, cv::IMREAD_COLOR);
           std::vector<std::uint8_t> out;
           cv::imencode(".jpg", m, out, {cv::IMWRITE_JPEG_QUALITY, 60});
           std::ofstream(dst, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                      static_cast<std::streamsize>(out.size()));
         });
  Compare("CombineImage", [&] { kvq::util::CombineImage(b64a, b64b, 1); }, [&] {
           const std::vector<std::uint8_t> ba = kvq::util::Base64DecodeText(b64a);
           const std::vector<std::uint8_t> bb = kvq::util::Base64DecodeText(b64b);
           cv::Mat canvas;
           cv::hconcat(cv::imdecode(ba, cv::IMREAD_COLOR), cv::imdecode(bb, cv::IMREAD_COLOR), canvas);
           std::vector<std::uint8_t> out;
           cv::imencode(".jpg", canvas, out);
           kvq::util::Base64Encode(out.data(), out.size());
         });
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
