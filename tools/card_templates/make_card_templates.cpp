// Draws the ID card's two templates, our own artwork, into the files the
// library carries (control/ops/resources/): the front as a 603 x 376 RGBA
// PNG and the back as a 617 x 382 24-bit BMP, both at 96 dpi (3780 pixels
// per metre). Run it after changing the artwork and commit its output; the
// build never runs it.
//
//   make_card_templates OUT_DIR [SAMPLE_DIR]
//
// With SAMPLE_DIR it also draws both faces of a made-up card there as PNG
// files, to look at the texts in place.
#include <cairo.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "ops/card_face_pictures.h"
#include "ops/card_text.h"
#include "sample_card.h"

namespace {

using kvq::ops::CardFont;
using kvq::ops::CardTextAnchor;
using kvq::ops::CardTextStyle;
using kvq::ops::DrawCardTextUtf8;

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kPixelsPerMetre = 3780;

const char* U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// A light paper tone that runs from one colour to another across the card.
void Paper(cairo_t* cr, int w, int h, double r0, double g0, double b0, double r1, double g1,
           double b1) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, h);
  cairo_pattern_add_color_stop_rgb(p, 0, r0, g0, b0);
  cairo_pattern_add_color_stop_rgb(p, 1, r1, g1, b1);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
}

// Interlaced sine waves across the whole width: the fine line work that
// makes a copy hard to touch up.
void WaveBand(cairo_t* cr, int w, double cy, double amp, double wavelength, int lines, double r,
              double g, double b, double alpha) {
  cairo_set_source_rgba(cr, r, g, b, alpha);
  cairo_set_line_width(cr, 0.6);
  for (int k = 0; k < lines; ++k) {
    const double phase = 2 * kPi * k / lines;
    for (int x = 0; x <= w; ++x) {
      const double y = cy + amp * std::sin(2 * kPi * x / wavelength + phase) +
                       amp * 0.35 * std::sin(4 * kPi * x / (wavelength * 1.7) - 2 * phase);
      if (x == 0) cairo_move_to(cr, x, y); else cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
  }
}

// A hypotrochoid rosette centred at (cx, cy).
void Rosette(cairo_t* cr, double cx, double cy, double big, double small, double arm, double r,
             double g, double b, double alpha, double width) {
  cairo_set_source_rgba(cr, r, g, b, alpha);
  cairo_set_line_width(cr, width);
  const double k = (big - small) / small;
  const int steps = 4000;
  for (int i = 0; i <= steps; ++i) {
    const double t = 2 * kPi * 12 * i / steps;
    const double x = cx + (big - small) * std::cos(t) + arm * std::cos(k * t);
    const double y = cy + (big - small) * std::sin(t) - arm * std::sin(k * t);
    if (i == 0) cairo_move_to(cr, x, y); else cairo_line_to(cr, x, y);
  }
  cairo_stroke(cr);
}

void Border(cairo_t* cr, int w, int h) {
  const double r = 18, m = 3;
  cairo_new_sub_path(cr);
  cairo_arc(cr, w - m - r, m + r, r, -kPi / 2, 0);
  cairo_arc(cr, w - m - r, h - m - r, r, 0, kPi / 2);
  cairo_arc(cr, m + r, h - m - r, r, kPi / 2, kPi);
  cairo_arc(cr, m + r, m + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0.55, 0.62, 0.70, 0.8);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
}

void Label(cairo_t* cr, const char8_t* text, double x, double y, double em = 14.5) {
  const CardTextStyle style{CardFont::kSong, em, false, 0.16, 0.40, 0.66};
  DrawCardTextUtf8(cr, U8(text), style, x, y, CardTextAnchor::kTopLeft);
}

// The front: pattern, then the labels left of where the card's texts go
// (each text's top-left corner is fixed; a label sits 3 px lower since it is
// smaller, so both share a baseline).
void DrawFront(cairo_t* cr, int w, int h) {
  Paper(cr, w, h, 0.97, 0.97, 0.93, 0.93, 0.96, 0.97);
  WaveBand(cr, w, 60, 14, 150, 10, 0.55, 0.75, 0.85, 0.35);
  WaveBand(cr, w, 190, 22, 210, 12, 0.85, 0.70, 0.75, 0.25);
  WaveBand(cr, w, 330, 16, 170, 10, 0.60, 0.80, 0.70, 0.30);
  Rosette(cr, 480, 190, 150, 41, 60, 0.70, 0.80, 0.90, 0.30, 0.5);
  Rosette(cr, 150, 260, 110, 27, 35, 0.85, 0.78, 0.60, 0.25, 0.5);
  Border(cr, w, h);
  Label(cr, u8"姓  名", 38, 68);
  Label(cr, u8"性  别", 38, 114);
  Label(cr, u8"民  族", 176, 112);
  Label(cr, u8"出  生", 38, 158);
  Label(cr, u8"年", 150, 158);
  Label(cr, u8"月", 238, 158);
  Label(cr, u8"日", 294, 158);
  Label(cr, u8"住  址", 38, 203);
  Label(cr, u8"公民身份证号码", 38, 316);
}

// Our own mark for the back: rings, a rosette and a ray crown, in the card's
// red and gold.
void Mark(cairo_t* cr, double cx, double cy, double radius) {
  cairo_set_source_rgb(cr, 0.80, 0.62, 0.20);
  cairo_set_line_width(cr, 2.5);
  cairo_arc(cr, cx, cy, radius, 0, 2 * kPi);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 1);
  cairo_arc(cr, cx, cy, radius - 5, 0, 2 * kPi);
  cairo_stroke(cr);
  for (int i = 0; i < 36; ++i) {
    const double a = 2 * kPi * i / 36;
    cairo_move_to(cr, cx + (radius - 9) * std::cos(a), cy + (radius - 9) * std::sin(a));
    cairo_line_to(cr, cx + (radius - 16) * std::cos(a), cy + (radius - 16) * std::sin(a));
  }
  cairo_stroke(cr);
  Rosette(cr, cx, cy, radius - 18, (radius - 18) / 7, (radius - 18) / 3, 0.78, 0.12, 0.10, 0.9,
          0.8);
  cairo_set_source_rgb(cr, 0.78, 0.12, 0.10);
  cairo_arc(cr, cx, cy, radius * 0.16, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.95, 0.80, 0.35);
  cairo_arc(cr, cx, cy, radius * 0.08, 0, 2 * kPi);
  cairo_fill(cr);
}

void DrawBack(cairo_t* cr, int w, int h) {
  Paper(cr, w, h, 0.96, 0.95, 0.90, 0.92, 0.95, 0.97);
  WaveBand(cr, w, 70, 18, 190, 12, 0.85, 0.72, 0.60, 0.28);
  WaveBand(cr, w, 220, 20, 160, 12, 0.58, 0.76, 0.88, 0.30);
  WaveBand(cr, w, 340, 14, 140, 10, 0.80, 0.70, 0.82, 0.25);
  Rosette(cr, 470, 210, 160, 45, 70, 0.70, 0.82, 0.88, 0.28, 0.5);
  Border(cr, w, h);
  Mark(cr, 95, 95, 62);
  const CardTextStyle title{CardFont::kSong, 30, true, 0.10, 0.10, 0.10};
  DrawCardTextUtf8(cr, U8(u8"中华人民共和国"), title, 380, 95, CardTextAnchor::kBottomCentre);
  const CardTextStyle big{CardFont::kSong, 46, true, 0.10, 0.10, 0.10};
  DrawCardTextUtf8(cr, U8(u8"居民身份证"), big, 380, 170, CardTextAnchor::kBottomCentre);
  Label(cr, u8"签发机关", 92, 266, 16);
  Label(cr, u8"有效期限", 92, 313, 16);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// An RGBA PNG (cairo itself would drop the alpha channel of an opaque
// picture) with a pHYs chunk right after IHDR for the resolution.
std::vector<std::uint8_t> PngWithResolution(cairo_surface_t* surface) {
  const cv::Mat bgra(cairo_image_surface_get_height(surface), cairo_image_surface_get_width(surface),
                     CV_8UC4, cairo_image_surface_get_data(surface),
                     static_cast<std::size_t>(cairo_image_surface_get_stride(surface)));
  std::vector<std::uint8_t> png;
  cv::imencode(".png", bgra, png);
  std::vector<std::uint8_t> chunk = {0, 0, 0, 9, 'p', 'H', 'Y', 's'};
  for (int i = 0; i < 2; ++i) {
    for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<std::uint8_t>(kPixelsPerMetre >> s));
  }
  chunk.push_back(1);  // unit: metre
  const uLong crc = crc32(0, chunk.data() + 4, 13);
  for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> s));
  constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
  png.insert(png.begin() + kAfterHeader, chunk.begin(), chunk.end());
  return png;
}

std::vector<std::uint8_t> Bmp24(cairo_surface_t* surface) {
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const std::uint32_t row = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
  const std::uint32_t pixels = row * static_cast<std::uint32_t>(h);
  std::vector<std::uint8_t> out = {'B', 'M'};
  PutU32(out, 54 + pixels);
  PutU32(out, 0);
  PutU32(out, 54);
  PutU32(out, 40);
  PutU32(out, static_cast<std::uint32_t>(w));
  PutU32(out, static_cast<std::uint32_t>(h));
  PutU16(out, 1);
  PutU16(out, 24);
  PutU32(out, 0);
  PutU32(out, pixels);
  PutU32(out, kPixelsPerMetre);
  PutU32(out, kPixelsPerMetre);
  PutU32(out, 0);
  PutU32(out, 0);
  for (int y = h - 1; y >= 0; --y) {
    const unsigned char* p = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x) out.insert(out.end(), p + 4 * x, p + 4 * x + 3);
    out.resize(out.size() + (row - static_cast<std::uint32_t>(w) * 3), 0);
  }
  return out;
}

template <typename Draw, typename Encode>
bool Make(const std::string& path, cairo_format_t format, int w, int h, Draw draw, Encode encode) {
  cairo_surface_t* surface = cairo_image_surface_create(format, w, h);
  cairo_t* cr = cairo_create(surface);
  draw(cr, w, h);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const bool ok = WriteFile(path, encode(surface));
  cairo_surface_destroy(surface);
  return ok;
}

// A made-up card drawn with the templates the library was built with.
bool WriteSample(const std::string& dir) {
  const auto faces = kvq::ops::DrawCardFaces(kvq::samples::SampleCardTexts(),
                                             kvq::samples::SampleCardPhotoBase64(), {});
  return !faces.front.empty() && !faces.back.empty() &&
         cv::imwrite(dir + "/sample_front.png", faces.front) &&
         cv::imwrite(dir + "/sample_back.png", faces.back);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_card_templates OUT_DIR [SAMPLE_DIR]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = Make(dir + "/card_front.png", CAIRO_FORMAT_ARGB32, 603, 376, DrawFront,
                       PngWithResolution) &&
                  Make(dir + "/card_back.bmp", CAIRO_FORMAT_RGB24, 617, 382, DrawBack, Bmp24);
  if (!ok) {
    std::fprintf(stderr, "make_card_templates: could not write to %s\n", dir.c_str());
    return 1;
  }
  if (argc > 2 && !WriteSample(argv[2])) {
    std::fprintf(stderr, "make_card_templates: could not draw the sample in %s\n", argv[2]);
    return 1;
  }
  return 0;
}
