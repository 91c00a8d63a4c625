#include "control/cairo_paint_surface.h"

#include <cairo.h>

namespace kvq {

void CairoPaintSurface::FillRect(const Rect& rect, std::uint32_t colorref) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, (colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0,
                       ((colorref >> 16) & 0xFF) / 255.0);
  cairo_rectangle(cr_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

}  // namespace kvq
