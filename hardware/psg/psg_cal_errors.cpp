// After a calibration fit: the error bars copied beside the constants (the
// reports, the table and the keep steps read them there), the window terms'
// error bars, and the pruning of correction terms the data do not support.
#include <cmath>
#include <string>

#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_fitter.h"
#include "model/optics/model.h"
#include "remote/dde_args.h"

namespace {

// Reads fit results back by parameter name and strips correction terms the fit can do without.
// FCalStoreErrors, FitCal_ErrBar_Get and FitCal_WinErrBar_Get look up bars through
// SRFit_ParmErrorByName, so they must run while the parameters are still registered. The pruning
// methods share FCalParmTrial, which fixes one term, compares the chi-square with the running best
// and on success removes the term and refits. Because each success changes the fit the next term
// is judged in, the order of the name lists matters.
double CalErrFoldAzimuth(double a) {
  if (a > 180) return a - 180;
  if (a < 0) return a + 180;
  return a;
}

// Moves delta into -90 to 270 by at most one turn: 300 becomes -60, -100 becomes 260, and both
// limits stay as they are.
double CalErrFoldDelta(double d) {
  if (d > 270) return d - 360;
  if (d < -90) return d + 360;
  return d;
}

}  // namespace

// Fills calErr from the parameters registered at the moment of the call. The table pairs each fit
// name with the address of its member in this object's calErr, so a new constant needs a row here
// under exactly the name it was added with.
void PSG_Class::FCalStoreErrors() {
  PsgCalErrors& e = calErr;
  const struct {
    const char* name;
    double* member;
  } kStoreTable[] = {
      {"wap", &e.wap},
      {"wbp", &e.wbp},
      {"map", &e.map},
      {"mbp", &e.mbp},
      {"divergence", &e.divergence},
      {"divergence_b", &e.divergence_b},
      {"K", &e.K},
      {"K1", &e.K1},
      {"K2", &e.K2},
      {"jc2", &e.jc2},
      {"js2", &e.js2},
      {"jc4", &e.jc4},
      {"js4", &e.js4},
      {"inplane2", &e.inplane2},
      {"inplaneAz2", &e.inplaneAz2},
      {"ardisp2", &e.ardisp2},
      {"thetax", &e.thetax},
      {"thetay", &e.thetay},
      {"exphi", &e.exphi},
      {"exdeln", &e.exdeln},
      {"wax", &e.wax},
      {"wbx", &e.wbx},
      {"way", &e.way},
      {"wby", &e.wby},
      {"g1", &e.g1},
      {"g2", &e.g2},
      {"g3", &e.g3},
      {"g4", &e.g4},
      {"tf", &e.tf},
  };
  for (const auto& row : kStoreTable) *row.member = SRFit_ParmErrorByName(row.name);
  for (int n = 0; n < 4; ++n) {
    e.AzOffState[n] = SRFit_ParmErrorByName(StrPrintf("AzOff%d", n + 1));
    e.ElOffState[n] = SRFit_ParmErrorByName(StrPrintf("ElOff%d", n + 1));
  }
  // These three bars must be read before the loop below, which gives all four states the same bar.
  // The AzOff and ElOff states above differ: each has its own parameter, AzOff1 for state 0 up to
  // AzOff4 for state 3.
  e.g0 = SRFit_ParmErrorByName("g0");
  e.inplane = SRFit_ParmErrorByName("inplane");
  e.inplaneAz = SRFit_ParmErrorByName("inplaneAz");
  for (int n = 0; n < 4; ++n) {
    e.g0State[n] = e.g0;
    e.inplaneState[n] = e.inplane;
    e.inplaneAzState[n] = e.inplaneAz;
  }
  const bool diag = DL_Calib.load() != 0;
  if (DDE_HasKey("fitmod0")) {
    const std::string line = StrPrintf(
        "tx=%.5f\xB1%.5f, ty=%.5f\xB1%.5f, exphi=%.5f\xB1%.5f, exdeln=%.5f\xB1%.5f",
        SRFit_ParmValueByName("thetax"), e.thetax, SRFit_ParmValueByName("thetay"), e.thetay,
        SRFit_ParmValueByName("exphi"), e.exphi, SRFit_ParmValueByName("exdeln"), e.exdeln);
    // The message line goes out whenever fitmod0 is given; the copy in the diagnose log also needs
    // DL_Calib to be nonzero.
    LogMessageS(line);
    if (diag) LogDiagnoseS(line);
  }
  if (diag && (DDE_HasKey("fittf") || DDE_HasKey("settf")))
    LogMessageS(StrPrintf("tf=%.5f\xB1%.5f", SRFit_ParmValueByName("tf"), e.tf));
}

// First folds the fitted azimuths and deltas themselves, in place, then reads their bars. Indexed
// names such as As0 or Psi2 are read for all detectors and slots; a valid detector, and with it a
// valid slot, then lets the unindexed names of a single fit override its entry. With detector -1
// the slot is ignored and Xc and Xs keep their bars.
void PSG_Class::FitCal_ErrBar_Get(int detector, int slot) {
  for (double& a : Analyzer.As) a = CalErrFoldAzimuth(a);
  for (double& d : Sample.SlotDelta) d = CalErrFoldDelta(d);
  double smallest = 999;
  auto takeAs = [&smallest](double err) {
    // Negative bars count as missing and are passed over, and so is NaN, which fails the
    // comparison.
    if (err >= 0 && err < smallest) smallest = err;
  };
  for (int k = 0; k < kPsgDetectors; ++k) {
    const std::size_t d = static_cast<std::size_t>(k);
    Equalisation.AttnErr[d] = SRFit_ParmErrorByName(ParmNameAttn(k));
    Analyzer.AsErr[d] = SRFit_ParmErrorByName(ParmNameAs(k));
    takeAs(Analyzer.AsErr[d]);
  }
  for (int l = 0; l < kPsgSlots; ++l) {
    Sample.SlotPsiErr[l] = SRFit_ParmErrorByName(ParmNamePsi(l));
    Sample.SlotDeltaErr[l] = SRFit_ParmErrorByName(ParmNameDel(l));
  }
  if (detector >= 0 && detector < kPsgDetectors) {
    const std::size_t d = static_cast<std::size_t>(detector);
    // The lookup is guarded by SRFit_FindParm so that the bar already read under the indexed name
    // survives when the unindexed parameter is not in the fit.
    if (SRFit_FindParm("Attn") >= 0) Equalisation.AttnErr[d] = SRFit_ParmErrorByName("Attn");
    if (SRFit_FindParm("As") >= 0) {
      Analyzer.AsErr[d] = SRFit_ParmErrorByName("As");
      takeAs(Analyzer.AsErr[d]);
    }
    if (slot >= 0 && slot < kPsgSlots) {
      if (SRFit_FindParm("Psi") >= 0) Sample.SlotPsiErr[slot] = SRFit_ParmErrorByName("Psi");
      if (SRFit_FindParm("Del") >= 0) Sample.SlotDeltaErr[slot] = SRFit_ParmErrorByName("Del");
      if (SRFit_FindParm("Depol") >= 0) Sample.SlotDepolErr[slot] = SRFit_ParmErrorByName("Depol");
    }
    calErr.Xc[d] = SRFit_ParmErrorByName("Xc");
    calErr.Xs[d] = SRFit_ParmErrorByName("Xs");
  }
  Polarizer.PsErr = SRFit_ParmErrorByName("Ps");
  // A negative Ps bar is replaced by the smallest usable analyzer bar: As bars of 0.02, -1 and
  // 0.01 give 0.01. If no analyzer bar was usable, the starting 999 is stored.
  if (Polarizer.PsErr < 0) Polarizer.PsErr = smallest;
  calErr.AzOff = SRFit_ParmErrorByName("AzOff");
  calErr.ElOff = SRFit_ParmErrorByName("ElOff");
}

void PSG_Class::FitCal_WinErrBar_Get(int /*type*/) {
  WindowEffects_Class& e = WinEffectsErr;
  const WindowEffects_Class& w = WinEffects;
  // The modes are copied along with the bars so that the error object can be read by the same
  // mode-dependent code as the values; FCalMod prints both through the same text functions.
  e.offsetMode = w.offsetMode;
  e.winEffectsMode = w.winEffectsMode;
  e.zoneAveMode = w.zoneAveMode;
  for (int k = 0; k < 3; ++k) e.zoneModes[k] = w.zoneModes[k];
  e.DelUsesWinDisp = w.DelUsesWinDisp;
  auto err = [this](const std::string& name) { return SRFit_ParmErrorByName(name); };
  e.Ret1 = err("Win1");
  e.Ret2 = err("Win2");
  e.Disp1 = err("Disp1");
  e.Disp2 = err("Disp2");
  e.Disp3 = err("Disp3");
  for (int k = 0; k < 7; ++k) {
    e.DelOff[k] = err(StrPrintf("DelOffset%d", k + 1));
    e.DelOff_2[k] = err(StrPrintf("DelOffset%d_2", k + 1));
  }
  e.DelSplit = err("DelOffsetSplit");
  e.Ret5 = err("Ret5");
  e.Ret6 = err("Ret6");
  e.Ret7 = err("Ret7");
  e.Disp1_2 = err("Disp1_2");
  e.Disp2_2 = err("Disp2_2");
  e.Disp3_2 = err("Disp3_2");
  e.Ret5_2 = err("Ret5_2");
  e.Ret6_2 = err("Ret6_2");
  e.Ret7_2 = err("Ret7_2");
  // Linked delta offsets take their second and third terms from the
  // window dispersion, so their bars are the dispersion's.
  if (w.DelUsesWinDisp != 0) {
    // Has to follow the loop above, which has just written these two entries from DelOffset2 and
    // DelOffset3.
    e.DelOff[1] = e.Disp1;
    e.DelOff[2] = e.Disp2;
  }
  // Copies the window values, not the bars, into the current model. FCalMod neutralises model 0
  // again after this call for that reason.
  if (CurrentModelIndex >= 0 && CurrentModelIndex < kModelCount)
    Models[CurrentModelIndex].options.WinEffects = WinEffects;
}

// ---- pruning ----

double PSG_Class::FCalParmTrial(const std::string& name, double& best, double value,
                                int iterations) {
  // A name that is not in the fit ends the trial with best unchanged, so the callers can list
  // every candidate term without checking which ones were added.
  const int index = SRFit_FindParm(name);
  const std::string label = StrPrintf("FCtwk%s(pid=%d)", name.c_str(), index);
  if (index < 0) return best;
  // The address is fetched before the removal below, after which this index no longer stands for
  // the parameter.
  double* member = parms[static_cast<std::size_t>(index)].value;
  const double trial = SRFit_ChiSqWithParmFixed(index, value, iterations);
  // A tie is enough to drop the term: with best at 1.20, a trial of 1.20 is accepted and one of
  // 1.21 is rejected. The negated test also rejects a NaN trial. A rejected term stays in the fit
  // and best is untouched.
  if (!(trial <= best)) return trial;
  *member = value;
  SRFit_RemoveParm(name);
  // The remaining parameters are refitted with three times the trial's iterations, 30 for a trial
  // of 10, and the result becomes the mark for the next trial through the reference.
  best = CalStageFit(3 * iterations, false);
  CalFitLog(label.c_str());
  return best;
}

namespace {

// Tells whether a term still depends on a base term: a name counts as left while it is registered
// in the fit, whatever its value.
bool CalPruneAnyLeft(const PSG_Class& g, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (g.SRFit_FindParm(n) >= 0) return true;
  return false;
}

}  // namespace

// Refits first so that best belongs to the present parameter set, then tries each term at zero in
// list order.
double PSG_Class::FCalPrune_Basic(int iterations) {
  double best = CalStageFit(iterations, false);
  double last = best;
  for (const char* n : {"jc2", "js2", "wap", "wbp", "map", "mbp", "Xc", "Xs", "K"})
    last = FCalParmTrial(n, best, 0, iterations);
  return last;
}

double PSG_Class::FCalPrune_AR(int iterations) {
  double best = CalStageFit(iterations, false);
  double last = best;
  // Each row holds the value a dropped term is fixed at, which is not zero for tf (0.15) and
  // divergence (0.3). Second terms come before the ones they refine: K2 before K1, inplaneAz2
  // before inplaneAz, divergence_b before divergence.
  const struct {
    const char* name;
    double value;
  } kPruneArOrder[] = {{"jc2", 0},       {"js2", 0},          {"ardisp2", 0},      {"tf", 0.15},
                       {"K2", 0},        {"wax", 0},          {"wbx", 0},          {"way", 0},
                       {"wby", 0},       {"inplaneAz2", 0},   {"g1", 0},           {"g3", 0},
                       {"K1", 0},        {"divergence_b", 0}, {"divergence", 0.3}, {"g0", 0},
                       {"inplaneAz", 0}, {"inplane", 0}};
  for (const auto& t : kPruneArOrder) last = FCalParmTrial(t.name, best, t.value, iterations);
  return last;
}

// Prunes rotations, then delta offsets, then retardances. In each group the wavelength-dependent
// terms go first, and the base term is tried only once none of the terms in its list is left, so a
// surviving dispersion term keeps its base.
double PSG_Class::FCalPrune_Windows(int iterations) {
  double best = CalStageFit(iterations, false);
  double last = best;
  auto tryAll = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) last = FCalParmTrial(n, best, 0, iterations);
  };
  // In mode 4 the second window has its own dependent terms, the names ending in _2, and Rot2 and
  // Win2 are gated by those. In other modes the unsuffixed terms gate both windows together.
  const bool twoWindows = WinEffects.winEffectsMode == 4;
  tryAll({"Rot6", "Rot6_2", "Rot5", "Rot5_2", "Risp3", "Risp3_2", "Risp2", "Risp2_2", "Risp1",
          "Risp1_2"});
  const bool rot1Free =
      !CalPruneAnyLeft(*this, {"Risp1", "Risp2", "Risp3", "Rot4", "Rot5", "Rot6"});
  if (twoWindows) {
    if (rot1Free) tryAll({"Rot1"});
    if (!CalPruneAnyLeft(*this, {"Risp1_2", "Risp2_2", "Risp3_2", "Rot4_2", "Rot5_2", "Rot6_2"}))
      tryAll({"Rot2"});
  } else if (rot1Free) {
    tryAll({"Rot1", "Rot2"});
  }
  tryAll({"DelOffset6", "Ret6", "Ret6_2", "DelOffset5", "Ret5", "Ret5_2", "DelOffset4", "Disp3",
          "Disp3_2", "DelOffset3", "Disp2", "Disp2_2", "DelOffset2", "Disp1", "Disp1_2",
          "DelOffset7", "Ret7", "Ret7_2"});
  // DelOffset1 is the base of the offsets: if DelOffset3 survives, for example, it is not tried at
  // all.
  if (!CalPruneAnyLeft(*this, {"DelOffset2", "DelOffset3", "DelOffset4", "DelOffset5", "DelOffset6",
                               "DelOffset7"}))
    tryAll({"DelOffset1"});
  // If Disp2 survives, Win1 stays in every mode. A surviving Disp2_2 holds back Win2 in mode 4
  // only.
  const bool win1Free =
      !CalPruneAnyLeft(*this, {"Disp1", "Disp2", "Disp3", "Ret5", "Ret6", "Ret7"});
  if (twoWindows) {
    if (win1Free) tryAll({"Win1"});
    if (!CalPruneAnyLeft(*this, {"Disp1_2", "Disp2_2", "Disp3_2", "Ret5_2", "Ret6_2", "Ret7_2"}))
      tryAll({"Win2"});
  } else if (win1Free) {
    tryAll({"Win1", "Win2"});
  }
  return last;
}
