/*
 * Sizes the storage that holds the calibration points and their beam sets, records which points
 * each fit constant reaches, and edits and reads the per-detector correction tables over
 * wavelength. The constructor makes a small first allocation, and PSGCalc_EnsureCapacity later
 * grows it through PSGCalc_AllocStorage. A table edit runs from the optional diagnostic line to
 * the change and then the table's write. The lookups combine those tables with per-detector base
 * values, unless a switch selects fixed values instead.
 */
#include "hardware/psg/psg_calc.h"

#include <algorithm>

#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/retarder_optics.h"

namespace {

// The largest point count and sets per point the storage is ever sized for.
constexpr int kStoragePointsMax = 2000;
constexpr int kSetsPerPointMax = 100;

bool CalibDiag() { return DL_Calib.load() > 0; }

template <class Tables>
bool HasList(const Tables& tables, int det) {
  return det >= 0 && det < static_cast<int>(tables.size());
}

}  // namespace

PSGCalc_Class::PSGCalc_Class() {
  DetModelListResize(DetModels, kPsgDetectors);
  // The order must stay that of the nominal, fitted and error arrays in PsgFilterRec, since index
  // c addresses all four; corner 1 of detector 2 is named "LP1_2".
  static const char* const kCorner[4] = {"HP1_%d", "LP1_%d", "HP2_%d", "LP2_%d"};
  for (int d = 0; d < kPsgDetectors; ++d)
    for (int c = 0; c < 4; ++c) FilterRecs[d].names[c] = StrPrintf(kCorner[c], d);
  BeamTemplateSet(BeamTemplates, 1);
  MaxPoints = 2000;
  DetectorMapEnabled = 1;
  // A virtual call inside a constructor runs this class's version, even when a derived generator
  // is being built. MaxPoints has to be set before it because the sizing reads it.
  PSGCalc_AllocStorage(50, 1);
  CalcCacheClear();
  CacheRecordInverted();
  Dc = A2 = B2 = A4 = B4 = 0.0;
  RefDc = RefA2 = RefB2 = RefA4 = RefB4 = 0.0;
  ReferenceAnalyzer = 0;
  Equalisation.EqFixed = 0;
}

// The floor of 50 applies only while MaxPoints is at least 50, because std::clamp needs a low
// bound no greater than its high one. With MaxPoints at 2000, a request for 10 becomes 50 and one
// for 5000 becomes 2000.
int PSGCalc_Class::PSGCalc_AllocStorage(int n, int m) {
  // Bounded by the stated maxima whatever MaxPoints holds, so that a wrong
  // count never asks for gigabytes.
  if (MaxPoints >= 50)
    n = std::clamp(n, 50, std::min(MaxPoints, kStoragePointsMax));
  else
    n = std::clamp(n, 0, kStoragePointsMax);
  SetsPerPoint = std::clamp(m, 1, kSetsPerPointMax);
  // The two extra points leave room for the scratch entry at index PointCount even when n points
  // are in use. For n = 75 and 2 sets per point this gives 77 * 2 = 154 elements in each array.
  const std::size_t sets = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(SetsPerPoint);
  if (ResponseSets.Resize(sets) != 0 || LightSets.Resize(sets) != 0) {
    LogMessageS(
        StrPrintf("Could not create PSG Calc storage arrays (%d sets).", static_cast<int>(sets)));
    return -1;
  }
  if (CalPoints.Resize(sets) != 0 || SavedCalPoints.Resize(sets) != 0) {
    LogMessageS(StrPrintf("Could not create PSG CalData storage arrays (%d points).",
                          static_cast<int>(sets)));
    return -1;
  }
  // A successful sizing forgets the saved points, so a save made before the storage grows does not
  // count afterwards.
  SavedCount = 0;
  return 0;
}

int PSGCalc_Class::PSGCalc_EnsureCapacity(int i) {
  const std::size_t room = CalPoints.Size();
  if (i >= 0 && static_cast<std::size_t>(i) < room) return 0;
  // A negative MaxPoints would become a huge unsigned number, so it is taken as 0, which stops
  // growth.
  if (room >= static_cast<std::size_t>(std::max(MaxPoints, 0))) return 0;
  // Growing by half again keeps a run of rising indices from reallocating at each step: with 52
  // elements, index 52 asks for 79 points and gets 81 elements.
  const int n = static_cast<int>((i + 1) * 1.5);
  return PSGCalc_AllocStorage(n, SetsPerPoint) == 0 ? 1 : -1;
}

// The map is extended to the fitter's parameter count only when first needed, and new entries of
// -1 leave their parameters unrestricted. An index beyond the map is ignored, and the result is
// still 0.
int PSGCalc_Class::FitParmDetSet(int p, int detector, int slot) {
  if (DetectorMapEnabled != 0 && p >= 0 && DetectorMap.size() < static_cast<std::size_t>(parmCount))
    DetectorMap.resize(static_cast<std::size_t>(parmCount), {-1, -1});
  if (p >= 0 && static_cast<std::size_t>(p) < DetectorMap.size())
    DetectorMap[static_cast<std::size_t>(p)] = {detector, slot};
  return 0;
}

void PSGCalc_Class::CalFitClear() { PSGCalc_Clear(); }

void PSGCalc_Class::CalSlotsPrepare() {
  for (int s = 0; s < kPsgSlots; ++s) {
    SlotWavelength[s] = 5000.0;
    SlotUsed[s] = 0;
    SlotDetector[s] = 0;
  }
  // When several points share a slot, the last one sets its wavelength and detector. Points whose
  // slot is out of range are skipped.
  for (int i = 0; i < PointCount; ++i) {
    const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
    if (p.Slot < 0 || p.Slot >= kPsgSlots) continue;
    SlotUsed[p.Slot] = 1;
    SlotWavelength[p.Slot] = p.wvl;
    SlotDetector[p.Slot] = p.Detector;
  }
}

// A parameter without a map entry counts as affecting every point, so a missing restriction costs
// time, not correctness. In an entry, -1 matches anything: {1, -1} reaches all points of detector
// 1, {1, 3} only those also in slot 3. The point index is not checked here.
int PSGCalc_Class::PSGCalc_ParmAffectsPoint(int p, int i) const {
  if (p < 0 || static_cast<std::size_t>(p) >= DetectorMap.size()) return 1;
  const auto [det, slot] = DetectorMap[static_cast<std::size_t>(p)];
  const CalPoint& point = CalPoints[static_cast<std::size_t>(i)];
  if (det >= 0 && det != point.Detector) return 0;
  if (slot >= 0 && slot != point.Slot) return 0;
  return 1;
}

int PSGCalc_Class::PSGCalc_Clear() {
  // The qualified call is essential: SRFit_Clear is overridden to call this method, so a plain
  // call would recurse without end.
  SRFit::SRFit_Clear();
  // Entries are reset but the map keeps its size; otherwise a parameter added later at the same
  // index would inherit an old restriction.
  std::fill(DetectorMap.begin(), DetectorMap.end(), std::pair<int, int>(-1, -1));
  return 0;
}

// The spread is scaled relative to 5000, where r is 1. With divb = 0.1, a wavelength of 2500 gives
// r = 2 and a factor of 1.4. FCalStage_KDiv sets divb to 0 before fitting div, which makes the
// spread independent of wavelength. Wavelength 0 returns early to avoid the division.
double PSGCalc_Class::BeamSpreadAt(double w) const {
  if (w == 0.0) return 0.0;
  const double r = 5000.0 / w;
  return (1.0 + Sample.divb * r * r) * Sample.div * SpreadFactor;
}

double PSGCalc_Class::ARDispersion(double lambda) const {
  return DispersionFactor(lambda, Retarder.Scale.pole);
}

double PSGCalc_Class::ARKAt(double lambda) const { return Retarder.RetarderThicknessAt(lambda, 0); }

void PSGCalc_Class::PSGCalc_SetBeamPattern(int i) {
  const double w = CalPoints[static_cast<std::size_t>(i)].wvl;
  const double spread = BeamSpreadAt(w);
  BeamPatternInit(ResponseSets[static_cast<std::size_t>(i)], beampattern, spread, usesampleroll, w);
  BeamPatternInit(LightSets[static_cast<std::size_t>(i)], beampattern, spread, usesampleroll, w);
}

// ---- equalisation lists ----

int PSGCalc_Class::EqClear(int det) {
  if (CalibDiag()) LogDiagnoseS(StrPrintf("EqClear %d", det));
  std::vector<XyyTable>& t = Equalisation.EqTables;
  // Neither early return touches a table: a negative detector gives 0, one past the last list
  // gives the number of lists. Otherwise the result is that of the table's write.
  if (det < 0) return 0;
  if (!HasList(t, det)) return static_cast<int>(t.size());
  t[static_cast<std::size_t>(det)].XyyTable_Clear(1);
  return t[static_cast<std::size_t>(det)].XyyTable_Write();
}

int PSGCalc_Class::XeqClear(int det) {
  if (CalibDiag()) LogDiagnoseS(StrPrintf("XeqClear %d", det));
  std::vector<XyyTable>& t = Response.RespTables;
  if (det < 0) return 0;
  if (!HasList(t, det)) return static_cast<int>(t.size());
  t[static_cast<std::size_t>(det)].XyyTable_Clear(1);
  return t[static_cast<std::size_t>(det)].XyyTable_Write();
}

namespace {

// The log line's entry count, given only for a detector that has a list.
std::string CountText(const std::vector<XyyTable>& t, int det) {
  // The callers log before they edit, so the count shown excludes the entry being added and still
  // includes the one being removed.
  return HasList(t, det)
             ? StrPrintf("%d", static_cast<int>(t[static_cast<std::size_t>(det)].records.size()))
             : std::string();
}

// A detector without a list changes nothing and gives 0; otherwise the write follows the edit at
// once and its result is passed on.
int AddAndWrite(std::vector<XyyTable>& t, int det, double wvl, double y1, double y2) {
  if (!HasList(t, det)) return 0;
  XyyTable& table = t[static_cast<std::size_t>(det)];
  table.XyyTable_Add(wvl, y1, y2);
  return table.XyyTable_Write();
}

int RemoveAndWrite(std::vector<XyyTable>& t, int det, double wvl) {
  if (!HasList(t, det)) return 0;
  XyyTable& table = t[static_cast<std::size_t>(det)];
  table.XyyTable_Remove(wvl);
  return table.XyyTable_Write();
}

// Only the flag in memory changes; no table is written.
void MarkAll(std::vector<XyyTable>& t, int active) {
  for (XyyTable& table : t) table.active = active;
}

}  // namespace

int PSGCalc_Class::EqAdd(int det, double wvl, double attndiff, double asdiff) {
  std::vector<XyyTable>& t = Equalisation.EqTables;
  if (CalibDiag())
    LogDiagnoseS(StrPrintf("EqAdd %d  %.1f, attndiff=%.4f, asdiff=%.4f, n-now=%s", det, wvl,
                           attndiff, asdiff, CountText(t, det).c_str()));
  return AddAndWrite(t, det, wvl, attndiff, asdiff);
}

int PSGCalc_Class::XeqAdd(int det, double wvl, double xc, double xs) {
  std::vector<XyyTable>& t = Response.RespTables;
  if (CalibDiag())
    LogDiagnoseS(StrPrintf("XeqAdd %d  %.1f, xc=%.4f, xs=%.4f, n-now=%s", det, wvl, xc, xs,
                           CountText(t, det).c_str()));
  // The arguments are in per cent and the table holds fractions, so xc = 2.5 is stored as 0.025,
  // while the log line above shows 2.5.
  return AddAndWrite(t, det, wvl, 0.01 * xc, 0.01 * xs);
}

int PSGCalc_Class::EqRemove(int det, double wvl) {
  std::vector<XyyTable>& t = Equalisation.EqTables;
  if (CalibDiag())
    LogDiagnoseS(StrPrintf("EqRemove %d  %.1f, n-now=%s", det, wvl, CountText(t, det).c_str()));
  return RemoveAndWrite(t, det, wvl);
}

int PSGCalc_Class::XeqRemove(int det, double wvl) {
  std::vector<XyyTable>& t = Response.RespTables;
  if (CalibDiag())
    LogDiagnoseS(StrPrintf("XeqRemove %d  %.1f, n-now=%s", det, wvl, CountText(t, det).c_str()));
  return RemoveAndWrite(t, det, wvl);
}

void PSGCalc_Class::EqAllInactive() { MarkAll(Equalisation.EqTables, 0); }
void PSGCalc_Class::EqAllActive() { MarkAll(Equalisation.EqTables, 1); }
void PSGCalc_Class::XeqAllInactive() { MarkAll(Response.RespTables, 0); }
void PSGCalc_Class::XeqAllActive() { MarkAll(Response.RespTables, 1); }

// The table holds a difference that is added to the detector's base value: a base of 0.98 and an
// interpolated 0.03 give 1.01. With EqFixed set the base is used alone, and a detector outside the
// array falls back to entry 0. An empty array gives the neutral factor 1.
double PSGCalc_Class::EqAttnAt(int det, double wvl) {
  const std::vector<double>& attn = Equalisation.Attn;
  if (attn.empty()) return 1.0;
  const bool own = det >= 0 && det < static_cast<int>(attn.size());
  if (Equalisation.EqFixed != 0) return attn[own ? static_cast<std::size_t>(det) : 0];
  if (own && HasList(Equalisation.EqTables, det))
    return attn[static_cast<std::size_t>(det)] +
           Equalisation.EqTables[static_cast<std::size_t>(det)].XyyTable_Interpolate(wvl).y1;
  return attn[0];
}

// Follows the same choices as EqAttnAt, but adds y2, the asdiff given to EqAdd, and gives 0 when
// there are no base values.
double PSGCalc_Class::EqAsAt(int det, double wvl) {
  const std::vector<double>& as = Analyzer.As;
  if (as.empty()) return 0.0;
  const bool own = det >= 0 && det < static_cast<int>(as.size());
  if (Equalisation.EqFixed != 0) return as[own ? static_cast<std::size_t>(det) : 0];
  if (own && HasList(Equalisation.EqTables, det))
    return as[static_cast<std::size_t>(det)] +
           Equalisation.EqTables[static_cast<std::size_t>(det)].XyyTable_Interpolate(wvl).y2;
  return as[0];
}

// RespOff overrides everything else. In fixed mode the wavelength is ignored and the value is the
// one FCalStage_Xeq fits, yet the detector still needs a list, because the scale comes from its
// table. The checked at() throws if the fixed values have no entry for the detector.
double PSGCalc_Class::DetResponse1At(int det, double wvl) {
  std::vector<XyyTable>& t = Response.RespTables;
  if (Response.RespOff != 0 || !HasList(t, det)) return 0.0;
  XyyTable& table = t[static_cast<std::size_t>(det)];
  if (Response.RespUseFixed != 0)
    return table.scale1 * Response.RespFixed1.at(static_cast<std::size_t>(det));
  return table.XyyTable_Interpolate(wvl).y1;
}

double PSGCalc_Class::DetResponse2At(int det, double wvl) {
  std::vector<XyyTable>& t = Response.RespTables;
  if (Response.RespOff != 0 || !HasList(t, det)) return 0.0;
  XyyTable& table = t[static_cast<std::size_t>(det)];
  if (Response.RespUseFixed != 0)
    return table.scale2 * Response.RespFixed2.at(static_cast<std::size_t>(det));
  return table.XyyTable_Interpolate(wvl).y2;
}
