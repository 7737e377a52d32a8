// The live graph's user-settable state (GraphView) and the page layout of
// one drawing (GraphLayout). GraphView is a plain, trivially copyable
// record: the fit-study guards copy it whole and write it back, so it holds
// no heap members. The layout is recomputed from it before every drawing.
//
// Units: ranges in the plotted quantity's display units; sizes in percent of
// a base height (title 4.2 world units per percent, every other text 3.3);
// the page is 10000 by 6000 world units.
#pragma once

#include <cstdint>
#include <cstdio>
#include <type_traits>

struct GraphView {
  std::int32_t XRangeSet;
  std::int32_t Y1RangeSet;
  std::int32_t Y2RangeSet;
  std::int32_t AutoScaleX;
  std::int32_t AutoScaleY1;
  std::int32_t AutoScaleY2;
  std::int32_t ShowGridX;
  std::int32_t ShowGridY;
  std::int32_t LogScaleY;
  std::int32_t LogScaleX;
  std::int32_t YTitleLogged;
  std::int32_t XTitleLogged;
  std::int32_t ShowTicksX;
  std::int32_t ShowTicksY1;
  std::int32_t ShowTicksY2;
  std::int32_t OutputFileOpen;
  char OutputFileName[256];
  char OutputFileTitle[256];
  char OutputFileDir[256];
  std::int32_t Dimension;  // 2 or 3 while drawn
  std::int32_t XDivisions;
  std::int32_t Y1Divisions;
  std::int32_t Y2Divisions;
  double XMin, XMax, XSpan;
  double XEps;  // 0.001 x |span|: tolerance of the tick loops
  double Y1Min, Y1Max, Y1Span, Y1Eps;
  double Y2Min, Y2Max, Y2Span, Y2Eps;
  double XDir, Y1Dir, Y2Dir;  // -1 while a reversed axis is drawn
  char XPrecision[20];
  char Y1Precision[20];
  char Y2Precision[20];
  float TitleSize;
  float XTitleSize;
  float Y1TitleSize;
  float Y2TitleSize;
  float XTickLabelSize;
  float Y1TickLabelSize;
  float Y2TickLabelSize;
  float LegendSize;
  std::int32_t LineSkipPts;  // symbols at every (LineSkipPts+1)-th point
  std::int32_t SkipPhase;    // scratch of the curve drawing
  std::int32_t LineWeight;   // 1..10
  char SetupFileName[256];
  std::int32_t SaveSections[6];   // defaults, class and type, style, titles, scaling, legend
  std::int32_t ApplySections[6];
  std::FILE* OutputFile;  // open while OutputFileOpen is 1
};
static_assert(std::is_trivially_copyable_v<GraphView>, "the fit-study guards copy GraphView whole");

struct GraphLayout {
  // Horizontal bands, left to right (sum 10000 in 2D).
  float LeftMargin, Y1TitleBand, Y1TitleGap, Y1TickLabelWidth, Y1TickGap, PlotWidth, Y2Gap,
      Y2TickLabelWidth, Y2TitleGap, Y2TitleBand, RightMargin;
  // Vertical bands, top to bottom (sum 6000 in 2D).
  float TopMargin, TitleBand, TitleGap, PlotHeight, XTickGap, XTickLabelBand, XTitleGap, XTitleBand,
      BottomMargin;
};

// The live records (created by GraphInit).
extern GraphView* GraphViewLive;
extern GraphLayout* GraphLayoutLive;

// Construction: the defaults; LineSkipPts and LineWeight only at the first
// construction of the program (later copies keep what they hold).
void GraphView_Init(GraphView* view);
// The reset of the scale dialog and of data selection: the x axis, and the
// y axes too unless xOnly; always the sizes, setup name and section flags.
void GraphView_ResetScaling(GraphView* view, int xOnly);
// Sizes into 20..300, LineWeight into 1..10, LineSkipPts at least 0.
void GraphView_ClampSizes(GraphView* view);
void GraphLayout_Init(GraphLayout* layout, GraphView view);
// Fills the bands for view.Dimension (2 or 3; others change nothing). The
// two measured tick-label widths are read, not written.
void GraphLayout_Compute(GraphLayout* layout, GraphView view, int secondAxis);

// The first-construction flag back to 1 (tests).
void GraphView_ResetFirstConstruction();

// True when the text is one floating conversion and nothing else
// (%[-+ #0]*[0-9]*(\.[0-9]+)?[eEfgG]) that fits the view's 20 characters:
// the only tick-label formats taken from a setup file or the scale dialog.
bool GraphTickFormatValid(const char* format);
