// The document finder on 200 generated desk scenes (turned -30..30 degrees,
// different sizes and places, perspective, sensor noise, focus blur, uneven
// light, print on the sheet, objects on the desk):
//   detection rate      share of scenes where a document was found
//   corner error        mean distance of the found corners from the true
//                       ones, as a share of the sheet's diagonal (found only)
//   overlap             mean Jaccard index of the found sheet and the true
//                       one (misses count 0)
//   time                per picture, against a plain Canny of the same
//                       picture measured in the same run
//
//   findedge_bench [SCENES]   exits 1 when a goal is missed
//                             (>= 98 % found, error <= 2 %, overlap >= 97 %)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgproc.hpp>

#include "correct_image/document_finder.h"
#include "scene/desk_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

double Jaccard(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b, cv::Size size) {
  auto fill = [&](const std::array<cv::Point2f, 4>& q) {
    cv::Mat m = cv::Mat::zeros(size, CV_8U);
    std::vector<cv::Point> pts;
    // A quarter-pixel grid: the index is about pixels along the edges.
    for (const auto& p : q) pts.emplace_back(cvRound(p.x * 4), cvRound(p.y * 4));
    cv::fillConvexPoly(m, pts, cv::Scalar(255), cv::LINE_8, 2);
    return m;
  };
  const cv::Mat ma = fill(a), mb = fill(b);
  const double inter = cv::countNonZero(ma & mb);
  const double uni = cv::countNonZero(ma | mb);
  return uni > 0 ? inter / uni : 0;
}

// Mean distance of the corners from the true ones, as a share of the true
// diagonal; `shift` pairs found corner i + shift with true corner i.
double CornerError(const std::array<cv::Point2f, 4>& found, const std::array<cv::Point2f, 4>& truth,
                   int shift) {
  const double diag = std::hypot(truth[0].x - truth[2].x, truth[0].y - truth[2].y);
  double sum = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const cv::Point2f d = found[(i + static_cast<std::size_t>(shift)) % 4] - truth[i];
    sum += std::hypot(d.x, d.y);
  }
  return sum / 4 / diag;
}

}  // namespace

int main(int argc, char** argv) {
  const int scenes = argc > 1 ? std::atoi(argv[1]) : 200;
  int found = 0, in_order = 0, worst_index = -1;
  double error_sum = 0, jaccard_sum = 0, angle_error_sum = 0, worst = 2;
  double finder_s = 0, canny_s = 0;
  for (int i = 0; i < scenes; ++i) {
    const kvq::scene::DeskSceneParams params = kvq::scene::VariedDeskScene(i);
    const kvq::scene::DeskScene scene = kvq::scene::RenderDeskScene(params);

    auto t0 = Clock::now();
    const kvq::correct::DocumentQuad quad = kvq::correct::FindDocument(scene.image);
    finder_s += std::chrono::duration<double>(Clock::now() - t0).count();
    t0 = Clock::now();
    cv::Mat grey, edges;
    cv::cvtColor(scene.image, grey, cv::COLOR_BGR2GRAY);
    cv::Canny(grey, edges, 40, 120);
    canny_s += std::chrono::duration<double>(Clock::now() - t0).count();

    double jaccard = 0;
    if (quad.found) {
      ++found;
      // The order of the corners is counted on its own; the error takes the
      // best pairing.
      double e = CornerError(quad.corners, scene.corners, 0);
      if (e < 0.05) ++in_order;
      for (int shift = 1; shift < 4; ++shift) e = std::min(e, CornerError(quad.corners, scene.corners, shift));
      error_sum += e;
      jaccard = Jaccard(quad.corners, scene.corners, {scene.image.cols * 4, scene.image.rows * 4});
      angle_error_sum += std::abs(quad.angle_deg - params.angle_deg);
    }
    jaccard_sum += jaccard;
    if (jaccard < worst) {
      worst = jaccard;
      worst_index = i;
    }
  }
  const double rate = static_cast<double>(found) / scenes;
  const double error = found ? error_sum / found : 1;
  const double overlap = jaccard_sum / scenes;
  std::printf("document finder on %d generated scenes: found %.1f %% (goal >= 98), corner error %.2f %% of "
              "the diagonal (goal <= 2), overlap %.2f %% (goal >= 97), corners in order %d of %d, mean angle "
              "error %.2f degrees; worst overlap %.3f (scene %d)\n",
              scenes, 100 * rate, 100 * error, 100 * overlap, in_order, found,
              found ? angle_error_sum / found : 0.0, worst, worst_index);
  std::printf("time per picture: %.1f ms, plain edge detection %.1f ms, ratio %.1f\n", 1000 * finder_s / scenes,
              1000 * canny_s / scenes, finder_s / std::max(1e-9, canny_s));
  return rate >= 0.98 && error <= 0.02 && overlap >= 0.97 ? 0 : 1;
}
