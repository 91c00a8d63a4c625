// Trajectories for the replay tests, written as the terminal writes them,
// and what the tests read off a picture.
#pragma once
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "replay/replay.h"
#include "replay/trajectory.h"
#include "sim/signed_pdf.h"

namespace kvq::replay::test {

struct Pen {
  double x, y, p;
  int t;
};
using PenStroke = std::vector<Pen>;

// One "Ps" act="0" (touch), one act="2" (moving, with pressure) and one
// act="1" (lift) per stroke, as the terminal groups them.
inline std::string TrajectoryXml(int w, int h, const std::vector<PenStroke>& strokes) {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  x += "<ArrayOfPS xmlns:xsi=\"" + std::to_string(w) + "," + std::to_string(h) + "\">\r\n";
  char buf[160];
  int index = 0;
  auto group = [&](const char* act, const PenStroke& s, std::size_t from, std::size_t to) {
    x += std::string("<Ps act=\"") + act + "\"><parameters>";
    for (std::size_t i = from; i < to; ++i) {
      std::snprintf(buf, sizeof buf, "<pif x=\"%.1f\" y=\"%.1f\" p=\"%.2f\" t=\"%d\" i=\"%d\" />", s[i].x, s[i].y,
                    s[i].p, s[i].t, index++);
      x += buf;
    }
    x += "</parameters></Ps>\r\n";
  };
  for (const PenStroke& s : strokes) {
    group("0", s, 0, 1);
    group("2", s, 1, s.size() - 1);
    group("1", s, s.size() - 1, s.size());
  }
  return x + "</ArrayOfPS>\r\n";
}

// A straight stroke from (x0, y) to (x1, y), a sample every `step` pixels and
// `dt` ms, starting at t0.
inline PenStroke Line(double x0, double x1, double y, double p, int t0, double step = 5, int dt = 10) {
  PenStroke s;
  int t = t0;
  for (double x = x0; x <= x1 + 1e-9; x += step, t += dt) s.push_back({x, y, p, t});
  return s;
}

// The simulated customer's signature (600 x 300), as the signing writes it.
inline std::string SimulatorXml(std::uint32_t seed = 7) {
  return sim::signing::TrajectoryXml(sim::signing::MakeTrajectory(seed));
}

inline Trajectory Parsed(const std::string& xml) {
  std::optional<Trajectory> t = ParseTrajectory(xml);
  return t ? *t : Trajectory{};
}

// A picture of the replay, the surface's owner destroys it.
struct Picture {
  cairo_surface_t* surface = nullptr;
  explicit Picture(cairo_surface_t* s) : surface(s) {}
  Picture(Picture&& o) noexcept : surface(o.surface) { o.surface = nullptr; }
  ~Picture() {
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
  int width() const { return cairo_image_surface_get_width(surface); }
  int height() const { return cairo_image_surface_get_height(surface); }
  std::uint32_t At(int x, int y) const {
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  }
  // Drawn on: anything darker than the background.
  bool Ink(int x, int y) const { return At(x, y) != kBackgroundRgb; }
  int InkCount(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += Ink(x, y) ? 1 : 0;
    return n;
  }
  int InkCount() const { return InkCount(0, 0, width(), height()); }
};

// The finished replay, drawn without waiting.
inline Picture Render(const Trajectory& t) {
  Canvas canvas(AreaFor(t));
  RunReplay(t, canvas, {});
  const Area a = canvas.area();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
  cairo_t* cr = cairo_create(s);
  canvas.CopyTo(cr);
  cairo_destroy(cr);
  return Picture(s);
}

inline Picture LoadPng(const std::string& path) {
  return Picture(cairo_image_surface_create_from_png(path.c_str()));
}

}  // namespace kvq::replay::test
