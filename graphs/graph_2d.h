// The two-dimensional graph: title, frame, x axis with ticks, labels and
// grid, one or two y axes, axis titles, legend, the curves with their
// styles, symbols and colours, and the time marks of a dynamic data set, on
// a device already mapped to the 10000 x 6000 page. It records the boxes of
// what the mouse can hit (GraphGeom) and, on request, a statistics row per
// curve. GraphHitTest reads those boxes.
#pragma once

#include "platform/draw/gdi.h"

int Graph2D_Draw(platform::HDC dc);
// x, y in world units; the four codes are set to 0 and then to what was
// hit: legend 1; title 1, x title 2, first-y title 3, second-y title 4;
// tick band x 1, first y 2, second y 3; plot area 1 (2D) or 2 (3D).
int GraphHitTest(double x, double y, int* legend, int* title, int* band, int* plot);
// Outline of the legend box at point less the grab offset.
void GraphLegend_DragFrame(platform::HDC dc, double x, double y, double grabX, double grabY);

// Where the fit's polynomial for the statistics rows lives (built at
// start-up, destroyed at exit).
class PolyFitXYW;
PolyFitXYW& GraphStatsFitter();
