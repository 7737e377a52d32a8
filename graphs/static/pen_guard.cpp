/*
 * Swaps a pen, a brush and a raster mode into a GDI device context and later puts the earlier ones
 * back. Select records what it displaces, Replace changes the choice while keeping those records,
 * and Restore selects the recorded objects back before deleting the ones they push out. active_
 * sends a second Select to Replace and makes an unpaired Restore do nothing.
 */
#include "graphs/static/pen_guard.h"

#include <algorithm>

using namespace platform;

void PenBrushSelection::Clear() { *this = PenBrushSelection(); }

HGDIOBJ PenBrushSelection::MakePen(int pen_style, double width, COLORREF colour) const {
  // Widths are truncated but never fall below one unit: 0.4 gives 1 and 2.9 gives 2.
  const int w = std::max(1, width < 1e9 ? static_cast<int>(width) : 1000000000);
  return CreatePen(pen_style, w, colour);
}

HGDIOBJ PenBrushSelection::MakeBrush(int hatch, COLORREF colour) const {
  if (hatch == -1) return GetStockObject(NULL_BRUSH);
  if (hatch == 0) return CreateSolidBrush(colour);
  return CreateHatchBrush(hatch, colour);
}

void PenBrushSelection::Select(HDC dc, int rop, double width, int pen_style, COLORREF pen_colour,
                               int hatch, COLORREF brush_colour) {
  if (active_) {
    Replace(dc, rop, width, pen_style, pen_colour, hatch, brush_colour);
    return;
  }
  // SetROP2 returns the mode it replaces, so with rop -1 a mode is set just to learn the current
  // one and is then undone.
  prev_rop_ = rop == -1 ? SetROP2(dc, R2_COPYPEN) : SetROP2(dc, rop);
  if (rop == -1) SetROP2(dc, prev_rop_);
  if (pen_style != -1) {
    own_pen_ = MakePen(pen_style, width, pen_colour);
    prev_pen_ = SelectObject(dc, own_pen_);
  }
  own_brush_ = MakeBrush(hatch, brush_colour);
  prev_brush_ = SelectObject(dc, own_brush_);
  active_ = 1;
}

void PenBrushSelection::Replace(HDC dc, int rop, double width, int pen_style, COLORREF pen_colour,
                                int hatch, COLORREF brush_colour) {
  if (!active_) {
    Select(dc, rop, width, pen_style, pen_colour, hatch, brush_colour);
    return;
  }
  if (rop != -1) SetROP2(dc, rop);
  if (pen_style != -1) {
    HGDIOBJ pen = MakePen(pen_style, width, pen_colour);
    HGDIOBJ displaced = SelectObject(dc, pen);
    // A null own_pen_ means no pen was selected before, so the displaced one belongs to the
    // context and must be kept.
    if (own_pen_) {
      DeleteObject(displaced);
    } else {
      prev_pen_ = displaced;  // the context's own pen comes back at Restore
    }
    own_pen_ = pen;
  }
  HGDIOBJ brush = MakeBrush(hatch, brush_colour);
  DeleteObject(SelectObject(dc, brush));
  own_brush_ = brush;
}

void PenBrushSelection::Restore(HDC dc) {
  if (!active_) return;
  SetROP2(dc, prev_rop_);
  if (prev_pen_) DeleteObject(SelectObject(dc, prev_pen_));
  if (prev_brush_) DeleteObject(SelectObject(dc, prev_brush_));
  Clear();
}
