// Drawing helpers of the graded kinds' depth charts, and the chart's click:
// a left-button press on the chart frame re-reads the dialog, shows it again
// and repaints it.
#pragma once

#include <vector>

#include "model/optics/layer_base.h"
#include "platform/draw/gdi.h"
#include "platform/ui/window.h"

namespace graded {

// Begins the paint of the layer's dialog and clears the chart frame to
// white; the frame's rectangle in `rect`. EndPaint(window, &ps) ends it.
platform::HDC ChartBegin(LayerDialogExchange& dialog, int frame, platform::PAINTSTRUCT& ps,
                         RECT& rect);
// The points joined with a one-pixel pen of the colour.
void ChartPolyline(platform::HDC dc, std::vector<POINT>& points, platform::COLORREF color);
// The black border of the chart frame.
void ChartBorder(platform::HDC dc, const RECT& frame);
// True when the message was a left-button press on the frame (the dialog
// re-read, shown again and repainted).
bool ChartClick(LayerDialogExchange& dialog, int frame, UINT message, LPARAM lParam);

}  // namespace graded
