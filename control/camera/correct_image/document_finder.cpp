/*
 * Finds a sheet of paper in a photo and cuts it out as an upright rectangle. FindDocument shrinks
 * the picture, collects four-sided candidates from edges and from bright regions, and scores each
 * by its edge support, contrast and size. The winner is scaled back up and its sides are fitted to
 * the edges of the full picture. StraightenDocument then maps the four corners to a rectangle.
 * Both rely on the corner order set by Ordered: top-left, top-right, bottom-right, bottom-left.
 */
#include "correct_image/document_finder.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace kvq::correct {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Pictures are searched at about this size; corners are then refined on the
// full picture.
constexpr int kWorkSide = 720;
// A document covers at least this share of the picture.
constexpr double kMinAreaShare = 0.06;

using Quad = std::array<cv::Point2f, 4>;

// Positive when the path o, a, b turns clockwise as seen, with y growing downwards: (0,0), (1,0),
// (1,1) gives 1.
double Cross(cv::Point2f o, cv::Point2f a, cv::Point2f b) {
  return static_cast<double>(a.x - o.x) * (b.y - o.y) - static_cast<double>(a.y - o.y) * (b.x - o.x);
}

// The turns at all four corners must have the same sign, which rules out dents and crossing sides.
// A turn near zero means three corners on one line and is refused too.
bool Convex(const Quad& q) {
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const double c = Cross(q[i], q[(i + 1) % 4], q[(i + 2) % 4]);
    if (std::abs(c) < 1e-6) return false;
    const int s = c > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return true;
}

double Area(const Quad& q) {
  double a = 0;
  for (int i = 0; i < 4; ++i) a += static_cast<double>(q[i].x) * q[(i + 1) % 4].y - static_cast<double>(q[(i + 1) % 4].x) * q[i].y;
  return std::abs(a) / 2;
}

// Clockwise as seen (y grows downwards), starting at the corner whose next
// edge runs most nearly left to right: the document's own top-left.
Quad Ordered(Quad q) {
  cv::Point2f c(0, 0);
  for (const auto& p : q) c += p * 0.25f;
  // With y pointing down, a growing angle around the centre runs clockwise on the screen.
  std::sort(q.begin(), q.end(), [&](cv::Point2f a, cv::Point2f b) {
    return std::atan2(a.y - c.y, a.x - c.x) < std::atan2(b.y - c.y, b.x - c.x);
  });
  int start = 0;
  double best = -2;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f d = q[(i + 1) % 4] - q[i];
    // The cosine is 1 for an edge running exactly left to right and -1 for the reverse; the lower
    // bound avoids dividing by zero when two corners coincide.
    const double cosine = d.x / std::max(1e-9, static_cast<double>(std::hypot(d.x, d.y)));
    if (cosine > best) {
      best = cosine;
      start = i;
    }
  }
  std::rotate(q.begin(), q.begin() + start, q.end());
  return q;
}

// Four corners from a convex hull: the polygon simplified until four remain.
bool QuadFromHull(const std::vector<cv::Point>& hull, Quad* out) {
  const double perimeter = cv::arcLength(hull, true);
  std::vector<cv::Point> poly;
  // The tolerance grows from 1% of the perimeter in steps of 0.5%. A step may jump past four
  // corners to three, and that hull is then rejected.
  for (double eps = 0.01; eps < 0.12; eps += 0.005) {
    cv::approxPolyDP(hull, poly, eps * perimeter, true);
    if (poly.size() <= 4) break;
  }
  if (poly.size() != 4) return false;
  for (int i = 0; i < 4; ++i) (*out)[i] = cv::Point2f(static_cast<float>(poly[i].x), static_cast<float>(poly[i].y));
  return Convex(*out);
}

struct Maps {
  cv::Mat grey;      // CV_8U
  cv::Mat white;     // CV_8U, the darkest channel: high for white paper only
  cv::Mat gx, gy;    // CV_32F gradients of the smoothed grey
};

Maps MakeMaps(const cv::Mat& image) {
  Maps m;
  if (image.channels() == 1) {
    m.grey = image.clone();
    m.white = image.clone();
  } else {
    cv::cvtColor(image, m.grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Mat> ch;
    cv::split(image, ch);
    m.white = cv::min(cv::min(ch[0], ch[1]), ch[2]);
  }
  cv::Mat smooth;
  cv::GaussianBlur(m.grey, smooth, {0, 0}, 1.2);
  cv::Sobel(smooth, m.gx, CV_32F, 1, 0, 3);
  cv::Sobel(smooth, m.gy, CV_32F, 0, 1, 3);
  return m;
}

// Nearest pixel, with positions outside the picture moved to its border, so callers may sample
// past the edge. Anything other than CV_8U is read as float.
float At(const cv::Mat& m, cv::Point2f p) {
  const int x = std::clamp(cvRound(p.x), 0, m.cols - 1);
  const int y = std::clamp(cvRound(p.y), 0, m.rows - 1);
  return m.type() == CV_8U ? m.at<std::uint8_t>(y, x) : m.at<float>(y, x);
}

// How well the picture supports a quad: the share of points along its sides
// that sit on an edge across the side, and paper brighter inside than out.
double Score(const Maps& m, const Quad& q) {
  int on_edge = 0, samples = 0;
  double inside = 0, outside = 0;
  const cv::Point2f c = (q[0] + q[1] + q[2] + q[3]) * 0.25f;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f a = q[i], b = q[(i + 1) % 4];
    const cv::Point2f d = b - a;
    const float len = std::hypot(d.x, d.y);
    // Avoids dividing by a tiny length below; a score of 0 can never win, so an accepted quad has
    // sides of at least 4 pixels.
    if (len < 4) return 0;
    cv::Point2f n(-d.y / len, d.x / len);
    if ((c - a).dot(n) < 0) n = -n;  // pointing inwards
    for (int k = 1; k < 24; ++k) {
      const cv::Point2f p = a + d * (k / 24.0f);
      float best = 0;
      // Looks up to 2 pixels to either side, as a candidate's side may lie slightly off the edge.
      // Projecting the gradient on the normal ignores edges that cross the side, such as lines of
      // text.
      for (int t = -2; t <= 2; ++t) {
        const cv::Point2f s = p + n * static_cast<float>(t);
        best = std::max(best, std::abs(At(m.gx, s) * n.x + At(m.gy, s) * n.y));
      }
      if (best > 60) ++on_edge;
      ++samples;
      // Brightness is compared 4 pixels inside and outside the side, clear of the edge itself.
      inside += At(m.white, p + n * 4.0f);
      outside += At(m.white, p - n * 4.0f);
    }
  }
  const double support = static_cast<double>(on_edge) / samples;
  const double contrast = (inside - outside) / samples;
  // The root of the area favours larger quads without letting size outweigh support. A 400 by 300
  // quad with 90% support scores about 312 with contrast and 78 without.
  return support * (contrast > 8 ? 1.0 : 0.25) * std::sqrt(Area(q));
}

void AddCandidates(const cv::Mat& binary, double min_area, std::vector<Quad>* out) {
  std::vector<std::vector<cv::Point>> contours;
  // RETR_LIST also returns contours nested in others, so a sheet inside a larger outline is still
  // seen.
  cv::findContours(binary, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  for (const auto& contour : contours) {
    if (contour.size() < 4) continue;
    std::vector<cv::Point> hull;
    cv::convexHull(contour, hull);
    // The hull's area is measured, not the contour's, so an outline with gaps or dents still
    // counts at its full extent.
    if (cv::contourArea(hull) < min_area) continue;
    Quad q;
    if (QuadFromHull(hull, &q)) out->push_back(Ordered(q));
  }
}

// Each side moved onto the strongest edge across it nearby, the corners then
// where the fitted sides meet.
bool Refine(const Maps& m, const Quad& q, float reach, Quad* out) {
  // Sides must have a length above zero, because it divides below. On false, out may hold unusable
  // corners, so callers must ignore it.
  const cv::Point2f c = (q[0] + q[1] + q[2] + q[3]) * 0.25f;
  cv::Vec4f lines[4];
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f a = q[i], b = q[(i + 1) % 4];
    const cv::Point2f d = b - a;
    const float len = std::hypot(d.x, d.y);
    cv::Point2f n(-d.y / len, d.x / len);
    if ((c - a).dot(n) < 0) n = -n;
    std::vector<cv::Point2f> points;
    const int count = std::max(8, static_cast<int>(len / 6));
    // Stay clear of the corners, where the other side's edge interferes.
    for (int k = 0; k < count; ++k) {
      // Spreads the points from 8% to 92% of the side.
      const cv::Point2f p = a + d * (0.08f + 0.84f * k / (count - 1));
      float best = 0, best_t = 0;
      for (float t = -reach; t <= reach; t += 0.5f) {
        const cv::Point2f s = p + n * t;
        // Positions at the border are skipped, since At would clamp them and repeat border values.
        if (s.x < 1 || s.y < 1 || s.x > m.gx.cols - 2 || s.y > m.gx.rows - 2) continue;
        const float g = std::abs(At(m.gx, s) * n.x + At(m.gy, s) * n.y);
        if (g > best) {
          best = g;
          best_t = t;
        }
      }
      if (best > 40) points.push_back(p + n * best_t);
    }
    // Too few edge points would let a few stray ones decide the line. The Huber distance below
    // limits the pull of outliers.
    if (points.size() < 6) return false;
    cv::fitLine(points, lines[i], cv::DIST_HUBER, 0, 0.01, 0.01);
  }
  for (int i = 0; i < 4; ++i) {
    // Corner i is where side i - 1 meets side i. fitLine gives a unit direction followed by a
    // point on the line, so det is the sine of the angle between the sides and is near zero when
    // they are parallel.
    const cv::Vec4f& l1 = lines[(i + 3) % 4];
    const cv::Vec4f& l2 = lines[i];
    const double det = static_cast<double>(l1[0]) * l2[1] - static_cast<double>(l1[1]) * l2[0];
    if (std::abs(det) < 1e-6) return false;
    const double t = ((l2[2] - l1[2]) * l2[1] - (l2[3] - l1[3]) * l2[0]) / det;
    (*out)[i] = cv::Point2f(static_cast<float>(l1[2] + t * l1[0]), static_cast<float>(l1[3] + t * l1[1]));
  }
  return Convex(*out);
}

// Averages the directions of the top and bottom sides, in degrees. y is negated, so a
// counter-clockwise turn is positive: a top side rising 10 over 100 pixels gives about 5.7.
double TurnOf(const Quad& q) {
  const cv::Point2f top = q[1] - q[0];
  const cv::Point2f bottom = q[2] - q[3];
  const double a1 = std::atan2(-top.y, top.x);
  const double a2 = std::atan2(-bottom.y, bottom.x);
  return (a1 + a2) / 2 * 180.0 / kPi;
}

Quad WholeImage(cv::Size size) {
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  return {cv::Point2f(0, 0), cv::Point2f(w, 0), cv::Point2f(w, h), cv::Point2f(0, h)};
}

}  // namespace

DocumentQuad FindDocument(const cv::Mat& image) {
  DocumentQuad result;
  if (image.empty() || image.depth() != CV_8U) return result;
  // The whole picture is the fallback, so the corners are usable even when nothing is found.
  result.corners = WholeImage(image.size());
  // Never above 1, so small pictures are not enlarged. A longer side of 2880 gives 0.25.
  const double scale = std::min(1.0, static_cast<double>(kWorkSide) / std::max(image.cols, image.rows));
  cv::Mat small;
  if (scale < 1) {
    cv::resize(image, small, {}, scale, scale, cv::INTER_AREA);
  } else {
    small = image;
  }
  const Maps work = MakeMaps(small);
  const double min_area = kMinAreaShare * small.cols * small.rows;

  std::vector<Quad> candidates;
  // Outlines: edges, closed over small gaps.
  cv::Mat smooth, edges;
  cv::GaussianBlur(work.grey, smooth, {0, 0}, 1.5);
  // The low thresholds catch faint paper edges, the high ones drop texture that would join up with
  // the outline.
  for (const auto& [lo, hi] : {std::pair{20.0, 60.0}, std::pair{40.0, 120.0}}) {
    cv::Canny(smooth, edges, lo, hi);
    cv::dilate(edges, edges, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
    AddCandidates(edges, min_area, &candidates);
  }
  // Regions: paper is whiter than the desk, also where the light falls off.
  cv::Mat white, flat, binary;
  cv::GaussianBlur(work.white, white, {0, 0}, 2);
  cv::threshold(white, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  cv::morphologyEx(binary, binary, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {9, 9}));
  AddCandidates(binary, min_area, &candidates);
  // The light across the picture: a wide blur, done on a small copy.
  cv::Mat tiny, background;
  cv::resize(white, tiny, {}, 0.125, 0.125, cv::INTER_AREA);
  cv::GaussianBlur(tiny, tiny, {0, 0}, std::max(tiny.cols, tiny.rows) / 6.0);
  cv::resize(tiny, background, white.size(), 0, 0, cv::INTER_LINEAR);
  // Dividing by the local light evens out shadows: paper at 150 on a background of 100 and paper
  // at 75 on 50 both become 192, so one threshold fits both.
  cv::divide(white, background, flat, 128);
  cv::threshold(flat, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  cv::morphologyEx(binary, binary, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {9, 9}));
  AddCandidates(binary, min_area, &candidates);

  // The winner must then reach 0.35 times the root of the minimum area. For a 720 by 540 working
  // picture that is about 53.
  double best_score = 0;
  Quad best{};
  for (const Quad& q : candidates) {
    const double s = Score(work, q);
    if (s > best_score) {
      best_score = s;
      best = q;
    }
  }
  // A quad without enough edge along it is no document.
  if (best_score < 0.35 * std::sqrt(min_area)) return result;

  Quad full;
  for (int i = 0; i < 4; ++i) full[i] = best[i] * static_cast<float>(1.0 / scale);
  const Maps whole = scale < 1 ? MakeMaps(image) : work;
  Quad refined;
  // One working pixel covers 1 / scale full pixels, so the search widens with the reduction: 10
  // pixels at a scale of 0.25, and at least 3.
  const float reach = static_cast<float>(std::max(3.0, 2.5 / scale));
  // A large change in area means a side jumped to some other edge. The scaled-up quad is then
  // kept, and the document still counts as found.
  if (Refine(whole, full, reach, &refined) && std::abs(Area(refined) / Area(full) - 1) < 0.15) {
    // Once more, closer, from the better start.
    Quad again;
    if (Refine(whole, refined, 2.0f, &again) && std::abs(Area(again) / Area(refined) - 1) < 0.05) {
      refined = again;
    }
    full = refined;
  }
  result.found = true;
  // Moved corners may change which one counts as top-left, so the order is set again before the
  // angle is taken.
  result.corners = Ordered(full);
  result.angle_deg = TurnOf(result.corners);
  return result;
}

cv::Mat StraightenDocument(const cv::Mat& image, const DocumentQuad& quad) {
  // A copy, so the result does not share pixels with the input.
  if (!quad.found) return image.clone();
  const Quad& q = quad.corners;
  auto len = [](cv::Point2f a, cv::Point2f b) { return std::hypot(a.x - b.x, a.y - b.y); };
  // Opposite sides differ under perspective, so their mean is used: 100 and 110 give 105. The
  // lower bound of 1 keeps the output from being empty.
  const int w = std::max(1, cvRound((len(q[0], q[1]) + len(q[3], q[2])) / 2));
  const int h = std::max(1, cvRound((len(q[0], q[3]) + len(q[1], q[2])) / 2));
  const cv::Point2f dst[4] = {{0, 0},
                              {static_cast<float>(w), 0},
                              {static_cast<float>(w), static_cast<float>(h)},
                              {0, static_cast<float>(h)}};
  const cv::Mat t = cv::getPerspectiveTransform(q.data(), dst);
  cv::Mat out;
  // Fitted corners may lie outside the picture; border pixels are repeated there.
  cv::warpPerspective(image, out, t, {w, h}, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return out;
}

}  // namespace kvq::correct
