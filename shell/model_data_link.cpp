/*
 * Carries settings between model options and method lines, and computes optical constants and
 * wavelength lists from the current model and settings. Load and Store pick their options through
 * TargetOptions, then copy field by field with MethodOptionsFromModel and MethodOptionsToModel.
 * The window effects have a converter of their own, WinEffectsFromMethod, which the comparison of
 * two method lines reuses on temporary objects. The coefficient order in the two directions has to
 * match, as nothing else ties the array positions to the named members.
 */
#include "shell/model_data_link.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/complex.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/method_line.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_options.h"
#include "model/model_services.h"
#include "model/optics/window_effects.h"

namespace {

// Indices of the prism minimum-deviation geometry in MinDevParms.
constexpr int kAngABC = 4, kApex = 5, kBisector = 6, kDetArm = 7;
// The placement flags of the delta offsets and of the windows (OM_2, WM_2).
constexpr int kDelPlacement = 0, kWinPlacement = 1;
// The mode of the seven-term coefficient sets ("OM=4", "WM=4").
constexpr int kSevenTermMode = 4;

// The options a method line configures: those being reset while a reset
// re-reads the method lines, else the current model's.
ModelOptions* TargetOptions() {
  // The reset target comes first, so lines parsed during a reset do not write into the current
  // model's options. A null result means there is no valid current model.
  if (ModelOptions* reset = ModelOptions_ResetTarget()) return reset;
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return nullptr;
  return &Models[CurrentModelIndex].options;
}

// A coefficient a line can give in two forms (the older named key, or the
// seven-term key of the same set): the seven-term value when it was given.
double EitherForm(double sevenTerm, double named) { return sevenTerm != 0.0 ? sevenTerm : named; }

}  // namespace

void MethodOptionsFromModel(const ModelOptions& o, MethodLineOptions& m) {
  m.ellipsometerType = o.EllipsometerType;
  m.rtPolAngle = o.PolAngle;
  m.angABC = o.MinDevParms[kAngABC];
  m.apexOffset = o.MinDevParms[kApex];
  m.bisectorOffset = o.MinDevParms[kBisector];
  m.detArm = o.MinDevParms[kDetArm];
  m.resolution = o.IrResolution;
  m.bandwidthNm = o.BndWidth;
  m.angleSpread = o.AngSprd;
  m.fixedPolAngle = o.FixedPolAngle;
  m.minDelta = o.MinDelta;

  const WindowEffects_Class& w = o.WinEffects;
  MethodWinEffects& e = m.winEffects;
  m.zoneAverage = w.zoneAveMode;
  // Delta offsets: set 1 is Offset1..Offset4 in the named form and WD1..WD7
  // in the seven-term form; set 2 is WD1b..WD7b.
  e.offsetMode = w.offsetMode;
  // Zero marks the seven-term form as not in use, and WinEffectsFromMethod then takes offsetMode
  // instead. With offsetMode 4 both fields hold 4.
  e.om = w.offsetMode == kSevenTermMode ? kSevenTermMode : 0;
  e.om2 = w.zoneModes[kDelPlacement];
  // DelOff fills both forms: its first four terms go to offset and all seven to wd, so either form
  // can be written out from the same model.
  for (int i = 0; i < 4; ++i) e.offset[i] = w.DelOff[i];
  e.offsetSplit = w.DelSplit;
  for (int i = 0; i < 7; ++i) {
    e.wd[i] = w.DelOff[i];
    e.wdb[i] = w.DelOff_2[i];
  }
  // Window retardance: WinRet1, WinDisp1..3 are WR1..WR4 of set 1, WinRet2
  // is WR1b of set 2.
  e.winMode = w.winEffectsMode;
  e.wm = w.winEffectsMode == kSevenTermMode ? kSevenTermMode : 0;
  e.wm2 = w.zoneModes[kWinPlacement];
  e.winRet1 = w.Ret1;
  e.winRet2 = w.Ret2;
  e.winDisp[0] = w.Disp1;
  e.winDisp[1] = w.Disp2;
  e.winDisp[2] = w.Disp3;
  e.winAngle = w.Pol;
  // Terms 1 to 7 in order; the second to fourth live in the Disp members and the rest in the Ret
  // members.
  const double set1[7] = {w.Ret1, w.Disp1, w.Disp2, w.Disp3, w.Ret5, w.Ret6, w.Ret7};
  const double set2[7] = {w.Ret2, w.Disp1_2, w.Disp2_2, w.Disp3_2, w.Ret5_2, w.Ret6_2, w.Ret7_2};
  for (int i = 0; i < 7; ++i) {
    e.wr[i] = set1[i];
    e.wrb[i] = set2[i];
  }
  // Same order as the pointer table in WinEffectsFromMethod; a change in one list alone would move
  // coefficients to the wrong terms.
  const double rt[9] = {w.RT5, w.RT6, w.RT7, w.RT2b, w.RT3b, w.RT4b, w.RT5b, w.RT6b, w.RT7b};
  for (int i = 0; i < 9; ++i) e.rt[i] = rt[i];
  e.rtRefEnergy = w.RtRefEnergy;
}

void MethodOptionsToModel(const MethodLineOptions& m, ModelOptions& o) {
  o.EllipsometerType = m.ellipsometerType;
  o.PolAngle = m.rtPolAngle;
  o.MinDevParms[kAngABC] = m.angABC;
  o.MinDevParms[kApex] = m.apexOffset;
  o.MinDevParms[kBisector] = m.bisectorOffset;
  o.MinDevParms[kDetArm] = m.detArm;
  o.IrResolution = m.resolution;
  o.BndWidth = m.bandwidthNm;
  o.AngSprd = m.angleSpread;
  o.FixedPolAngle = m.fixedPolAngle;
  o.MinDelta = m.minDelta;

  // Set here and not in WinEffectsFromMethod, so the comparison of two method lines does not take
  // zone averaging into account.
  o.WinEffects.zoneAveMode = m.zoneAverage;
  WinEffectsFromMethod(m.winEffects, o.WinEffects);
}

void WinEffectsFromMethod(const MethodWinEffects& e, WindowEffects_Class& w) {
  // The placement flags come only with the seven-term form; otherwise the
  // model keeps its own.
  if (e.om != 0) {
    w.offsetMode = e.om;
    w.zoneModes[kDelPlacement] = e.om2;
  } else {
    w.offsetMode = e.offsetMode;
  }
  for (int i = 0; i < 7; ++i) {
    // The first four terms exist in both forms, and a zero seven-term value counts as not given:
    // wd 0 with offset 0.3 yields 0.3, while wd 0.2 with offset 0.3 yields 0.2. Terms 5 to 7 have
    // no named form.
    w.DelOff[i] = i < 4 ? EitherForm(e.wd[i], e.offset[i]) : e.wd[i];
    w.DelOff_2[i] = e.wdb[i];
  }
  w.DelSplit = e.offsetSplit;
  if (e.wm != 0) {
    w.winEffectsMode = e.wm;
    w.zoneModes[kWinPlacement] = e.wm2;
  } else {
    w.winEffectsMode = e.winMode;
  }
  w.Ret1 = EitherForm(e.wr[0], e.winRet1);
  w.Disp1 = EitherForm(e.wr[1], e.winDisp[0]);
  w.Disp2 = EitherForm(e.wr[2], e.winDisp[1]);
  w.Disp3 = EitherForm(e.wr[3], e.winDisp[2]);
  w.Ret5 = e.wr[4];
  w.Ret6 = e.wr[5];
  w.Ret7 = e.wr[6];
  // Of the second set, only the first term also has a named key; the others are taken as they are,
  // zeros included.
  w.Ret2 = EitherForm(e.wrb[0], e.winRet2);
  w.Disp1_2 = e.wrb[1];
  w.Disp2_2 = e.wrb[2];
  w.Disp3_2 = e.wrb[3];
  w.Ret5_2 = e.wrb[4];
  w.Ret6_2 = e.wrb[5];
  w.Ret7_2 = e.wrb[6];
  w.Pol = e.winAngle;
  double* const rt[9] = {&w.RT5, &w.RT6, &w.RT7, &w.RT2b, &w.RT3b, &w.RT4b, &w.RT5b, &w.RT6b, &w.RT7b};
  for (int i = 0; i < 9; ++i) *rt[i] = e.rt[i];
  w.RtRefEnergy = e.rtRefEnergy;
}

// A slot outside 0 to kDataSlots - 1 is ignored, which keeps the index into ExpData in range.
void ReparseCurrentMethodLines() {
  if (CurrentDataSlot < 0 || CurrentDataSlot >= kDataSlots) return;
  DataSet* set = &ExpData[CurrentDataSlot];
  DataSet_ParseMethod(set, nullptr, 0, 0);
  DataSet_ParseRTMethod(set, nullptr, 0, 0);
}

// On false, value is left as the caller had it.
bool ModelOpticalConstant(CalcContext& cx, int quantity, int layer, double wavelength,
                          double& value) {
  if (quantity < 0 || quantity > 3) return false;
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return false;
  const Model& m = Models[CurrentModelIndex];
  if (m.layers == nullptr || m.layerCount <= 0) return false;
  // With three layers, -2 becomes 0 and 7 becomes 2. The empty model was turned away above, so the
  // upper clamp cannot give -1.
  if (layer < 0) layer = 0;
  if (layer >= m.layerCount) layer = m.layerCount - 1;
  LayerBase* l = Model_Layer(m, layer);
  const double angstrom = SpectralToAngstrom(wavelength);
  if (l == nullptr || !std::isfinite(angstrom) || angstrom <= 0.0) return false;
  const Complex eps = LayerEpsAt(cx, l, angstrom);
  // The index n + ik is the square root of the dielectric function: eps 3 + 4i gives 2 + 1i, so
  // quantities 0 to 3 return 2, 1, 3 and 4.
  const Complex n = ComplexSqrt(eps);
  const double values[4] = {n.re, n.im, eps.re, eps.im};
  value = values[quantity];
  return true;
}

bool MethodWindowEffectsDiffer(const MethodWinEffects& a, const MethodWinEffects& b) {
  // 0.02 degrees in radians, about 0.00035, the unit the evaluated retardances and offsets are
  // compared in.
  constexpr double kTolerance = 0.02 * 3.141592653589793238462643383279502884 / 180.0;
  // Both start freshly constructed rather than from the model, so a placement flag that a line
  // does not give has the same starting point on both sides.
  WindowEffects_Class wa, wb;
  WinEffectsFromMethod(a, wa);
  WinEffectsFromMethod(b, wb);
  for (double lambda : {17000.0, 5000.0, 2000.0}) {
    double ra[2], rb[2], da[2], db[2];
    WinRetAtWvl(wa, lambda, ra[0], ra[1]);
    WinRetAtWvl(wb, lambda, rb[0], rb[1]);
    // The returned offset is compared as well as the two values written to the array, so a
    // difference in one of the three is enough.
    const double ta = DelOffsetAtWvl(wa, lambda, da[0], da[1]);
    const double tb = DelOffsetAtWvl(wb, lambda, db[0], db[1]);
    if (std::fabs(ta - tb) > kTolerance) return true;
    for (int k = 0; k < 2; ++k) {
      if (std::fabs(ra[k] - rb[k]) > kTolerance || std::fabs(da[k] - db[k]) > kTolerance)
        return true;
    }
  }
  return false;
}

std::vector<double> SettingsRangeWavelengths() {
  std::vector<double> list;
  double start = WvlStart, end = WvlEnd;
  if (start > end) std::swap(start, end);
  // A step of zero or below would never reach the end, so a small positive one replaces it.
  const double by = WvlBy > 0.0 ? WvlBy : 0.0001;
  for (long k = 0;; ++k) {
    // Computed from the index instead of by repeated adding, so rounding errors do not build up
    // over a long range.
    const double v = start + static_cast<double>(k) * by;
    // The margin keeps the end point when rounding puts it slightly above: 300 to 1000 by 350
    // gives 300, 650 and 1000. Written as a negated test, it also stops on a NaN.
    if (!(v <= end + 0.0001)) break;
    // When the capacity cannot grow, the list ends early and the points gathered so far are still
    // sorted and returned.
    if (static_cast<int>(list.size()) >= WvlCapacity.load() && GrowWavelengthCapacity(0) == 0)
      break;
    const double angstrom = SpectralToAngstrom(v);
    // A reciprocal unit's 0 has no wavelength.
    if (std::isfinite(angstrom) && angstrom > 0.0) list.push_back(angstrom);
  }
  // In a reciprocal unit rising settings give falling wavelengths, so the points have to be put in
  // ascending order afterwards.
  std::sort(list.begin(), list.end());
  return list;
}

void LoadCurrentMethodOptions(MethodLineOptions& out) {
  // Without a target, out keeps what the caller put in it.
  if (const ModelOptions* o = TargetOptions()) MethodOptionsFromModel(*o, out);
}

void StoreCurrentMethodOptions(const MethodLineOptions& in) {
  // Without a target the values are dropped silently.
  if (ModelOptions* o = TargetOptions()) MethodOptionsToModel(in, *o);
}
