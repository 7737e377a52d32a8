// The pen, brush and raster mode an element selects into a device context
// while it draws, and puts back afterwards.
#pragma once

#include "platform/draw/gdi.h"

class PenBrushSelection {
 public:
  // Forgets everything (nothing selected, nothing owned).
  void Clear();
  // Selects a pen (style -1: none) of at least one unit, a brush (hatch -1
  // hollow, 0 solid, else hatched) and a raster mode (-1 keeps the current
  // one), remembering what they replace. When already active: Replace.
  void Select(platform::HDC dc, int rop, double width, int pen_style, platform::COLORREF pen_colour,
              int hatch, platform::COLORREF brush_colour);
  // Replaces the selected pen and brush, deleting the displaced ones; when
  // not active: Select.
  void Replace(platform::HDC dc, int rop, double width, int pen_style,
               platform::COLORREF pen_colour, int hatch, platform::COLORREF brush_colour);
  // Puts back the raster mode, pen and brush and deletes the own ones.
  void Restore(platform::HDC dc);
  bool active() const { return active_ != 0; }

 private:
  platform::HGDIOBJ MakePen(int pen_style, double width, platform::COLORREF colour) const;
  platform::HGDIOBJ MakeBrush(int hatch, platform::COLORREF colour) const;

  platform::HGDIOBJ prev_pen_ = nullptr;
  platform::HGDIOBJ own_pen_ = nullptr;
  platform::HGDIOBJ prev_brush_ = nullptr;
  platform::HGDIOBJ own_brush_ = nullptr;
  int prev_rop_ = 0;
  int active_ = 0;
};
