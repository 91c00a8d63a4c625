#include "replay/stroke_drawing.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>

namespace kvq::replay {
namespace {

constexpr int kFilterSamples = 16;   // the first samples of a stroke pass a finer filter
constexpr float kFineDistance = 1.0f;
constexpr float kCoarseDistance = 4.0f;
constexpr int kSmoothAfter = 5;      // samples of a stroke before positions are averaged
constexpr float kControlFactor = 0.5f;
constexpr int kWidthSteps = 5;       // pieces over which the width moves to a new pressure
constexpr int kTailPieces = 7;

}  // namespace

bool StrokeDrawing::AddPoint(float x, float y, int pressure) {
  if (pressure == 0) {
    if (points_.empty() || points_.back().pressure <= 0) return false;
    stroke_start_counter_ = 0;
    const Point up{x, y, 0};
    points_.push_back(up);
    controls_.push_back(up);
    controls_.push_back(up);
    previous_.x = -1.0f;
    smoothing_counter_ = 0;
    return true;
  }

  // Samples close to the last point add nothing but jitter; the start of a
  // stroke keeps finer detail than its run.
  if (!points_.empty()) {
    const float limit = stroke_start_counter_ < kFilterSamples ? kFineDistance : kCoarseDistance;
    if (stroke_start_counter_ < kFilterSamples) ++stroke_start_counter_;
    const Point& last = points_.back();
    if (std::fabs(x - last.x) < limit && std::fabs(y - last.y) < limit) return false;
  }

  ++smoothing_counter_;
  if (smoothing_counter_ > kSmoothAfter && points_.size() % 2 == 1) {
    previous_.x = (x + points_.back().x) * 0.5f;
    previous_.y = (y + points_.back().y) * 0.5f;
  }
  const Point sample{x, y, pressure};
  points_.push_back(previous_.x >= 0.0f ? previous_ : sample);
  previous_ = sample;
  if (points_.size() >= 3) AppendControlPoints();
  return true;
}

// The control points of the middle one of the last three points: the two
// midpoints towards its neighbours, moved so that the point they split at
// (in the ratio of the neighbour distances) lies on the curve point.
void StrokeDrawing::AppendControlPoints() {
  const Point& p0 = points_[points_.size() - 3];
  const Point& p1 = points_[points_.size() - 2];
  const Point& p2 = points_[points_.size() - 1];
  const float m1x = p1.x + kControlFactor * (p0.x - p1.x);
  const float m1y = p1.y + kControlFactor * (p0.y - p1.y);
  const float m2x = p1.x + kControlFactor * (p2.x - p1.x);
  const float m2y = p1.y + kControlFactor * (p2.y - p1.y);
  auto length = [](const Point& a, const Point& b) {
    const double dx = std::trunc(std::fabs(a.x - b.x));
    const double dy = std::trunc(std::fabs(a.y - b.y));
    return std::sqrt(dx * dx + dy * dy);
  };
  const double l1 = length(p0, p1);
  const double l2 = length(p2, p1);
  const float k = static_cast<float>(l1 / (l1 + l2 + 0.0001));
  const float mkx = m1x + k * (m2x - m1x);
  const float mky = m1y + k * (m2y - m1y);
  const float ox = p1.x - mkx;
  const float oy = p1.y - mky;
  controls_.push_back({m1x + ox, m1y + oy, 0});
  controls_.push_back({m2x + ox, m2y + oy, 0});
}

void StrokeDrawing::DrawSegment(cairo_t* cr, double width, const Point& a, const Point& b) const {
  // A pen is never thinner than a pixel (a falling tail would otherwise ask
  // for a negative width).
  cairo_set_line_width(cr, width < 1.0 ? 1.0 : width);
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  cairo_stroke(cr);
}

void StrokeDrawing::PaintNext(cairo_t* cr) {
  const long n = static_cast<long>(points_.size());
  const long d = drawn_;
  if (n == 0 || d > n - 2) return;

  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);

  const Point& last = points_.back();
  if (last.pressure != 0) {
    // The width moves to a new pressure over five pieces, so it swells and
    // thins smoothly instead of jumping with every sample.
    int width = 1;
    if (target_width_ <= 0.0f) {
      target_width_ = static_cast<float>(last.pressure);
      previous_target_width_ = 0.0f;
    } else if (const long r = d % kWidthSteps; r == 0) {
      previous_target_width_ = target_width_;
      width = static_cast<int>(target_width_);
      target_width_ = static_cast<float>(last.pressure);
    } else {
      width = static_cast<int>(static_cast<float>(r) * (target_width_ - previous_target_width_) / kWidthSteps +
                               previous_target_width_);
    }
    current_width_ = width;

    const long gap = d - stroke_start_;
    const long left = 2 * d - 5;  // right control point of point d-2
    if (gap >= 3 && left + 1 < static_cast<long>(controls_.size())) {
      const Point& a = points_[d - 2];
      const Point& b = points_[d - 1];
      const Point& c1 = controls_[left];
      const Point& c2 = controls_[left + 1];
      cairo_set_line_width(cr, width < 1 ? 1.0 : width);
      cairo_move_to(cr, a.x, a.y);
      cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, b.x, b.y);
      cairo_stroke(cr);
    } else if (gap == 1 || gap == 2) {
      DrawSegment(cr, width, points_[d - 1], points_[d]);
    }
    ++drawn_;
  } else {
    // The stroke has ended: a tail running 40 % past the last point and
    // thinning towards its pressure, as a lifting pen leaves it.
    const bool pressed = d >= 3 && n >= 3 && points_[d - 2].pressure != 0 && points_[d - 1].pressure != 0 &&
                         points_[d].pressure != 0;
    if (pressed) {
      const Point& a = points_[d - 2];
      const Point& b = points_[d];
      const double step = (current_width_ - points_[d].pressure) / 5.0;
      auto at = [&](int i) {
        const float f = 0.2f * static_cast<float>(i);
        return Point{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), 0};
      };
      for (int i = 0; i < kTailPieces; ++i) DrawSegment(cr, current_width_ - i * step, at(i), at(i + 1));
    }
    drawn_ = n;
    stroke_start_ = n;
  }
  cairo_restore(cr);
}

}  // namespace kvq::replay
