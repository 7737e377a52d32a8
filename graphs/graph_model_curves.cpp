/*
 * Turns the models' optical constants, point-by-point fit results and calibration rows into
 * points, curves and legend entries of the shared GraphCurves store. GraphModelCurves picks an
 * assembler by class; it appends a curve's points through a Sink, takes a legend entry, closes the
 * curve and styles it, in that order. GraphSel.secondPass selects the quantity for the second y
 * axis, such as k after n or the errors after the parameter values. The first pass clears the
 * status text and prepares the models, so it has to run before the second.
 */
#include "graphs/graph_model_curves.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/complex.h"
#include "core/current_slot.h"
#include "core/engine_state.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/spectral_units.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_fit.h"
#include "fit/regression/pt_by_pt_store.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_titles.h"
#include "hardware/psg/cal_graph.h"
#include "model/optics/calc_context.h"
#include "model/calc_publish.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"

namespace {
constexpr double kGraphModelCurvesPi = 3.14159265358979323846;
constexpr int kMaxOptConstCurves = 30;

std::string g_status;

// Logs a text only when it differs from the current one, so the second pass can repeat the message
// of the first without a second log line.
void SetStatus(const std::string& text) {
  if (text != g_status && !text.empty()) LogMessage(("Graph: " + text).c_str());
  g_status = text;
}

// The assembly stops when the store is full and says so once.
struct Sink {
  bool full = false;
  bool Point(double x, double y, double z) {
    if (full) return false;
    if (GraphAppendPoint(x, y, z)) return true;
    full = true;
    SetStatus("the curve store is full; the curves beyond its capacity are not drawn");
    return false;
  }
  // Ends a curve that has points; false when the store cannot take more curves.
  bool Close(int before) {
    if (GraphCurves.pointCount <= before) return true;
    if (GraphCloseCurve()) return true;
    // The points of the refused curve are taken back, so that they do not linger in the store
    // outside any curve.
    GraphCurves.pointCount = before;
    full = true;
    SetStatus("the curve store is full; the curves beyond its capacity are not drawn");
    return false;
  }
};

int Fold(int code) {  // into the line patterns 0..5
  code %= 6;
  return code < 0 ? code + 6 : code;
}

// Takes the next legend entry; -1 when the table is full.
int TakeEntry() {
  GraphCurveStore& c = GraphCurves;
  if (c.legendCount >= kGraphMaxLegends) return -1;
  return c.legendCount++;
}

void SetLegend(int e, const std::string& text, int color, int symbol) {
  if (e < 0 || !GraphSel.rebuildLegends) return;
  std::snprintf(GraphLegends.text[e], kGraphLegendChars, "%s", text.c_str());
  GraphLegends.color[e] = static_cast<std::uint8_t>(color);
  GraphLegends.symbol[e] = static_cast<std::int8_t>(symbol);
  GraphLegends.flags[e] = 0;
}

// The style of a curve of the model classes.
void ModelCurveStyle(int e, const std::string& text) {
  // With black legends the colour only tells the passes apart and the entry number picks a symbol,
  // -1 to -6, or a line pattern, 0 to 5.
  const int pass = GraphSel.secondPass;
  if (GraphSel.blackLegends) {
    SetLegend(e, text, pass + 1, GraphSel.symbolmode ? -1 - e % 6 : Fold(e));
    return;
  }
  int offset = GraphSet.jflags[0] ? 0 : -1;  // colour (e + 1 - offset)
  int symbol = 0;
  // Counting from legendBase lets the second pass repeat the colours of the first. With jflags[0]
  // off and legendBase 3, entry 3 has offset 2, colour 1 and symbol 1, while entry 0 with base 0
  // also has colour 1.
  if (GraphSet.jflags[1]) {
    offset += GraphCurves.legendBase;
    if (pass) symbol = Fold(e - GraphCurves.legendBase + 1);
  }
  SetLegend(e, text, ((e - offset) % 8 + 8) % 8, symbol);
}

// The index is checked before Models is touched; a model that is returned is defined and has at
// least one layer, the substrate at index 0.
Model* CurrentModel() {
  const int m = CurrentModelIndex;
  if (m < 0 || m >= kModelCount) return nullptr;
  Model& model = Models[m];
  if (!Model_IsDefined(model) || model.layerCount < 1) return nullptr;
  return &model;
}

bool HasTensors(LayerBase* layer) {
  return layer->AnisotropyCount() > 0 || layer->HasMagneticTerms() != 0;
}

// The graph asks the layers for their optical constants in a context of its
// own, so the ambient it sets never reaches the context of the program's
// points. The context is private (the layers' shared caches are neither read
// nor written, which gives the same values) and follows the program's
// wavelength list and calculation serial at every drawing; only the graphs
// (the window's thread) use it.
CalcContext& GraphContext(const CalcContext& program) {
  static CalcContext g;
  CalcContext::MakePrivate(g);
  g.CalcSerial = program.CalcSerial;
  g.WvlRelTolerance = program.WvlRelTolerance;
  g.WavelengthGrid = program.WavelengthGrid;
  return g;
}

// The ambient value the optics code uses: the real epsilon of the ambient
// layer at the depth wavelength, else 1.
void SetAmbient(CalcContext& cx, Model& m) {
  double eps = 1.0;
  if (ModelOptionsInUse(m).AmbientOnTop && m.layerCount > 0)
    eps = LayerEpsAt(cx, m.layers[m.layerCount - 1], GraphSel.depthWavelength).re;
  cx.AmbientEps = eps;
}

void RenewTensorShown(int shown) {
  if (GraphSel.tensorShown == shown) return;
  GraphSel.tensorShown = shown;
  GraphMenuChecksRenew();
  GraphAxisLabels();
}

// The label of a representation code with its component text.
std::string RepresentationLabel(LayerBase* layer, int rep, int code) {
  static const char* const kSymbol[4] = {"\\se\\n", "\\sm\\n", "\\sg\\n", "\\sz\\n"};
  // The hundreds hold the layer end and drop out; the rest is 20 times the block plus the element.
  // Code 122 gives c 22, block 1, element 2.
  const int c = code % 100;
  const int block = c / 20 % 4, element = c % 20;
  char comp[32] = "";
  if (c != 0) layer->ComponentSubscript(code, comp, sizeof comp);
  std::string label;
  // 1 and 2 stand for n and k, 3 and 4 for the real and imaginary part, 5 for the absorption
  // coefficient, 6 and 7 for the parts of a full-tensor element; 0 has no label.
  switch (rep) {
    case 1: return "\\in\\n";
    case 2: return "\\ik\\n";
    case 3:
    case 4:
      if (block == 0) {
        label = std::string(rep == 3 ? "\\se\\n\\v1\\n" : "\\se\\n\\v2\\n") + comp;
      } else {
        label = std::string(rep == 3 ? "Re(" : "Im(") + kSymbol[block] + comp;
        if (element <= 3) label += ")";
      }
      return label;
    case 5: return "\\sa\\n";
    case 6:
    case 7: return std::string(rep == 6 ? "Re(" : "Im(") + kSymbol[block] + comp;
    default: return "";
  }
}

// ---- optical constants of the current layer and of all layers ----

struct LayerCurve {
  int code;  // component code without the end
  int end;   // 0 one end, 1 top, 2 bottom
  int rep;
};

// Lists the curves one layer needs in this pass. Kind 0 shows two quantities, the real one in the
// first pass and the imaginary one in the second.
std::vector<LayerCurve> CurvesOfLayer(LayerBase* layer, int kind, int pass, bool nk) {
  std::vector<LayerCurve> out;
  std::vector<int> codes;
  int rep = 0;
  if (!HasTensors(layer)) {
    codes.push_back(0);
    rep = kind == 0 ? (pass ? 2 : 1) : 0;
    if (!nk && rep == 1) rep = 3;
    if (!nk && rep == 2) rep = 4;
  } else {
    // tensorShown picks the block of 20 codes: 1 gives 21 to 23, or 24 to 32 with the full tensor.
    const int offset = 20 * GraphSel.tensorShown;
    if (GraphSel.fulltensor)
      for (int e = 4; e <= 12; ++e) codes.push_back(e + offset);
    else
      for (int e = 1; e <= 3; ++e) codes.push_back(e + offset);
    rep = kind == 0 ? (pass ? 2 : 1) : kind == 1 ? 1 : kind == 2 ? 2 : 5;
    if ((!nk || GraphSel.fulltensor) && rep == 1) rep = 3;
    if ((!nk || GraphSel.fulltensor) && rep == 2) rep = 4;
    if (GraphSel.fulltensor && rep == 3) rep = 6;
    if (GraphSel.fulltensor && rep == 4) rep = 7;
  }
  // A graded layer is drawn at top and bottom, so three codes make six curves; otherwise each code
  // appears once with end 0.
  const int ends = layer->IsGradedLayer() ? 2 : 0;
  for (int end = ends ? 1 : 0; end <= ends; ++end)
    for (int code : codes) out.push_back({code, end, rep});
  return out;
}

// One value of the layer's optical constants: n + ik when nk, else the
// component as the layer gives it (epsilon or a tensor element).
Complex OptConstValue(CalcContext& cx, LayerBase* layer, double wvl, int code, bool nk) {
  // The end's 100 or 200 is a multiple of 20 and leaves the element unchanged. Only plain codes 0
  // to 3 are asked for as n + ik directly; 22 or 102 differ from their element 2, so the root is
  // taken here.
  const int element = code % 20;
  if (nk && element == code && element <= 3) return LayerTensorComponent(cx, layer, wvl, code, 1);
  const Complex v = LayerTensorComponent(cx, layer, wvl, code, 0);
  return nk ? ComplexSqrt(v) : v;
}

bool OptConstCurves(CalcContext& cx, int cls, Model& m) {
  const int kind = GraphSel.optConstKind;
  const int pass = GraphSel.secondPass;
  // filmSide changes this range: with layerCount 5 and backCount 2 it is 0 to 4 for the top side,
  // -2 to 0 for side 1 and -2 to 4 for side 2.
  int lo = 0, hi = m.layerCount - 1;
  if (cls == kGraphCurrentLayer) {
    if (CurrentLayerIndex < -m.backCount || CurrentLayerIndex >= m.layerCount) {
      SetStatus("the current layer is not in the model");
      return false;
    }
    lo = hi = CurrentLayerIndex;
  } else if (GraphSel.filmSide == 1) {
    lo = -m.backCount;
    hi = 0;
  } else if (GraphSel.filmSide == 2) {
    lo = -m.backCount;
  }
  auto shown = [&](int i) { return cls == kGraphCurrentLayer || i != 0 || GraphSel.showSubstrate; };
  bool tensors = false;
  for (int i = lo; i <= hi; ++i)
    if (shown(i) && m.layers[i] && HasTensors(m.layers[i])) tensors = true;
  // Settled before the curves are built, because CurvesOfLayer derives its component codes from
  // tensorShown.
  RenewTensorShown(tensors && kind != 3 ? GraphSel.subtensor : 0);
  const bool nk = OptConstForm != 0 || kind == 3;
  const FitWvlList& wvls = ProgramFitProblem().wvls;
  const int first = wvls.wvlFirst < 0 ? 0 : wvls.wvlFirst;
  const int last = wvls.wvlLast >= wvls.nwvl ? wvls.nwvl - 1 : wvls.wvlLast;
  if (wvls.wvl == nullptr || wvls.nwvl <= 0 || last < first) {
    SetStatus("there are no fit wavelengths to draw the optical constants at");
    return false;
  }
  Sink sink;
  for (int i = lo; i <= hi && !sink.full; ++i) {
    LayerBase* layer = m.layers[i];
    if (layer == nullptr || !shown(i)) continue;
    // Tensor and scalar curves are not mixed: a tensor layer is left out of an absorption graph,
    // and a layer without tensors is left out while a tensor block other than 0 is shown.
    if (HasTensors(layer) ? kind == 3 : GraphSel.tensorShown != 0) continue;
    for (const LayerCurve& lc : CurvesOfLayer(layer, kind, pass, nk)) {
      // The entry number is only foreseen here, for use as the z value; TakeEntry returns the same
      // number below because nothing takes one in between.
      const int entry = GraphCurves.legendCount;
      const int before = GraphCurves.pointCount;
      const int code = lc.code + 100 * lc.end;
      for (int w = first; w <= last; ++w) {
        if (wvls.wvlSelected && !wvls.wvlSelected[w]) continue;
        const double wvl = wvls.wvl[w];
        SetAmbient(cx, m);
        const Complex v = OptConstValue(cx, layer, wvl, code, nk && !GraphSel.fulltensor);
        double y = v.re;
        // The absorption coefficient is 4 pi k / wavelength, and 1e8 turns 1/Angstrom into 1/cm: k
        // 0.1 at 5000 gives about 25133.
        if (kind == 3)
          y = v.im * 4 * kGraphModelCurvesPi / wvl * 1e8;
        else if (kind == 2 || (kind == 0 && pass))
          y = v.im;
        if (!sink.Point(AngstromToSpectral(wvl), y, entry)) break;
      }
      if (GraphCurves.pointCount == before) continue;
      const int e = TakeEntry();
      if (e < 0 || !sink.Close(before)) break;
      std::string label = RepresentationLabel(layer, lc.rep, lc.code);
      std::string text;
      if (cls == kGraphAllLayers)
        text = std::string(layer->LayerName()) + (label.empty() ? "" : ", ");
      text += label;
      if (lc.end == 1) text += " top";
      if (lc.end == 2) text += " bottom";
      ModelCurveStyle(e, text);
    }
    if (GraphCurves.curveCount > kMaxOptConstCurves) break;
  }
  return GraphCurves.pointCount > 0;
}

// ---- depth profile ----

struct Walk {
  CalcContext& cx;
  Model& m;
  int sign;  // +1 the top side, -1 the back side
  Sink& sink;
  int code;
  double position = 0;  // start of the next layer, thickness unit
};

// One layer's profile from its start position.
bool ProfileLayer(Walk& w, LayerBase* layer, double thickness, double start) {
  // The layer hands out its profile point by point: restart is 1 for the first call and 0
  // afterwards, x counts from the layer's start, and the call that reports the end still delivers
  // a point. false means the sink is full.
  const int kind = GraphSel.optConstKind;
  const bool real = kind == 1 || (kind == 0 && !GraphSel.secondPass);
  double x = 0;
  Complex v{};
  int done = 0;
  int restart = 1;
  for (int guard = 0; guard < 100000 && !done; ++guard) {
    done = layer->TensorComponentScan(w.cx, restart, w.code, OptConstForm, thickness,
                                      GraphSel.depthWavelength, &x, &v);
    restart = 0;
    if (!w.sink.Point(x + start, real ? v.re : v.im, 0)) return false;
  }
  return true;
}

// Walks one side from the substrate outwards; returns the total film
// thickness (thickness unit).
bool WalkSide(Walk& w) {
  // The thickness is left in w.position; the return value only tells whether every point was
  // stored.
  Model& m = w.m;
  const double sub = AngstromToThickness(100);
  // The substrate gets a stretch of 100 Angstrom from -sub to 0, so the films start at depth 0.
  if (GraphSel.showSubstrate && !ProfileLayer(w, m.layers[0], sub, -sub)) return false;
  // An ambient layer on top is not walked as a film; the caller can add its level after the last
  // one.
  const int end =
      w.sign > 0 ? m.layerCount - (ModelOptionsInUse(m).AmbientOnTop ? 1 : 0) : m.backCount + 1;
  // Both superlattices are unrolled by jumping back in g. With first 2, last 3, three periods and
  // lastOfFinal 3 the walk is 1, 2, 3, 2, 3, 2, 3, 4; with lastOfFinal 2 and fraction 0.5 the last
  // period is half of layer 2 and the walk goes on at 4.
  int remaining[2] = {m.sl1Work.periods, m.sl2Work.periods};
  const int on[2] = {m.sl1On, m.sl2On};
  const SuperlatticeWork* sl[2] = {&m.sl1Work, &m.sl2Work};
  for (int g = 1; g < end; ++g) {
    LayerBase* layer = m.layers[w.sign * g];
    if (layer == nullptr) continue;
    double d = layer->thickness;
    int next = g;
    for (int s = 0; s < 2; ++s) {
      const SuperlatticeWork& r = *sl[s];
      if (!on[s] || r.periods <= 0 || (r.first > 0 ? 1 : -1) != w.sign) continue;
      const int first = std::abs(r.first), last = std::abs(r.last),
                lastOfFinal = std::abs(r.lastOfFinal);
      if (remaining[s] > 1 && g == last) {
        next = first - 1;
        --remaining[s];
        break;
      }
      if (remaining[s] == 1 && g == lastOfFinal) {
        d *= r.fraction;
        next = last;
        // The count is restored so that a repeat caused by the other superlattice runs all periods
        // again.
        remaining[s] = r.periods;
        break;
      }
    }
    if (!ProfileLayer(w, layer, d, w.position)) return false;
    w.position += d;
    g = next;
  }
  return true;
}

// Draws one curve per side and component over depth at depthWavelength. Tensors in any layer, even
// on a side not shown, switch the whole graph to tensor components.
bool DepthProfileCurves(CalcContext& cx, Model& m) {
  int anyTensor = 0;
  for (int i = -m.backCount; i < m.layerCount; ++i)
    if (m.layers[i] && HasTensors(m.layers[i])) anyTensor = 1;
  RenewTensorShown(anyTensor ? GraphSel.subtensor : 0);
  if (anyTensor && GraphSel.optConstKind == 3) {
    // Absorption is not drawn for tensors, so the selection itself is changed to the imaginary
    // part and the axis labels follow.
    GraphSel.optConstKind = 2;
    GraphAxisLabels();
  }
  std::vector<int> codes;
  if (!anyTensor) {
    codes.push_back(0);
  } else {
    const int offset = 20 * GraphSel.tensorShown;
    for (int e = GraphSel.fulltensor ? 4 : 1; e <= (GraphSel.fulltensor ? 12 : 3); ++e)
      codes.push_back(e + offset);
  }
  const int kind = GraphSel.optConstKind;
  const int pass = GraphSel.secondPass;
  const bool real = kind == 1 || (kind == 0 && !pass);
  const bool nk = OptConstForm != 0;
  int rep = real ? (nk ? 1 : 3) : (nk ? 2 : 4);
  if (anyTensor && (GraphSel.fulltensor || GraphSel.tensorShown))
    rep = real ? (GraphSel.fulltensor ? 6 : 3) : (GraphSel.fulltensor ? 7 : 4);
  Sink sink;
  const int sides[2] = {GraphSel.filmSide == 1 ? -1 : 1, -1};
  const int nSides = GraphSel.filmSide == 2 ? 2 : 1;
  for (int s = 0; s < nSides && !sink.full; ++s) {
    for (int code : codes) {
      const int before = GraphCurves.pointCount;
      Walk w{cx, m, sides[s], sink, code};
      const bool whole = WalkSide(w);
      if (GraphCurves.pointCount == before) continue;
      const double total = w.position;
      // The leads at both ends are a tenth of the films but at least 100 Angstrom: 5000 gives 500,
      // 400 gives 100.
      const double lead = std::fmax(0.1 * total, AngstromToThickness(100));
      // The first stored point is moved in place, so xMin has to be lowered by hand.
      GraphCurves.x[before] = static_cast<float>(-lead);
      GraphCurves.xMin = std::fmin(GraphCurves.xMin, -lead);
      if (whole && GraphSel.showAmbient) {
        double y = 0;
        const int c = code % 100;
        // Of the nine elements 4 to 12 the diagonal ones are 4, 8 and 12, here with the 20 of
        // block 1 added.
        if (c == 21 || c == 22 || c == 23 || c == 24 || c == 28 || c == 32) {
          y = 1;
        } else if (real && (c <= 4 || c == 8 || c == 12)) {
          // The diagonal shows the ambient epsilon, other components 0. As n, code 0 shows the
          // root, 1.77 giving 1.33; fmax keeps a negative epsilon from becoming NaN.
          y = cx.AmbientEps;
          if (nk && c == 0) y = std::sqrt(std::fmax(y, 0.0));
        }
        sink.Point(total, y, 0) && sink.Point(total + lead, y, 0);
      }
      const int e = TakeEntry();
      if (e < 0 || !sink.Close(before)) return GraphCurves.pointCount > 0;
      std::string text = RepresentationLabel(m.layers[0], rep, code);
      if (nSides == 2) text += s == 0 ? " topside" : " backside";
      if (GraphSel.blackLegends)
        SetLegend(e, text, pass + 1, GraphSel.symbolmode ? -1 - e % 6 : Fold(e));
      else
        SetLegend(e, text, (e + 1) % 8, 0);
      if (sink.full) break;
    }
  }
  return GraphCurves.pointCount > 0;
}

// ---- point-by-point parameters ----

void DataCurveStyle(int e, const std::string& text) {
  GraphCurveStore& c = GraphCurves;
  const int counter = c.styleCounter++;
  if (GraphSel.blackLegends)
    SetLegend(e, text, GraphSel.secondPass ? 3 : 2,
              GraphSel.symbolmode ? -1 - counter % 6 : counter % 6);
  else
    SetLegend(e, text, counter % 8, 0);
}

// Plots the result table, one row per parameter and one column per fitted point. Outside
// translation scans a row gives one curve; a scan is cut into one curve per grid line.
bool PointByPointCurves() {
  const int slot = CurrentDataSlot;
  if (slot < 0 || slot >= kDataSlots) return false;
  const DataSet& E = ExpData[slot];
  const int cols = PtByPtCount;
  if (cols <= 0 || PtByPtValue == nullptr || PtByPtError == nullptr ||
      PtByPtPointIndex == nullptr || E.points == nullptr || PtByPtParmCount <= 0) {
    SetStatus("there are no point-by-point results to draw");
    return false;
  }
  const int rows = PtByPtParmCount + 1;  // the MSE row last
  // A selection beyond the present rows, as after a fit with more parameters, falls back to row 0.
  if (GraphSel.fitParameter < 0 || GraphSel.fitParameter >= rows) GraphSel.fitParameter = 0;
  const int pass = GraphSel.secondPass;
  float** table = pass ? PtByPtError : PtByPtValue;
  // Mode 4 draws all parameters but not the MSE: with three parameters rows 0 to 2, while a single
  // selection may reach row 3.
  const int firstRow = GraphSel.shiftMode == 4 ? 0 : GraphSel.fitParameter;
  const int lastRow = GraphSel.shiftMode == 4 ? PtByPtParmCount - 1 : GraphSel.fitParameter;
  // The results refer to data points by index; an index outside the data set gives nullptr and its
  // column is skipped.
  auto point = [&](int col) -> const DataPoint* {
    const int k = PtByPtPointIndex[col];
    return k >= 0 && k < E.numPoints ? &E.points[k] : nullptr;
  };
  Sink sink;
  const int mode = E.mode;
  for (int row = firstRow; row <= lastRow && !sink.full; ++row) {
    if (mode != kModeRTScan && mode != kModeXYScan) {
      const int before = GraphCurves.pointCount;
      for (int col = 0; col < cols; ++col) {
        const DataPoint* p = point(col);
        if (p == nullptr) continue;
        const double x = (mode == kModeDynamic || mode == kModeDruxDynamic)
                             ? p->time
                             : AngstromToSpectral(p->wvl);
        if (!sink.Point(x, table[row][col], pass)) break;
      }
      if (GraphCurves.pointCount == before) continue;
      const int e = TakeEntry();
      if (e < 0 || !sink.Close(before)) break;
      if (pass)
        SetLegend(e, "Error", 0, 1);
      else
        SetLegend(e, PtByPtName ? PtByPtName[row] : "", 1, 0);
      continue;
    }
    // a translation scan: the fitted points form a grid of rows (one stamp
    // value each) and columns (one time field each)
    const DataPoint* p0 = point(0);
    if (p0 == nullptr) break;
    const bool ex = GraphSel.exchangexy != 0;
    std::vector<double> keys;  // one per curve: the stamp (rows) or the time (columns)
    for (int col = 0; col < cols; ++col) {
      const DataPoint* p = point(col);
      if (p == nullptr) continue;
      // Points sharing the first point's time differ in stamp, so each gives one curve. A full
      // grid of 3 stamps by 4 times yields 3 keys, or 4 with the axes exchanged.
      if (!ex && p->time == p0->time) keys.push_back(p->stamp);
      if (ex && p->stamp == p0->stamp) keys.push_back(p->time);
    }
    const bool is3D = GraphSel.style == kGraphStyle3D;
    for (double key : keys) {
      const int before = GraphCurves.pointCount;
      const DataPoint* first = nullptr;
      for (int col = 0; col < cols; ++col) {
        const DataPoint* p = point(col);
        if (p == nullptr || (ex ? p->time : p->stamp) != static_cast<float>(key)) continue;
        if (first == nullptr) first = p;
        double x = ex ? p->stamp : p->time, z = ex ? p->time : p->stamp;
        if (mode == kModeRTScan && is3D) {
          // time is the radius and stamp the angle in degrees: 2 at 90 lands at x 0, z 2.
          const double r = p->time, th = p->stamp * kGraphModelCurvesPi / 180;
          x = r * std::cos(th);
          z = r * std::sin(th);
        }
        if (!sink.Point(x, table[row][col], z)) break;
      }
      if (GraphCurves.pointCount == before) continue;
      const int e = TakeEntry();
      if (e < 0 || !sink.Close(before)) break;
      char text[64];
      if (!ex)
        std::snprintf(text, sizeof text, mode == kModeXYScan ? "Y=%.4g cm" : "\\sq\\n=%.4g\xB0",
                      first->stamp);
      else
        std::snprintf(text, sizeof text, mode == kModeXYScan ? "X=%.4g cm" : "R=%.4g cm",
                      first->time);
      DataCurveStyle(e, text);
    }
  }
  return GraphCurves.pointCount > 0;
}

// ---- calibration data ----

bool MultichannelCurves() {
  CalibrationRows t;
  int channel = GraphSel.calChannel;
  if (!ports::Hardware().MultichannelCalibrationRows(channel, &t) || t.channels <= 0) {
    SetStatus("the multichannel instrument has no calibration rows");
    return false;
  }
  // The first request also tells the number of channels; an index out of range is clamped, stored
  // and asked for again: 9 of 4 becomes 3.
  const int clamped = channel < 0 ? 0 : channel >= t.channels ? t.channels - 1 : channel;
  if (clamped != channel) {
    GraphSel.calChannel = clamped;
    if (!ports::Hardware().MultichannelCalibrationRows(clamped, &t)) return false;
  }
  if (t.rows.empty()) {
    SetStatus("the calibration table has no points");
    return false;
  }
  const bool fourth = t.fourthHarmonic != 0;
  const int half = fourth ? 4 : 3;
  const bool diff = GraphSel.shiftMode == 2;
  static const char* const kNames3[3] = {"Alpha", "Beta", "Residual"};
  static const char* const kNames4[4] = {"Alpha2", "Beta2", "Alpha4", "Beta4"};
  Sink sink;
  // The first half of the curves is measured, the second the model: with fourth harmonics curve 5
  // is the model's k 1.
  for (int curve = 0; curve < 2 * half && !sink.full; ++curve) {
    const bool model = curve >= half;
    const int k = curve % half;
    const int before = GraphCurves.pointCount;
    for (const CalibrationRow& r : t.rows) {
      auto value = [&](const double* v) {
        // The third curve is how far alpha and beta miss the unit circle: 0.6 and 0.8 give 0.
        if (!fourth && k == 2) return 1 - v[0] * v[0] - v[1] * v[1];
        return v[k];
      };
      double y = value(model ? r.model : r.measured);
      if (diff) y = model ? 0 : value(r.measured) - value(r.model);
      if (!sink.Point(r.polarizer, y, curve)) break;
    }
    const int e = TakeEntry();
    if (e < 0 || !sink.Close(before)) break;
    if (!model)
      SetLegend(e, fourth ? kNames4[k] : kNames3[k], curve + 1, 0);
    else
      SetLegend(e, k == 0 ? "Fit" : "", 0, 1);
  }
  return GraphCurves.pointCount > 0;
}

// The generator's groups, one curve each: x the abscissa, y the ordinate,
// z the second ordinate; the group's marker code is the legend's colour and
// its line mark the style, as the multichannel curves take them.
bool GeneratorCalibrationCurves() {
  CalGraphArrays a;
  a.labels = GraphSel.rebuildLegends;
  if (!ports::Hardware().PsgGraphCalData(GraphSel.shiftMode == 2 ? 1 : 0, &a)) {
    SetStatus(
        "the polarization state generator has no calibration graph now (not built, or a "
        "hardware action runs)");
    return false;
  }
  if (a.groupCount <= 0 || a.x.empty()) {
    SetStatus("the polarization state generator holds no calibration points");
    return false;
  }
  Sink sink;
  for (int g = 0; g < a.groupCount && !sink.full; ++g) {
    const int before = GraphCurves.pointCount;
    for (int k = a.First(g); k < a.First(g + 1); ++k) {
      const std::size_t at = static_cast<std::size_t>(k);
      if (!sink.Point(a.x[at], a.y[at], a.y2[at])) break;
    }
    const int e = TakeEntry();
    if (e < 0 || !sink.Close(before)) break;
    const std::size_t gi = static_cast<std::size_t>(g);
    SetLegend(e, a.label[gi], a.marker[gi], a.lineMark[gi]);
  }
  return GraphCurves.pointCount > 0;
}

bool CalibrationCurves() {
  if (InstrumentFamily.load() == 1) return MultichannelCurves();
  return GeneratorCalibrationCurves();
}
}  // namespace

// Two quantities at once need a second axis; the range test relies on the model classes having
// consecutive codes.
bool GraphModelClassSecondAxis(int cls) {
  if (cls >= kGraphCurrentLayer && cls <= kGraphDepthProfile) return GraphSel.optConstKind == 0;
  if (cls == kGraphPointByPoint) return GraphSel.errorBars != 0;
  return false;
}

bool GraphModelCurves(int cls) {
  // Cleared once per drawing, so a message of the first pass survives the second.
  if (!GraphSel.secondPass) g_status.clear();
  // Neither of these two classes evaluates the models, so they come before the busy test and can
  // draw without a model.
  if (cls == kGraphPointByPoint) return PointByPointCurves();
  if (cls == kGraphCalibration) return CalibrationCurves();
  if (EngineBusy()) return false;
  Model* m = CurrentModel();
  if (m == nullptr) {
    SetStatus("the current model has no layers");
    return false;
  }
  CalcContext& program = CalcCx();
  if (!GraphSel.secondPass) PrepareModelsForCalc(program, nullptr);
  CalcContext& cx = GraphContext(program);
  if (!GraphSel.secondPass) SetAmbient(cx, *m);
  if (cls == kGraphDepthProfile) return DepthProfileCurves(cx, *m);
  return OptConstCurves(cx, cls, *m);
}

const char* GraphCurveStatusText() { return g_status.c_str(); }

void GraphModelCurves_ResetForTests() { g_status.clear(); }
