// The graph page: every graph is drawn on a logical page of 10000 by 6000
// world units (y down), mapped onto any device with the aspect 10:6 kept.
// Here also the two fonts of the graph, text measuring, and the curve
// drawing: solid, dashed, line and symbol, or symbols only, in one of eight
// palette colours, symbols kept on top of the lines and optionally only at
// every n-th point.
//
// Style codes after normalisation: 0 solid; 1..5 dashed; -6..-1 solid with
// a symbol at each point; -12..-7 symbols only (the shape of the code six
// higher). Symbols: -6/-5 circle (hollow/filled), -4/-3 triangle, -2/-1
// square.
//
// The curve-drawing state is program-wide: one drawing at a time, on the
// thread that draws.
#pragma once

#include "platform/draw/gdi.h"

using platform::HDC;

// Maps the page onto the device (display, printer, plotter or metafile).
void GraphPage_Map(HDC dc);
// The main and symbol font descriptions of the graph, from the settings.
void GraphFonts_Prepare(HDC dc);
extern platform::LOGFONT GraphMainFont;
extern platform::LOGFONT GraphSymbolFont;
void GraphTextExtent(HDC dc, const char* text, int length, platform::SIZE* size);

// Line weight factor (1 + (LineWeight - 1) x 0.5; 0 on plotters) and the
// frame-pen flag (0 on plotters), set by GraphPage_Map.
extern double GraphWeightFactor;
extern int GraphFramePen;

void GraphLine_Start(HDC dc, int x, int y, int style);
void GraphLine_StartClamped(HDC dc, int x, int y, int style);
void GraphLine_To(double x, double y);
void GraphLine_ToClipped(double x, double y);
// Prepares the symbol pattern of a curve: second point's index, one past the last.
void GraphLine_SkipSetup(int second, int end);
// Advances the symbol pattern to the next point of the curve; isLast marks
// the curve's last point, which always gets its symbol.
void GraphLine_SkipStep(bool isLast);
void GraphSymbol_Draw(int x, int y);

int GraphColorIndex(int index);  // modulo 8, -1 is 7
int GraphStyleIndex(int code);   // into -12..5
platform::COLORREF GraphPaletteColor(int index);
platform::COLORREF GraphGrayColor(int index);

// The owner-draw colour swatch of the option dialogs' colour lists.
struct GraphSwatchItem {
  HDC dc;
  RECT rect;
  long itemData;
  bool selectedOrFocused;
};
void GraphColorSwatch_Draw(const GraphSwatchItem& item);

// The curve-drawing state back to rest (tests).
void GraphLine_ResetForTests();
