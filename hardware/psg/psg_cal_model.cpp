// The window terms against a calibration sample the optical model
// describes: instead of free Psi and Delta per slot, the fit parameters of
// the analysis fit (model slot 0's layers) are fitted together with the
// window retardances, their dispersion and the delta offsets. Each group of
// window terms stays only when it lowers the chi-square; the model's own
// window record is held neutral so that the windows act once, through the
// generator.
#include <cmath>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_fitter.h"
#include "model/optics/model.h"
#include "remote/dde_args.h"

namespace {

// Fits the sample model's own parameters and the generator's window terms in one problem. The
// sample parameters enter first, then window terms in groups, with chi-square and window object
// recorded before each group so that a group that made things worse can be taken out again.
// Pruning, two refits at changed step sizes, the error bars and the per-slot tables follow. The
// fit holds pointers into WinEffects and the model, so values are restored by assigning into those
// objects, never by replacing them.
constexpr const char* kCalModDelNames[7] = {"DelOffset1", "DelOffset2", "DelOffset3", "DelOffset4",
                                            "DelOffset5", "DelOffset6", "DelOffset7"};

// The model's record without any window term of its own: the generator
// carries the windows while its model is the calibration sample.
void CalModNeutralise(WindowEffects_Class& m) {
  m.Ret1 = m.Ret2 = m.Disp1 = m.Disp2 = m.Disp3 = 0;
  m.Ret5 = m.Ret6 = m.Ret7 = 0;
  m.Disp1_2 = m.Disp2_2 = m.Disp3_2 = 0;
  m.Ret5_2 = m.Ret6_2 = m.Ret7_2 = 0;
  m.Pol = 30;
  m.winEffectsMode = 2;
  m.zoneAveMode = 1;
  m.offsetMode = 1;
  m.DelUsesWinDisp = 0;
  WinEffectsResetDel(m);
  m.rmode = 2;
  WinEffectsResetRt(m);
  for (int& z : m.zoneModes) z = 3;
}

}  // namespace

// The local parms is the analysis fit's parameter set and hides the class member of the same name,
// which holds the calibration fit's parameters. The type is only logged.
double PSG_Class::FCalMod(int type) {
  FitParmSet& parms = ProgramFitProblem().parms;
  WindowEffects_Class& we = WinEffects;
  // An empty, reversed or NaN range falls back to 2500 to 10000, which makes the ratio r below
  // equal to 4.
  if (!(we.CalWvlMin < we.CalWvlMax) || we.CalWvlMax < 0) {
    we.CalWvlMin = 2500;
    we.CalWvlMax = 10000;
  }
  const double wmin = we.CalWvlMin, wmax = we.CalWvlMax;
  const double r = wmax / wmin;
  const bool logging = fitLog != 0 || DL_Calib.load() > 0;
  // Reads the members at the time of each call, so the line logged at the end shows calcwindows as
  // changed by this method.
  auto parsedLine = [&] {
    return StrPrintf(
        "comppresent=%d, calcwindows=%d, havewindows=%d, something=%d, level=%d, win1=%d, win2=%d",
        comppresent, calcwindows, havewindows, something, level, win1, win2);
  };
  auto objectTexts = [](const WindowEffects_Class& w, const char* prefix) {
    LogDiagnoseS(StrPrintf("%sWinEffects=%s", prefix, WinEffectsText(w).c_str()));
    LogDiagnoseS(StrPrintf("%sDelOffsets=%s", prefix, DelOffsetsText(w).c_str()));
    LogDiagnoseS(StrPrintf("%sRtEffects=%s", prefix, RtEffectsText(w).c_str()));
  };
  if (logging) {
    const std::string head = StrPrintf("FCalMod: type=%d, Num=%d", type, PointCount);
    LogDiagnoseEx("", 0);
    LogDiagnoseEx(head.c_str(), 1);
    if (DDE_mode.load() != 0) LogDiagnoseEx(DDE_Args.c_str(), 1);
    LogDiagnoseS(StrPrintf("WinEffects Cal: [%s]", DDE_Args.c_str()));
    // Energy is 12400 over the wavelength in angstrom: 2500 gives 4.96 eV and 10000 gives 1.24 eV.
    LogDiagnoseS(StrPrintf("WinEffects: minwvl=%.3f (%.3feV), maxwvl=%.3f (%.3feV)", wmin,
                           12400 / wmin, wmax, 12400 / wmax));
    objectTexts(we, "");
    LogDiagnoseEx(("Calib: Parsed: " + parsedLine()).c_str(), 1);
  }
  // Leaves before any constant is fitted or the sample's window record is touched. The value lies
  // above the 8e99 limit that marks a failed fit below.
  if (FitParmExpandAll(ProgramFitProblem()) == 0) return 9e99;
  // What the fit may change, so that a fit that cannot evaluate leaves the
  // constants and the sample model as they were.
  const CalConstants start = CalConstantsTake();
  // Keeps each parameter's address with its starting value, so the model can be put back without
  // knowing which layer a parameter belongs to.
  std::vector<std::pair<double*, double>> modelStart;
  for (int i = 0; i < parms.nfit; ++i) {
    const FitParmRecord& f = parms.records[static_cast<std::size_t>(i)];
    if (f.value != nullptr) modelStart.emplace_back(f.value, *f.value);
  }

  FitSampleType = 10;
  usesampleroll = sampleFit = eqFitted = 0;
  CalModNeutralise(Models[0].options.WinEffects);
  CalSlotsPrepare();
  CalcCacheFitMode();
  if (something != 0 || fitdeloffsets != 0) {
    calcwindows = 3;
    Cache.WindowsInValid = Cache.WindowsOutValid = 0;
  }
  CalFitClear();
  // The offsets start out linked: their second and third terms follow Disp1 and Disp2 rather than
  // being fitted, until the independent terms further down end the link.
  if (fitdeloffsets != 0) {
    we.DelUsesWinDisp = 1;
    if (we.offsetMode == 4) {
      WinEffectsResetDel(we);
    } else {
      we.DelSplit = 0.5;
      we.DelOff[1] = we.Disp1;
      we.DelOff[2] = we.Disp2;
      we.DelOff[0] = 0;
    }
    // The limits change places because energy falls with wavelength: the longest wavelength sets
    // the low energy.
    we.DelELo = 12400 / wmax;
    we.DelEHi = 12400 / wmin;
  }
  for (int i = 0; i < parms.nfit; ++i) {
    const FitParmRecord& f = parms.records[static_cast<std::size_t>(i)];
    if (f.value == nullptr) continue;
    // The step is passed as a negative number whatever its sign in the record, as in the window
    // terms' calls below: 0.01 and -0.01 both become -0.01.
    SRFit_AddParm(f.value, f.name, f.lower, f.upper, 0, -std::fabs(static_cast<double>(f.step)));
  }
  // Carries the fitted dispersion over to the linked offsets. It has to be called again after a
  // fit has moved Disp1 or Disp2, and does nothing once the link is off.
  auto linked = [&] {
    if (we.DelUsesWinDisp == 0) return;
    we.DelOff[1] = we.Disp1;
    we.DelOff[2] = we.Disp2;
  };
  double chi = 0;
  auto fit = [&](const char* label) {
    chi = CalStageFit(50, false);
    CalFitLog(label);
  };
  CalFitLog("FCmodParms0");
  chi = CalStageFit(50, false);
  CalFitLog("FCmodParms50");
  // First of three marks. chi1 and copy1 hold the state with only the sample parameters fitted,
  // chi2 and copy2 the state after the base window terms, chi3 and copy3 the state after
  // dispersion.
  const double chi1 = chi;
  const WindowEffects_Class copy1 = we;
  if (fitdeloffsets != 0) {
    SRFit_AddParm(&we.DelOff[0], "DelOffset1", -90, 90, 0, -0.01);
    fit("FCmodDel1");
  }
  WinFit_Add_12();
  fit("FCmodWin12");
  const double chi2 = chi;
  const WindowEffects_Class copy2 = we;
  // Dispersion is tried only if the base terms came out noticeably different from zero. Level 105
  // brings in Disp1 alone, level 107 also Disp2.
  if (we.winEffectsMode != 4 && level > 102 &&
      std::fabs(we.DelOff[0]) + std::fabs(we.Ret2) + std::fabs(we.Ret1) > 0.1) {
    SRFit_AddParm(&we.Disp1, "Disp1", -90, 90, 0, -0.01);
    fit("FCmodDisp1");
    linked();
    if (level > 106) {
      SRFit_AddParm(&we.Disp2, "Disp2", -90, 90, 0, -0.001);
      fit("FCmodDisp2");
      linked();
    }
  }
  const double chi3 = chi;
  const WindowEffects_Class copy3 = we;
  if (fitdeloffsets != 0) {
    linked();
    if (level > 102 && std::fabs(we.Ret2) + std::fabs(we.Ret1) > 0.1 &&
        std::fabs(we.DelOff[0]) > 0.1 && r > 1.5) {
      // From here the offsets are fitted on their own. The link ends after a last linked() call,
      // so DelOff[1] and DelOff[2] start from the dispersion values instead of from zero.
      we.DelUsesWinDisp = 0;
      const bool mode4 = we.offsetMode == 4, winMode4 = we.winEffectsMode == 4;
      struct Term {
        bool use;
        int k;
        double bound, step;
        const char* label;
      } const terms[] = {
          {level > 103 && r > 2, 1, 90, -0.01, "FCmodDOff2"},
          {level > 110 && r > 8 && wmin < 1700 && mode4, 5, 200, -0.01, "FCmodDOff6"},
          {level > 106 && r > 3, 2, 90, -0.001, "FCmodDOff3"},
          {level > 102 && winMode4 && r > 4, 6, 90, -0.01, "FCmodDOff7"},
          {level > 110 && r > 5 && mode4, 3, 90, -0.01, "FCmodDOff4"},
          {level > 110 && r > 8 && mode4, 4, 90, -0.01, "FCmodDOff5"},
      };
      // Each term is fitted before the next is added, in table order. With r at 4 and level 120,
      // DelOffset2 and DelOffset3 enter; DelOffset7 does not, since it needs r strictly above 4.
      for (const Term& t : terms) {
        if (!t.use) continue;
        SRFit_AddParm(&we.DelOff[t.k], kCalModDelNames[t.k], -t.bound, t.bound, 0, t.step);
        fit(t.label);
      }
    }
  }
  // A group of window terms that raised the chi-square goes, with the
  // window object as it stood before the group.
  auto dropDispersion = [&](const WindowEffects_Class& copy) {
    // If the snapshot already had a nonzero Disp2, both dispersion terms stay. Otherwise Disp2
    // goes, and Disp1 goes with it only if it was zero in the snapshot.
    if (copy.Disp2 != 0) return;
    SRFit_RemoveParm("Disp2");
    if (copy.Disp1 == 0) SRFit_RemoveParm("Disp1");
  };
  // Starting at 0 removes all seven offsets; starting at 1 keeps DelOffset1.
  auto dropOffsets = [&](int from) {
    for (int k = from; k < 7; ++k) SRFit_RemoveParm(kCalModDelNames[k]);
  };
  // The worst case is tested first. With marks 5, 3 and 2.5, a final 2.7 beats the first two and
  // undoes only the independent offsets, while 3.5 undoes dispersion too. Parameters are removed
  // before the window object is restored, or the refit would move them again.
  if (chi > chi1) {
    dropDispersion(copy1);
    dropOffsets(0);
    we = copy1;
    fit("FCmodDOffUndo");
  } else if (chi > chi2) {
    dropDispersion(copy1);
    dropOffsets(1);
    we = copy2;
    fit("FCmodDispUndo");
  } else if (chi > chi3) {
    dropOffsets(1);
    we = copy3;
    fit("FCmodDOffUndo");
  }
  Cache.WindowsInValid = Cache.WindowsOutValid = 0;
  // Restoring a snapshot can bring back DelUsesWinDisp, so the linked offsets are set again here,
  // and once more after pruning, which may have zeroed a dispersion term.
  linked();
  FCalPrune_Windows(10);
  CalFitLog("FCmodtwkDone");
  linked();
  fit("FCmodTwkDone");
  // Refits with coarser steps, then with finer ones. The factors multiply, so a step of 0.01 goes
  // to 0.03 and then to about 0.0033.
  SRFit_ScaleSteps(3.0);
  fit("FCmodIncrA");
  SRFit_ScaleSteps(0.111);
  fit("FCmodIncrB");

  // Must run before DelUsesWinDisp is cleared below, since the flag decides whether the offsets'
  // bars are taken from the dispersion.
  FitCal_WinErrBar_Get(1);
  // The bar snapshot copies the generator's windows into the current
  // model; the calibration sample's own record stays neutral so that the
  // windows act once, through the generator.
  CalModNeutralise(Models[0].options.WinEffects);
  // Writes the linked terms out as plain offsets and ends the link, so the stored constants stand
  // without it.
  if (we.DelUsesWinDisp != 0) {
    linked();
    we.DelUsesWinDisp = 0;
  }
  CalFitLogFull();
  // A group whose base terms ended at exactly zero, as pruning leaves them, is reset as a whole.
  // This comes after the last fit.
  if (we.offsetMode == 2 && we.DelOff[0] == 0) WinEffectsResetDel(we);
  if (we.winEffectsMode == 2 && we.Ret1 == 0 && we.Ret2 == 0) WinEffectsResetWin(we);
  if (we.rmode == 2 && we.rt1 == 0 && we.rt2 == 0) WinEffectsResetRt(we);

  for (int i = 0; i < parms.nfit; ++i) {
    const FitParmRecord& f = parms.records[static_cast<std::size_t>(i)];
    if (f.value == nullptr) continue;
    const std::string line =
        StrPrintf("Calib: Mod0.%s=%.5f\xB1%.5f [%.5g,%.5g] %.5g", f.name, *f.value,
                  SRFit_ParmErrorByName(f.name), static_cast<double>(f.lower),
                  static_cast<double>(f.upper), -std::fabs(static_cast<double>(f.step)));
    LogMessageS(line);
    if (DL_Calib.load() > 0) LogDiagnoseS(line);
  }
  // Tabulates the window effects per slot in degrees, skipping slots without a positive
  // wavelength.
  for (int s = 0; s < kPsgSlots; ++s) {
    if (!(calSlotWvl[s] > 0)) continue;
    double a = 0, b = 0;
    RtEffectAtWvl(we, calSlotWvl[s], a, b);
    rot12[s][0] = a * 180 / M_PI, rot12[s][1] = b * 180 / M_PI;
    WinRetAtWvl(we, calSlotWvl[s], a, b);
    ret12[s][0] = a * 180 / M_PI, ret12[s][1] = b * 180 / M_PI;
    DelOffsetAtWvl(we, calSlotWvl[s], a, b);
    del12[s][0] = a * 180 / M_PI, del12[s][1] = b * 180 / M_PI;
  }
  if (fitLog != 0 || DL_Calib.load() != 0) {
    LogDiagnoseEx(parsedLine().c_str(), 1);
    objectTexts(we, "");
    objectTexts(WinEffectsErr, "d");
    LogDiagnoseS(StrPrintf("FitCalModel0 results[%.3f - %.3f \xC5]:", wmin, wmax));
    for (int s = 0; s < kPsgSlots; ++s) {
      if (!(calSlotWvl[s] > 0)) continue;
      LogDiagnoseS(
          StrPrintf("w=%.2f, slot=%d, psi=%.4f, del=%.4f, dpol=%.4f, rot12=%.3f,%.3f, "
                    "ret12=%.3f,%.3f, del12=%.3f,%.3f",
                    calSlotWvl[s], s, Sample.SlotPsi[s], Sample.SlotDelta[s], Sample.SlotDepol[s],
                    rot12[s][0], rot12[s][1], ret12[s][0], ret12[s][1], del12[s][0], del12[s][1]));
    }
  }
  // Written as a negation so that a NaN chi-square also counts as failed. The sample's values go
  // back before the sets are generated, which then work from the restored model.
  if (!(chi < 8e99)) {
    for (const auto& [v, was] : modelStart) *v = was;
  }
  CalSetsGenerate(-999);
  CalcCacheAllValid();
  return CalDriverResult(chi, start);
}
