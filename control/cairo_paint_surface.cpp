/*
 * Draws filled rectangles, scaled images and one-pixel frames on the Cairo context cr_. Each
 * method brackets its work with save and restore, so colour, line width and scaling do not leak
 * into later drawing.
 */
#include "control/cairo_paint_surface.h"

#include <cairo.h>

namespace kvq {

void CairoPaintSurface::FillRect(const Rect& rect, std::uint32_t colorref) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  cairo_save(cr_);
  // The lowest byte is red, the next green, the third blue: 0x0000FF is pure red. Cairo wants each
  // as a fraction from 0 to 1.
  cairo_set_source_rgb(cr_, (colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0,
                       ((colorref >> 16) & 0xFF) / 255.0);
  cairo_rectangle(cr_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void CairoPaintSurface::DrawImage(const Rect& dest, const std::uint8_t* bgrx, int width, int height) {
  if (bgrx == nullptr || width <= 0 || height <= 0 || dest.right <= dest.left || dest.bottom <= dest.top) return;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  // Rows in the input are packed with 4 bytes per pixel. Cairo returns -1 for a width it cannot
  // handle, which also ends here.
  if (stride != width * 4) return;
  // The surface wraps the caller's pixels without copying them. It is used only as a source, so
  // the const_cast leads to no writes.
  cairo_surface_t* image = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(bgrx), CAIRO_FORMAT_RGB24,
                                                               width, height, stride);
  cairo_save(cr_);
  cairo_translate(cr_, dest.left, dest.top);
  cairo_scale(cr_, static_cast<double>(dest.right - dest.left) / width,
              static_cast<double>(dest.bottom - dest.top) / height);
  cairo_set_source_surface(cr_, image, 0, 0);
  // The filter belongs to the pattern made by the line above, so it has to be set after it.
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  cairo_paint(cr_);
  cairo_restore(cr_);
  cairo_surface_destroy(image);
}

void CairoPaintSurface::FrameRect(const Rect& rect, std::uint32_t colorref) {
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, (colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0,
                       ((colorref >> 16) & 0xFF) / 255.0);
  cairo_set_line_width(cr_, 1.0);
  // Pixel centres, so the 1-pixel line covers whole pixels.
  cairo_rectangle(cr_, rect.left + 0.5, rect.top + 0.5, rect.right - rect.left, rect.bottom - rect.top);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

}  // namespace kvq
