// Both faces of an ID card composed on the PC (texts, photo, BMP encoding and
// Base64), in cards per second on one core, against the BMP encoding and
// Base64 of the same two pictures alone, measured in the same run. Time is
// the thread's CPU time, so other work on a shared machine does not count.
//
//   idcard_bench [CPU seconds of composing]   prints the figures; exits 1
//                                             when fewer than 50 cards/s
//                                             compose.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

#include <opencv2/imgcodecs.hpp>

#include "common/base64.h"
#include "ops/card_face_pictures.h"
#include "ops/card_faces.h"
#include "sample_card.h"

namespace {

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

std::string Encode(const cv::Mat& bgr) {
  std::vector<std::uint8_t> bmp;
  cv::imencode(".bmp", bgr, bmp);
  return kvq::util::Base64Encode(bmp.data(), bmp.size());
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;

  const kvq::ops::CardTexts t = kvq::samples::SampleCardTexts();
  const std::string photo_base64 = kvq::samples::SampleCardPhotoBase64();

  // The two measurements take turns, so a busy neighbour slows both alike.
  const kvq::ops::CardFacePictures pictures = kvq::ops::DrawCardFaces(t, photo_base64, {});
  double compose_s = 0, encode_s = 0;
  long cards = 0;
  std::size_t bytes = 0;
  for (bool warm = false; compose_s < seconds; warm = true) {
    const double t0 = ThreadSeconds();
    const kvq::ops::CardFaces faces = kvq::ops::ComposeCardFaces(t, photo_base64, {});
    const double t1 = ThreadSeconds();
    const std::size_t plain = Encode(pictures.front).size() + Encode(pictures.back).size();
    const double t2 = ThreadSeconds();
    bytes = faces.front_bmp_base64.size() + faces.back_bmp_base64.size();
    if (faces.status != kvq::ops::CardFacesStatus::kOk || plain != bytes) std::abort();
    if (!warm) continue;  // the first card loads fonts and templates
    compose_s += t1 - t0;
    encode_s += t2 - t1;
    ++cards;
  }
  const double compose = cards / compose_s;
  const double encode = cards / encode_s;
  std::printf("card faces composed (texts, photo, BMP, Base64): %.1f cards/s (%.2f ms a card)\n",
              compose, 1000 * compose_s / cards);
  std::printf("baseline, BMP + Base64 of the same pictures:     %.1f cards/s (%.2f ms a card)\n",
              encode, 1000 * encode_s / cards);
  std::printf("ratio composed / baseline: %.2f (drawing adds %.2f ms to the encoding)\n",
              compose / encode, 1000 * (compose_s - encode_s) / cards);
  std::printf("Base64 per card: %zu bytes; %ld cards measured\n", bytes, cards);
  const bool met = compose >= 50;
  std::printf("target >= 50 cards/s: %s\n", met ? "met" : "NOT met");
  return met ? 0 : 1;
}
