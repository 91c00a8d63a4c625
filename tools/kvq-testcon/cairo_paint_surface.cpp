/*
 * Fills rectangles on a Cairo context, turning edge coordinates into widths and heights and packed
 * colours into channels from 0 to 1.
 */
#include "cairo_paint_surface.h"

namespace kvq::testcon {

void CairoPaintSurface::FillRect(const Rect& rect, std::uint32_t colorref) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  // Red is the lowest byte: 0x000000FF gives r = 1.0 and g = b = 0.
  const double r = (colorref & 0xFF) / 255.0;
  const double g = ((colorref >> 8) & 0xFF) / 255.0;
  const double b = ((colorref >> 16) & 0xFF) / 255.0;
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, r, g, b);
  cairo_rectangle(cr_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

}  // namespace kvq::testcon
