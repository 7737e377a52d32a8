// The calibration fit drivers of one detector and slot, of all detectors,
// and of the retarder's offsets per slot. A driver takes its points from the
// stored calibration points into the working list, fits in stages, keeps
// the error bars beside the constants, and always ends with every stored
// point a working point again, so that the next driver (or the reports)
// sees the whole calibration.
//
// A driver whose last fit could not evaluate or ran into a value that is
// not a number returns that failure value with the constants it started
// with: half-fitted constants must never reach the configuration.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_fitter.h"
#include "remote/dde_args.h"

namespace {

bool CalDrvHasKey(const char* word) { return DDE_HasKey(word); }

bool CalDrvLogging(const PSG_Class& g) { return g.fitLog != 0 || DL_Calib.load() > 0; }

// The head of a driver's log: an empty entry, the line, the line with date.
void CalDrvLogHead(const PSG_Class& g, const std::string& line) {
  if (!CalDrvLogging(g)) return;
  LogDiagnoseEx("", 0);
  LogDiagnoseEx(line.c_str(), 0);
  LogDiagnoseEx(line.c_str(), 1);
}

// An attempt of a first fit fails on a poorly determined Ps or As, or a
// chi-square that says the start was wrong.
bool CalDrvAttemptFailed(const PSG_Class& g, bool withAs) {
  // An error above 0.5 on either parameter marks the start as failed, even when the chi-square
  // looks good.
  if (g.SRFit_ParmErrorByName("Ps") > 0.5) return true;
  if (withAs && g.SRFit_ParmErrorByName("As") > 0.5) return true;
  // Written as a negated comparison so that a merit that is not a number also counts as a failure.
  return !(g.merit <= 30);
}

}  // namespace

// ---- shared by the drivers ----

int PSG_Class::CalWorkingSelect(const std::function<bool(const CalPoint&)>& keep) {
  // Accepted points are copied in stored order and packed from place 0, and the predicate runs
  // once per stored point, which lets FitCalVisComp count inside it. The working points are
  // copies, so a new selection drops whatever thinning or changes were made to the list before.
  int n = 0;
  for (int i = 0; i < SavedCount; ++i) {
    const CalPoint& p = SavedCalPoints[static_cast<std::size_t>(i)];
    if (keep(p)) CalPoints[static_cast<std::size_t>(n++)] = p;
  }
  PointCount = n;
  // The cached light of a place belonged to the point that stood there.
  CacheSnap.forceRefresh = 1;
  return n;
}

// Selecting every point makes place k of the working list the copy of stored point k; the
// copy-back loop below relies on that. AlphaGen and BetaGen are carried over after CalSetsGenerate
// has run, so the stored points do not keep the values of an earlier calibration state.
void PSG_Class::CalDriverExit() {
  CalWorkingSelect([](const CalPoint&) { return true; });
  CalSetsGenerate(-999);
  for (int i = 0; i < SavedCount; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    SavedCalPoints[k].AlphaGen = CalPoints[k].AlphaGen;
    SavedCalPoints[k].BetaGen = CalPoints[k].BetaGen;
  }
  CalcCacheAllValid();
  CacheSnap.forceRefresh = 1;
}

// A driver takes this snapshot before it changes a constant, so that CalDriverResult can put the
// whole set back. It includes the error bars, and the vectors are full copies. A constant that a
// driver starts to fit has to be added both here and in CalConstantsPut, or a failed fit would
// leave it changed.
PSG_Class::CalConstants PSG_Class::CalConstantsTake() const {
  CalConstants c;
  c.polarizer = Polarizer;
  c.sample = Sample;
  c.retarder = Retarder;
  c.winEffects = WinEffects;
  c.as = Analyzer.As;
  c.asErr = Analyzer.AsErr;
  c.attn = Equalisation.Attn;
  c.attnErr = Equalisation.AttnErr;
  c.resp1 = Response.RespFixed1;
  c.resp2 = Response.RespFixed2;
  c.respUseFixed = Response.RespUseFixed;
  c.js2 = Analyzer.AnDcCorrA;
  c.jc2 = Analyzer.AnDcCorrB;
  c.errors = calErr;
  return c;
}

void PSG_Class::CalConstantsPut(const CalConstants& c) {
  Polarizer = c.polarizer;
  Sample = c.sample;
  Retarder = c.retarder;
  WinEffects = c.winEffects;
  // The fitter may still hold the addresses of these entries: copied in
  // place, never reallocated.
  auto put = [](std::vector<double>& to, const std::vector<double>& from) {
    // The shorter of the two lengths is copied, so vectors of different size cause no overrun;
    // entries beyond that length keep their current value.
    std::copy_n(from.begin(), std::min(to.size(), from.size()), to.begin());
  };
  put(Analyzer.As, c.as);
  put(Analyzer.AsErr, c.asErr);
  put(Equalisation.Attn, c.attn);
  put(Equalisation.AttnErr, c.attnErr);
  put(Response.RespFixed1, c.resp1);
  put(Response.RespFixed2, c.resp2);
  Response.RespUseFixed = c.respUseFixed;
  Analyzer.AnDcCorrA = c.js2;
  Analyzer.AnDcCorrB = c.jc2;
  calErr = c.errors;
}

// The comparison is false for 9e99 and for a value that is not a number, so both take the
// restoring path, while an ordinary chi-square such as 12.5 is returned with the fitted constants
// kept. After a restore the caches have to go, since they were calculated from the constants just
// discarded. The failing value itself is still returned to the caller.
double PSG_Class::CalDriverResult(double chi, const CalConstants& start) {
  if (chi < 8e99) return chi;
  CalConstantsPut(start);
  CalcCacheClear();
  CacheSnap.forceRefresh = 1;
  return chi;
}

// ---- the rotating-analyzer fit of one detector and slot ----

double PSG_Class::FCalV(int type, int ndet, int npsidel) {
  // Rejected before the snapshot and before any state is touched, because both numbers index
  // fixed-size arrays below.
  if (ndet < 0 || ndet >= kPsgDetectors || npsidel < 0 || npsidel >= kPsgSlots) return 9e99;
  const CalConstants start = CalConstantsTake();
  const double psKept = Polarizer.ps, divKept = Sample.div;
  const int compKept = comppresent;
  FitSampleType = usesampleroll = sampleFit = eqFitted = 0;
  FCalStage_XeqClear(ndet);
  Sample.SlotDepol[npsidel] = 0;
  Sample.SlotDepolErr[npsidel] = -1;
  // Points taken with the retarder are left out here; FCalComp takes both kinds.
  auto mine = [&](const CalPoint& p) {
    return p.RetarderFlag == 0 && p.Detector == ndet && p.Slot == npsidel;
  };
  CalWorkingSelect(mine);
  CalDrvLogHead(*this, StrPrintf("FCalV(RAE-only): type=%d, ndet=%d, npsidel=%d, wvl=%.3f, Num=%d, "
                                 "bNum=%d",
                                 type, ndet, npsidel, PointCount > 0 ? CalPoints[0].wvl : 0.0,
                                 PointCount, SavedCount));
  double result = 0;
  // With three points or fewer no parameters are registered and no stages run; the result is what
  // SRFit_Fit(0) returns, and the common exit below still applies.
  if (PointCount <= 3) {
    result = SRFit_Fit(0);
  } else {
    // The fit runs as if no compensator were present; compKept puts the flag back before the exit.
    comppresent = 0;
    // One pass gathers the range of polarizer angles, which limits Ps below, and the angle of the
    // point with the smallest signal. The squared amplitude is enough for the comparison: (0.6,
    // 0.8) gives 1 and (0.3, 0.4) gives 0.25, so the second point's angle becomes w. On a tie the
    // earlier point stays.
    double pmin = 1e300, pmax = -1e300, w = 0, weakest = 1e300;
    for (int i = 0; i < PointCount; ++i) {
      const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
      pmin = std::min(pmin, p.pol);
      pmax = std::max(pmax, p.pol);
      const double m = p.AlphaMeas * p.AlphaMeas + p.BetaMeas * p.BetaMeas;
      if (m < weakest) weakest = m, w = p.pol;
    }
    const bool psfixed = CalDrvHasKey("psfixed");
    // For type 0 the weakest point's angle is the start of Ps unless psfixed asks for the earlier
    // value; the other types start from the Ps already held.
    if (type == 0) Polarizer.ps = psfixed ? psKept : w;
    Sample.div = 0;
    CalSlotsPrepare();
    CalcCacheFitMode();
    // The coarse start works on a thinned list, with a larger argument when a window is set.
    // Thinning can move points to other places in the list, hence the forced refresh. The full
    // list comes back with the second CalWorkingSelect(mine).
    CalPointsThin(win1 != 0 || win2 != 0 ? 9 : 7);
    CacheSnap.forceRefresh = 1;
    CalFitClear();
    const bool sthru = CalDrvHasKey("sthru"), psifixed = CalDrvHasKey("psifixed");
    double* psi = &Sample.SlotPsi[npsidel];
    // Registers the sample parameters for both fits: first selects the narrower limits of the
    // coarse start, otherwise the wider ones of the final fit. Type 0 holds Psi to 45 at most. A
    // straight-through measurement is pinned at Psi 45 and Delta 0, with neither Ps nor Delta
    // registered.
    auto addSample = [&](bool first) {
      if (sthru) {
        *psi = 45;
        Sample.SlotDelta[npsidel] = 0;
        if (!psifixed) SRFit_AddParm(psi, "Psi", 0.01, 89.99, 1, -0.001);
        return;
      }
      AddParmPs(1, 0, pmin, pmax);
      if (first)
        SRFit_AddParm(psi, "Psi", 1, type != 0 ? 89 : 45, 4, -0.001);
      else
        SRFit_AddParm(psi, "Psi", 0.01, type != 0 ? 89.99 : 45, 4, -0.001);
      const double a0 = CalPoints[0].ang;
      // The first point's angle stands for the whole slot. The coarse start drops Psi at exactly
      // 90 degrees, the final fit at 90 and above or at 0.
      if (psifixed && (first ? a0 == 90 : (a0 >= 90 || a0 == 0))) {
        *psi = 45;
        SRFit_RemoveParm("Psi");
      }
      AddParmDel(0, npsidel, "Del", first ? 0.1 : 0, first ? 179.9 : 180, 4, -0.001);
    };
    // Up to three starts. If the first fails and a window is set, the window terms join the fit.
    // If that fails too and both retardances are still below 0.02 in size, they are zeroed for a
    // last start.
    for (int attempt = 0; attempt < 3; ++attempt) {
      addSample(true);
      AddParmAs(0, ndet, "As", -15, 195, 6, -0.001);
      AddParmAttn(1, ndet, "Attn", 0.6, 1.6, 0, -0.0001);
      CalFitLog("FCV0");
      SRFit_FitKeepBest(type != 0 ? 2 : 6, 0, -1, 0);
      CalStageFit(10, false);
      CalFitLog("FCVges");
      if (!CalDrvAttemptFailed(*this, true)) break;
      const bool windows = win1 != 0 || win2 != 0;
      const bool smallWindows =
          std::fabs(WinEffects.Ret1) < 0.02 && std::fabs(WinEffects.Ret2) < 0.02;
      // Giving up here does not end the driver: the final fit still runs, from the best values the
      // coarse start reached.
      if (!windows || attempt == 2 || (attempt == 1 && !smallWindows)) break;
      Equalisation.Attn[static_cast<std::size_t>(ndet)] = 1;
      if (attempt == 1) WinEffects.Ret1 = WinEffects.Ret2 = 0;
      // The list is emptied before the window terms are added, because the next round registers
      // the sample, As and Attn parameters again.
      CalFitClear();
      WinFit_Add_12();
    }
    CalFitLogFull();
    // From here the fit sees every point of this detector and slot again. The parameters are
    // registered afresh with wider limits, for example As from -200 to 400 instead of -15 to 195,
    // so that a coarse limit cannot hold the final value.
    CalWorkingSelect(mine);
    CalFitClear();
    addSample(false);
    AddParmAs(0, ndet, "As", -200, 400, 6, -0.001);
    AddParmAttn(0, ndet, "Attn", 0.6, 1.6, 0, -0.0001);
    CalFitLog("FCVa0");
    CalStageFit(50, false);
    CalFitLog("FCVa");
    if (something != 0) {
      WinFit_Add_12();
      CalStageFit(50, false);
      CalFitLog("FCVwin");
    }
    // The additional terms are tried once the basic parameters have settled, and before the
    // pruning, which is followed by one more fit of what is left.
    if (type != 0) {
      FCalStage_Xeq(ndet);
      FCalStage_PolCal();
      FCalStage_Jitter();
    }
    FCalPrune_Basic(10);
    CalFitLog("FCVtwkDone");
    result = CalStageFit(30, false);
    CalFitLog("FCVfin");
    CalFitLogFull();
    // The error bars are read while the working list and the parameters are still those of the
    // last fit; CalDriverExit selects all points again.
    FitCal_ErrBar_Get(ndet, npsidel);
    FCalStoreErrors();
    FitCal_WinErrBar_Get(type);
  }
  // Both are put back before the exit so that CalSetsGenerate runs with the real divergence and
  // compensator state, not with the zeros used for the fit.
  Sample.div = divKept;
  comppresent = compKept;
  CalDriverExit();
  eqFitted = 0;
  return CalDriverResult(result, start);
}

// ---- the compensator fit of one detector and slot ----

double PSG_Class::FCalComp(int type, int ndet, int npsidel) {
  // No compensator, nothing to fit. The -999 lies below the failure limit of CalDriverResult, so a
  // caller has to test for it separately.
  if (comppresent == 0) return -999;
  // Type 18 fits all detectors and slots together, so ndet and npsidel are not checked for it.
  // FCalCmp18 comes back here through FitCalVisComp, but with type 2, so the joint fit does not
  // start itself again.
  if (type == 18) return FCalCmp18(18);
  if (ndet < 0 || ndet >= kPsgDetectors || npsidel < 0 || npsidel >= kPsgSlots) return 9e99;
  int mode = 0;
  if (DDE_GetInt(mode, "calcmodefit=")) CalcMode = mode;
  const CalConstants start = CalConstantsTake();
  const double divKept = Sample.div;
  FitSampleType = usesampleroll = sampleFit = eqFitted = 0;
  FCalStage_XeqClear(ndet);
  Sample.SlotDepol[npsidel] = 0;
  Sample.SlotDepolErr[npsidel] = -1;
  auto mine = [&](const CalPoint& p) { return p.Detector == ndet && p.Slot == npsidel; };
  CalWorkingSelect(mine);
  CalDrvLogHead(
      *this,
      StrPrintf("FCalComp: type=%d, ndet=%d, npsidel=%d, wvl=%.3f, Num=%d, bNum=%d", type, ndet,
                npsidel, PointCount > 0 ? CalPoints[0].wvl : 0.0, PointCount, SavedCount));
  double result = 0;
  if (PointCount <= 6) {
    result = SRFit_Fit(0);
  } else {
    Sample.div = 0;
    CalSlotsPrepare();
    CalcCacheFitMode();
    const std::size_t d = static_cast<std::size_t>(ndet);
    // Kept for the retries: a failed start may have driven As far off, and the next one should
    // begin from the same place.
    const double asStart = Analyzer.As[d];
    CalFitClear();
    const bool sthru = CalDrvHasKey("sthru"), psifixed = CalDrvHasKey("psifixed");
    double* psi = &Sample.SlotPsi[npsidel];
    auto gridFit = [&](int perNode) {
      SRFit_FitKeepBest(perNode, 1, 1, 0);
      CalStageFit(10, false);
    };
    // As joins after a first fit of the other parameters, then everything registered is fitted
    // together.
    auto addAs = [&] {
      AddParmAs(0, ndet, "As", -20, 200, 0, -0.001);
      CalStageFit(10, false);
    };
    // The escalation of the coarse start: Ps, Ps's chi-square or the
    // retarder offsets still poorly determined.
    auto escalate = [&] {
      // The error bars are refreshed first because the tests read them. With CalibFailFactor 1 the
      // limits are 0.1 for Ps and both offsets and 20 for the chi-square; with 2 they are 0.2 and
      // 40. The negated comparisons make a value that is not a number count as poor.
      FitCal_ErrBar_Get(ndet, npsidel);
      const double f = CalibFailFactor;
      if (Polarizer.PsErr > 0.1 * f || !(merit <= 20 * f)) return true;
      return !(calErr.AzOff < 0.1 * f) || !(calErr.ElOff < 0.1 * f);
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (sthru) {
        *psi = 45;
        Sample.SlotDelta[npsidel] = 0;
      } else {
        AddParmDel(0, npsidel, "Del", -110, 290, 20, -0.001);
      }
      if (type == 2) {
        // A straight-through slot registers no Delta, so on the first attempt the list can be
        // empty here; the grid fit is then skipped and As is fitted alone.
        if (parmCount > 0) {
          CalFitLog("FCCala0");
          gridFit(5);
        }
        addAs();
      } else if (type != 0) {
        // Types other than 0 and 2 add the retarder offsets but leave Ps out of the coarse start.
        FCalStage_AROffsets(2.0, 0);
        CalFitLog("FCCala0");
        gridFit(3);
        addAs();
      } else {
        // Type 0 knows least at the start, so Ps, As and the offsets are searched together, and
        // the search escalates in up to two further steps: first the offsets with larger
        // arguments, then a cleared list in which Attn, Psi and Delta take part as well.
        AddParmPs(0, 0, 0, 0);
        AddParmAs(0, ndet, "As", -20, 200, 0, -0.001);
        FCalStage_AROffsets(2.0, 0);
        CalFitLog("FCCala0");
        gridFit(3);
        if (escalate()) {
          CalFitLog("FCCala0b");
          FCalStage_AROffsets(5.0, 5);
          gridFit(2);
          if (escalate()) {
            CalFitLog("FCCala0c");
            CalFitClear();
            AddParmPs(0, 3, 0, 0);
            AddParmAs(0, ndet, "As", -20, 200, 4, -0.01);
            FCalStage_AROffsets(5.0, 3);
            Equalisation.Attn[d] = 1;
            AddParmAttn(0, ndet, "Attn", 0.8, 1.2, 0, -0.001);
            if (!psifixed) SRFit_AddParm(psi, "Psi", 1, 45, 2, -0.01);
            if (!sthru) AddParmDel(0, npsidel, "Del", -20, 200, 4, -0.01);
            CalFitLog("FCCala1");
            gridFit(1);
          }
        }
      }
      CalFitLog("FCCalguess");
      if (!CalDrvAttemptFailed(*this, true)) break;
      const bool windows = win1 != 0 || win2 != 0;
      const bool smallWindows =
          std::fabs(WinEffects.Ret1) < 0.02 && std::fabs(WinEffects.Ret2) < 0.02;
      // The same rule as in FCalV: without windows, or once the window retries are used up, the
      // driver goes on to the final fit with what it has.
      if (!windows || attempt == 2 || (attempt == 1 && !smallWindows)) break;
      Equalisation.Attn[d] = 1;
      Analyzer.As[d] = asStart;
      if (attempt == 1) WinEffects.Ret1 = WinEffects.Ret2 = 0;
      CalFitClear();
      WinFit_Add_12();
    }
    CalFitLogFull();
    CalWorkingSelect(mine);
    CalFitClear();
    AddParmPs(type, 3, 0, 0);
    // Type 2 keeps the retarder offsets at their current values in the final fit too, as in its
    // coarse start.
    if (type != 2) FCalStage_AROffsets(2.0, 0);
    AddParmAs(0, ndet, "As", -20, 200, 0, -0.001);
    AddParmAttn(0, ndet, "Attn", 0.6, 1.6, 0, -0.0001);
    if (sthru) {
      *psi = 45;
      Sample.SlotDelta[npsidel] = 0;
      if (!psifixed) SRFit_AddParm(psi, "Psi", 0.01, 89.99, 0, -0.001);
    } else {
      // Psi was held during the coarse start, except in the last escalation of type 0; here it is
      // registered for each type, up to 45 for type 0 and 89.99 for the others.
      SRFit_AddParm(psi, "Psi", 0.01, type != 0 ? 89.99 : 45, 0, -0.001);
      const double a0 = CalPoints[0].ang;
      if (psifixed && (a0 >= 90 || a0 == 0)) {
        *psi = 45;
        SRFit_RemoveParm("Psi");
      }
      AddParmDel(0, npsidel, "Del", -110, 290, 0, -0.001);
    }
    CalFitLog("FCCalb0");
    CalStageFit(50, false);
    CalFitLog("FCCalb50");
    if (something != 0) {
      WinFit_Add_12();
      CalStageFit(50, false);
      CalFitLog("FCCalwin");
    }
    if (type == 1) {
      FCalStage_Xeq(ndet);
      FCalStage_PolCal();
    }
    // The stages so far ran with zero divergence. The real value goes in only now, followed by a
    // new fit, so that the parameters adapt to it from a settled state before the remaining terms
    // are tried.
    Sample.div = divKept;
    CalStageFit(50, false);
    CalFitLog("FCCaldiv");
    if (type == 1) FCalStage_KDiv(type);
    FCalStage_Depol(npsidel);
    if (type == 1) FCalStage_Jitter();
    FCalPrune_Basic(10);
    CalFitLog("FCCaltwkDone");
    // Pruning changes the parameter list, so the result and the error bars must come from this fit
    // and not from an earlier one.
    result = CalStageFit(50, false);
    CalFitLog("FCCalfin");
    CalFitLogFull();
    FitCal_ErrBar_Get(ndet, npsidel);
    FCalStoreErrors();
    FitCal_WinErrBar_Get(type);
  }
  Sample.div = divKept;
  CalDriverExit();
  eqFitted = 0;
  return CalDriverResult(result, start);
}

// ---- every slot alone: FCalV, then FCalComp ----

void PSG_Class::FitCalVisComp(int /*unused*/) {
  // The divergence stays zero through all slots. FCalV and FCalComp put back the value they find,
  // which is this zero, so the real one returns only at the end of this method.
  const double divKept = Sample.div;
  Sample.div = 0;
  // The best set so far: Ps, the two retarder offsets and the two window retardances. The
  // retardances begin at zero, so if no slot qualifies, the windows end at zero and the other
  // three at their starting values.
  double best[5] = {Polarizer.ps, Retarder.azoff, Retarder.eloff, 0, 0};
  // A slot has to determine Ps to better than 0.2 to be taken as the best at all.
  double bestErr = 0.2;
  WinEffects.CalWvlMin = WinEffects.CalWvlMax = -1;
  const bool logging = CalDrvLogging(*this);
  double mse[kPsgSlots][4] = {};
  auto putBest = [&] {
    Polarizer.ps = best[0];
    Retarder.azoff = best[1];
    Retarder.eloff = best[2];
    WinEffects.Ret1 = best[3];
    WinEffects.Ret2 = best[4];
  };
  for (int s = 0; s < kPsgSlots; ++s) {
    // Counted inside the selection, which passes over each stored point once; at least four
    // retarder points are needed for the compensator fit below.
    int havecomp = 0;
    const int n = CalWorkingSelect([&](const CalPoint& p) {
      if (p.Slot != s) return false;
      if (p.RetarderFlag != 0) ++havecomp;
      return true;
    });
    // A skipped slot leaves the best set and its own table entries as they were.
    if (n <= 4) continue;
    // Wavelength and detector are copied out now because both drivers refill the working list. The
    // first point's detector stands for the slot.
    const double wvl = CalPoints[0].wvl;
    const int det = CalPoints[0].Detector;
    calSlotWvl[s] = wvl;
    if (WinEffects.CalWvlMin < 0 && WinEffects.CalWvlMax < 0) {
      WinEffects.CalWvlMin = WinEffects.CalWvlMax = wvl;
    } else {
      WinEffects.CalWvlMin = std::min(WinEffects.CalWvlMin, wvl);
      WinEffects.CalWvlMax = std::max(WinEffects.CalWvlMax, wvl);
    }
    if (logging)
      LogDiagnoseEx(StrPrintf("********FitCalVisComp(prefit): wvl=%.2f, psidelslot=%d, ndet=%d, "
                              "Num=%d, beamdv=%.3f(save=%.3f), havecomp=%d",
                              wvl, s, det, n, Sample.div, divKept, havecomp)
                        .c_str(),
                    1);
    // FCalV runs first and leaves its constants as the start for FCalComp. Its Ps error is read at
    // once, since FCalComp can replace it; without a compensator fit the B values equal the A
    // values.
    const double mseA = FCalV(1, det, s);
    const double dPsA = Polarizer.PsErr;
    double mseB = mseA;
    if (havecomp >= 4) mseB = FCalComp(2, det, s);
    const double dPsB = Polarizer.PsErr;
    mse[s][0] = mseA, mse[s][1] = dPsA, mse[s][2] = mseB, mse[s][3] = dPsB;
    if (logging) {
      LogDiagnoseEx(StrPrintf("********FitCalVisComp(postfit): wvl=%.2f, psidelslot=%d, mseA=%.6f "
                              ",dPsA=%.6f, mseB=%.6f ,dPsB=%.6f",
                              wvl, s, mseA, dPsA, mseB, dPsB)
                        .c_str(),
                    1);
      LogDiagnoseS(StrPrintf(
          "w=%.2f, slot=%d, psi=%.4f\xB1%.4f, del=%.4f\xB1%.4f, dpol=%.4f\xB1%.4f, mseA=%.6f, "
          "dPsA=%.6f, mseB=%.6f, dPsB=%.6f, sPs=%.3f, sazoff=%.3f, seloff=%.3f, sRet1=%.3f, "
          "sRet2=%.3f",
          wvl, s, Sample.SlotPsi[s], Sample.SlotPsiErr[s], Sample.SlotDelta[s],
          Sample.SlotDeltaErr[s], Sample.SlotDepol[s], Sample.SlotDepolErr[s], mseA, dPsA, mseB,
          dPsB, best[0], best[1], best[2], best[3], best[4]));
    }
    // The slot's own Ps has to be recorded before putBest overwrites it.
    psas[s][0] = Polarizer.ps;
    psas[s][1] = Analyzer.As[static_cast<std::size_t>(det)];
    // The comparison is strict, so on equal errors the earlier slot stays. Errors of 0.15, 0.08
    // and 0.12 make the first slot the best, then the second; the third changes nothing.
    if (bestErr > dPsB) {
      bestErr = dPsB;
      best[0] = Polarizer.ps, best[1] = Retarder.azoff, best[2] = Retarder.eloff;
      best[3] = WinEffects.Ret1, best[4] = WinEffects.Ret2;
    }
    // The next slot starts from the best set so far, so a poorly determined slot cannot spoil the
    // start of its successor. Psi, Delta and depolarization belong to the slot and are left alone.
    putBest();
    // The window effects at this wavelength are calculated from the best set so far, after
    // putBest, and turned from radians into degrees for the tables.
    double a = 0, b = 0;
    RtEffectAtWvl(WinEffects, wvl, a, b);
    rot12[s][0] = a * 180 / M_PI, rot12[s][1] = b * 180 / M_PI;
    WinRetAtWvl(WinEffects, wvl, a, b);
    ret12[s][0] = a * 180 / M_PI, ret12[s][1] = b * 180 / M_PI;
    DelOffsetAtWvl(WinEffects, wvl, a, b);
    del12[s][0] = a * 180 / M_PI, del12[s][1] = b * 180 / M_PI;
  }
  if (logging) {
    LogDiagnoseS(StrPrintf("FitCalVISComp_multiprep results[%.3f-%.3f\xC5]:", WinEffects.CalWvlMin,
                           WinEffects.CalWvlMax));
    for (int s = 0; s < kPsgSlots; ++s) {
      // A negative wavelength marks a slot without a prefit.
      if (calSlotWvl[s] < 0) continue;
      LogDiagnoseS(StrPrintf(
          "w=%.2f, slot=%d, psi=%.4f\xB1%.4f, del=%.4f\xB1%.4f, dpol=%.4f\xB1%.4f, psas=%.3f,%.3f, "
          "rot12=%.3f,%.3f, ret12=%.3f,%.3f, del12=%.3f,%.3f, mseA=%.6f, dPsA=%.6f, mseB=%.6f, "
          "dPsB=%.6f",
          calSlotWvl[s], s, Sample.SlotPsi[s], Sample.SlotPsiErr[s], Sample.SlotDelta[s],
          Sample.SlotDeltaErr[s], Sample.SlotDepol[s], Sample.SlotDepolErr[s], psas[s][0],
          psas[s][1], rot12[s][0], rot12[s][1], ret12[s][0], ret12[s][1], del12[s][0], del12[s][1],
          mse[s][0], mse[s][1], mse[s][2], mse[s][3]));
    }
    LogDiagnoseS(
        StrPrintf("bestdPs=%.3f, sps=%.3f, sazoff=%.3f, seloff=%.3f, sRet1=%.3f, sRet2=%.3f",
                  bestErr, best[0], best[1], best[2], best[3], best[4]));
  }
  // The caller continues with all points, the best common constants and the real divergence;
  // FCalCmp18 builds its joint fit on this state.
  CalWorkingSelect([](const CalPoint&) { return true; });
  putBest();
  Sample.div = divKept;
}

// ---- one detector and one slot from a grid start ----

double PSG_Class::FCalNth(int type, int detector, int slot) {
  if (detector < 0 || detector >= kPsgDetectors || slot < 0 || slot >= kPsgSlots) return 9e99;
  const CalConstants start = CalConstantsTake();
  const double divKept = Sample.div;
  StokesMode = TargetMode = alternatePair = 0;
  Response.RespUseFixed = 0;
  FCalStage_XeqClear(detector);
  Sample.SlotDepol[slot] = 0;
  Sample.SlotDepolErr[slot] = -1;
  Sample.div = 0;
  CalSlotsPrepare();
  CalcCacheFitMode();
  // Set before the first calculation of this driver, when windows are present.
  if (havewindows != 0) calcwindows = 3;
  auto mine = [&](const CalPoint& p) {
    return p.RetarderFlag == 0 && p.Detector == detector && p.Slot == slot;
  };
  CalWorkingSelect(mine);
  CalDrvLogHead(*this, StrPrintf("FCalNth: type=%d, ndet=%d, npsidel=%d, Num=%d, bNum=%d", type,
                                 detector, slot, PointCount, SavedCount));
  double result = 0;
  // Four points are the least for a fit, seven when a compensator is present.
  if (PointCount < 4 || (comppresent != 0 && PointCount < 7)) {
    result = SRFit_Fit(0);
  } else {
    CalSlotsPrepare();
    CalPointsThin(win1 != 0 || win2 != 0 ? 9 : 7);
    CacheSnap.forceRefresh = 1;
    CalFitClear();
    const bool sthru = CalDrvHasKey("sthru"), psifixed = CalDrvHasKey("psifixed");
    const std::size_t d = static_cast<std::size_t>(detector);
    // A straight-through slot has nothing to fit for the sample here: unlike FCalV, Psi is not
    // registered even without psifixed.
    auto addSample = [&](double psiLo, double psiHi, double delLo, double delHi) {
      if (sthru) {
        Sample.SlotPsi[slot] = 45;
        Sample.SlotDelta[slot] = 0;
        return;
      }
      SRFit_AddParm(&Sample.SlotPsi[slot], "Psi", psiLo, psiHi, 5, -0.01);
      if (psifixed && CalPoints[0].ang == 90) {
        Sample.SlotPsi[slot] = 45;
        SRFit_RemoveParm("Psi");
      }
      AddParmDel(0, slot, "Del", delLo, delHi, 5, -0.01);
    };
    // The second grid search runs only if the first left As with an error above 0.5. It starts
    // with Attn back at 1 and an emptied list, and its outcome is accepted either way.
    for (int pass = 1; pass <= 2; ++pass) {
      addSample(1, 89, 0.1, 179.9);
      AddParmAs(0, detector, "As", -30, 210, 10, -0.02);
      AddParmAttn(1, detector, "Attn", 0.6, 1.6, 0, -0.001);
      CalFitLog("FCNth0");
      SRFit_GridSearch(3, 0);
      CalFitLog("FCNguess");
      if (!(SRFit_ParmErrorByName("As") > 0.5) || pass == 2) break;
      Equalisation.Attn[d] = 1;
      CalFitClear();
    }
    CalFitLogFull();
    // The coarse limits and the thinned list end here; the final fit uses all points of the
    // detector and slot with wider limits.
    CalWorkingSelect(mine);
    CalFitClear();
    addSample(0.01, 89.99, 0.005, 179.995);
    AddParmAs(0, detector, "As", -200, 400, 10, -0.02);
    AddParmAttn(0, detector, "Attn", 0.6, 1.6, 0, -0.001);
    result = CalStageFit(50, false);
    CalFitLog("FCNthfin");
    CalFitLogFull();
    FitCal_ErrBar_Get(detector, slot);
    FCalStoreErrors();
  }
  Sample.div = divKept;
  CalDriverExit();
  Response.RespUseFixed = 0;
  return CalDriverResult(result, start);
}

// ---- every detector at once, detector k with slot k ----

double PSG_Class::FCalAll(int type) {
  const CalConstants start = CalConstantsTake();
  FitSampleType = usesampleroll = sampleFit = eqFitted = 0;
  const double divKept = Sample.div;
  int list = 0;
  // Detector k is fitted with slot k, so points of a detector measured into another slot do not
  // take part.
  CalWorkingSelect([](const CalPoint& p) { return p.Detector == p.Slot; });
  for (int i = 0; i < PointCount; ++i) {
    const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
    if (p.Detector < 0 || p.Detector >= kPsgDetectors) continue;
    // One bit per detector present: detectors 0 and 2 give 1 + 4 = 5, logged as 0x5.
    list |= 1 << p.Detector;
    Sample.SlotDepol[p.Slot] = 0;
    Sample.SlotDepolErr[p.Slot] = -1;
  }
  // The lowest detector present, for example 1 for a list of 0x6. It stands for the group in the
  // stages and error bars that take a single detector or slot.
  int adet = 0;
  while (adet < kPsgDetectors && list != 0 && (list & (1 << adet)) == 0) ++adet;
  if (list == 0) adet = 0;
  FCalStage_XeqClear(adet);
  CalDrvLogHead(*this, StrPrintf("FCalAll: type=%d, list=0x%x, Num=%d, bnum=%d, adet=%d", type,
                                 list, PointCount, SavedCount, adet));
  double result = 0;
  if (PointCount < 4 || (comppresent != 0 && PointCount < 7)) {
    result = SRFit_Fit(0);
  } else {
    Sample.div = 0;
    CalSlotsPrepare();
    CalcCacheFitMode();
    CalFitClear();
    const bool sthru = CalDrvHasKey("sthru"), psifixed = CalDrvHasKey("psifixed");
    // The detectors 3 to 0, as the joint fits of the instrument have always
    // registered them (a stored calibration's listing follows this order).
    const int kMostJoint = 4;
    // There is no separate coarse start: all points are used from the beginning, and the
    // parameters of the successful round stay registered for the stages after the loop. A retry
    // therefore has to clear the list before registering them again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      AddParmPs(type, 0, 0, 0);
      if (comppresent != 0) FCalStage_AROffsets(2.0, 0);
      CalFitLog("FCAll0a");
      for (int k = kMostJoint - 1; k >= 0; --k) {
        if ((list & (1 << k)) == 0) continue;
        double* psi = &Sample.SlotPsi[k];
        if (sthru) {
          *psi = 45;
          Sample.SlotDelta[k] = 0;
          if (!psifixed) SRFit_AddParm(psi, ParmNamePsi(k), 0.01, 89.99, 0, -0.01);
        } else {
          SRFit_AddParm(psi, ParmNamePsi(k), 0.01, type != 0 ? 89.99 : 45, 4, -0.01);
          if (psifixed && CalPoints[0].ang == 90) {
            *psi = 45;
            SRFit_RemoveParm(ParmNamePsi(k));
          }
          AddParmDel(0, k, ParmNameDel(k), -110, 290, 10, -0.01);
        }
        AddParmAs(0, k, ParmNameAs(k), -200, 400, 0, -0.02);
        AddParmAttn(0, k, ParmNameAttn(k), 0.6, 1.6, 0, -0.001);
      }
      // Done after the registration and by name, because psifixed may have taken a Psi out of the
      // list again. As and Attn are tied to detector k, Psi and Delta to slot k.
      for (int k = 0; k < kMostJoint; ++k) {
        FitParmDetSet(SRFit_FindParm(ParmNameAs(k)), k, -1);
        FitParmDetSet(SRFit_FindParm(ParmNameAttn(k)), k, -1);
        FitParmDetSet(SRFit_FindParm(ParmNamePsi(k)), -1, k);
        FitParmDetSet(SRFit_FindParm(ParmNameDel(k)), -1, k);
      }
      CalFitLog("FCAll0b");
      CalStageFit(50, false);
      CalFitLog("FCAlla");
      // As is left out of the test because it is registered here under a name per detector, not as
      // "As"; Ps and the chi-square decide.
      if (!CalDrvAttemptFailed(*this, false)) break;
      const bool windows = win1 != 0 || win2 != 0;
      const bool smallWindows =
          std::fabs(WinEffects.Ret1) < 0.02 && std::fabs(WinEffects.Ret2) < 0.02;
      if (!windows || attempt == 2 || (attempt == 1 && !smallWindows)) break;
      if (attempt == 1) WinEffects.Ret1 = WinEffects.Ret2 = 0;
      CalFitClear();
      WinFit_Add_12();
    }
    if (something != 0) {
      WinFit_Add_12();
      CalStageFit(50, false);
      CalFitLog("FCAllwin");
    }
    if (type != 0) {
      FCalStage_Xeq(adet);
      FCalStage_PolCal();
    }
    CalFitLog("FCAllxmpwp");
    // As in FCalComp, the real divergence enters after the basic fit has settled, and a new fit
    // follows before the remaining terms.
    Sample.div = divKept;
    CalStageFit(50, false);
    CalFitLog("FCAllw/div");
    // Called for every type here, whereas FCalComp runs this stage for type 1 alone.
    FCalStage_KDiv(type);
    FCalStage_Depol(adet);
    if (type != 0) FCalStage_Jitter();
    FCalPrune_Basic(10);
    CalFitLog("FCAlltwkDone");
    result = CalStageFit(50, false);
    CalFitLog("FCAllfin");
    CalFitLogFull();
    FitCal_ErrBar_Get(adet, adet);
    FCalStoreErrors();
    FitCal_WinErrBar_Get(type);
  }
  // Reached by the short-list branch as well, so each way out leaves the divergence restored and
  // all stored points in the working list before the result is judged.
  Sample.div = divKept;
  CalDriverExit();
  eqFitted = 0;
  return CalDriverResult(result, start);
}
