// The window effects over wavelength: every wavelength slot is fitted
// alone first (its own Ps, retarder offsets and window retardances), then
// all slots together with shared instrument constants, and the window
// model's dispersion and rotation terms are added in a cascade. A term
// enters only when the span of the calibrated wavelengths can tell it from
// the terms before it (the ratio r of the longest to the shortest) and the
// calibration's level asks for it; the rotation terms stay only when they
// lower the chi-square by at least 2 %.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_fitter.h"
#include "remote/dde_args.h"

namespace {

// Calibrates all wavelength slots in one problem. The first pass collects wavelengths and
// detectors from the points and calls FitCalVisComp; the shared constants and each slot's Psi and
// Delta are then registered and fitted. Window terms follow one group at a time, each refitted
// before the next is considered, and the rotation group is undone as a whole if it gains too
// little. Error bars are read while their parameters are still registered, which fixes the order
// of the closing steps.
bool MultiwvlLogging(const PSG_Class& g) { return g.fitLog != 0 || DL_Calib.load() != 0; }

// The order must match the rotErr table near the end of the method, which is paired with it by
// index: entry 8, Risp1_2, belongs to RT2b.
constexpr const char* kMultiwvlRotNames[14] = {"Rot1",    "Rot2",   "Risp1",  "Risp2",   "Risp3",
                                               "Rot5",    "Rot6",   "Rot7",   "Risp1_2", "Risp2_2",
                                               "Risp3_2", "Rot5_2", "Rot6_2", "Rot7_2"};

}  // namespace

double PSG_Class::FCalV_multiwvl(int type) {
  // Taken before anything is changed, because CalDriverResult gets it together with the final
  // chi-square.
  const CalConstants start = CalConstantsTake();
  FitSampleType = usesampleroll = sampleFit = eqFitted = 0;
  WindowEffects_Class& we = WinEffects;
  if (!(we.CalWvlMin < we.CalWvlMax) || we.CalWvlMax < 0) {
    we.CalWvlMin = 2500;
    we.CalWvlMax = 10000;
  }
  const bool logging = MultiwvlLogging(*this);
  auto parsedLine = [&] {
    return StrPrintf(
        "comppresent=%d, calcwindows=%d, havewindows=%d, something=%d, level=%d, win1=%d, win2=%d",
        comppresent, calcwindows, havewindows, something, level, win1, win2);
  };
  if (logging) {
    const std::string head = StrPrintf("FCalV_multiwvl: type=%d", type);
    LogDiagnoseEx("", 0);
    LogDiagnoseEx(head.c_str(), 0);
    LogDiagnoseEx(head.c_str(), 1);
    if (DDE_mode.load() != 0) LogDiagnoseEx(DDE_Args.c_str(), 1);
    LogDiagnoseS(StrPrintf("WinEffects: wvlmin=%.3f (%.3feV), wvlmax=%.3f (%.3feV)", we.CalWvlMin,
                           12400 / we.CalWvlMin, we.CalWvlMax, 12400 / we.CalWvlMax));
    LogDiagnoseEx(("Calib: Parsed: " + parsedLine()).c_str(), 1);
  }
  double slotWvl[kPsgSlots];
  bool detPresent[kPsgDetectors] = {};
  // A negative wavelength marks a slot without points, and the loops below skip it.
  std::fill(std::begin(slotWvl), std::end(slotWvl), -1.0);
  for (int s = 0; s < kPsgSlots; ++s) {
    calSlotWvl[s] = -1;
    psas[s][0] = psas[s][1] = rot12[s][0] = rot12[s][1] = 0;
    ret12[s][0] = ret12[s][1] = del12[s][0] = del12[s][1] = 0;
  }
  for (int i = 0; i < PointCount; ++i) {
    const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
    if (p.Detector >= 0 && p.Detector < kPsgDetectors) detPresent[p.Detector] = true;
    // Points of one slot are expected to share a wavelength; the last one read is kept.
    if (p.Slot >= 0 && p.Slot < kPsgSlots) slotWvl[p.Slot] = p.wvl;
  }
  FitCalVisComp(type);

  FitSampleType = 0;
  CalSlotsPrepare();
  CalcCacheFitMode();
  // Starts from an empty parameter list, so what FitCalVisComp may have registered does not carry
  // over into the joint fit.
  CalFitClear();
  AddParmPs(1, 0, 0, 0);
  FCalStage_AROffsets(2.0, 0);
  for (int d = 0; d < kPsgDetectors; ++d) {
    if (!detPresent[d]) continue;
    // A return of 0 is taken as added, and the new parameter is then the last one, at parmCount -
    // 1. It is tied to detector d, with -1 for the slot; Psi and Delta below are tied the other
    // way round.
    if (AddAsParm(d, ParmNameAs(d), -200, 400, 0, -0.02) == 0) FitParmDetSet(parmCount - 1, d, -1);
    if (AddAttnParm(0, d, ParmNameAttn(d), 0.6, 1.6, 0, -0.001) == 0)
      FitParmDetSet(parmCount - 1, d, -1);
  }
  // With sthru, Psi starts at 45 and Delta is held at 0. Psi is still fitted unless psifixed is
  // given too; psifixed without sthru changes nothing.
  const bool sthru = DDE_HasKey("sthru"), psifixed = DDE_HasKey("psifixed");
  for (int s = 0; s < kPsgSlots; ++s) {
    Sample.SlotDepol[s] = 0;
    if (slotWvl[s] < 0) continue;
    if (sthru) {
      Sample.SlotPsi[s] = 45;
      Sample.SlotDelta[s] = 0;
    }
    if (!sthru || !psifixed)
      if (SRFit_AddParm(&Sample.SlotPsi[s], ParmNamePsi(s), 0.01, 89.99, 0, -0.01) == 0)
        FitParmDetSet(parmCount - 1, -1, s);
    // The bounds reach 20 degrees past the range -90 to 270 on both sides, so a fit near the edge
    // can cross it. FitCal_ErrBar_Get folds the result back later: 280 becomes -80.
    if (!sthru && SRFit_AddParm(&Sample.SlotDelta[s], ParmNameDel(s), -110, 290, 0, -0.01) == 0)
      FitParmDetSet(parmCount - 1, -1, s);
  }
  // Zero iterations, so that the log shows the chi-square at the starting values.
  CalStageFit(0, false);
  CalFitLog("FCDisp0");
  double running = CalStageFit(50, false);
  CalFitLog("FCDisp50");
  const double wmin = we.CalWvlMin, wmax = we.CalWvlMax;
  if (something != 0) {
    we.DelELo = we.WinELo = 12400 / wmax;
    we.DelEHi = we.WinEHi = 12400 / wmin;
  }
  // A ratio of 0 fails every span test below, so no dispersion term would enter.
  const double r = wmin > 0 ? wmax / wmin : 0;
  WinFit_Add_12();
  running = CalStageFit(50, false);
  CalFitLog("FCWin");
  // Fills the per-slot tables in degrees from the current window object. It has to be called again
  // after later fits, because the tables do not follow the terms by themselves.
  auto slotTables = [&] {
    for (int s = 0; s < kPsgSlots; ++s) {
      if (slotWvl[s] < 0) continue;
      double a = 0, b = 0;
      RtEffectAtWvl(we, slotWvl[s], a, b);
      rot12[s][0] = a * 180 / M_PI, rot12[s][1] = b * 180 / M_PI;
      WinRetAtWvl(we, slotWvl[s], a, b);
      ret12[s][0] = a * 180 / M_PI, ret12[s][1] = b * 180 / M_PI;
      DelOffsetAtWvl(we, slotWvl[s], a, b);
      del12[s][0] = a * 180 / M_PI, del12[s][1] = b * 180 / M_PI;
    }
  };
  auto slotReport = [&](const char* title) {
    LogDiagnoseEx(parsedLine().c_str(), 1);
    LogDiagnoseS(StrPrintf(title, wmin, wmax));
    for (int s = 0; s < kPsgSlots; ++s) {
      if (slotWvl[s] < 0) continue;
      LogDiagnoseS(
          StrPrintf("w=%.2f, slot=%d, psi=%.4f, del=%.4f, dpol=%.4f, rot12=%.3f,%.3f, "
                    "ret12=%.3f,%.3f, del12=%.3f,%.3f",
                    slotWvl[s], s, Sample.SlotPsi[s], Sample.SlotDelta[s], Sample.SlotDepol[s],
                    rot12[s][0], rot12[s][1], ret12[s][0], ret12[s][1], del12[s][0], del12[s][1]));
    }
  };
  if (logging) {
    slotTables();
    slotReport("FitCalVIS_multiwvl after WinFit_Add_12 results[%.3f-%.3f\xC5]:");
  }
  if (something != 0) {
    auto add = [&](double* v, const char* name, double bound, double step) {
      // Removing first keeps a term from being registered twice if an earlier step already added
      // it.
      SRFit_RemoveParm(name);
      SRFit_AddParm(v, name, -bound, bound, 0, step);
    };
    auto fit = [&](const char* label) {
      running = CalStageFit(50, false);
      CalFitLog(label);
    };
    const bool w1 = win1 != 0, w2 = win2 != 0;
    const bool winMode4 = we.winEffectsMode == 4, rotMode4 = we.rmode == 4;
    Cache.WindowsInValid = Cache.WindowsOutValid = 0;
    // Common condition for the dispersion terms: a retardance worth dispersing and enough
    // wavelength span. With r at 4, level 120 and mode 4, the Disp1 and Disp2 pairs enter, while
    // Disp3 (r above 5), Ret6 (6.5) and Ret5 (7.5) do not.
    const bool a = level > 102 && std::fabs(we.Ret1) + std::fabs(we.Ret2) > 0.1 && r > 1.5;
    if (a && level > 103 && r > 2) {
      // Outside mode 4 the unsuffixed term is added even when win1 is 0. In mode 4 each window
      // gets its own term, and only if that window is selected.
      if (w1 || !winMode4) add(&we.Disp1, "Disp1", 90, -0.01);
      if (w2 && winMode4) add(&we.Disp1_2, "Disp1_2", 90, -0.01);
      fit("FCDispD1");
    }
    // Also needs the range to reach below 1700: a lower end of 1600 requires an upper end above
    // 10400.
    if (a && level > 110 && winMode4 && r > 6.5 && wmin < 1700) {
      add(&we.Ret6, "Ret6", 200, -0.01);
      add(&we.Ret6_2, "Ret6_2", 200, -0.01);
      CalFitLog("FCWin6_0");
      fit("FCWin6");
    }
    if (a && level > 106 && r > 3) {
      if (w1 || !winMode4) add(&we.Disp2, "Disp2", 90, -0.001);
      if (w2 && winMode4) add(&we.Disp2_2, "Disp2_2", 90, -0.001);
      fit("FCDispD2");
    }
    if (a && level > 110 && winMode4 && r > 5) {
      add(&we.Disp3, "Disp3", 90, -0.01);
      add(&we.Disp3_2, "Disp3_2", 90, -0.01);
      CalFitLog("FCDisp3_0");
      fit("FCDisp3");
    }
    if (a && level > 110 && winMode4 && r > 7.5) {
      add(&we.Ret5, "Ret5", 200, -0.01);
      add(&we.Ret5_2, "Ret5_2", 200, -0.01);
      CalFitLog("FCWin5_0");
      fit("FCWin5");
    }
    // Does not depend on the retardance condition above, so rotations can be fitted even when no
    // dispersion term was.
    if (level > 103 && we.rmode > 0) {
      // The rotation terms are kept only when they earn their place: their
      // values and the others' are put back otherwise.
      const double c0 = running;
      // Two snapshots: the saved fit values cover the parameters registered so far, the copy of
      // the window object covers the rotation fields added after this point.
      SRFit_SaveValues();
      const WindowEffects_Class before = we;
      CalFitLog("FCDispRot0");
      if (w2) add(&we.rt2, "Rot2", 90, -0.01);
      if (w1) add(&we.rt1, "Rot1", 90, -0.01);
      fit("FCDispRot");
      // The wavelength dependence of the rotation is tried only if the plain rotations came out
      // different from zero.
      if (level > 105 && std::fabs(we.rt1) + std::fabs(we.rt2) > 0.01 && r > 2.5) {
        if (w1 || !rotMode4) add(&we.rtdisp1, "Risp1", 90, -0.01);
        if (w2 && rotMode4) add(&we.RT2b, "Risp1_2", 90, -0.01);
        fit("FCDispRisp1");
        if (level > 110 && rotMode4 && r > 7.5 && wmin < 1700) {
          add(&we.RT6, "Rot6", 90, -0.01);
          add(&we.RT6b, "Rot6_2", 90, -0.01);
          fit("FCDispRot6");
        }
        if (level > 107 && r > 5) {
          if (w1 || !rotMode4) add(&we.rtdisp2, "Risp2", 90, -0.001);
          if (w2 && rotMode4) add(&we.RT3b, "Risp2_2", 90, -0.01);
          fit("FCDispRisp2");
        }
        if (level > 110 && rotMode4 && r > 5) {
          add(&we.rtdisp3, "Risp3", 90, -0.01);
          add(&we.RT4b, "Risp3_2", 90, -0.01);
          fit("FCDispRisp3");
        }
        if (level > 110 && rotMode4 && r > 8) {
          add(&we.RT5, "Rot5", 90, -0.01);
          add(&we.RT5b, "Rot5_2", 90, -0.01);
          fit("FCDispRot5");
        }
      }
      // With 2.00 before the rotations the limit is 1.96: a result of 1.95 keeps them, 1.97 undoes
      // them.
      if (0.98 * c0 < running) {
        SRFit_RestoreValues();
        for (const char* n : kMultiwvlRotNames) SRFit_RemoveParm(n);
        // Only the rotation fields are taken from the copy; the other window terms were put back
        // with the saved fit values. The names have to be gone from the fit first, or the refit
        // would move these fields again.
        we.rt1 = before.rt1, we.rt2 = before.rt2;
        we.rtdisp1 = before.rtdisp1, we.rtdisp2 = before.rtdisp2, we.rtdisp3 = before.rtdisp3;
        we.RT5 = before.RT5, we.RT6 = before.RT6, we.RT5b = before.RT5b, we.RT6b = before.RT6b;
        we.RT2b = before.RT2b, we.RT3b = before.RT3b, we.RT4b = before.RT4b;
        fit("FCDispRtUndo");
      }
    }
    // Its trials run 10 iterations and each accepted removal refits with 30.
    FCalPrune_Windows(10);
    CalFitLog("FCDisptwkDone");
    if (we.Ret1 == 0 && we.Ret2 == 0) WinEffectsResetWin(we);
  }
  SRFit_ScaleSteps(3.0);
  running = CalStageFit(50, false);
  CalFitLog("FCDispIncrA");
  // After the factor 3 above, this leaves the steps at about a third of their original size.
  SRFit_ScaleSteps(0.111);
  running = CalStageFit(50, false);
  CalFitLog("FCDispIncrB");
  if (something != 0) {
    // Pruned a second time because the refits at new step sizes may have made further terms
    // dispensable.
    FCalPrune_Windows(10);
    CalFitLog("FCDisptwkDone2");
    if (we.Ret1 == 0 && we.Ret2 == 0) we.Disp1 = we.Disp2 = we.Disp3 = 0;
  }
  CalFitLogFull();
  // Detector -1 restricts this to the indexed parameters, which are the ones this fit registers
  // for detectors and slots.
  FitCal_ErrBar_Get(-1, 0);
  FCalStoreErrors();
  WinEffectsErr.rmode = we.rmode;
  WinEffectsErr.zoneModes[2] = we.zoneModes[2];
  double* const rotErr[14] = {
      &WinEffectsErr.rt1,     &WinEffectsErr.rt2,  &WinEffectsErr.rtdisp1, &WinEffectsErr.rtdisp2,
      &WinEffectsErr.rtdisp3, &WinEffectsErr.RT5,  &WinEffectsErr.RT6,     &WinEffectsErr.RT7,
      &WinEffectsErr.RT2b,    &WinEffectsErr.RT3b, &WinEffectsErr.RT4b,    &WinEffectsErr.RT5b,
      &WinEffectsErr.RT6b,    &WinEffectsErr.RT7b};
  // The rotation bars are read here because FitCal_WinErrBar_Get does not fetch them, and it has
  // to happen before the names are removed below.
  for (int k = 0; k < 14; ++k) *rotErr[k] = SRFit_ParmErrorByName(kMultiwvlRotNames[k]);
  FitCal_WinErrBar_Get(type);
  // Removing the names leaves the fitted rotations in the window object, so the last short fit
  // adjusts the remaining parameters around fixed rotations.
  for (const char* n : kMultiwvlRotNames) SRFit_RemoveParm(n);
  const double result = CalStageFit(10, false);
  CalFitLog("FCDispFin");
  // Reads the bars again, so the analyzer, attenuation, Ps and slot bars belong to the last fit.
  // Those in calErr's table and the window bars stay from before it.
  FitCal_ErrBar_Get(-1, 0);
  // Runs even without logging, since the tables are members that have to match the final
  // constants.
  slotTables();
  if (logging) slotReport("FitCalVIS_multiwvl results[%.3f-%.3f\xC5]:");
  CalDriverExit();
  return CalDriverResult(result, start);
}
