#include "ops/card_faces.h"

#include <cstdint>
#include <exception>
#include <vector>

#include <cairo.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/base64.h"
#include "ops/card_face_pictures.h"
#include "ops/card_text.h"
#include "pictures/codecs.h"
#include "util/picture_size.h"

namespace kvq::ops {
namespace {

// Decodes Base64 text holding a JPEG; anything else (another picture format
// included) gives an empty picture. The pixels stay as stored: a JPEG's
// orientation tag does not turn the card's photo.
cv::Mat DecodeJpeg(std::string_view base64) {
  const std::vector<std::uint8_t> bytes = util::Base64DecodeText(base64);
  if (util::PictureFormatOf(bytes.data(), bytes.size()) != util::PictureFormat::kJpeg ||
      !util::DecodablePicture(bytes.data(), bytes.size())) {
    return {};
  }
  try {
    const cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8U, const_cast<std::uint8_t*>(bytes.data()));
    return kvq::pictures::Decode(raw, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
  } catch (const std::exception&) {
    return {};
  }
}

// A cairo surface over a BGRA picture's pixels (cairo's RGB24 has the same
// byte order on little-endian machines and ignores the fourth byte).
struct Canvas {
  explicit Canvas(cv::Mat& bgra)
      : surface(cairo_image_surface_create_for_data(bgra.data, CAIRO_FORMAT_RGB24, bgra.cols,
                                                    bgra.rows, static_cast<int>(bgra.step))),
        cr(cairo_create(surface)) {}
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  cairo_surface_t* surface;
  cairo_t* cr;
};

// The photo as it goes onto the card: mirrored left to right, and its
// near-white background (each channel 240 or more) replaced by the template
// pixel it would cover if drawn unscaled at the photo's corner, so the card's
// pattern shows through around the head.
cv::Mat PreparePhoto(const cv::Mat& photo_bgr, const cv::Mat& template_bgra) {
  cv::Mat mirrored;
  cv::flip(photo_bgr, mirrored, 1);
  cv::Mat bgra;
  cv::cvtColor(mirrored, bgra, cv::COLOR_BGR2BGRA);
  for (int y = 0; y < bgra.rows; ++y) {
    const int ty = y + kPhotoTop;
    if (ty >= template_bgra.rows) break;
    auto* row = bgra.ptr<cv::Vec4b>(y);
    const auto* trow = template_bgra.ptr<cv::Vec4b>(ty);
    for (int x = 0; x < bgra.cols && x + kPhotoLeft < template_bgra.cols; ++x) {
      cv::Vec4b& p = row[x];
      if ((p[0] & 0xF0) == 0xF0 && (p[1] & 0xF0) == 0xF0 && (p[2] & 0xF0) == 0xF0) {
        const cv::Vec4b& t = trow[x + kPhotoLeft];
        p = cv::Vec4b(t[0], t[1], t[2], 0xFF);
      }
    }
  }
  return bgra;
}

void DrawPhoto(cairo_t* cr, cv::Mat& photo_bgra) {
  const int width = static_cast<int>(photo_bgra.cols * kPhotoScale);
  const int height = static_cast<int>(photo_bgra.rows * kPhotoScale);
  if (width <= 0 || height <= 0) return;
  Canvas photo(photo_bgra);
  // cairo holds pictures of up to 32767 pixels a side. A wider photo (no card
  // carries one) is left out: drawing it would put the card's context in an
  // error state, in which every further call allocates a pattern cairo never
  // frees.
  if (cairo_surface_status(photo.surface) != CAIRO_STATUS_SUCCESS) return;
  cairo_save(cr);
  cairo_rectangle(cr, kPhotoLeft, kPhotoTop, width, height);
  cairo_clip(cr);
  cairo_translate(cr, kPhotoLeft, kPhotoTop);
  cairo_scale(cr, static_cast<double>(width) / photo_bgra.cols,
              static_cast<double>(height) / photo_bgra.rows);
  cairo_set_source_surface(cr, photo.surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
}

// The front's texts: "宋体" 14 pt bold at the template's 96 dpi, black, each
// with its top-left corner at its point.
void DrawFrontTexts(cairo_t* cr, const CardTexts& texts) {
  const CardTextStyle style{CardFont::kSong, 14.0 * 96.0 / 72.0, true, 0, 0, 0};
  auto draw = [&](std::string_view text, double x, double y) {
    DrawCardText(cr, text, style, x, y, CardTextAnchor::kTopLeft);
  };
  draw(texts.name, 100, 65);
  draw(texts.sex, 100, 111);
  draw(texts.nation, 231, 109);
  const BirthParts birth = SplitBirth(texts.birth);
  draw(birth.year, 100, 155);
  draw(birth.month, 210, 155);
  draw(birth.day, 266, 155);
  const AddressLines addr = SplitAddress(texts.addr);
  draw(addr.first, 100, 200);
  draw(addr.second, 100, 230);
  draw(texts.id_num, 200, 313);
}

// The front drawn on the PC. The picture is flattened to 24 bits the way the
// card's JPEG used to flatten it (the template's alpha is dropped), without
// that JPEG's loss.
cv::Mat ComposeFront(const CardTexts& texts, std::string_view photo_base64) {
  const cv::Mat& tmpl = CardFrontTemplate();
  cv::Mat surface = tmpl.clone();
  {
    Canvas canvas(surface);
    DrawFrontTexts(canvas.cr, texts);
    const cv::Mat photo = DecodeJpeg(photo_base64);
    if (!photo.empty()) {
      cv::Mat prepared = PreparePhoto(photo, tmpl);
      DrawPhoto(canvas.cr, prepared);
    }
  }
  cv::Mat front;
  cv::cvtColor(surface, front, cv::COLOR_BGRA2BGR);
  return front;
}

// The back: "楷体" 24 px, each text centred on x with the bottom of its box
// at y. A long authority sits further right, clear of the label.
cv::Mat ComposeBack(const CardTexts& texts) {
  const cv::Mat& tmpl = CardBackTemplate();
  if (tmpl.empty()) return {};
  cv::Mat surface;
  cv::cvtColor(tmpl, surface, cv::COLOR_BGR2BGRA);
  {
    Canvas canvas(surface);
    const CardTextStyle style{CardFont::kKai, 24.0, false, 0, 0, 0};
    const double depart_x = texts.depart.size() >= 20 ? 370 : 320;
    DrawCardText(canvas.cr, texts.depart, style, depart_x, 288, CardTextAnchor::kBottomCentre);
    DrawCardText(canvas.cr, texts.validity_time, style, 375, 335, CardTextAnchor::kBottomCentre);
  }
  cv::Mat back;
  cv::cvtColor(surface, back, cv::COLOR_BGRA2BGR);
  return back;
}

// A 24-bit BMP file in Base64; empty when encoding fails.
std::string BmpBase64(const cv::Mat& bgr) {
  if (bgr.empty() || bgr.type() != CV_8UC3) return {};
  std::vector<std::uint8_t> file;
  try {
    if (!kvq::pictures::Encode(".bmp", bgr, file)) return {};
  } catch (const std::exception&) {
    return {};
  }
  return util::Base64Encode(file.data(), file.size());
}

}  // namespace

CardFacePictures DrawCardFaces(const CardTexts& texts, std::string_view photo_base64,
                               std::string_view finished_front_base64) {
  CardFacePictures out;
  if (!finished_front_base64.empty()) {
    out.front = DecodeJpeg(finished_front_base64);
  } else {
    if (CardFrontTemplate().empty()) {
      out.status = CardFacesStatus::kNoFrontTemplate;
      return out;
    }
    out.front = ComposeFront(texts, photo_base64);
  }
  out.back = ComposeBack(texts);
  out.status = (out.front.empty() || out.back.empty()) ? CardFacesStatus::kEncodeFailed
                                                      : CardFacesStatus::kOk;
  return out;
}

CardFaces ComposeCardFaces(const CardTexts& texts, std::string_view photo_base64,
                           std::string_view finished_front_base64) {
  CardFacePictures pictures = DrawCardFaces(texts, photo_base64, finished_front_base64);
  CardFaces out;
  out.status = pictures.status;
  if (out.status != CardFacesStatus::kOk) return out;
  // Both or neither: a record never carries one face without the other.
  std::string back = BmpBase64(pictures.back);
  std::string front = back.empty() ? std::string() : BmpBase64(pictures.front);
  if (front.empty()) {
    out.status = CardFacesStatus::kEncodeFailed;
    return out;
  }
  out.back_bmp_base64 = std::move(back);
  out.front_bmp_base64 = std::move(front);
  return out;
}

}  // namespace kvq::ops
