/*
 * Sets the defaults of a graph view, keeps its sizes in range, computes the layout's margins and
 * checks tick formats. GraphView_Init and GraphView_ResetScaling share the same reset helpers, so
 * a new view and a fully reset one agree on axes, sizes and sections. GraphLayout_Compute divides
 * an area of 10000 by 6000 units and reads the tick label widths from the layout, so they must be
 * set before it runs.
 */
#include "graphs/graph_view.h"

#include <cstring>

GraphView* GraphViewLive = nullptr;
GraphLayout* GraphLayoutLive = nullptr;

namespace {
// Cleared by the first initialisation or reset, so later ones keep the line weight and point
// skipping in use.
int g_firstConstruction = 1;

void FirstConstructionDefaults(GraphView* v) {
  if (g_firstConstruction == 0) return;
  v->LineSkipPts = 0;
  v->LineWeight = 1;
  g_firstConstruction = 0;
}

void SetAllSizes(GraphView* v, float size) {
  v->TitleSize = v->XTitleSize = v->Y1TitleSize = v->Y2TitleSize = size;
  v->XTickLabelSize = v->Y1TickLabelSize = v->Y2TickLabelSize = v->LegendSize = size;
}

void ResetXAxis(GraphView* v) {
  v->LogScaleX = 0;
  v->XRangeSet = 0;
  v->AutoScaleX = 1;
  v->ShowTicksX = 1;
  v->XDivisions = 5;
  v->XMin = 0;
  v->XMax = 100;
  // Equals XMax - XMin; change the three together.
  v->XSpan = 100;
  std::strcpy(v->XPrecision, "%.0f");
}

void ResetYAxes(GraphView* v) {
  v->LogScaleY = 0;
  v->Y1RangeSet = v->Y2RangeSet = 0;
  v->AutoScaleY1 = v->AutoScaleY2 = 1;
  // Both grids are reset here, so a reset of the x axis alone leaves them as they are.
  v->ShowGridX = v->ShowGridY = 0;
  v->ShowTicksY1 = v->ShowTicksY2 = 1;
  v->Y1Divisions = v->Y2Divisions = 5;
  v->Y1Min = v->Y2Min = 0;
  v->Y1Max = v->Y2Max = 100;
  v->Y1Span = v->Y2Span = 100;
  std::strcpy(v->Y1Precision, "%.0f");
  std::strcpy(v->Y2Precision, "%.0f");
}

void ResetSections(GraphView* v) {
  std::strcpy(v->SetupFileName, "*.wgs");
  for (int i = 0; i < 6; ++i) v->SaveSections[i] = v->ApplySections[i] = 1;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

void GraphView_ResetFirstConstruction() { g_firstConstruction = 1; }

void GraphView_Init(GraphView* v) {
  ResetXAxis(v);
  ResetYAxes(v);
  v->ShowGridX = v->ShowGridY = 0;
  v->OutputFileOpen = 0;
  v->OutputFileName[0] = v->OutputFileTitle[0] = v->OutputFileDir[0] = '\0';
  SetAllSizes(v, 100);
  ResetSections(v);
  FirstConstructionDefaults(v);
}

void GraphView_ResetScaling(GraphView* v, int xOnly) {
  ResetXAxis(v);
  if (xOnly == 0) ResetYAxes(v);
  SetAllSizes(v, 100);
  ResetSections(v);
  FirstConstructionDefaults(v);
}

void GraphView_ClampSizes(GraphView* v) {
  float* sizes[] = {&v->TitleSize,      &v->XTitleSize,      &v->Y1TitleSize,     &v->Y2TitleSize,
                    &v->XTickLabelSize, &v->Y1TickLabelSize, &v->Y2TickLabelSize, &v->LegendSize};
  // A size of 10 becomes 20 and one of 500 becomes 300.
  for (float* s : sizes) *s = Clamp(*s, 20, 300);
  if (v->LineWeight <= 0) v->LineWeight = 1;
  if (v->LineWeight > 10) v->LineWeight = 10;
  if (v->LineSkipPts < 0) v->LineSkipPts = 0;
}

void GraphLayout_Init(GraphLayout* layout, GraphView) { (void)layout; }

void GraphLayout_Compute(GraphLayout* l, GraphView v, int secondAxis) {
  // In 3D only these fields are set; the others, plot width and height included, keep their
  // earlier values.
  if (v.Dimension == 3) {
    l->LeftMargin = 20;
    l->Y1TitleBand = v.Y1TitleSize * 3.3f;
    l->Y1TitleGap = 300;
    l->Y1TickGap = 50;
    l->Y2TitleBand = v.Y2TitleSize * 3.3f;
    l->TitleBand = v.TitleSize * 4.2f;
    l->XTickLabelBand = v.XTickLabelSize * 3.3f;
    l->XTitleBand = v.XTitleSize * 3.3f;
    return;
  }
  if (v.Dimension != 2) return;
  l->LeftMargin = 20;
  l->Y1TitleBand = v.Y1TitleSize * 3.3f;
  l->Y1TitleGap = 150;
  l->Y1TickGap = 50;
  // Without a second axis its gaps and title band shrink to nothing and the right margin grows
  // from 20 to 600.
  l->Y2Gap = secondAxis ? 80.f : 0.f;
  l->Y2TitleGap = secondAxis ? 100.f : 0.f;
  l->Y2TitleBand = secondAxis ? v.Y2TitleSize * 3.3f : 0.f;
  l->RightMargin = secondAxis ? 20.f : 600.f;
  // The plot gets what the margins leave: with sizes of 100, no second axis and label widths of 0
  // that is about 10000 - 1150 = 8850.
  l->PlotWidth = 10000 - (l->LeftMargin + l->Y1TitleBand + l->Y1TitleGap + l->Y1TickLabelWidth +
                          l->Y1TickGap + l->Y2Gap + l->Y2TickLabelWidth + l->Y2TitleGap +
                          l->Y2TitleBand + l->RightMargin);
  l->TopMargin = 60;
  l->TitleBand = v.TitleSize * 4.2f;
  l->TitleGap = 120;
  l->XTickGap = 60;
  l->XTickLabelBand = v.XTickLabelSize * 3.3f;
  l->XTitleGap = 90;
  l->XTitleBand = v.XTitleSize * 3.3f;
  l->BottomMargin = 60;
  // With sizes of 100 this leaves about 6000 - 1470 = 4530.
  l->PlotHeight = 6000 - (l->TopMargin + l->TitleBand + l->TitleGap + l->XTickGap +
                          l->XTickLabelBand + l->XTitleGap + l->XTitleBand + l->BottomMargin);
}

// Accepts exactly one floating-point conversion with nothing after it, short enough for
// XPrecision. "%.2f" passes; "%d", "%.f" and a * width fail.
bool GraphTickFormatValid(const char* f) {
  if (f == nullptr || f[0] != '%' || std::strlen(f) >= sizeof(GraphView{}.XPrecision)) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* p = f + 1;
  while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) ++p;
  while (digit(*p)) ++p;
  if (*p == '.') {
    if (!digit(*++p)) return false;
    while (digit(*p)) ++p;
  }
  // The test for the end comes first because strchr also finds the terminating zero.
  return *p != '\0' && std::strchr("eEfgG", *p) != nullptr && p[1] == '\0';
}
