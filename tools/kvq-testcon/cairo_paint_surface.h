// The control's painting on a Cairo context (a GTK drawing area, or an image
// surface in tests).
#pragma once
#include <cairo.h>

#include "control/kvq_ctrl.h"

namespace kvq::testcon {

class CairoPaintSurface : public PaintSurface {
 public:
  explicit CairoPaintSurface(cairo_t* cr) : cr_(cr) {}
  // Right and bottom are exclusive; the colour is 0x00BBGGRR.
  void FillRect(const Rect& rect, std::uint32_t colorref) override;

 private:
  cairo_t* cr_;
};

}  // namespace kvq::testcon
