/*
 * Turns the data set of the current slot into curves for the chosen graph class and quantity and
 * has them drawn in 2D or 3D on a given device. Paint repeats RunAttempt until a layout fits. An
 * attempt makes one pass, or two with a second y axis, and each pass fills the shared store
 * GraphCurves through AssemblePass. On the way the role table says which key of a point goes to
 * which axis, and the selection switches in GraphSel may be changed, which starts the attempt
 * over. GraphCalcBusy keeps a second paint out meanwhile. A painted copy can also be recorded and
 * published under a mutex; that needs the window size noted beforehand.
 */
#include "graphs/graph_paint.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "core/current_slot.h"
#include "core/engine_state.h"
#include "core/float_error.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/time_utils.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "graphs/graph_2d.h"
#include "graphs/graph_3d.h"
#include "graphs/graph_derivative.h"
#include "graphs/graph_group.h"
#include "graphs/graph_links.h"
#include "graphs/graph_model_curves.h"
#include "graphs/graph_page.h"
#include "graphs/graph_quantity.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_text_out.h"
#include "graphs/graph_titles.h"
#include "graphs/graph_view.h"
#include "graphs/tick_auto_scale.h"

using namespace platform;

// 1 when the last completed paint changed selection switches by itself, through a restart or a
// fallback layout, and still ended with fewer than 199 legend entries; otherwise 0.
int GraphPaintChangedSettings = 0;
void* GraphWindowHandle = nullptr;

// Stores the point as floats but widens the ranges with the doubles. fmin and fmax pass over a NaN
// operand, so a NaN coordinate does not spoil a range. A full store returns false and leaves
// points and ranges unchanged.
bool GraphAppendPoint(double x, double y, double z) {
  GraphCurveStore& c = GraphCurves;
  if (c.pointCount >= c.capacity) return false;
  c.x[c.pointCount] = static_cast<float>(x);
  c.y[c.pointCount] = static_cast<float>(y);
  c.z[c.pointCount] = static_cast<float>(z);
  ++c.pointCount;
  c.xMin = std::fmin(c.xMin, x);
  c.xMax = std::fmax(c.xMax, x);
  c.yMin = std::fmin(c.yMin, y);
  c.yMax = std::fmax(c.yMax, y);
  c.zMin = std::fmin(c.zMin, z);
  c.zMax = std::fmax(c.zMax, z);
  return true;
}

// Ends the curve made of the points appended since the last close. Curve k covers curveStart[k] up
// to, but not including, curveStart[k + 1]: curves of 5 and 3 points give the starts 0, 5, 8. The
// table therefore needs one entry more than there are curves, and curveStart[0] must be 0 before
// the first close.
bool GraphCloseCurve() {
  GraphCurveStore& c = GraphCurves;
  if (c.curveCount + 1 >= kGraphCurveStartRoom) return false;
  ++c.curveCount;
  c.curveStart[c.curveCount] = c.pointCount;
  return true;
}

namespace {
// Point values above this limit count as "no value": the assembling loops leave such points out
// instead of plotting them.
constexpr double kSkip = 1e10;

// The first seven numbers are handed on unchanged to GraphPointKeyValue and, through the role
// arrays, to the grouping and key comparison, so they cannot be renumbered here alone. kValue,
// kPartner and kCurveNumber are resolved in RoleValue itself.
enum Key : int { kWvl = 1, kAngle = 2, kTime = 3, kStamp = 4, kExtra1 = 15, kExtra2 = 16,
                 kValue = 10, kPartner = 11, kCurveNumber = 20 };

// One row of the role table. The curve and order keys go to GraphGroupCurves, with 0 in unused
// places; x, y and z tell RoleValue what to put on each axis. valid says that some row has been
// chosen.
struct Roles {
  int curve[4] = {0, 0, 0, 0};
  int order[4] = {0, 0, 0, 0};
  int x = 0, y = kValue, z = 0;
  bool valid = false;
};

// What one attempt found: restart after a cleared switch, or its end.
enum class Outcome { kDrawn, kEmpty, kRestart, kNotBuilt };

// Working state of one Paint call. cls is read anew from GraphSel before every attempt, because
// AssemblePass may narrow it to kGraphExpOnly for the attempt in hand without touching the
// selection.
struct Attempt {
  HDC dc;
  int cls;         // the class of this drawing
  int quantity;    // of the current pass
  bool second;     // the second y axis is in effect
  Roles roles;     // kept across attempts
  std::string legendPrefix;
  int periodE = 1, periodG = 1;
};

bool In(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

// Resets the whole row first, so y returns to kValue; a caller that wants another y must set it
// afterwards. Each list may hold at most four keys, the size of the arrays.
void SetRoles(Roles& r, std::initializer_list<int> curve, std::initializer_list<int> order, int x, int z) {
  r = Roles{};
  std::copy(curve.begin(), curve.end(), r.curve);
  std::copy(order.begin(), order.end(), r.order);
  r.x = x;
  r.z = z;
  r.valid = true;
}

// Returns true only if the switch was set. A restart is thus asked for once per set switch: the
// next attempt finds it at 0 and goes on.
bool Clear(int& flag) {
  if (flag == 0) return false;
  flag = 0;
  return true;
}

// The table of roles. Returns false when a switch was cleared (restart).
bool ChooseRoles(const DataSet& rs, Roles& r, bool is3D, bool secondPass) {
  // byangle swaps the parts of wavelength and angle; exchangexy swaps the x key with a key that
  // separates the curves. For a spectroscopic set with k1 = 1, both off gives x = wavelength and a
  // curve per stamp and angle; byangle alone gives x = angle and a curve per stamp and wavelength;
  // exchangexy alone gives x = stamp and a curve per wavelength and angle.
  GraphSelection& s = GraphSel;
  const int mode = rs.mode, sub = rs.savedMode, k1 = rs.stamp1Kind;
  const bool by = s.byangle != 0, ex = s.exchangexy != 0;
  // RunAttempt has already fixed the number of passes from dblyaxis, so clearing it here takes
  // effect only through a restart.
  if (s.trajplot && !is3D && Clear(s.dblyaxis)) return false;
  if (mode == kModeSpectroscopic && sub == 0 && k1 == 3) {
    if (Clear(s.exchangexy)) return false;
    if (by && Clear(s.dblyaxis)) return false;
    if (is3D) {
      // These sets have wavelength as their only order key, so there is no second variable to
      // spread a surface over. The restart is needed because is3D was read before the change.
      s.style = kGraphStyle2D;
      return false;
    }
    // No curve key is given, and x and z are both the wavelength. With byangle the y axis shows
    // the angle of the point instead of the quantity's value.
    SetRoles(r, {}, {kWvl}, kWvl, kWvl);
    if (by) r.y = kAngle;
  } else if (mode == kModeSpectroscopic && sub == 0) {
    if (In(k1, {1, 2, 4, 5, 6, 9, 10})) {
      if (!by && !ex) SetRoles(r, {kStamp, kAngle}, {kStamp, kAngle, kWvl}, kWvl, kStamp);
      else if (by && !ex) SetRoles(r, {kStamp, kWvl}, {kStamp, kWvl, kAngle}, kAngle, kStamp);
      else if (!by && ex) SetRoles(r, {kWvl, kAngle}, {kWvl, kAngle, kStamp}, kStamp, kWvl);
      else SetRoles(r, {kAngle, kWvl}, {kAngle, kWvl, kStamp}, kStamp, kAngle);
    } else if (by != ex) {
      SetRoles(r, {kWvl}, {kWvl, kAngle}, kAngle, kWvl);
    } else {
      SetRoles(r, {kAngle}, {kAngle, kWvl}, kWvl, kAngle);
    }
  } else if (mode == kModeSpectroscopic && sub == 1) {
    if (Clear(s.byangle)) return false;
    // kCurveNumber means two things: as z it is the number of the curve, as x the running position
    // of the point within its curve, counted from 1.
    if (!ex) SetRoles(r, {kTime}, {kTime, kWvl}, kWvl, kCurveNumber);
    else SetRoles(r, {kWvl}, {kWvl, kTime}, kCurveNumber, kWvl);
  } else if (mode == kModeSpectroscopic && sub >= 2 && sub <= 5) {
    if (!by && !ex) SetRoles(r, {kStamp, kTime, kAngle}, {kStamp, kTime, kAngle, kWvl}, kWvl, kCurveNumber);
    else if (by && !ex) SetRoles(r, {kStamp, kTime, kWvl}, {kStamp, kTime, kWvl, kAngle}, kAngle, kCurveNumber);
    else if (!by && ex) SetRoles(r, {kWvl, kAngle}, {kWvl, kAngle, kStamp, kTime}, kCurveNumber, kWvl);
    else SetRoles(r, {kWvl, kAngle}, {kAngle, kWvl, kStamp, kTime}, kCurveNumber, kAngle);
  } else if (mode == kModeSpectroscopic && sub == 6) {
    if (Clear(s.byangle)) return false;
    if (!ex) SetRoles(r, {kStamp, kAngle, kExtra1}, {kStamp, kAngle, kExtra1, kWvl}, kWvl, kExtra1);
    else SetRoles(r, {kStamp, kAngle, kWvl}, {kStamp, kAngle, kWvl, kExtra1}, kExtra1, kWvl);
  } else if (mode >= kModeRTScan && mode <= kModeUserScan) {
    // Scans have no trajectory plot: the switch is cleared before the x role could be replaced by
    // the partner quantity at the end.
    if (Clear(s.trajplot)) return false;
    if (!by && !ex) SetRoles(r, {kStamp, kAngle, kWvl}, {kStamp, kAngle, kWvl, kTime}, kTime, kStamp);
    else if (by && !ex) SetRoles(r, {kStamp, kWvl, kAngle}, {kStamp, kWvl, kAngle, kTime}, kTime, kStamp);
    else if (!by && ex) SetRoles(r, {kTime, kAngle, kWvl}, {kTime, kAngle, kWvl, kStamp}, kStamp, kTime);
    else SetRoles(r, {kTime, kWvl, kAngle}, {kTime, kWvl, kAngle, kStamp}, kStamp, kTime);
  } else if (mode == kModeDruxDynamic) {
    // The 3D drawing takes extra1 for x where the 2D drawing takes the time.
    const int tx = is3D ? kExtra1 : kTime;
    if (!In(k1, {1, 2, 4, 6})) {
      if (!by && !ex) SetRoles(r, {kAngle, kWvl}, {kAngle, kWvl, kTime}, tx, kWvl);
      else if (by && !ex) SetRoles(r, {kWvl, kAngle}, {kWvl, kAngle, kTime}, tx, kAngle);
      else if (!by && ex) SetRoles(r, {kAngle, kExtra1}, {kAngle, kExtra1, kWvl}, kWvl, kExtra1);
      else SetRoles(r, {kWvl, kExtra1}, {kWvl, kExtra1, kAngle}, kAngle, kExtra1);
    } else if (!by && !ex) {
      SetRoles(r, {kStamp, kAngle, kWvl}, {kStamp, kAngle, kWvl, kTime}, tx, kWvl);
    } else if (k1 == 1) {
      if (by && !ex) SetRoles(r, {kStamp, kWvl, kAngle}, {kStamp, kWvl, kAngle, kTime}, tx, kAngle);
      else if (!by && ex) SetRoles(r, {kStamp, kAngle, kExtra1}, {kStamp, kAngle, kExtra1, kWvl}, kWvl, kExtra1);
      else SetRoles(r, {kStamp, kWvl, kExtra1}, {kStamp, kWvl, kExtra1, kAngle}, kAngle, kExtra1);
    } else {
      if (by && !ex) SetRoles(r, {kWvl, kAngle}, {kWvl, kAngle, kWvl, kTime}, tx, kAngle);
      else if (!by && ex) SetRoles(r, {kStamp, kExtra1, kWvl}, {kStamp, kExtra1, kWvl, kTime}, kWvl, kExtra1);
      else SetRoles(r, {kWvl, kExtra1}, {kWvl, kExtra1, kAngle, kTime}, kAngle, kExtra1);
    }
    if (s.trajplot && !ex) r.order[k1 == 1 ? 3 : 2] = kExtra1;
    // For these two stamp kinds the second axis shows the extra2 values stored with the points,
    // not the partner quantity. AssembleGrouped tests for this role and reads extra2 directly.
    if ((rs.stamp2Kind == 5 || rs.stamp2Kind == 8) && secondPass && !is3D && !ex && !s.trajplot) r.y = kExtra2;
  }
  // other modes set no roles: an earlier attempt's stay
  if (r.valid && s.trajplot && !is3D) r.x = kPartner;
  return true;
}

// Leaves the range inverted, so that the first value widened into it becomes both bounds.
void ResetRange(double& lo, double& hi) {
  lo = 1e30;
  hi = -1e30;
}
void Widen(double& lo, double& hi, double v) {
  lo = std::fmin(lo, v);
  hi = std::fmax(hi, v);
}

bool Append(double x, double y, double z) { return GraphAppendPoint(x, y, z); }

// The key and stamp text of a curve's legend (grouped branch).
std::string KeyText(const DataSet& set, const DataPoint& p) {
  const GraphSelection& s = GraphSel;
  const bool by = s.byangle != 0, ex = s.exchangexy != 0;
  const double w = AngstromToSpectral(p.wvl);
  const char* unit = SpectralUnitSymbol();
  // Within mode 0 the tests run one after another and a later match overwrites key, so their order
  // matters. The stamp text is kept apart and appended at the end: sub 0, k1 = 4, both switches
  // off, angle 70 and stamp 45 give "70\xB0 (45)", where \xB0 is the degree sign.
  char key[160] = "", stamp[80] = "";
  const int mode = set.mode, sub = set.savedMode, k1 = set.stamp1Kind;
  if (mode == 0) {
    if (by != ex) std::snprintf(key, sizeof key, "%.5g%s", w, unit);
    else std::snprintf(key, sizeof key, "%.3g\xB0", p.angle);
    if (sub == 1 && !ex) std::snprintf(key, sizeof key, "%.2f min.", p.time);
    if (sub >= 2 && sub <= 5 && !ex && by) std::snprintf(key, sizeof key, "%.4g,%.4g,%.5g%s", p.time, p.stamp, w, unit);
    if (sub >= 2 && sub <= 5 && !ex && !by) std::snprintf(key, sizeof key, "%.4g,%.4g,%.3g\xB0", p.time, p.stamp, p.angle);
    if (sub == 6 && !ex) std::snprintf(key, sizeof key, "%.3f min.", p.extra1);
    if (sub >= 1 && sub <= 6 && ex) std::snprintf(key, sizeof key, "%.5g%s,%.3g\xB0", w, unit, p.angle);
    if (sub < 1 || sub > 6) {
      if (!ex) {
        switch (k1) {
          case 4: std::snprintf(stamp, sizeof stamp, " (%g)", p.stamp); break;
          case 5: std::snprintf(stamp, sizeof stamp, " U\\v1\\n=%g", p.stamp); break;
          case 6: std::snprintf(stamp, sizeof stamp, " U\\v2\\n=%g", p.stamp); break;
          case 9: std::snprintf(stamp, sizeof stamp, " Temp=%g\xB0", p.stamp); break;
          case 10: std::snprintf(stamp, sizeof stamp, " AOI=%g\xB0", p.stamp); break;
          case 1: std::snprintf(stamp, sizeof stamp, " \\sq\\n=%.3g\xB0", p.stamp); break;
          case 2: std::snprintf(stamp, sizeof stamp, " P=%.3g\xB0", p.stamp); break;
          default: break;
        }
      } else if (In(k1, {1, 2, 4, 5, 6, 9, 10})) {
        std::snprintf(key, sizeof key, "%.5g%s %.3g\xB0", w, unit, p.angle);
      }
      if (k1 == 3) std::snprintf(key, sizeof key, "Princ. Ang.");
    }
  } else if (mode == 1) {
    std::snprintf(key, sizeof key, "%.5g%s", w, unit);
  } else if (mode == 2) {
    if (ex) std::snprintf(key, sizeof key, "R=%.4g cm", p.time);
    else std::snprintf(key, sizeof key, "\\sq\\n=%.4g\xB0", p.stamp);
  } else if (mode == 3) {
    if (ex) std::snprintf(key, sizeof key, "X=%.4g cm", p.time);
    else std::snprintf(key, sizeof key, "Y=%.4g cm", p.stamp);
  } else if (mode == 4) {
    if (ex) std::snprintf(key, sizeof key, "P=%.4g\xB0", p.time);
    else std::snprintf(key, sizeof key, "\\sq\\n=%.4g\xB0", p.stamp);
  } else if (mode == 5) {
    std::snprintf(key, sizeof key, "User\\v1\\n");
  } else if (mode == 6) {
    if (ex) std::snprintf(key, sizeof key, "time=%.3f min %.3g\xB0", p.extra1, p.angle);
    else std::snprintf(key, sizeof key, "%.5g%s %.3g\xB0", w, unit, p.angle);
    switch (k1) {
      case 1: std::snprintf(stamp, sizeof stamp, " \\sq\\n=%.4g\xB0", p.stamp); break;
      case 2: std::snprintf(stamp, sizeof stamp, " P=%.3g\xB0", p.stamp); break;
      case 4: std::snprintf(stamp, sizeof stamp, " (%g)", p.stamp); break;
      case 6: std::snprintf(stamp, sizeof stamp, " U\\v2\\n=%g", p.stamp); break;
      default: break;
    }
  }
  return std::string(key) + stamp;
}

// Takes the next legend entry for a curve; writes its text and style while
// legends are rebuilt. Returns the entry, or -1 when the table is full.
int TakeLegend(const std::string& text, bool fromG, bool secondPass, bool modelFitDynamic, bool noneFlag) {
  GraphCurveStore& c = GraphCurves;
  if (c.legendCount >= kGraphMaxLegends) return -1;
  const int e = c.legendCount++;
  // The count goes up even when legends are not rebuilt, because entry numbers must keep matching
  // the curves and Paint judges "too many curves" by it. Text, colour and symbol of the entry then
  // stay as an earlier drawing left them.
  if (!GraphSel.rebuildLegends) return e;
  std::snprintf(GraphLegends.text[e], kGraphLegendChars, "%s", text.c_str());
  GraphLegends.flags[e] = noneFlag ? 1 : 0;
  const int counter = c.styleCounter;
  if (GraphSel.blackLegends) {
    if (fromG && GraphSel.graphClass == kGraphGenAndExp) {
      GraphLegends.color[e] = 1;
      if (GraphSel.symbolmode) {
        // Runs through -1 to -6 and starts again: counters 0, 5 and 6 give -1, -6 and -1, solid
        // lines with a symbol at each point.
        GraphLegends.symbol[e] = static_cast<std::int8_t>(-1 - counter % 6);
        ++c.styleCounter;
      } else {
        GraphLegends.symbol[e] = 0;
        // The model line takes style 0, solid. Setting the counter to 1 lets the measured curves
        // that follow start at style 1, the first dashed one.
        c.styleCounter = 1;
      }
      // Only entry 0 of the drawing carries the words; further model curves, also those of the
      // second pass, get an empty text but still own an entry.
      const bool firstOfDrawing = e == 0;
      std::snprintf(GraphLegends.text[e], kGraphLegendChars, "%s",
                    firstOfDrawing ? (modelFitDynamic ? "Model Fit" : "Model Fit ") : "");
    } else {
      // Black legends still tell the groups apart by colour index: 1 for the model, 2 for other
      // curves of the first pass, 3 for those of the second.
      GraphLegends.color[e] = secondPass ? 3 : 2;
      GraphLegends.symbol[e] = static_cast<std::int8_t>(GraphSel.symbolmode ? -1 - counter % 6 : counter % 6);
      ++c.styleCounter;
    }
  } else {
    GraphLegends.color[e] = static_cast<std::uint8_t>(counter % 8);
    // Beside the model's lines the measured points are marks only (a shape
    // of their own per curve), so that a good fit does not hide them.
    const bool measuredBesideModel = !fromG && GraphSel.graphClass == kGraphGenAndExp;
    // Gives -7 to -12, the codes for symbols without lines. Colour repeats after 8 curves and
    // shape after 6, so a pair of both comes back only after 24: counter 8 has colour 0 again, but
    // symbol -9 instead of -7.
    GraphLegends.symbol[e] = static_cast<std::int8_t>(measuredBesideModel ? -7 - counter % 6 : 0);
    ++c.styleCounter;
  }
  return e;
}

// Undoes TakeLegend for a curve that got no points, so that entries and closed curves stay in
// step. Setting the count back to entry is right only while that entry is the last one taken. A
// negative entry means none was taken.
void GiveBackLegend(int entry, int counter) {
  if (entry < 0) return;
  GraphCurves.legendCount = entry;
  GraphCurves.styleCounter = counter;
}

void CloseCurve() { GraphCloseCurve(); }

std::string Prefix(const char* who, const std::string& passPrefix) {
  return std::string(who) + passPrefix;
}

// Finds after how many points the first wavelength comes back: 400, 500, 600, 400 gives 3. Without
// a repeat the whole set is one period and each point becomes a curve of its own; an empty set
// gives 1, which keeps the caller's step above zero.
int DynamicPeriod(const DataSet& set) {
  if (set.numPoints <= 0) return 1;
  const float w0 = set.points[0].wvl;
  for (int i = 1; i < set.numPoints; ++i)
    if (set.points[i].wvl == w0) return i;
  return std::max(1, set.numPoints);
}

// The dynamic branch: one curve per wavelength.
void AssembleDynamic(Attempt& a, const DataSet& it, const DataSet& E, bool fromG, const char* who) {
  // Curve j takes the points j, j + P, j + 2P and so on: with P = 3 and 7 points, curve 0 has
  // points 0, 3 and 6 and curve 1 has 1 and 4. This relies on the wavelengths repeating in the
  // same order in every cycle.
  const int P = DynamicPeriod(it);
  for (int j = 0; j < P && GraphCurves.legendCount < kGraphMaxLegends; ++j) {
    const int counter = GraphCurves.styleCounter;
    int entry = -1;
    const int before = GraphCurves.pointCount;
    for (int i = j; i < it.numPoints; i += P) {
      double y = GraphPointValue(&it, i, a.quantity, 0);
      if (y > kSkip) continue;
      const DataPoint& p = it.points[i];
      // The iterated set is the generated one here, so the result is generated minus measured, the
      // same sign as in the grouped branch. The partner needs exactly equal wavelength and time
      // and is looked for from index i onward, which finds it at once when both sets run in step.
      // Points without a partner are left out.
      if (a.cls == kGraphDifference) {
        int k = i;
        while (k < E.numPoints && !(E.points[k].wvl == p.wvl && E.points[k].time == p.time)) ++k;
        if (k >= E.numPoints) continue;
        const double ye = GraphPointValue(&E, k, a.quantity, 0);
        if (ye > kSkip) continue;
        y -= ye;
      }
      double x = p.time;
      if (GraphSel.trajplot) {
        x = GraphPointValue(&it, i, GraphPartnerQuantity(a.quantity), 0);
        if (x > kSkip) continue;
      }
      // The legend entry is taken at the first point that really counts, so its text comes from a
      // plotted point and a curve whose points are all skipped uses none.
      if (entry < 0) {
        char text[160];
        std::snprintf(text, sizeof text, "%s%s %.5g%s", who, a.legendPrefix.c_str(), AngstromToSpectral(p.wvl),
                      SpectralUnitSymbol());
        entry = TakeLegend(text, fromG, GraphSel.secondPass != 0, true, false);
        if (entry < 0) break;
      }
      Append(x, y, AngstromToSpectral(p.wvl));
    }
    if (GraphCurves.pointCount > before) {
      CloseCurve();
    } else {
      GiveBackLegend(entry, counter);
    }
  }
}

int g_curvesA = 0, g_curvesB = 0;  // curves in lists A and B

// Binary search of the generated point that compares equal under the lookup keys.
int FindGenerated(const DataSet& G, const DataPoint& p) {
  // Needs GraphKeyList set to the generated points and to the same order keys list B was grouped
  // by, which AssemblePass does beforehand; with other keys the search would step the wrong way.
  // Curves whose first point has another data type are passed over, and the emptiness test comes
  // first so that no index beyond a curve is read. Returns the point's index in G, or -1.
  const GraphCurveStore& c = GraphCurves;
  for (int k = 0; k < g_curvesB; ++k) {
    const int lo0 = c.curveStartB[k], hi0 = c.curveStartB[k + 1];
    if (hi0 <= lo0 || G.points[c.indexB[lo0]].type != p.type) continue;
    int lo = lo0, hi = hi0 - 1;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      const int cmp = GraphKeyCompare(&G.points[c.indexB[mid]], &p);
      if (cmp == 0) return c.indexB[mid];
      if (cmp < 0) lo = mid + 1;
      else hi = mid - 1;
    }
  }
  return -1;
}

// An unset role yields a fixed filler, -888 for x and -999 otherwise. The position is used only
// for x; y and z get the curve number instead.
double RoleValue(int role, const DataPoint& p, double value, double partner, int curveNumber, int position, bool isX) {
  switch (role) {
    case kWvl: case kAngle: case kTime: case kStamp: case kExtra1: case kExtra2:
      return static_cast<double>(GraphPointKeyValue(p, role));
    case kValue: return value;
    case kPartner: return partner;
    case kCurveNumber: return isX ? position : curveNumber;
    default: return isX ? -888 : -999;
  }
}

// The grouped branch over one iterated set, grouped into list A.
void AssembleGrouped(Attempt& a, const DataSet& it, const DataSet& G, bool fromG, const char* who,
                     const std::int32_t* index, const std::int32_t* starts, int curves, bool noneFlag) {
  const Roles& r = a.roles;
  const bool is3D = GraphSel.style == kGraphStyle3D;
  for (int k = 0; k < curves && GraphCurves.legendCount < kGraphMaxLegends; ++k) {
    const int first = starts[k], end = starts[k + 1];
    if (end <= first) continue;
    const int counter = GraphCurves.styleCounter;
    const DataPoint& p0 = it.points[index[first]];
    std::string text = Prefix(who, a.legendPrefix);
    if (!text.empty()) text += std::string(DataTypeName(p0.type)) + " " + KeyText(it, p0);
    // In the second pass these sets show extra2, which the key text does not describe, so the
    // user's own name replaces the whole legend text.
    if (GraphSel.secondPass && it.mode == kModeDruxDynamic && (it.stamp2Kind == 5 || it.stamp2Kind == 8))
      text = std::string(GraphSel.userName1) + " ";
    const int entry = TakeLegend(text, fromG, GraphSel.secondPass != 0, false, noneFlag);
    if (entry < 0) break;
    const int before = GraphCurves.pointCount;
    int position = 0;
    for (int i = first; i < end; ++i) {
      const int pi = index[i];
      const DataPoint& p = it.points[pi];
      double y0 = r.y == kExtra2 ? p.extra2 : GraphPointValue(&it, pi, a.quantity, 0);
      if (y0 > kSkip) continue;
      double t0 = 0;
      if (GraphSel.trajplot) {
        t0 = GraphPointValue(&it, pi, GraphPartnerQuantity(a.quantity), 0);
        if (t0 > kSkip) continue;
      }
      // Here the measured set is iterated and the generated point is looked up, so the subtraction
      // is turned round to give generated minus measured. A point missing from the generated set,
      // or without a value there, is dropped.
      if (a.cls == kGraphDifference) {
        const int gi = FindGenerated(G, p);
        if (gi < 0) continue;
        const double yg = GraphPointValue(&G, gi, a.quantity, 0);
        if (yg > kSkip) continue;
        y0 = yg - y0;
        if (GraphSel.trajplot) {
          const double tg = GraphPointValue(&G, gi, GraphPartnerQuantity(a.quantity), 0);
          if (tg > kSkip) continue;
          t0 = tg - t0;
        }
        // Expresses the difference in units of the value GraphPointValue returns for last argument
        // 1: a difference of 0.6 with 0.2 there becomes 3. The added 1e-20 prevents a division by
        // zero. The trajectory partner is divided by the same number, not by one of its own.
        if (GraphSel.shiftMode == 1) {
          const double sd = std::fabs(GraphPointValue(&it, pi, a.quantity, 1)) + 1e-20;
          y0 /= sd;
          t0 /= sd;
        }
      }
      // Counts only the points that passed every test above, so an x axis of positions has no
      // gaps.
      ++position;
      double x = RoleValue(r.x, p, y0, t0, k + 1, position, true);
      double y = RoleValue(r.y, p, y0, t0, k + 1, position, false);
      double z = RoleValue(r.z, p, y0, t0, k + 1, position, false);
      if (r.z == 0) z = -777;
      // Polar to rectangular coordinates for the surface. With exchangexy off, x arrives as the
      // radius and z as the angle in degrees: radius 2 at 90 degrees becomes x = 0, z = 2. Both
      // are copied first because they are overwritten, and the conversion comes before Append so
      // that the ranges fit the converted values.
      if (it.mode == kModeRTScan && is3D) {
        const double rad = x, th = z * 3.14159265358979323846 / 180;
        if (GraphSel.exchangexy) {
          z = rad * std::cos(th);
          x = rad * std::sin(th);
        } else {
          x = rad * std::cos(th);
          z = rad * std::sin(th);
        }
      }
      // A full store ends the curve early; the points already stored are kept and closed as a
      // curve below.
      if (!Append(x, y, z)) break;
    }
    if (GraphCurves.pointCount > before) {
      CloseCurve();
    } else {
      GiveBackLegend(entry, counter);
    }
  }
}

// Values of 1e-30 and less, zero and negative ones included, become -30, which keeps them finite:
// 1000 gives 3, while 0 and -5 both give -30. The bounds can be converted directly because the
// logarithm keeps the order of the values.
void Log10InPlace(float* v, int n, double& lo, double& hi) {
  for (int i = 0; i < n; ++i) v[i] = v[i] <= 1e-30f ? -30.f : static_cast<float>(std::log10(v[i]));
  lo = lo <= 1e-30 ? -30 : std::log10(lo);
  hi = hi <= 1e-30 ? -30 : std::log10(hi);
}

void Derivatives() {
  GraphCurveStore& c = GraphCurves;
  // The windows overlap and the results go back into c.y, so the input is copied first; otherwise
  // later windows would mix derivatives with values.
  std::copy(c.y.begin(), c.y.begin() + c.pointCount, c.derivInput.begin());
  bool reset = false;
  const int n = std::min(derivpts, kDerivWindowRoom);
  for (int k = 0; k < c.curveCount; ++k) {
    const int first = c.curveStart[k], end = c.curveStart[k + 1];
    // A curve shorter than the window keeps its values. The old y range is discarded only when the
    // first curve long enough turns up, so without one both values and range stay as they were.
    if (end - first < n || n <= 0) continue;
    if (!reset) {
      ResetRange(c.yMin, c.yMax);
      reset = true;
    }
    for (int i = first; i < end; ++i) {
      // The window is centred on the point and pushed inward at the curve's ends, and the
      // derivative is taken at the point's place within it. With n = 5 and points 0 to 9, point 0
      // uses 0 to 4 at place 0, point 5 uses 3 to 7 at place 2, and point 9 uses 5 to 9 at place
      // 4.
      int start = i - n / 2;
      if (start < first) start = first;
      if (start + n > end) start = end - n;
      for (int j = 0; j < n; ++j) {
        GraphDerivX[j] = c.x[start + j];
        GraphDerivY[j] = c.derivInput[start + j];
      }
      const double d = static_cast<double>(GraphWindowDerivative(i - start, 0));
      c.y[i] = static_cast<float>(d);
      if (std::isfinite(d)) Widen(c.yMin, c.yMax, d);
    }
  }
}

// One pass over the class; fills the curve store.
Outcome AssemblePass(Attempt& a) {
  GraphCurveStore& c = GraphCurves;
  const int slot = CurrentDataSlot;
  if (slot < 0 || slot >= kDataSlots) return Outcome::kEmpty;
  DataSet& E = ExpData[slot];
  DataSet& G = GenData[slot];
  // The model classes fill the store on their own and need neither data points nor roles, so they
  // leave before the data sets are tested.
  if (a.cls >= kGraphCurrentLayer && a.cls <= kGraphCalibration)
    return GraphModelCurves(a.cls) ? Outcome::kDrawn : Outcome::kEmpty;
  if (E.points == nullptr && G.points == nullptr) return Outcome::kEmpty;
  const bool is3D = GraphSel.style == kGraphStyle3D;
  const bool eHas = E.numPoints > 0 && E.points, gHas = G.numPoints > 0 && G.points;
  // Falls back to the measured set alone where both cannot share one drawing: in 3D, or when
  // savedMode is 1 and the modes differ. Only the attempt's class changes; the user's selection
  // stays.
  if (a.cls == kGraphGenAndExp &&
      ((is3D && eHas && gHas) || (E.savedMode == 1 && E.mode != G.mode && eHas && gHas)))
    a.cls = kGraphExpOnly;
  // the dynamic check comes first
  if (E.mode == kModeDynamic || E.mode == kModeDruxDynamic) {
    if (G.mode != kModeDynamic && G.mode != kModeDruxDynamic && eHas && gHas) a.cls = kGraphExpOnly;
  }
  // Difference and measured-only graphs walk through the measured set, the others through the
  // generated one. The roles come from the measured set when it has points, except for the
  // generated-only class.
  const bool iterateE = a.cls == kGraphDifference || a.cls == kGraphExpOnly;
  DataSet& it = iterateE ? E : G;
  const DataSet& roleSet = (a.cls == kGraphGenOnly || !eHas) ? G : E;
  const bool dynamicBranch = (E.mode == kModeDynamic || E.mode == kModeDruxDynamic) &&
                             ((a.cls == kGraphExpOnly ? E : (gHas ? G : E)).mode == kModeDynamic);
  const char* whoIt = a.cls == kGraphDifference ? "Diff" : (iterateE ? "Exp" : "Gen");
  if (dynamicBranch) {
    // The dynamic branch puts time, or the partner quantity, on x and cannot exchange the axes, so
    // the switch is cleared and the attempt starts again.
    if (Clear(GraphSel.exchangexy)) return Outcome::kRestart;
    DataSet& dyn = a.cls == kGraphExpOnly ? E : G;
    if (dyn.points) AssembleDynamic(a, dyn, E, &dyn == &G && a.cls != kGraphDifference, whoIt);
    if (a.cls == kGraphGenAndExp && E.points) AssembleDynamic(a, E, E, false, "Exp");
    return c.pointCount > 0 ? Outcome::kDrawn : Outcome::kEmpty;
  }
  if (roleSet.points == nullptr && it.points == nullptr) return Outcome::kEmpty;
  if (!ChooseRoles(roleSet, a.roles, is3D, GraphSel.secondPass != 0)) return Outcome::kRestart;
  const Roles& r = a.roles;
  // The second pass normally reuses the index lists and curve counts of the first, which is why
  // they live outside this function. Only these two quantities are grouped anew.
  const bool regroup = !GraphSel.secondPass || a.quantity == 6032 || a.quantity == 6033;
  int& curvesA = g_curvesA;
  int& curvesB = g_curvesB;
  int pts = 0;
  if (regroup) {
    c.curveStartA[0] = 0;
    curvesA = 0;
    if (it.points) GraphGroupCurves(&it, a.quantity, c.indexA.data(), c.curveStartA, &pts, &curvesA, 1, r.curve, r.order);
    // List B changes its meaning with the class: for a difference it holds the generated points,
    // to be searched by FindGenerated; for generated and measured together it holds the measured
    // curves, drawn after list A.
    curvesB = 0;
    c.curveStartB[0] = 0;
    if (a.cls == kGraphDifference && G.points)
      GraphGroupCurves(&G, a.quantity, c.indexB.data(), c.curveStartB, &pts, &curvesB, 1, r.curve, r.order);
    if (a.cls == kGraphGenAndExp && E.points)
      GraphGroupCurves(&E, a.quantity, c.indexB.data(), c.curveStartB, &pts, &curvesB, 1, r.curve, r.order);
  }
  if (a.cls == kGraphDifference) {
    const int keys[7] = {8, r.order[0], r.order[1], r.order[2], r.order[3], 0, 0};
    std::copy(keys, keys + 7, GraphKeyList.keys);
    GraphKeyList.points = G.points;
  }
  const bool userNone = a.cls == kGraphGenAndExp && GraphSel.secondPass && roleSet.mode == kModeDruxDynamic &&
                        (roleSet.stamp2Kind == 5 || roleSet.stamp2Kind == 8);
  if (it.points)
    AssembleGrouped(a, it, G, &it == &G && a.cls != kGraphDifference, whoIt, c.indexA.data(), c.curveStartA,
                    curvesA, userNone && &it == &G);
  if (a.cls == kGraphGenAndExp && E.points)
    AssembleGrouped(a, E, G, false, "Exp", c.indexB.data(), c.curveStartB, curvesB, false);
  return c.pointCount > 0 ? Outcome::kDrawn : Outcome::kEmpty;
}

// Holds the flag at 1 for its scope and sets it to 0 on every way out. It does not count, so an
// inner hold on the same flag would release it too early; Paint tests the flag before taking it.
struct BusyHold {
  std::atomic<int>* flag;
  explicit BusyHold(std::atomic<int>* f) : flag(f) { flag->store(1); }
  ~BusyHold() { flag->store(0); }
};

// One attempt: one pass, or two with the second y axis. Returns the outcome
// and whether anything was drawn.
Outcome RunAttempt(Attempt& a) {
  GraphCurveStore& c = GraphCurves;
  GraphTitlePointers();
  GraphSel.secondAxisActive = 0;
  GraphSel.secondPass = 0;
  c.styleCounter = 0;
  GraphFloatError = 0;
  GraphGeom.y2Scale = 0;
  GraphGeom.legendBoxSize[0] = 0;
  ResetRange(c.xMin, c.xMax);
  ResetRange(c.yMin, c.yMax);
  ResetRange(c.zMin, c.zMax);
  ResetRange(c.keptXMin, c.keptXMax);
  ResetRange(c.firstYMin, c.firstYMax);
  c.legendCount = 0;
  // A second axis needs a partner quantity that differs from the chosen one, or a model class that
  // brings its own, and is given up in 3D. This decides the number of passes before any data are
  // read.
  const int q = GraphSel.quantity;
  const bool is3D = GraphSel.style == kGraphStyle3D;
  const bool modelClass = a.cls >= kGraphCurrentLayer && a.cls <= kGraphCalibration;
  if (modelClass) {
    if (GraphModelClassSecondAxis(a.cls) && !is3D) GraphSel.secondAxisActive = 1;
  } else if (GraphSel.dblyaxis && GraphPartnerQuantity(q) != q && !is3D) {
    GraphSel.secondAxisActive = 1;
  }
  const int passes = GraphSel.secondAxisActive ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    // Every pass fills the same store from the start, while the legend entries run on through both
    // passes; legendBase marks where those of this pass begin.
    c.pointCount = 0;
    c.curveCount = 0;
    c.curveStart[0] = 0;
    c.legendBase = pass == 0 ? 0 : c.legendCount;
    ResetRange(c.yMin, c.yMax);
    // Restores the x range as it was before the logarithm and before the widening of a zero range,
    // so that the second pass extends plain values: a range of 10 to 1000 may by now read 1 to 3.
    // The final range covers both passes.
    if (pass == 1) {
      c.xMin = c.keptXMin;
      c.xMax = c.keptXMax;
    }
    a.quantity = pass == 0 ? q : GraphPartnerQuantity(q);
    a.legendPrefix = " ";
    if (GraphSel.dblyaxis && !modelClass) {
      char tag[64];
      GraphQuantityTag(a.quantity, tag);
      a.legendPrefix = std::string(" ") + tag + "-";
    }
    const Outcome o = AssemblePass(a);
    if (o == Outcome::kRestart || o == Outcome::kNotBuilt) return o;
    if (c.pointCount == 0 || c.curveCount == 0) return Outcome::kEmpty;
    c.keptXMin = c.xMin;
    c.keptXMax = c.xMax;
    GraphView& v = *GraphViewLive;
    // The order matters: x is made logarithmic before the derivative, which is then taken with
    // respect to log x, while the logarithm of y is applied to the derivative itself.
    if (v.LogScaleX) Log10InPlace(c.x.data(), c.pointCount, c.xMin, c.xMax);
    if (GraphSel.derivplot) Derivatives();
    if (v.LogScaleY) {
      Log10InPlace(c.y.data(), c.pointCount, c.yMin, c.yMax);
      // the third values (read only by the data-point text output) take
      // the logarithm in their own right, like their range bounds
      if (!is3D) Log10InPlace(c.z.data(), c.pointCount, c.zMin, c.zMax);
    }
    GraphPage_Map(a.dc);
    if (is3D) {
      Graph3D_Draw(a.dc);
      return Outcome::kDrawn;
    }
    v.Dimension = 2;
    // Gives a range of zero width some extent: a single x of 5 becomes 4 to 6, and a constant y of
    // 2 becomes 2 to 2.1.
    if (c.xMin == c.xMax) {
      c.xMin -= 1;
      c.xMax += 1;
    }
    if (c.yMin == c.yMax) c.yMax += 0.1;
    // With a second axis nothing is drawn in the first pass; the drawing waits until both sets of
    // y values are there. Legend rebuilding ends only after it, since both passes write entries.
    if (!GraphSel.secondAxisActive || pass == 1) {
      Graph2D_Draw(a.dc);
      GraphSel.rebuildLegends = 0;
      return Outcome::kDrawn;
    }
    // The next pass overwrites the store, so the first axis keeps its y range and values here for
    // the common drawing. secondPass is set last and steers roles, grouping and legends in the
    // next round.
    c.firstYMin = c.yMin;
    c.firstYMax = c.yMax;
    std::copy(c.y.begin(), c.y.begin() + c.pointCount, c.y1Saved.begin());
    c.secondAxisLegendBase = c.legendCount;
    GraphSel.secondPass = 1;
  }
  return Outcome::kDrawn;
}

int Paint(HDC dc) {
  const int cls0 = GraphSel.graphClass;
  if ((EngineBusy() && cls0 >= 6014 && cls0 <= 6016) || GraphCalcBusy.load()) return 0;
  // Waits up to three times and then gives up with 0. Both flags are tested again after each wait,
  // since either may have been set in the meantime.
  for (int wait = 0; DataChangeBusy.load() || GraphCalcBusy.load(); ++wait) {
    if (wait >= 3) return 0;
    WaitWithMessages(100);
  }
  if (GraphViewLive == nullptr || GraphLayoutLive == nullptr) return 0;
  // the store holds twice the point capacity; a set that outgrew it (a
  // capacity raised without the graph's growth) gets a store to fit first
  const int slot = CurrentDataSlot;
  if (slot >= 0 && slot < kDataSlots &&
      std::max(ExpData[slot].numPoints, GenData[slot].numPoints) > GraphCurves.capacity / 2)
    GraphArraysAllocate();
  // Tested again after the allocation, now against the full capacity instead of half of it, so a
  // store that did not grow enough leads to a logged return and not to a truncated graph.
  if (GraphCurves.capacity == 0 || (slot >= 0 && slot < kDataSlots &&
                                    std::max(ExpData[slot].numPoints, GenData[slot].numPoints) > GraphCurves.capacity)) {
    LogMessage("Graph: the curve store cannot hold the data set; nothing drawn");
    return 0;
  }
  BusyHold hold(&GraphCalcBusy);
  Attempt a{dc, GraphSel.graphClass, GraphSel.quantity, false, Roles{}, " "};
  // Successive overflows try other layouts. The first flips byangle; the second, for the sets
  // tested below, flips both switches; the third flips byangle again, so all four combinations are
  // tried. After that, or at the second overflow for other sets, generated and measured together
  // falls back once to measured only and the count starts over.
  int tooMany = 0;       // attempts that ended with too many curves
  bool changed = false;  // a fallback or class change happened
  bool classChanged = false;
  Outcome o = Outcome::kEmpty;
  // The bound covers restarts and fallbacks together, so switches that keep being set and cleared
  // cannot loop forever.
  for (int guard = 0; guard < 64; ++guard) {
    a.cls = GraphSel.graphClass;
    o = RunAttempt(a);
    if (o == Outcome::kRestart) {
      changed = true;
      continue;
    }
    // Each curve assembled here takes one legend entry, so the entry count of both passes together
    // stands for the number of curves.
    if (GraphCurves.legendCount < 199) break;
    ++tooMany;
    const int slot = CurrentDataSlot;
    const DataSet& E = ExpData[slot];
    if (tooMany == 1 || tooMany == 3) {
      GraphSel.byangle ^= 1;
      changed = true;
      continue;
    }
    if (tooMany == 2 && (E.mode == kModeDruxDynamic || E.mode == kModeAnisoSpecial || E.stamp1Kind == 1 ||
                         E.stamp1Kind == 2)) {
      GraphSel.byangle ^= 1;
      GraphSel.exchangexy ^= 1;
      changed = true;
      continue;
    }
    if (GraphSel.graphClass == kGraphGenAndExp && !classChanged) {
      GraphSel.byangle ^= 1;
      GraphSel.graphClass = kGraphExpOnly;
      classChanged = true;
      changed = true;
      GraphMenuChecksRenew();
      tooMany = 0;
      continue;
    }
    // No layout fitted. byangle is flipped once more to undo the last flip, and the message is
    // left out while any hardware busy bit is set.
    GraphSel.byangle ^= 1;
    if (HardwareBusyBits.load() == 0) ShowErrorBox("Maximum # of curves exceeded");
    break;
  }
  GraphDataText_Write();
  GraphPaintChangedSettings = changed && GraphCurves.legendCount < 199 ? 1 : 0;
  if (GraphPaintChangedSettings) GraphRefresh(0);
  return o == Outcome::kDrawn ? 1 : 0;
}
}  // namespace

int GraphPaint(HDC dc) { return Paint(dc); }
int GraphPaintNoDiff(HDC dc) { return Paint(dc); }

namespace {
std::atomic<int> g_paintWidth{0};
std::atomic<int> g_paintHeight{0};
std::mutex g_copyMutex;
std::shared_ptr<const draw::DisplayList> g_copy;  // guarded by g_copyMutex
}  // namespace

// Until a positive width and height have been noted, GraphPublishCopy returns without painting.
void GraphNoteWindowSize(int width, int height) {
  g_paintWidth = width;
  g_paintHeight = height;
}

// Paints into a recording device of the noted size and takes the display list before the device is
// deleted. Painting and copying happen outside the lock, which covers only the exchange, so
// readers wait briefly. The repaint request comes after the lock is released, because a repaint
// that reads the copy needs the same mutex.
void GraphPublishCopy() {
  const int width = g_paintWidth.load(), height = g_paintHeight.load();
  if (width <= 0 || height <= 0) return;
  HDC dc = CreateRecordingDC(width, height, 96);
  if (dc == nullptr) return;
  Paint(dc);
  auto copy = std::make_shared<const draw::DisplayList>(DisplayListOf(dc));
  DeleteDC(dc);
  {
    std::lock_guard<std::mutex> lock(g_copyMutex);
    g_copy = std::move(copy);
  }
  GraphRepaint();
}

// Hands out a full copy made under the lock, so the caller's list is unaffected by a later publish
// or drop. Without a published copy it returns false and leaves *out untouched.
bool GraphPublishedCopy(draw::DisplayList* out) {
  std::lock_guard<std::mutex> lock(g_copyMutex);
  if (!g_copy) return false;
  *out = *g_copy;
  return true;
}

// From here on GraphPublishedCopy returns false until the next publish.
void GraphDropPublishedCopy() {
  std::lock_guard<std::mutex> lock(g_copyMutex);
  g_copy.reset();
}
