/*
 * Renders an artificial photo of a paper sheet on a desk and returns it with the sheet's corners
 * and angle. The layers go on in a fixed order: desk, clutter, sheet, frame number, then light,
 * blur and noise over the lot. One generator, seeded from the parameters, is handed through the
 * drawing steps, so an added or moved draw changes what the later steps produce. A second function
 * derives a parameter set from an index and sizes and places the sheet to fit the picture.
 */
#include "scene/desk_scene.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>

namespace kvq::scene {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Low-frequency texture: random values on a coarse grid, smoothly enlarged.
cv::Mat SmoothNoise(cv::Size size, int cells, std::mt19937& rng, double lo, double hi) {
  // The row count follows the picture's proportions to keep the cells about square: 24 cells
  // across 1280x720 give 24 * 720 / 1280 = 13 rows. There are at least two rows, however flat the
  // picture is.
  cv::Mat coarse(std::max(2, cells * size.height / std::max(1, size.width)), cells, CV_32F);
  std::uniform_real_distribution<float> u(static_cast<float>(lo), static_cast<float>(hi));
  for (int y = 0; y < coarse.rows; ++y)
    for (int x = 0; x < coarse.cols; ++x) coarse.at<float>(y, x) = u(rng);
  cv::Mat out;
  // Cubic interpolation can overshoot, so single values may lie slightly outside lo..hi.
  cv::resize(coarse, out, size, 0, 0, cv::INTER_CUBIC);
  return out;
}

void DrawDesk(cv::Mat& img, std::mt19937& rng) {
  // Wood, grey laminate, dark laminate, green felt (BGR).
  static const cv::Vec3f kDesks[] = {{60, 105, 150}, {120, 122, 125}, {45, 48, 52}, {60, 100, 55}};
  const cv::Vec3f desk = kDesks[std::uniform_int_distribution<int>(0, 3)(rng)];
  const float shade = std::uniform_real_distribution<float>(0.75f, 1.15f)(rng);
  const cv::Vec3f base = desk * shade;
  const cv::Mat grain = SmoothNoise(img.size(), 24, rng, 0.75, 1.2);
  // Streaks along the desk (wood grain).
  const cv::Mat streaks = SmoothNoise({img.cols, img.rows}, 3, rng, 0.9, 1.1);
  for (int y = 0; y < img.rows; ++y) {
    cv::Vec3b* row = img.ptr<cv::Vec3b>(y);
    // Brightness of a whole row, between 0.84 and 1.00. The inner sine shifts the phase by up to 4
    // radians, so the bands, about 42 rows apart on average, are not evenly spaced.
    const float s = 0.92f + 0.08f * static_cast<float>(std::sin(y * 0.15 + std::sin(y * 0.013) * 4));
    for (int x = 0; x < img.cols; ++x) {
      const float f = grain.at<float>(y, x) * streaks.at<float>(y, x) * s;
      for (int c = 0; c < 3; ++c) row[x][c] = cv::saturate_cast<std::uint8_t>(base[c] * f);
    }
  }
}

// `count` is the number of attempts, not of objects: a position on the sheet or closer to it than
// a twelfth of the picture's shorter side (60 pixels of 720) is skipped. Only that one point is
// tested, so a long object may still reach over the outline; the caller draws the sheet afterwards
// and covers it.
void DrawClutter(cv::Mat& img, int count, const std::vector<cv::Point>& sheet, std::mt19937& rng) {
  std::uniform_int_distribution<int> px(0, img.cols - 1), py(0, img.rows - 1), col(0, 255);
  std::uniform_int_distribution<int> kind(0, 3);
  const int unit = std::min(img.cols, img.rows);
  std::uniform_int_distribution<int> len(unit / 20, unit / 5);
  for (int i = 0; i < count; ++i) {
    const cv::Point p(px(rng), py(rng));
    // Objects lie beside the sheet, not on it.
    if (cv::pointPolygonTest(sheet, p, true) > -unit / 12.0) continue;
    const cv::Scalar c(col(rng), col(rng), col(rng));
    switch (kind(rng)) {
      case 0: {  // a pen
        const double a = std::uniform_real_distribution<double>(0, kPi)(rng);
        const int l = len(rng);
        const cv::Point q(p.x + static_cast<int>(l * std::cos(a)), p.y + static_cast<int>(l * std::sin(a)));
        cv::line(img, p, q, c, std::max(3, unit / 120), cv::LINE_AA);
        break;
      }
      case 1:  // a cup seen from above
        cv::circle(img, p, len(rng) / 2, c, cv::FILLED, cv::LINE_AA);
        cv::circle(img, p, len(rng) / 4, c * 0.6, cv::FILLED, cv::LINE_AA);
        break;
      case 2: {  // a card or a phone
        // The colour distribution doubles as the turning angle here, 0 to 255 degrees.
        const cv::RotatedRect r(p, cv::Size2f(static_cast<float>(len(rng)), static_cast<float>(len(rng)) * 0.6f),
                                static_cast<float>(col(rng)));
        cv::Point2f v[4];
        r.points(v);
        std::vector<cv::Point> pts(v, v + 4);
        cv::fillConvexPoly(img, pts, c, cv::LINE_AA);
        break;
      }
      default: {  // a small light note
        const int s = len(rng) / 2;
        cv::rectangle(img, {p.x, p.y, s, s}, cv::Scalar(200 + col(rng) % 40, 200 + col(rng) % 40, 150 + col(rng) % 60),
                      cv::FILLED, cv::LINE_AA);
        break;
      }
    }
  }
}

// The sheet in its own upright frame: paper, a faint margin and lines of print.
cv::Mat DrawSheet(cv::Size size, bool text, std::mt19937& rng) {
  std::uniform_int_distribution<int> paper(228, 250);
  const int p = paper(rng);
  cv::Mat sheet(size, CV_8UC3, cv::Scalar(p - 4, p, p));
  if (!text) return sheet;
  const int margin = size.width / 10;
  // Sets the scale of the print: a sheet 600 pixels high gives line = 15, so rows start every 30
  // pixels and words are 10 pixels high.
  const int line = std::max(6, size.height / 40);
  std::uniform_int_distribution<int> width(size.width / 3, size.width - 2 * margin);
  std::uniform_int_distribution<int> ink(20, 90);
  for (int y = margin; y + line < size.height - margin; y += line * 2) {
    if ((y / line) % 11 == 7) continue;  // paragraph breaks
    int x = margin;
    const int end = margin + width(rng);
    std::uniform_int_distribution<int> word(line, line * 4);
    while (x < end) {
      // The last word is cut at the row's end, which keeps the print out of the right margin.
      const int w = std::min(word(rng), end - x);
      const int k = ink(rng);
      cv::rectangle(sheet, {x, y, w, line * 2 / 3}, cv::Scalar(k, k, k), cv::FILLED);
      x += w + line / 2;
    }
  }
  return sheet;
}

// Gives the corners in picture pixels, in the order top-left, top-right, bottom-right, bottom-left
// of the upright sheet. The renderer pairs them by index with its source corners, so both orders
// must stay the same. Nothing here keeps them inside the picture.
std::array<cv::Point2f, 4> SheetCorners(const DeskSceneParams& p, cv::Size sheet_px, std::mt19937& rng) {
  const double cx = p.centre.x * p.size.width;
  const double cy = p.centre.y * p.size.height;
  // y grows downwards in the picture, hence the minus sign: at 30 degrees the sheet's right side
  // moves up.
  const double a = -p.angle_deg * kPi / 180.0;  // counter-clockwise on the screen
  const double hw = sheet_px.width / 2.0;
  const double hh = sheet_px.height / 2.0;
  const double diag = std::hypot(sheet_px.width, sheet_px.height);
  // Each coordinate of each corner moves on its own, which makes the outline a general
  // quadrilateral. For a 424x600 sheet the diagonal is about 735, so a perspective of 0.03 moves a
  // coordinate by up to 22 pixels.
  std::uniform_real_distribution<double> jitter(-p.perspective * diag, p.perspective * diag);
  const cv::Point2d local[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  std::array<cv::Point2f, 4> out;
  for (int i = 0; i < 4; ++i) {
    const double x = local[i].x * std::cos(a) - local[i].y * std::sin(a) + jitter(rng);
    const double y = local[i].x * std::sin(a) + local[i].y * std::cos(a) + jitter(rng);
    out[i] = cv::Point2f(static_cast<float>(cx + x), static_cast<float>(cy + y));
  }
  return out;
}

}  // namespace

DeskScene RenderDeskScene(const DeskSceneParams& p) {
  std::mt19937 rng(p.seed);
  DeskScene scene;
  scene.angle_deg = p.angle_deg;
  scene.image.create(p.size, CV_8UC3);
  DrawDesk(scene.image, rng);

  // sheet_height is the long side as a share of the picture's height, even when the sheet lies on
  // its side. With 0.75 of 720 pixels and an aspect of 1.414 the sheet is 540 by 381.
  const int long_side = static_cast<int>(p.sheet_height * p.size.height);
  const int short_side = static_cast<int>(long_side / p.aspect);
  const cv::Size sheet_px = p.portrait ? cv::Size(short_side, long_side) : cv::Size(long_side, short_side);
  scene.corners = SheetCorners(p, sheet_px, rng);
  std::vector<cv::Point> outline;
  for (const cv::Point2f& c : scene.corners) outline.emplace_back(cvRound(c.x), cvRound(c.y));
  DrawClutter(scene.image, p.clutter, outline, rng);

  // The sheet, drawn at 4x and reduced, so its edges are anti-aliased.
  const cv::Mat sheet = DrawSheet(sheet_px, p.text, rng);
  constexpr int kSuper = 4;
  // The sheet's outer edges (half a pixel beyond its outer pixels' centres)
  // go onto the corners.
  const float sw = static_cast<float>(sheet_px.width) - 0.5f, sh = static_cast<float>(sheet_px.height) - 0.5f;
  const cv::Point2f src[4] = {{-0.5f, -0.5f}, {sw, -0.5f}, {sw, sh}, {-0.5f, sh}};
  cv::Point2f dst[4];
  // Only the part of the picture around the sheet is warped and blended. Cutting the box to the
  // picture lets a sheet reach past the border; the two extra pixels on each side leave room for
  // the soft edge.
  cv::Rect box = cv::boundingRect(outline) & cv::Rect({0, 0}, p.size);
  box.x = std::max(0, box.x - 2);
  box.y = std::max(0, box.y - 2);
  box.width = std::min(p.size.width - box.x, box.width + 4);
  box.height = std::min(p.size.height - box.y, box.height + 4);
  for (int i = 0; i < 4; ++i) {
    // Corners become relative to the box and are enlarged: one 10 pixels right of the box's left
    // side lands at 40, before the half-pixel shift below.
    dst[i] = (scene.corners[static_cast<std::size_t>(i)] - cv::Point2f(static_cast<float>(box.x), static_cast<float>(box.y))) *
             static_cast<float>(kSuper);
  }
  // Pixel j of the picture (centre at j) is the mean of pixels 4j..4j+3 of
  // the enlarged one, so a point u of the picture lies at 4u + 1.5 there.
  for (auto& d : dst) d += cv::Point2f(0.5f * (kSuper - 1), 0.5f * (kSuper - 1));
  const cv::Mat h = cv::getPerspectiveTransform(src, dst);
  const cv::Size big(box.width * kSuper, box.height * kSuper);
  cv::Mat warped, mask;
  cv::warpPerspective(sheet, warped, h, big, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  // A fully white sheet goes through the same transform to record where the sheet lies.
  // Nearest-neighbour sampling keeps each enlarged pixel at 0 or 255, so the reduction below
  // yields the covered share of the 4x4 block: 4 of 16 gives about 64.
  cv::warpPerspective(cv::Mat(sheet_px, CV_8UC1, cv::Scalar(255)), mask, h, big, cv::INTER_NEAREST,
                      cv::BORDER_CONSTANT);
  cv::Mat small_sheet, small_mask;
  cv::resize(warped, small_sheet, box.size(), 0, 0, cv::INTER_AREA);
  cv::resize(mask, small_mask, box.size(), 0, 0, cv::INTER_AREA);
  cv::Mat roi = scene.image(box);
  for (int y = 0; y < roi.rows; ++y) {
    cv::Vec3b* d = roi.ptr<cv::Vec3b>(y);
    const cv::Vec3b* s = small_sheet.ptr<cv::Vec3b>(y);
    const std::uint8_t* m = small_mask.ptr<std::uint8_t>(y);
    for (int x = 0; x < roi.cols; ++x) {
      const float a = m[x] / 255.0f;
      for (int c = 0; c < 3; ++c) d[x][c] = cv::saturate_cast<std::uint8_t>(s[x][c] * a + d[x][c] * (1 - a));
    }
  }

  // A negative number draws nothing. The digits go on before light, blur and noise, so they are
  // degraded like the rest of the picture.
  if (p.frame_number >= 0) {
    cv::putText(scene.image, std::to_string(p.frame_number), {12, p.size.height - 14}, cv::FONT_HERSHEY_SIMPLEX,
                0.8, cv::Scalar(0, 230, 255), 2, cv::LINE_AA);
  }
  // Light that falls off from one side, focus blur, sensor noise.
  if (p.light_falloff > 0) {
    const double a = std::uniform_real_distribution<double>(0, 2 * kPi)(rng);
    const double dx = std::cos(a), dy = std::sin(a);
    // The picture's extent along the light direction. Measured from the corner chosen below, t
    // runs from 0 there to 1 at the opposite corner. For light along +x it is x / width, so a
    // falloff of 0.4 leaves about 60 % at the right border.
    const double span = std::abs(dx) * p.size.width + std::abs(dy) * p.size.height;
    const double x0 = dx < 0 ? p.size.width : 0, y0 = dy < 0 ? p.size.height : 0;
    for (int y = 0; y < p.size.height; ++y) {
      cv::Vec3b* row = scene.image.ptr<cv::Vec3b>(y);
      for (int x = 0; x < p.size.width; ++x) {
        const double t = ((x - x0) * dx + (y - y0) * dy) / span;
        const double f = 1.0 - p.light_falloff * std::clamp(t, 0.0, 1.0);
        for (int c = 0; c < 3; ++c) row[x][c] = cv::saturate_cast<std::uint8_t>(row[x][c] * f);
      }
    }
  }
  // Blurring comes before the noise, which would otherwise be smoothed away with the picture.
  if (p.blur_sigma > 0) cv::GaussianBlur(scene.image, scene.image, {0, 0}, p.blur_sigma);
  if (p.noise_sigma > 0) {
    cv::Mat noise(scene.image.size(), CV_16SC3);
    // randn draws from OpenCV's own generator, not from rng. Setting its state here ties the noise
    // to the scene's seed instead of to whatever used that generator before.
    cv::theRNG().state = p.seed * 2654435761u + 1;
    cv::randn(noise, 0, p.noise_sigma);
    cv::Mat img16;
    // Signed 16-bit values keep negative noise and sums: 5 with noise -9 becomes -4, and only the
    // conversion back clamps it to 0.
    scene.image.convertTo(img16, CV_16SC3);
    img16 += noise;
    img16.convertTo(scene.image, CV_8UC3);
  }
  return scene;
}

// The index fixes the whole parameter set, given the same size. Inserting a draw among the calls
// of uni changes the values that come after it for every index.
DeskSceneParams VariedDeskScene(int index, cv::Size size) {
  std::mt19937 rng(static_cast<std::uint32_t>(index) * 7919u + 17u);
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  DeskSceneParams p;
  p.size = size;
  p.seed = static_cast<std::uint32_t>(index) + 1;
  p.angle_deg = uni(-30, 30);
  // The rules on the index use 3, 4 and 5, so their combinations repeat only after 60 scenes.
  // Index 9 meets all three: an upright card without print.
  p.portrait = index % 3 == 0;
  p.aspect = index % 4 == 1 ? 1.58 : 1.414;  // a card now and then
  p.sheet_height = p.portrait ? uni(0.55, 0.85) : uni(0.45, 0.75);
  p.perspective = uni(0, 0.03);
  p.noise_sigma = uni(0, 8);
  p.blur_sigma = uni(0, 1.8);
  p.light_falloff = uni(0, 0.4);
  p.clutter = static_cast<int>(uni(0, 9));
  p.text = index % 5 != 4;
  // Place the sheet so that it lies wholly inside with a margin: the
  // extent of the turned sheet, plus the perspective's displacement.
  const double long_side = p.sheet_height * size.height;
  const double short_side = long_side / p.aspect;
  const double w0 = p.portrait ? short_side : long_side, h0 = p.portrait ? long_side : short_side;
  const double a = std::abs(p.angle_deg) * kPi / 180.0;
  // The most a corner can be displaced along one axis, plus a margin of 3 % of the picture's
  // height.
  const double slack = p.perspective * std::hypot(w0, h0) + 0.03 * size.height;
  // Width and height of the upright box around the turned sheet, with the slack on both sides.
  double ew = w0 * std::cos(a) + h0 * std::sin(a) + 2 * slack;
  double eh = w0 * std::sin(a) + h0 * std::cos(a) + 2 * slack;
  // Too large when turned: shrink until it fits.
  const double fit = std::min({1.0, size.width / ew, size.height / eh});
  // The extra 2 % leaves the centre some room even when the sheet only just fits, so the ranges
  // below do not collapse. With a height of 720 and eh = 800, fit is 0.9 and eh becomes 705.6,
  // which leaves the centre between 352.8 and 367.2.
  p.sheet_height *= fit * 0.98;
  ew *= fit * 0.98;
  eh *= fit * 0.98;
  // Stored as a share of the picture's size, which SheetCorners multiplies back into pixels.
  p.centre.x = uni(ew / 2, size.width - ew / 2) / size.width;
  p.centre.y = uni(eh / 2, size.height - eh / 2) / size.height;
  return p;
}

}  // namespace kvq::scene
