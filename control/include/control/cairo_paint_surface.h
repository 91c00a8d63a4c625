// Painting the control onto a Cairo context: what the control's own window
// uses, and what a GTK host that draws the control itself can pass to OnDraw.
#pragma once
#include <cstdint>

#include "control/kvq_ctrl.h"

struct _cairo;

namespace kvq {

class CairoPaintSurface final : public PaintSurface {
 public:
  explicit CairoPaintSurface(_cairo* cr) : cr_(cr) {}
  // `colorref` as 0x00BBGGRR, the rectangle's right and bottom excluded.
  void FillRect(const Rect& rect, std::uint32_t colorref) override;
  void DrawImage(const Rect& dest, const std::uint8_t* bgrx, int width, int height) override;
  void FrameRect(const Rect& rect, std::uint32_t colorref) override;

 private:
  _cairo* cr_;
};

}  // namespace kvq
