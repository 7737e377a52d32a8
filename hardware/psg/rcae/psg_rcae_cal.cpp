// The calibration parameters of the rotating-compensator generator: how the
// compensator azimuth, the per-harmonic As and Attn values and the
// detectors' filter corners are put on the fitter, the short prefits of the
// point reductions, the error bars read back after a fit, the result lines,
// the variant's columns of the calibration table and the thinning of the
// working list.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/psg/rcae/psg_rcae.h"
#include "remote/dde_args.h"

namespace {

// The named harmonic pairs (i, j) by their index in RcaeData::named.
constexpr int kPair01 = 1, kPair02 = 2, kPair1m2 = 3, kPair1m1 = 4, kPair10 = 5, kPair11 = 6,
              kPair12 = 7;

// These index both twkNames and the table list in RcaeTweakErrors, so the numbering and those two
// orders must change together.
constexpr int kTwkR = 0, kTwkQ = 1, kTwkU = 2, kTwkW = 3, kTwkC = 4, kTwkS = 5;

}  // namespace

// ---- adders ----

void PSGRCAE_Class::RcaeAddParmPs(int type, int grid, double lower, double upper) {
  // In the other modes no Ps parameter reaches the fitter, which is why RCAE_CalibLog reports Ps
  // as held.
  if (rcaeMode == -1) PSG_Class::AddParmPs(type, grid, lower, upper);
}

void PSGRCAE_Class::RcaeAddParmAs(int reset, int index, const std::string& name, double lower,
                                  double upper, int grid, double step) {
  if (rcaeMode == -1) {
    PSG_Class::AddParmAs(reset, index, name, lower, upper, grid, step);
    return;
  }
  if (index < 0 || index >= kPsgDetectors) return;
  // The old entry of this name is dropped first, so a repeated call replaces the parameter instead
  // of registering it twice.
  SRFit_RemoveParm(name);
  // A wide search overrides the caller's limits: a span of 180 with a margin of 15 at both ends,
  // so a value near 0 or 180 does not sit on a bound.
  if (AsWide != 0) lower = -15, upper = 195;
  AddAsParm(index, name, lower, upper, grid, step);
}

void PSGRCAE_Class::RcaeAddParmAttn(int reset, int index, const std::string& name, double lower,
                                    double upper, int grid, double step) {
  if (rcaeMode == -1) PSG_Class::AddParmAttn(reset, index, name, lower, upper, grid, step);
}

void PSGRCAE_Class::RcaeAddParmCs(double lower, double upper, int grid, double step) {
  // Without retardation a compensator leaves the light the same at any azimuth, so the fit would
  // have nothing to determine Cs from.
  if (rcaeMode == -1 || rcae.ret[0].retardation == 0) return;
  // The wide search passes the caller's grid on, while the narrow one keeps the caller's bounds
  // and forces the grid to 0.
  if (CsWide != 0)
    SRFit_AddParm(&rcae.Cs, "Cs", -15, 195, grid, step);
  else
    SRFit_AddParm(&rcae.Cs, "Cs", lower, upper, 0, step);
}

void PSGRCAE_Class::RcaeAddParmByType(int type, int index, const std::string& name, double lower,
                                      double upper, int grid, double step) {
  if (index < 0 || index >= kPsgSlots) return;
  // For types 1 and 2 the caller's bounds can be replaced by fixed ones; other types keep what was
  // passed. Whatever the type, the fitted variable is the slot's entry in SlotDelta.
  if (type == 1 && rcaeMode != -1) lower = 0, upper = 180;
  if (type == 2 && rcae.ret[0].retardation != 0) lower = -200, upper = 200;
  SRFit_AddParm(&Sample.SlotDelta[index], name, lower, upper, grid, step);
}

// ---- the detector's filter corners and per-harmonic terms ----

namespace {

// Builds the fitter's name of a term from its sideband number counted from nblade, with the sign
// of sband. With nblade 10, harmonic 12 on detector 0 gives "As2_0" when sband is 1 and "As-2_0"
// when it is -1. Adding, removing, reading errors and the result lines all find a term by this
// string, so they must all form it here.
std::string HarmonicParmName(const char* kind, const RcaeData& r, int h, int d) {
  return StrPrintf("%s%d_%d", kind, static_cast<int>((h - r.nblade) * r.sband), d);
}

}  // namespace

// Tells whether at least one point of the working list has a stored coefficient of harmonic h
// whose real or imaginary part exceeds the limit in size. The points' detectors are not looked at,
// so a strong point on one detector qualifies the harmonic for the others too. An empty list gives
// false.
bool PSGRCAE_Class::RcaeHarmonicCarried(int h, double limit) const {
  for (int i = 0; i < PointCount; ++i) {
    const int id = CalPoints[static_cast<std::size_t>(i)].Index;
    // A point's Index selects its record list in the store; points without one count as carrying
    // nothing.
    if (id < 0 || static_cast<std::size_t>(id) >= rcae.store.size()) continue;
    for (const FcStoreRec& r : rcae.store[static_cast<std::size_t>(id)])
      if (r.harmonic == h && (std::fabs(r.value.re) > limit || std::fabs(r.value.im) > limit))
        return true;
  }
  return false;
}

// Puts one detector's terms on the fitter afresh: the old filter and harmonic parameters come off
// first, then either the filter corners or the As and Attn terms go on, never both. It can
// therefore be called again after the beam-pattern setting or the mode has changed.
void PSGRCAE_Class::RcaeDetectorParms(int d) {
  if (rcaeMode == -1 || d < 0 || d >= kPsgDetectors) return;
  RcaeData& r = rcae;
  PsgFilterRec& f = FilterRecs[d];
  for (const std::string& name : f.names) SRFit_RemoveParm(name);
  // fcnmeas may exceed the length of the list, so the smaller of the two bounds the loop.
  const int ncoef = std::min<int>(r.fcnmeas, static_cast<int>(r.fcadd.size()));
  for (int k = 0; k < ncoef; ++k) {
    SRFit_RemoveParm(HarmonicParmName("As", r, r.fcadd[static_cast<std::size_t>(k)], d));
    SRFit_RemoveParm(HarmonicParmName("Attn", r, r.fcadd[static_cast<std::size_t>(k)], d));
  }
  // With this bit set the filter corners are fitted in place of the per-harmonic terms, hence the
  // early return below.
  if ((r.modelbeampattern & 32) != 0) {
    // The corners' limits scale with the frequency of the first fitted harmonic. For x = 1000,
    // corner 0 may range from 5 to 2000 and corner 1 from 1000 to 200000. Bit c of the flags
    // decides whether corner c is fitted at all.
    const double x = (r.fcadd.empty() ? 0 : r.fcadd[0]) * Timing.fbuf;
    static constexpr double kLow[4] = {0.005, 1, 5e-06, 1};
    static constexpr double kHigh[4] = {2, 200, 2, 100000};
    for (int c = 0; c < 4; ++c)
      if ((f.flags & (1 << c)) != 0)
        SRFit_AddParm(&f.fitted[c], f.names[c], kLow[c] * x, kHigh[c] * x, 0, 0.01);
    return;
  }
  const int meas = r.DRUXMaxFCMeas;
  // Finds a term's element in a flat table holding meas harmonics per detector: with meas 20,
  // detector 1 and harmonic 12 give element 32. The fitter receives the address of the element
  // itself, so the tables must not be resized while these parameters are registered. Harmonics
  // outside 1 to meas - 1 give null, and the term is then left out.
  auto entry = [&](std::vector<std::array<double, 2>>& table, int h) -> double* {
    if (h <= 0 || h >= meas) return nullptr;
    const std::size_t at =
        static_cast<std::size_t>(d) * static_cast<std::size_t>(meas) + static_cast<std::size_t>(h);
    return at < table.size() ? &table[at][0] : nullptr;
  };
  // A repeated call (the calibration registers the terms after each beam-
  // pattern change) keeps one name per term in the result lines.
  auto remember = [](std::vector<std::string>& names, int& count, const std::string& name) {
    for (int i = 0; i < count; ++i)
      if (names[static_cast<std::size_t>(i)] == name) return;
    // When the name list is full the name is dropped quietly: the term is still fitted, but
    // RCAE_CalibLog prints no line for it.
    if (static_cast<std::size_t>(count) < names.size())
      names[static_cast<std::size_t>(count++)] = name;
  };
  auto addAttn = [&](int pair) {
    const int h = r.named[pair];
    double* v = entry(r.attn, h);
    // A harmonic that no point carries above 0.05 would leave its attenuation undetermined, so it
    // is not added.
    if (v == nullptr || !RcaeHarmonicCarried(h, 0.05)) return;
    const std::string name = HarmonicParmName("Attn", r, h, d);
    remember(r.attnNames, r.attnCount, name);
    SRFit_RemoveParm(name);
    SRFit_AddParm(v, name, 0.5, 2, 0, -0.001);
  };
  auto addAs = [&](int pair) {
    const int h = r.named[pair];
    double* v = entry(r.as, h);
    if (v == nullptr || !RcaeHarmonicCarried(h, 0.05)) return;
    const std::string name = HarmonicParmName("As", r, h, d);
    remember(r.asNames, r.asCount, name);
    SRFit_RemoveParm(name);
    // The window is centred on the present value, so a later call moves it along with whatever the
    // previous fit left in the table.
    SRFit_AddParm(v, name, *v - 15, *v + 15, 0, -0.001);
  };
  addAttn(kPair10);
  // Below mode 1 only the attenuations of pairs 10 and 02 are fitted, with no As terms. The higher
  // modes add four more pairs, and those four alone also get an As; pairs 10 and 02 have an
  // attenuation only.
  if (rcaeMode < 1) {
    addAttn(kPair02);
    SRFit_RemoveParm(HarmonicParmName("Attn", r, r.named[kPair01], d));
    return;
  }
  for (int pair : {kPair1m2, kPair12, kPair1m1, kPair11, kPair02}) addAttn(pair);
  for (int pair : {kPair1m2, kPair12, kPair1m1, kPair11}) addAs(pair);
}

// ---- prefits ----

namespace {

// Adds the tweaks U, R and Q one at a time and refits after each. Earlier tweaks stay on the
// fitter, so each fit starts from the previous result with one more free value. Bit b must be set
// both in sampFitMask and in bits: a mask of 5 with bits 7 fits U, then U and Q together. If no
// tweak is selected, the generator's current merit is returned.
double PrefitTweaks(PSGRCAE_Class& g, int slot, const char* const labels[3], int bits) {
  RcaeData& r = g.rcae;
  double* const values[3] = {&r.twkU[slot], &r.twkR[slot], &r.twkQ[slot]};
  // The bit order U, R, Q differs from the numbering of the name table, so this array translates
  // between them.
  const int kinds[3] = {kTwkU, kTwkR, kTwkQ};
  double merit = g.merit;
  for (int b = 0; b < 3; ++b) {
    if ((g.sampFitMask & bits & (1 << b)) == 0) continue;
    g.SRFit_AddParm(values[b],
                    r.twkNames[static_cast<std::size_t>(kinds[b])][static_cast<std::size_t>(slot)],
                    -10, 10, 0, -0.01);
    merit = g.SRFit_Fit(50);
    g.CalFitLog(labels[b]);
  }
  return merit;
}

}  // namespace

double PSGRCAE_Class::RcaeNCSPrefit(int slot) {
  LogDiagnoseS("add rcae ncs");
  if (rcaeMode == -1 || slot < 0 || slot >= kRcaeSlots) return merit;
  // The fits before the tweaks discard their return values; PrefitTweaks reads the merit member
  // afterwards as its starting value.
  SRFit_Fit(0);
  CalFitLog("FCV_NCS_prefit0");
  SRFit_Fit(50);
  CalFitLog("FCV_NCS_prefit50");
  static const char* const kLabels[3] = {"FCV_U_NCS", "FCV_R_NCS", "FCV_Q_NCS"};
  return PrefitTweaks(*this, slot, kLabels, 7);
}

double PSGRCAE_Class::RcaeMMPrefit(int slot) {
  if (rcaeMode == -1 || slot < 0 || slot >= kRcaeSlots) return merit;
  SRFit_Fit(0);
  CalFitLog("FCV_MM_prefit0");
  SRFit_Fit(50);
  CalFitLog("FCV_MM_prefit50");
  static const char* const kLabels[3] = {"FCV_U_MM", "FCV_R_MM", ""};
  // Bits 3 admit U and R only, so the third label is never reached.
  return PrefitTweaks(*this, slot, kLabels, 3);
}

// ---- error bars ----

void PSGRCAE_Class::FitCal_ErrBar_Get(int detector, int slot) {
  LogDiagnoseS("PSGRCAE_Class::FitCal_ErrBar_Get");
  PSG_Class::FitCal_ErrBar_Get(detector, slot);
  RcaeData& r = rcae;
  r.dCs = SRFit_ParmErrorByName("Cs");
  const int meas = r.DRUXMaxFCMeas;
  const int ncoef = std::min<int>(r.fcnmeas, static_cast<int>(r.fcadd.size()));
  // The loop starts at 1, so the first fitted coefficient gets no error entry here. Terms that are
  // not on the fitter are looked up as well and store whatever it answers for their names.
  for (int d = 0; d < kRcaeDetectors; ++d)
    for (int k = 1; k < ncoef; ++k) {
      const int h = r.fcadd[static_cast<std::size_t>(k)];
      if (h < 0 || h >= meas) continue;
      const std::size_t at = static_cast<std::size_t>(d) * static_cast<std::size_t>(meas) +
                             static_cast<std::size_t>(h);
      if (at >= r.as.size() || at >= r.attn.size()) continue;
      r.as[at][1] = SRFit_ParmErrorByName(HarmonicParmName("As", r, h, d));
      r.attn[at][1] = SRFit_ParmErrorByName(HarmonicParmName("Attn", r, h, d));
    }
}

void PSGRCAE_Class::RcaeTweakErrors() {
  RcaeData& r = rcae;
  // The order must be that of the kTwk constants, because t selects the error table and the row of
  // names alike.
  double* const tables[6] = {r.dtwkR, r.dtwkQ, r.dtwkU, r.dtwkW, r.dtwkC, r.dtwkS};
  for (int t = 0; t < 6; ++t)
    for (int k = 0; k < kRcaeSlots; ++k)
      tables[t][k] = SRFit_ParmErrorByName(
          r.twkNames[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)]);
}

void PSGRCAE_Class::RcaeFilterErrorsGet() {
  for (PsgFilterRec& f : FilterRecs)
    for (int c = 0; c < 4; ++c) f.error[c] = SRFit_ParmErrorByName(f.names[c]);
}

// ---- result lines and the calibration table ----

void PSGRCAE_Class::RCAE_CalibLog(int d, int slot) {
  if (rcaeMode == -1 || d < 0 || d >= kPsgDetectors || slot < 0 || slot >= kRcaeSlots) return;
  auto line = [](const std::string& name, double value, double error) {
    // The escape is the single Latin-1 byte for the plus-minus sign, not UTF-8; it ends before the
    // percent sign because that is no hexadecimal digit.
    const std::string text = StrPrintf("Calib: RCAE: %s=%.6f\xB1%.6f", name.c_str(), value, error);
    LogMessageS(text);
    LogDiagnoseS(text);
  };
  RcaeData& r = rcae;
  line("Cs", r.Cs, r.dCs);
  // A polarizer offset turns the light into the plate as a compensator
  // offset and a twkQ of the same angle would: the fit cannot tell it from
  // them, so it stays at its stored value, and the lines say so.
  {
    const std::string text =
        StrPrintf("Calib: RCAE: Ps=%.6f held (not separable from Cs and twkQ)", Polarizer.ps);
    LogMessageS(text);
    LogDiagnoseS(text);
  }
  // Each registered name's entry: the detector and harmonic it was formed
  // from are found again among the fitted coefficients.
  const int meas = r.DRUXMaxFCMeas;
  // The names are rebuilt for each detector and coefficient until one matches, and the search
  // stops there. A name that no longer matches any coefficient prints nothing. The lines cover the
  // registered terms of all detectors, while the filter lines further down are for detector d
  // alone.
  auto named = [&](const char* kind, const std::vector<std::array<double, 2>>& table,
                   const std::string& name) {
    for (int dd = 0; dd < kRcaeDetectors; ++dd)
      for (int h : r.fcadd) {
        if (h <= 0 || h >= meas || HarmonicParmName(kind, r, h, dd) != name) continue;
        const std::size_t at = static_cast<std::size_t>(dd) * static_cast<std::size_t>(meas) +
                               static_cast<std::size_t>(h);
        if (at < table.size()) line(name, table[at][0], table[at][1]);
        return;
      }
  };
  for (int i = 0; i < r.asCount; ++i) named("As", r.as, r.asNames[static_cast<std::size_t>(i)]);
  for (int i = 0; i < r.attnCount; ++i)
    named("Attn", r.attn, r.attnNames[static_cast<std::size_t>(i)]);
  const std::size_t s = static_cast<std::size_t>(slot);
  line(r.twkNames[kTwkQ][s], r.twkQ[slot], r.dtwkQ[slot]);
  line(r.twkNames[kTwkR][s], r.twkR[slot], r.dtwkR[slot]);
  line(r.twkNames[kTwkU][s], r.twkU[slot], r.dtwkU[slot]);
  const PsgFilterRec& f = FilterRecs[d];
  // Corner 2, headed HP2 in the calibration table, gets no line.
  for (int c : {0, 1, 3}) line(f.names[c], f.fitted[c], f.error[c]);
}

// Appends the same columns to the value row and the header, so every change to one string needs
// its counterpart in the other. Which columns appear depends on the slots and detectors that occur
// in the working list, so rows made from different lists can differ in width.
void PSGRCAE_Class::RcaeCalTableColumns(std::string& values, std::string& header) {
  RcaeData& r = rcae;
  double slotWvl[kRcaeSlots];
  int slotCount[kRcaeSlots] = {}, detCount[kRcaeDetectors] = {};
  std::fill(std::begin(slotWvl), std::end(slotWvl), 999.0);
  for (int i = 0; i < PointCount; ++i) {
    const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
    if (p.Slot >= 0 && p.Slot < kRcaeSlots) {
      // The last point of a slot sets its wavelength. The initial 999 is never printed, because
      // slots without points are skipped below.
      slotWvl[p.Slot] = p.wvl;
      ++slotCount[p.Slot];
    }
    if (p.Detector >= 0 && p.Detector < kRcaeDetectors) ++detCount[p.Detector];
  }
  values += StrPrintf("\t \t%.6f", merit);
  header += "\t \tMSE";
  values += StrPrintf("\t%.6f \t%.6f", r.Cs, r.dCs);
  header += "\tCs \tdCs";
  // In this mode the row ends after the merit and Cs columns.
  if (rcaeMode == -1) return;
  for (int k = 0; k < kRcaeSlots; ++k) {
    if (slotCount[k] == 0) continue;
    values +=
        StrPrintf("\t%.1f \t%.6f \t%.6f \t%.6f \t%.6f \t%.6f \t%.6f \t%.6f \t%.6f \t%.6f \t%.6f",
                  slotWvl[k], r.twkR[k], r.dtwkR[k], r.twkQ[k], r.dtwkQ[k], r.twkU[k], r.dtwkU[k],
                  r.twkC[k], r.dtwkC[k], r.twkS[k], r.dtwkS[k]);
    header += StrPrintf(
        "\twvl%d \tRtwk%d \tdRtwk%d \tQtwk%d \tdQtwk%d \tUtwk%d \tdUtwk%d \tCtwk%d \tdCtwk%d "
        "\tStwk%d \tdStwk%d",
        k, k, k, k, k, k, k, k, k, k, k);
  }
  const int meas = r.DRUXMaxFCMeas;
  const int ncoef = std::min<int>(r.fcnmeas, static_cast<int>(r.fcadd.size()));
  for (int d = 0; d < kRcaeDetectors; ++d) {
    if (detCount[d] == 0) continue;
    for (int k = 1; k < ncoef; ++k) {
      const int h = r.fcadd[static_cast<std::size_t>(k)];
      const std::size_t at = static_cast<std::size_t>(d) * static_cast<std::size_t>(meas) +
                             static_cast<std::size_t>(h);
      // A term without a table entry still fills its four columns, with As 0, Attn 1 and both
      // errors -1, so the row stays aligned with the header.
      const bool have = h >= 0 && h < meas && at < r.as.size() && at < r.attn.size();
      const std::array<double, 2> as = have ? r.as[at] : std::array<double, 2>{0, -1};
      const std::array<double, 2> attn = have ? r.attn[at] : std::array<double, 2>{1, -1};
      values += StrPrintf("\t%.6f \t%.6f \t%.6f \t%.6f", as[0], as[1], attn[0], attn[1]);
      // The heading carries the harmonic itself, not the sideband number of the fitter's names:
      // with nblade 10 and sband 1, the term "As2_0" stands under "As12_0".
      header += StrPrintf("\tAs%d_%d \tdAs%d_%d \tAttn%d_%d \tdAttn%d_%d", h, d, h, d, h, d, h, d);
    }
  }
  for (int k = 0; k < kRcaeSlots; ++k) {
    if (slotCount[k] == 0) continue;
    const double* m = r.CBase_Q321U[k].m;
    // The matrix is stored row by row, four to a row, so elements 5, 10 and 11 are the 22, 33 and
    // 34 of the headings. The angle comes from 34 over 33 in degrees; atan2 keeps the quadrant and
    // gives 90 for 33 = 0 and 34 = 1.
    values += StrPrintf("\t%.1f \t%.3f \t%.3f \t%.3f \t%.3f \t%.3f \t%.3f", slotWvl[k],
                        std::atan2(m[11], m[10]) * 180 / 3.141592653589793, r.U[k], r.Q[k], m[5],
                        m[10], m[11]);
    header += StrPrintf("\twvl%d \tRbase%d \tUbase%d \tQbase%d \t22base%d \t33base%d \t34base%d", k,
                        k, k, k, k, k, k);
  }
  for (int d = 0; d < kRcaeDetectors; ++d) {
    if (detCount[d] == 0) continue;
    const PsgFilterRec& f = FilterRecs[d];
    values += StrPrintf("\t \t%.6f \t%.6f \t%.6f \t%.6f\t%.6f \t%.6f \t%.6f \t%.6f", f.fitted[0],
                        f.error[0], f.fitted[1], f.error[1], f.fitted[2], f.error[2], f.fitted[3],
                        f.error[3]);
    header +=
        StrPrintf("\t \tHP1_%d \tdHP1_%d \tLP1_%d \tdLP1_%d \tHP2_%d \tdHP2_%d \tLP2_%d \tdLP2_%d ",
                  d, d, d, d, d, d, d, d);
  }
}

// ---- thinning ----

int PSGRCAE_Class::RcaeCalThin(int n) {
  // Without stored coefficients (the standard generator's behaviour) the
  // points are thinned as the standard generator thins them.
  if (rcaeMode == -1) return PSG_Class::CalPointsThin(n);
  n = std::max(n, 6);
  const int count = PointCount;
  // A list already short enough is returned as it stands, neither sorted nor cleared of dark
  // points.
  if (count <= n) return count;
  CalPoint* first = CalPoints.Data();
  // The walk below treats points of equal Index as one run, so it relies on this order placing
  // them next to each other.
  std::stable_sort(first, first + count, [](const CalPoint& a, const CalPoint& b) {
    return CalRec_CompareSeq(a, b) < 0;
  });
  // A point is kept when one of its fitted sidebands (normalised by the
  // chopper harmonic) has a part above 0.1: a point dark in all of them
  // only adds noise to the fit.
  auto carries = [&](int i) {
    const int id = CalPoints[static_cast<std::size_t>(i)].Index;
    if (id < 0 || static_cast<std::size_t>(id) >= rcae.store.size()) return false;
    for (const FcStoreRec& r : rcae.store[static_cast<std::size_t>(id)])
      if (r.harmonic != chopperHarmonic &&
          (std::fabs(r.value.re) > 0.1 || std::fabs(r.value.im) > 0.1))
        return true;
    return false;
  };
  // Spreads n positions evenly with equal margins at both ends. For 100 points and n = 10 the
  // stride is 10 and the start (100 - 91) / 2 = 4.5, so the positions fall on 4, 14 and so on up
  // to 94. Each position stands for a whole run of equal Index, so n does not cap the number of
  // points kept.
  const double c = static_cast<double>(count) / n;
  double p = std::max(0.0, (count - (c * (n - 1) + 1)) / 2);
  bool havePrevious = false;
  int previous = 0, kept = 0;
  while (p <= count - 1) {
    int i = static_cast<int>(p);
    while (i < count && havePrevious && CalPoints[static_cast<std::size_t>(i)].Index == previous)
      ++i;
    if (i >= count) break;
    const int group = CalPoints[static_cast<std::size_t>(i)].Index;
    while (i > 0 && CalPoints[static_cast<std::size_t>(i - 1)].Index == group) --i;
    // The places before i are done: the kept points move only forward.
    for (int j = i; j < count && CalPoints[static_cast<std::size_t>(j)].Index == group; ++j)
      if (carries(j)) {
        if (kept != j)
          CalPoints[static_cast<std::size_t>(kept)] = CalPoints[static_cast<std::size_t>(j)];
        ++kept;
      }
    havePrevious = true;
    previous = group;
    p += c;
  }
  // Only the count shrinks; the entries behind it stay in the list as leftovers. The count can be
  // 0 when all the chosen points are dark.
  PointCount = kept;
  return kept;
}
