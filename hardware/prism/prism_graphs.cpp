// The live graph arranged for the prism's curves (the deviation curves, n
// and k over the wavelength, the sweeps of the peak-surface storage) and
// the pictures of it that go into the prism log: the graph is drawn to the
// clipboard as the graph window's copy draws it and pasted into the log.
#include <cstdio>
#include <string>

#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/data_types.h"
#include "graphs/graph_copy.h"
#include "graphs/graph_dialogs.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_titles.h"
#include "graphs/graph_view.h"
#include "hardware/prism/bf_fitter.h"
#include "hardware/prism/prism_experiment.h"
#include "platform/draw/picture.h"
#include "reports/rtf_window.h"

namespace {

// The plotted quantity of the low four bits: Delta, Transmission (the
// prism's own set-up only) or Psi.
int PrismGraphQuantity(int quantity, bool transmission) {
  switch (quantity & 0xF) {
    case 1: return kGraphQuantityDelta;
    case 2: return transmission ? 6032 : kGraphQuantityPsi;
    default: return kGraphQuantityPsi;
  }
}

// The sweeps' points carry the storage's data type; a quantity of another
// class would show none of them, so a transmission-class type is shown as
// transmission.
int PrismGraphQuantityOf(int quantity, int dataType) {
  const bool transmissionClass =
      dataType >= 0 && dataType < kDataTypeCount && DataTypeClass[dataType] == 2;
  return transmissionClass ? 6032 : PrismGraphQuantity(quantity, false);
}

void PrismGraphText(char* slot, const std::string& text) {
  std::snprintf(slot, kGraphTitleChars, "%s", text.c_str());
}

// Steps 1 and 3 of both set-ups: the 2-D graph of the generated data with
// the plotted quantity, and the settings a setup file would name.
void PrismGraphBase(int plotted, int style, bool byAngle) {
  GraphSetStyle(kGraphStyle2D, 0);
  if (style != 3) GraphRefresh(0);
  GraphSetData(kGraphGenOnly, 1);
  GraphSetType(plotted, 0);
  GraphView* v = GraphViewLive;
  if (v == nullptr) return;
  v->LogScaleX = v->LogScaleY = 0;
  v->ShowGridX = v->ShowGridY = 1;
  v->TitleSize = 50;
  v->LegendSize = 70;
  v->LineSkipPts = 0;
  v->LineWeight = 1;
  v->AutoScaleX = v->AutoScaleY1 = v->AutoScaleY2 = 1;
  v->XRangeSet = v->Y1RangeSet = v->Y2RangeSet = 0;
  GraphSel.exchangexy = 0;
  // One y axis unless the caller asks for two: a second axis left on by an
  // n-and-k graph would pair the quantity with one these points are not,
  // and the drawing would come out empty.
  GraphSel.dblyaxis = 0;
  if (byAngle) GraphSel.byangle = 1;
}

void PrismGraphLegendAt(double x, double y) {
  GraphGeom.legendPos[0] = x, GraphGeom.legendPos[1] = y;
  GraphGeom.legendFrac[0] = x / 10000, GraphGeom.legendFrac[1] = y / 6000;
}

// The curves assembled once, so that the legend table holds one entry per
// curve before the entries are named (the window's own repaint may come
// later, or never without a window).
int PrismGraphLegendCount() {
  platform::draw::Picture scratch;
  GraphPicture(1.0, &scratch);
  const int n = GraphCurves.legendCount;
  return n < kGraphMaxLegends ? n : kGraphMaxLegends;
}

void PrismGraphLegend(int e, int mode, int colour, const std::string& name) {
  if (e < 0 || e >= kGraphMaxLegends) return;
  GraphLegends.symbol[e] = static_cast<std::int8_t>(mode);
  GraphLegends.flags[e] = 0;
  GraphLegends.color[e] = static_cast<std::uint8_t>(colour & 0xFF);
  std::snprintf(GraphLegends.text[e], kGraphLegendChars, "%s", name.c_str());
}

// Styles 1 .. 3 and the default of the legend table (the entries' previous
// names are kept in style 3; tag is put before them in style 1).
void PrismGraphLegends(int count, int style, const std::string& tag) {
  for (int i = 0; i < count; ++i) {
    const bool measured = i % 2 == 0;
    const std::string before = GraphLegends.text[i];
    switch (style) {
      case 1:
        PrismGraphLegend(i, measured ? 2 : 1, measured ? (i / 2) % 6 - 12 : (i / 2) % 6,
                         (measured ? "Exp " : "Gen ") + tag + before);
        break;
      case 2:
        PrismGraphLegend(i, measured ? 2 : 1, measured ? 0 : 1, measured ? "Exp" : "Gen Fit");
        break;
      case 3:
        PrismGraphLegend(i, measured ? 2 : 1, measured ? (i / 2) % 6 - 12 : (i / 2) % 6, before);
        break;
      default: {
        static const char* const kNames[4] = {"Exp fit", "Gen fit", "Exp all", "Gen all"};
        static const int kModes[4] = {2, 1, 2, 1}, kColours[4] = {-1, -10, 0, 1};
        PrismGraphLegend(i, kModes[i % 4], kColours[i % 4], kNames[i % 4]);
      }
    }
  }
  if (style == 2 && count > 1) GraphLegends.color[0] = 0xFF, GraphLegends.color[1] = 0xF6;
}

}  // namespace

int PrismGraphToLog(RtfWindow* log, int tabBefore, int breaksAfter) {
  if (log == nullptr) return 1;
  if (GraphCopy(0, GraphCopyWidth) == 0) return 1;
  if (tabBefore != 0) RtfWindow_Tab(log, 1);
  const bool pasted = RtfWindow_PasteClipboard(log);
  if (breaksAfter > 0) RtfWindow_NewLine(log, breaksAfter);
  RtfWindow_Save(log, nullptr);
  return pasted ? 0 : 1;
}

int PrismDeviation_Class::GraphPrismStyle(int quantity, int style) {
  if (debugLevel > 100) PrismLogLine(StrPrintf("GraphPrismStyle, q=%d, style=%d", quantity, style));
  const bool overWavelength = style == 4 || style == 5;
  PrismGraphBase(PrismGraphQuantity(quantity, true), style, !overWavelength);
  PrismGraphText(GraphTitle2D, "");
  if (!overWavelength) PrismGraphText(XLabelMain, "Sample Stage (deg)");
  PrismGraphText(Y1Label, "Deviation (deg)");
  PrismGraphText(Y2Label, "");
  GraphSel.dblyaxis = style == 5 ? 1 : 0;
  PrismGraphLegendAt(style == 1 ? 9000 : (style == 2 || overWavelength) ? 4500 : 1000, 600);
  GraphRepaint();
  if (overWavelength) {
    PrismGraphText(GraphTitle2D, "");
    PrismGraphText(Y1Label, style == 4 ? "Index" : "Index (n)");
    if (style == 5) PrismGraphText(Y2Label, "Extinction*10\\^6\\n (k)");
    GraphSel.byangle = 0;
    PrismGraphText(XLabelMain, std::string("Wavelength (") + SpectralUnitSymbol() + ")");
  }
  const int count = PrismGraphLegendCount();
  const std::string stamp = PrismLogFile.stamp;
  if (style == 4 || style == 5) {
    for (int i = 0; i < count; ++i) {
      const bool measured = i % 2 == 0;
      if (style == 4)
        PrismGraphLegend(i, measured ? 2 : 1, measured ? 0 : 1, measured ? stamp : "?????");
      else
        PrismGraphLegend(i, measured ? 2 : 1, measured ? 0 : 1,
                         StrPrintf(measured ? "n, %s" : "k, %s", stamp.c_str()));
    }
    if (count > 1) GraphLegends.color[0] = 0xFF, GraphLegends.color[1] = style == 4 ? 0xF6 : 0xFE;
  } else {
    PrismGraphLegends(count, style, "");
  }
  // The names above are the legend now: the next drawing keeps them.
  GraphSel.rebuildLegends = 0;
  GraphRepaint();
  if ((quantity & 0x100) != 0 && logWindow != nullptr) PrismGraphToLog(logWindow, 0, 0);
  return 0;
}

int BF_Fitter::GraphFill1DStyle(int quantity, int style) {
  PrismGraphBase(PrismGraphQuantityOf(quantity, dataType), style, true);
  PrismGraphText(GraphTitle2D, bf_title);
  PrismGraphText(XLabelMain, bf_xlabel);
  PrismGraphText(Y1Label, bf_y1label);
  PrismGraphText(Y2Label, bf_y2label);
  PrismGraphLegendAt(1000, 600);
  GraphRepaint();
  const int count = PrismGraphLegendCount();
  const std::string type = DataTypeName(dataType);
  PrismGraphLegends(count, style, style == 1 ? type + " " : "");
  GraphSel.rebuildLegends = 0;
  GraphRepaint();
  if ((quantity & 0x100) != 0 && BF_LogWindow != nullptr) PrismGraphToLog(BF_LogWindow, 0, 0);
  return 0;
}
