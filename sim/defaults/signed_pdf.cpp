// The simulated customer's signature: trajectory, pictures (Cairo) and the
// signed document (the signature drawn by Cairo as a one-page PDF, placed
// onto the target page as a form XObject with qpdf and appended to the
// document as an incremental update); forms built from a template.
#include "sim/signed_pdf.h"

#include "defaults/pdf_update.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>

namespace kvq::sim::signing {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Text goes through fontconfig, whose process-wide configuration and caches
// are shared by every thread of the simulator (one per link). Drawing text
// one document at a time keeps that sharing ordered, also where the thread
// sanitizer cannot see fontconfig's own locking.
std::mutex g_text_mutex;

// The closure is the std::string that collects the output. It must outlive the surface's last
// write, which for a PDF surface comes as late as cairo_surface_finish.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The surface stays the caller's to destroy.
std::string SurfaceToPng(cairo_surface_t* surface) {
  std::string png;
  cairo_surface_write_to_png_stream(surface, AppendToString, &png);
  return png;
}

// Appends one stroke that follows `path` (x, y in area pixels for s in 0..1).
template <class Path>
void AddStroke(Trajectory* t, int* clock, int samples, std::mt19937& rng, Path path) {
  std::uniform_int_distribution<int> step(7, 11);
  std::uniform_real_distribution<double> jitter(-0.4, 0.4);
  Stroke stroke;
  // Both ends of the path are sampled, so a stroke has samples + 1 points. samples must be at
  // least 1, or s would be 0/0.
  for (int i = 0; i <= samples; ++i) {
    const double s = static_cast<double>(i) / samples;
    double x, y;
    path(s, &x, &y);
    PenSample p;
    // The jitter can push a point over the edge; clamping keeps it on the area's pixels, 0 to
    // width - 1.
    p.x = std::clamp(x + jitter(rng), 0.0, t->width - 1.0);
    p.y = std::clamp(y + jitter(rng), 0.0, t->height - 1.0);
    // Pressure rises after the touch, swells mid-stroke and falls at the lift.
    p.p = 0.18 + 0.42 * std::sin(kPi * s) * (0.8 + 0.2 * std::sin(9 * s));
    // The clock belongs to the caller and runs on through all strokes, so times rise over the
    // whole signature.
    p.t = *clock;
    *clock += step(rng);
    stroke.push_back(p);
  }
  t->strokes.push_back(std::move(stroke));
  *clock += 180 + step(rng) * 10;  // pen in the air
}

void DrawStrokes(cairo_t* cr, const Trajectory& t, double scale) {
  cairo_set_source_rgba(cr, 0.05, 0.07, 0.25, 1.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const Stroke& s : t.strokes) {
    for (std::size_t i = 1; i < s.size(); ++i) {
      cairo_set_line_width(cr, (1.0 + 6.0 * (s[i - 1].p + s[i].p) / 2) * scale);
      cairo_move_to(cr, s[i - 1].x * scale, s[i - 1].y * scale);
      cairo_line_to(cr, s[i].x * scale, s[i].y * scale);
      cairo_stroke(cr);
    }
  }
}

// The corners count from the top left of the page, with y growing downwards; StampSignature turns
// them into PDF coordinates.
struct Placement {
  int page = 0;  // from 1; 0: the last page
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Reads places separated by '|', each as x1,y1,x2,y2 or with a page number in front.
// "2,100,200,220,260|10,10,90,50" gives one place on page 2 and one on the last page.
std::vector<Placement> ParseLocation(std::string_view location) {
  std::vector<Placement> out;
  std::size_t at = 0;
  // An offset equal to the length is still valid for find and substr and yields an empty part; the
  // next step goes past the end and stops the loop.
  while (at <= location.size()) {
    std::size_t bar = location.find('|', at);
    if (bar == std::string_view::npos) bar = location.size();
    std::string part(location.substr(at, bar - at));
    double v[5];
    int n = 0;
    std::stringstream in(part);
    std::string item;
    while (n < 5 && std::getline(in, item, ',')) {
      char* end = nullptr;
      v[n] = std::strtod(item.c_str(), &end);
      // strtod also stops at the terminator for an empty item, so that case needs its own test.
      // Text after a number, as in "12pt", ends the part as well.
      if (item.empty() || *end != '\0') break;
      ++n;
    }
    Placement p;
    bool ok = false;
    if (n == 4 && in.eof()) {
      p = {0, v[0], v[1], v[2], v[3]};
      ok = true;
    } else if (n == 5) {
      p = {static_cast<int>(v[0]), v[1], v[2], v[3], v[4]};
      ok = true;
    }
    // Boxes without a positive width and height are dropped. If none is left, StampSignature falls
    // back to its default place.
    if (ok && p.x2 > p.x1 && p.y2 > p.y1) out.push_back(p);
    at = bar + 1;
  }
  return out;
}

}  // namespace

// The same seed and size give the same strokes within one build, which lets separate calls for one
// request agree. All strokes draw from one generator, so adding, removing or reordering a stroke
// changes those after it. The standard distributions may differ between standard libraries, so
// exact values are not portable.
Trajectory MakeTrajectory(std::uint32_t seed, int width, int height) {
  Trajectory t;
  t.width = width;
  t.height = height;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> vary(0.92, 1.08);
  const double w = width, h = height;
  // One factor for the whole signature varies the rise of its strokes by up to 8 percent either
  // way.
  const double k = vary(rng);
  int clock = 0;
  // A capital with a loop.
  AddStroke(&t, &clock, 46, rng, [&](double s, double* x, double* y) {
    const double a = 2 * kPi * s * 1.15;
    *x = w * (0.12 + 0.06 * std::sin(a) + 0.05 * s);
    *y = h * (0.62 - 0.30 * s * k + 0.12 * std::cos(a) * (1 - s));
  });
  // The running name: loops drifting to the right.
  AddStroke(&t, &clock, 150, rng, [&](double s, double* x, double* y) {
    const double a = 2 * kPi * s * 5.5;
    // The loops shrink as the name runs on, from 0.11 of the height to about 0.083.
    const double r = h * 0.11 * (1.0 - 0.25 * s);
    *x = w * (0.22 + 0.55 * s) + r * 0.8 * std::cos(a + kPi);
    *y = h * (0.55 - 0.06 * s * k) + r * std::sin(a) * (0.9 + 0.2 * std::sin(3 * s));
  });
  // A dot.
  AddStroke(&t, &clock, 4, rng, [&](double s, double* x, double* y) {
    *x = w * 0.62 + 2 * s;
    *y = h * 0.30 + 1.5 * s;
  });
  // The underline flourish.
  AddStroke(&t, &clock, 60, rng, [&](double s, double* x, double* y) {
    *x = w * (0.10 + 0.78 * s);
    *y = h * (0.80 - 0.05 * std::sin(kPi * s) * k) - h * 0.1 * s * s;
  });
  return t;
}

// Each stroke becomes three groups: its first sample (act 0), those between (act 2) and its last
// (act 1). Five samples are split 1, 3 and 1. The first and last are written with pressure 0, and
// the index i runs on across strokes.
std::string TrajectoryXml(const Trajectory& t) {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  char buf[160];
  std::snprintf(buf, sizeof buf, "<ArrayOfPS xmlns:xsi=\"%d,%d\">\r\n", t.width, t.height);
  x += buf;
  int index = 0;
  auto group = [&](const char* act, const Stroke& s, std::size_t from, std::size_t to,
                   bool pressure) {
    x += "<Ps act=\"";
    x += act;
    x += "\"><parameters>";
    for (std::size_t i = from; i < to; ++i) {
      std::snprintf(buf, sizeof buf, "<pif x=\"%.1f\" y=\"%.1f\" p=\"%.2f\" t=\"%d\" i=\"%d\" />",
                    s[i].x, s[i].y, pressure ? s[i].p : 0.0, s[i].t, index++);
      x += buf;
    }
    x += "</parameters></Ps>\r\n";
  };
  for (const Stroke& s : t.strokes) {
    // The first and last groups need a sample each, and on an empty stroke size() - 1 would wrap
    // around.
    if (s.size() < 2) continue;
    group("0", s, 0, 1, false);
    group("2", s, 1, s.size() - 1, true);
    group("1", s, s.size() - 1, s.size(), false);
  }
  x += "</ArrayOfPS>\r\n";
  return x;
}

// One pixel per trajectory unit, so the picture measures t.width by t.height.
std::string SignaturePng(const Trajectory& t) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, t.width, t.height);
  cairo_t* cr = cairo_create(surface);  // ARGB32 starts fully transparent
  DrawStrokes(cr, t, 1.0);
  cairo_destroy(cr);
  std::string png = SurfaceToPng(surface);
  cairo_surface_destroy(surface);
  return png;
}

std::string FingerprintPng(std::uint32_t seed, int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
  // Pixels are written directly below. Cairo requires a flush before such access and mark_dirty
  // after it, or it may work from outdated contents.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // A row may be longer than its pixels, so rows are found by the stride and not by size * 4.
  const int stride = cairo_image_surface_get_stride(surface);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-12, 12);
  const double cx = size * 0.5, cy = size * 0.55;
  for (int y = 0; y < size; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < size; ++x) {
      // Distance in an ellipse that is taller than wide: r is 0 at the centre and 1 at the rim,
      // and pixels outside keep the plain ground.
      const double dx = (x - cx) / (size * 0.36), dy = (y - cy) / (size * 0.46);
      const double r = std::sqrt(dx * dx + dy * dy);
      double g = 235;
      if (r < 1.0) {
        // Whorl ridges, bent a little by the angle, fading at the rim.
        const double a = std::atan2(dy, dx);
        // r * 46 runs through about seven waves between centre and rim; the inner sine bends them
        // into a whorl.
        const double ridge = std::sin(r * 46 + 2.2 * std::sin(a * 2 + r * 3));
        // Full strength up to r = 5/6, then a linear fall to 0 at the rim, so the print has no
        // hard outline.
        const double edge = std::clamp((1.0 - r) * 6, 0.0, 1.0);
        g = 235 - edge * (95 + 85 * ridge) + noise(rng);
      }
      const auto v = static_cast<std::uint32_t>(std::clamp(g, 0.0, 255.0));
      // RGB24 keeps a pixel in a native 32-bit word with the top byte unused; equal channels give
      // grey.
      row[x] = (v << 16) | (v << 8) | v;
    }
  }
  cairo_surface_mark_dirty(surface);
  std::string png = SurfaceToPng(surface);
  cairo_surface_destroy(surface);
  return png;
}

std::string SnapshotPng(int w, int h) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(bg, 0, 0.85, 0.85, 0.85);
  cairo_pattern_add_color_stop_rgb(bg, 1, 0.55, 0.55, 0.55);
  cairo_set_source(cr, bg);
  cairo_paint(cr);
  cairo_pattern_destroy(bg);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_arc(cr, w * 0.5, h * 0.4, h * 0.2, 0, 2 * kPi);  // head
  cairo_fill(cr);
  // With y growing downwards, the arc from pi to 2 pi is the upper half. Its centre lies below the
  // picture, so the bottom edge cuts the shoulders off.
  cairo_arc(cr, w * 0.5, h * 1.05, h * 0.45, kPi, 2 * kPi);  // shoulders
  cairo_fill(cr);
  cairo_destroy(cr);
  std::string png = SurfaceToPng(surface);
  cairo_surface_destroy(surface);
  return png;
}

std::string SignatureOverlayPdf(const Trajectory& t, double w_pt, double h_pt) {
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(AppendToString, &pdf, w_pt, h_pt);
  cairo_t* cr = cairo_create(surface);
  // The smaller ratio fits the whole area on the page without distorting it; any spare room is
  // left at the right or the bottom.
  DrawStrokes(cr, t, std::min(w_pt / t.width, h_pt / t.height));
  cairo_destroy(cr);
  // Cairo writes the end of the PDF on finish, so the string is complete only after this call.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return pdf;
}

// Draws the signature once as a form and places it at each parsed location, then returns the
// document with an incremental update or, where that is not possible, rewritten in full. A
// document without pages and any exception give nullopt.
std::optional<std::string> StampSignature(std::string_view pdf, std::string_view location,
                                          const Trajectory& t) {
  try {
    QPDF doc;
    // This only silences the printing; qpdf still records warnings, which PdfUpdate relies on.
    doc.setSuppressWarnings(true);
    // qpdf reads from the caller's bytes, which outlive `doc`.
    doc.processMemoryFile("document", pdf.data(), pdf.size());
    // Taken before the signature is copied in: Begin would otherwise count the new objects as the
    // document's own, and they would be left out of the update.
    std::optional<PdfUpdate> update = PdfUpdate::Begin(doc, pdf);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(doc).getAllPages();
    if (pages.empty()) return std::nullopt;

    std::vector<Placement> places = ParseLocation(location);
    const double aspect = static_cast<double>(t.width) / t.height;
    if (places.empty()) {
      // Bottom right of the last page.
      auto box = pages.back().getTrimBox().getArrayAsRectangle();
      // In the same top-left coordinates as a parsed location. On a 595 by 842 page with an aspect
      // of 2, the signature is 180 by 90 and its box runs from (375, 702) to (555, 792).
      const double w = 180, h = w / aspect, pw = box.urx - box.llx, ph = box.ury - box.lly;
      places.push_back({0, pw - w - 40, ph - h - 50, pw - 40, ph - 50});
    }

    // The overlay PDF is kept alive by `overlay` until the writer is done.
    const std::string overlay_pdf = SignatureOverlayPdf(t, t.width * 0.5, t.height * 0.5);
    QPDF overlay;
    overlay.processMemoryFile("signature", overlay_pdf.data(), overlay_pdf.size());
    QPDFPageObjectHelper sig_page = QPDFPageDocumentHelper(overlay).getAllPages().at(0);
    // One copy serves all places, so the strokes are stored once however often they appear.
    QPDFObjectHandle form = doc.copyForeignObject(sig_page.getFormXObjectForPage());

    for (const Placement& p : places) {
      // Page 0 and numbers beyond the end both mean the last page: page 9 of 3 gives index 2.
      const std::size_t index =
          p.page >= 1 && static_cast<std::size_t>(p.page) <= pages.size() ? p.page - 1
                                                                          : pages.size() - 1;
      QPDFPageObjectHelper& page = pages[index];
      auto box = page.getTrimBox().getArrayAsRectangle();
      // Location counts from the top-left; PDF from the bottom-left. Keep the
      // signature a signature's size inside a generous box.
      double x1 = box.llx + p.x1, x2 = box.llx + p.x2;
      // Fits the signature into the box by width, then by height, keeping its aspect. A box of 400
      // by 100 with aspect 2 gives w = 220, then h = min(100, 110) = 100, and the next line cuts w
      // to 200.
      double w = std::min(x2 - x1, 220.0), h = std::min(p.y2 - p.y1, w / aspect);
      w = std::min(w, h * aspect);
      // The signature hangs from the top left corner of the box, so room left over lies to the
      // right and below.
      const double top = box.ury - p.y1;
      QPDFObjectHandle::Rectangle rect(x1, top - h, x1 + w, top);

      QPDFObjectHandle page_obj = page.getObjectHandle();
      QPDFObjectHandle resources = page_obj.getKey("/Resources");
      if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page_obj.replaceKey("/Resources", resources);
      }
      QPDFObjectHandle xobjects = resources.getKey("/XObject");
      if (!xobjects.isDictionary()) {
        xobjects = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
      }
      int suffix = 0;
      // A second place on the same page, or a document signed here before, already uses /KvqSign0;
      // a name used twice would replace the earlier signature.
      const std::string name = resources.getUniqueResourceName("/KvqSign", suffix);
      xobjects.replaceKey(name, form);
      const std::string content = "q\n" + page.placeFormXObject(form, name, rect) + "\nQ\n";
      // Appended after the page's own content, so the signature is painted on top of it.
      page.addPageContents(QPDFObjectHandle::newStream(&doc, content), /*first=*/false);
      if (update) {
        // Resources and XObjects may be indirect objects of the document, which the walk from the
        // page does not follow, so each is reported itself. Direct ones are skipped by Changed and
        // go out with their holder.
        update->Changed(page_obj);
        update->Changed(resources);
        update->Changed(xobjects);
      }
    }

    if (update) {
      // An empty result is not an error here: control falls through to the full rewrite below.
      if (std::optional<std::string> updated = update->Finish()) return updated;
    }
    // A document qpdf had to repair (or an encrypted one) is written anew.
    QPDFWriter writer(doc);
    writer.setOutputMemory();
    writer.write();
    std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string SimpleDocumentPdf(std::string_view title, const std::vector<std::string>& lines) {
  // Held until the function returns, so that the surface is also finished under the lock.
  const std::lock_guard<std::mutex> text(g_text_mutex);
  std::string pdf;
  const double w = 595, h = 842;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(AppendToString, &pdf, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 20);
  cairo_move_to(cr, 60, 90);
  cairo_show_text(cr, std::string(title).c_str());
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  double y = 130;
  for (const std::string& line : lines) {
    cairo_move_to(cr, 60, y);
    cairo_show_text(cr, line.c_str());
    y += 20;
    // Lines are neither wrapped nor carried to a second page. Starting at 130 in steps of 20, the
    // 33rd line at 770 is the last one drawn.
    if (y > h - 60) break;
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return pdf;
}

}  // namespace kvq::sim::signing

namespace kvq::sim::signing {

namespace {

// A read position in bytes owned by someone else; at never passes the end, so the subtraction in
// ReadPng cannot wrap.
struct PngSource {
  std::string_view bytes;
  std::size_t at = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  auto* src = static_cast<PngSource*>(closure);
  // Cairo expects exactly the length it asked for, so with 10 bytes left a request for 16 fails
  // instead of being filled in part.
  if (src->bytes.size() - src->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, src->bytes.data() + src->at, length);
  src->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// The picture, or null when the bytes are no PNG Cairo can read.
cairo_surface_t* LoadPng(std::string_view png) {
  PngSource src{png, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &src);
  // On failure Cairo returns an error surface, not a null pointer, so the status must be checked.
  // On success the caller owns the surface.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

// A font that has Chinese glyphs (and Latin ones): the forms are Chinese.
constexpr const char* kFormFont = "AR PL UMing CN";

// Draws `text` with its top-left at (x, y); returns its width and height.
void ShowText(cairo_t* cr, double size, bool bold, const std::string& text, double x, double y,
              double* w, double* h) {
  cairo_select_font_face(cr, kFormFont, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  // Cairo places text by its baseline, so the baseline goes one font size below the wanted top.
  cairo_move_to(cr, x, y + size);
  cairo_show_text(cr, text.c_str());
  *w = extents.x_advance;
  *h = size * 1.25;
}

}  // namespace

// Lays the rows out on one page, with the strokes beside the first row that holds sign_key and the
// stamp beside a row that holds stamp_key. It fails when a keyword is in no row, the stamp is not
// a readable PNG, or either picture found no place on the page.
std::optional<std::string> TemplateFormPdf(std::string_view title,
                                           const std::vector<std::string>& rows,
                                           std::string_view sign_key, const Trajectory& t,
                                           std::string_view stamp_key, std::string_view stamp_png,
                                           FormPlaces* places) {
  const auto holds = [&rows](std::string_view key) {
    // An empty key counts as absent; find would otherwise match it in every row.
    return !key.empty() && std::any_of(rows.begin(), rows.end(), [key](const std::string& r) {
      return r.find(key) != std::string::npos;
    });
  };
  if (!holds(sign_key) || !holds(stamp_key)) return std::nullopt;
  cairo_surface_t* stamp = LoadPng(stamp_png);
  // The last early return before drawing. From here on the stamp is owned, and an exit added
  // further down must destroy it too.
  if (stamp == nullptr) return std::nullopt;

  const std::lock_guard<std::mutex> text(g_text_mutex);
  std::string pdf;
  const double page_w = 595, page_h = 842, left = 60, box_h = 56;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(AppendToString, &pdf, page_w, page_h);
  cairo_t* cr = cairo_create(surface);
  double w = 0, h = 0;
  cairo_set_source_rgb(cr, 0, 0, 0);
  ShowText(cr, 18, true, std::string(title), left, 60, &w, &h);
  // The title is 18 high and takes 22.5, so the first row starts at 106.5.
  double y = 60 + h + 24;
  bool signed_once = false, stamped_once = false;
  FormPlaces got;
  for (const std::string& row : rows) {
    // Rows that would start below 762 are dropped. If a keyword stands only in such a row, its
    // flag stays false and the form is refused at the end.
    if (y > page_h - 80) break;
    cairo_set_source_rgb(cr, 0, 0, 0);
    ShowText(cr, 12, false, row, left, y, &w, &h);
    const double x = left + w + 14;
    // A row takes at most one picture. Where it holds both keywords the strokes come first, and
    // the stamp needs a later row with its keyword.
    if (!signed_once && row.find(sign_key) != std::string::npos) {
      // The customer's strokes, a signature's size, beside the keyword.
      const double bh = box_h, bw = bh * t.width / t.height;
      cairo_save(cr);
      cairo_translate(cr, x, y - bh / 3);
      DrawStrokes(cr, t, bh / t.height);
      cairo_restore(cr);
      // Left, top, right and bottom in points from the top left of the page, matching the
      // translation above.
      got.sign[0] = x, got.sign[1] = y - bh / 3, got.sign[2] = x + bw, got.sign[3] = y - bh / 3 + bh;
      signed_once = true;
      // Makes room for the picture on top of the row's usual step: with text 15 high the next row
      // starts 56 + 15 + 14 = 85 lower.
      y += bh;
    } else if (!stamped_once && row.find(stamp_key) != std::string::npos) {
      const double iw = cairo_image_surface_get_width(stamp);
      const double ih = cairo_image_surface_get_height(stamp);
      // Fits the stamp into 134.4 by 56, enlarging small ones too. A 200 by 200 picture gets
      // min(0.672, 0.28) = 0.28 and comes out 56 by 56.
      const double scale = std::min(box_h * 2.4 / iw, box_h / ih);
      cairo_save(cr);
      cairo_translate(cr, x, y - box_h / 3);
      cairo_scale(cr, scale, scale);
      cairo_set_source_surface(cr, stamp, 0, 0);
      cairo_paint(cr);
      // Undoes the shift, the scale and the picture source, so the next row is drawn in page
      // coordinates again.
      cairo_restore(cr);
      got.stamp[0] = x, got.stamp[1] = y - box_h / 3;
      got.stamp[2] = x + iw * scale, got.stamp[3] = y - box_h / 3 + ih * scale;
      stamped_once = true;
      y += box_h;
    }
    y += h + 14;
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  cairo_surface_destroy(stamp);
  if (!signed_once || !stamped_once) return std::nullopt;  // ran off the page
  // Filled in on success only; after a refusal the caller's places are unchanged.
  if (places != nullptr) *places = got;
  return pdf;
}

}  // namespace kvq::sim::signing
