// The signature's line: samples fed one by one become a smoothed curve whose
// width follows the pen's pressure, drawn piece by piece onto whatever holds
// the earlier pieces (a window's image, a PNG, a benchmark's surface). The
// window, the timing and the file format live elsewhere; this is only the
// geometry and the pen, so every host draws exactly the same signature.
#pragma once
#include <vector>

struct _cairo;

namespace kvq::replay {

class StrokeDrawing {
 public:
  // Feeds one sample in drawing-area pixels; pressure 0 means the pen is up.
  // True when the sample changed the curve: the caller then paints once
  // (PaintNext), exactly once per accepted sample, as the pieces are counted
  // in paints.
  bool AddPoint(float x, float y, int pressure);
  // Adds at most one new piece of the curve on top of what `cr` already
  // shows; paints no background.
  void PaintNext(_cairo* cr);

  struct Point {
    float x = 0;
    float y = 0;
    int pressure = 0;
  };
  const std::vector<Point>& points() const { return points_; }
  int current_width() const { return current_width_; }

 private:
  void AppendControlPoints();
  void DrawSegment(_cairo* cr, double width, const Point& a, const Point& b) const;

  // The curve trails the pen by one sample; point j >= 1 has its Bezier
  // control points at 2j-2 (left) and 2j-1 (right) of controls_.
  std::vector<Point> points_;
  std::vector<Point> controls_;
  Point previous_{-1.0f, 0, 0};  // the last accepted sample; x < 0: none in this stroke
  int stroke_start_counter_ = 0;  // samples the distance filter tested; stops at 16
  int smoothing_counter_ = 0;     // samples accepted in this stroke
  long drawn_ = 0;                // next piece to draw
  long stroke_start_ = 0;         // drawn_ where the current stroke began
  float target_width_ = -1.0f;
  float previous_target_width_ = 0.0f;
  int current_width_ = 0;
};

}  // namespace kvq::replay
