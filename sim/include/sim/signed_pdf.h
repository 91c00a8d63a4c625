// What the simulated customer produces when signing: a handwritten pen
// trajectory, the pictures made from it, and the document with the signature
// drawn onto its page.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::sim::signing {

struct PenSample {
  double x = 0, y = 0;  // pixels of the signing area, origin top-left
  double p = 0;         // pressure 0..1
  int t = 0;            // milliseconds since the first touch
};
// One stroke: touch, moves, lift.
using Stroke = std::vector<PenSample>;

struct Trajectory {
  int width = 600;   // signing area in pixels
  int height = 300;
  std::vector<Stroke> strokes;
};

// A plausible handwritten signature (a looping name, a dot, a flourish);
// `seed` varies it slightly.
Trajectory MakeTrajectory(std::uint32_t seed, int width = 600, int height = 300);

// The trajectory XML the replay reads: "ArrayOfPS" with "xmlns:xsi"="W,H",
// per stroke one "Ps" act="0" (touch), one act="2" (pen moving, with
// pressure) and one act="1" (lift), each holding "parameters"/"pif" samples.
std::string TrajectoryXml(const Trajectory& t);

// PNG of the signature on a transparent background, the size of the area.
std::string SignaturePng(const Trajectory& t);
// PNG of a grey fingerprint, `size` pixels square.
std::string FingerprintPng(std::uint32_t seed, int size = 256);

// PNG of a snapshot of the customer (a grey silhouette), w x h pixels.
std::string SnapshotPng(int w = 160, int h = 120);

// A one-page PDF (w x h points) holding only the signature strokes.
std::string SignatureOverlayPdf(const Trajectory& t, double w_pt, double h_pt);

// The document with the signature drawn onto its page(s) at `location`:
// placements separated by '|', each "x1,y1,x2,y2" (points from the top-left
// of the last page) or "page,x1,y1,x2,y2" (page from 1). A placement that
// cannot be read puts the signature near the bottom right of the last page.
// nullopt when `pdf` is not a PDF qpdf can read.
std::optional<std::string> StampSignature(std::string_view pdf, std::string_view location,
                                          const Trajectory& t);

// A simple one-page A4 document with a title and lines of text (ASCII/UTF-8
// as Cairo's toy font draws them), for requests that bring no document.
std::string SimpleDocumentPdf(std::string_view title, const std::vector<std::string>& lines);

// A form built from a template: a title and rows of text (UTF-8, in a font
// with Chinese glyphs), one A4 page. The customer's signature is
// drawn right of the first row that holds `sign_key`, the picture
// `stamp_png` right of the first row that holds `stamp_key`; each place is
// returned in `places` (points from the top-left: x1, y1, x2, y2), signature
// first. nullopt when a keyword is in no row or `stamp_png` is no PNG.
struct FormPlaces {
  double sign[4] = {};
  double stamp[4] = {};
};
std::optional<std::string> TemplateFormPdf(std::string_view title,
                                           const std::vector<std::string>& rows,
                                           std::string_view sign_key, const Trajectory& t,
                                           std::string_view stamp_key, std::string_view stamp_png,
                                           FormPlaces* places = nullptr);

}  // namespace kvq::sim::signing
