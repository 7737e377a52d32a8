// The retarder's system calibration fit: after the per-slot fits, Ps, the
// retarder's offsets, each present detector's As and Attn and each sample
// slot's Psi and Delta are fitted together, K is added, then the retarder
// terms the option words ask for one group at a time; the terms the data
// do not support are pruned, the fit is refined with shrinking steps and
// ends with a clean fit of the basic parameters. Every stage writes an "AR
// sys cal stage" line to the message log: the operators read the order of
// those lines to see where a calibration went wrong.
#include <algorithm>
#include <string>

#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_fitter.h"
#include "remote/dde_args.h"

namespace {

bool Cmp18HasKey(const char* word) { return DDE_HasKey(word); }

void Cmp18Stage(const char* format, double chi) { LogMessageS(StrPrintf(format, chi)); }

}  // namespace

double PSG_Class::FCalCmp18(int type) {
  if (comppresent == 0) return -999;
  const CalConstants start = CalConstantsTake();
  const double divKept = Sample.div;
  double slotWvl[kPsgSlots];
  bool detPresent[kPsgDetectors] = {};
  bool sampleSlot[kPsgSlots] = {};
  std::fill(std::begin(slotWvl), std::end(slotWvl), -1.0);
  StokesMode = TargetMode = alternatePair = 0;
  Response.RespUseFixed = 0;
  for (int i = 0; i < PointCount; ++i) {
    const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
    if (p.Detector >= 0 && p.Detector < kPsgDetectors) detPresent[p.Detector] = true;
    if (p.Slot < 0 || p.Slot >= kPsgSlots) continue;
    slotWvl[p.Slot] = p.wvl;
    if (p.ang < 90 && p.ang != 0) sampleSlot[p.Slot] = true;
  }
  if (fitLog != 0 || DL_Calib.load() > 0) {
    const std::string head =
        StrPrintf("FCalCmp18: type=%d, Num=%d, bNum=%d", type, PointCount, SavedCount);
    LogDiagnoseEx("", 0);
    LogDiagnoseEx(head.c_str(), 0);
    LogDiagnoseEx(head.c_str(), 1);
  }
  RetarderElement& r = Retarder;
  const bool groupMode = Cmp18HasKey("fitgr4") || Cmp18HasKey("fitgr1") || Cmp18HasKey("fitgr2") ||
                         Cmp18HasKey("fitgr3");
  if (!groupMode) {
    CalcMode = 5;
    int mode = 0;
    if (DDE_GetInt(mode, "calcmodefit=")) CalcMode = std::clamp(mode, 4, 5);
    Sample.divb = 0;
    r.K1 = r.K2 = 0;
    r.sr[0] = r.sr[1] = r.s1 = r.s2 = r.s3 = 0;
    r.d[0] = r.d[1] = r.w[0] = r.w[1] = 0;
    DDE_GetDouble(r.K1, "fixk1=");
    DDE_GetDouble(Sample.divb, "fixdb=");
    if (Cmp18HasKey("fitwax") || Cmp18HasKey("fitww")) r.wax = r.wbx = 0;
    if (Cmp18HasKey("fitway") || Cmp18HasKey("fitww")) r.way = r.wby = 0;
    if (Cmp18HasKey("fitgg")) r.g1 = r.g3 = r.g0 = 0;
    if (Cmp18HasKey("fitdi")) Sample.div = 0.3;
    DDE_GetDouble(Sample.div, "fixdi=");
  }
  FitCalVisComp(type);
  Sample.div = divKept;

  // The basic parameters: Ps, the retarder's offsets, each present
  // detector's As and Attn, each sample slot's Psi and Delta (a slot
  // measured straight through is no sample: Psi 45, Delta 0).
  auto addBasic = [&](bool resetDepol) {
    CalFitClear();
    AddParmPs(1, 0, 0, 0);
    FCalStage_AROffsets(2, 0);
    for (int k = 0; k < kPsgDetectors; ++k) {
      if (!detPresent[k]) continue;
      FitParmDetSet(AddAsParm(k, ParmNameAs(k), -20, 400, 0, -0.02) == 0 ? parmCount - 1 : -1, k,
                    -1);
      FitParmDetSet(
          AddAttnParm(0, k, ParmNameAttn(k), 0.6, 1.6, 0, -0.001) == 0 ? parmCount - 1 : -1, k, -1);
    }
    for (int j = 0; j < kPsgSlots; ++j) {
      if (resetDepol) Sample.SlotDepol[j] = 0;
      if (slotWvl[j] < 0) continue;
      if (sampleSlot[j]) {
        if (SRFit_AddParm(&Sample.SlotPsi[j], ParmNamePsi(j), 0.01, 89.99, 0, -0.01) == 0)
          FitParmDetSet(parmCount - 1, -1, j);
        if (SRFit_AddParm(&Sample.SlotDelta[j], ParmNameDel(j), -110, 290, 0, -0.01) == 0)
          FitParmDetSet(parmCount - 1, -1, j);
      } else {
        Sample.SlotPsi[j] = 45;
        Sample.SlotDelta[j] = 0;
      }
    }
  };
  StokesMode = TargetMode = alternatePair = 0;
  CalSlotsPrepare();
  CalcCacheFitMode();
  Cache.CompensatorValid = 0;
  addBasic(true);
  CalFitLog("FC18a0");
  CalStageFit(50, false);
  CalFitLog("FC18a50");
  double result = merit;
  if (!groupMode) {
    SRFit_AddParm(&r.K, "K", r.K - 300, r.K + 300, 0, -1);
    result = CalStageFit(50, false);
    LogMessageS(StrPrintf("AR sys cal stage 1 chisq=%.3f", result));
    CalFitLog("FC18K");
  }
  // The stages whose fit counts: their chi-square is the result so far.
  auto fitBest = [&](int iterations) { return result = CalStageFit(iterations, false); };
  if (Cmp18HasKey("fitdb")) {
    Cache.BeamsValid = 0;
    SRFit_AddParm(&Sample.divb, "divergence_b", 0, 0.13, 0, -0.002);
    Sample.div = 0.3;
    Cmp18Stage("AR sys cal stage -db- chisq=%.4f", fitBest(50));
    CalFitLog("FC18db");
  }
  if (Cmp18HasKey("fitgg") && !groupMode) {
    r.g0 = 0;
    SRFit_AddParm(&r.g0, "g0", -20, 20, 0, -0.2);
    Cmp18Stage("AR sys cal stage -gg0- chisq=%.4f", fitBest(50));
    CalFitLog("FC18gg");
  }
  if (groupMode) {
    int state = 4;
    for (int n : {4, 1, 2, 3})
      if (Cmp18HasKey(StrPrintf("fitgr%d", n).c_str())) {
        state = n;
        break;
      }
    const std::size_t s = static_cast<std::size_t>(state - 1);
    static constexpr const char* kCmp18GroupK[4] = {"FC18gr1k2", "FC18gr2k2", "FC18gr3k2",
                                                    "FC18gr4k2"};
    r.K_2[s] = 0;
    SRFit_AddParm(&r.K_2[s], "K", r.K - 300, r.K + 300, 0, -1);
    LogMessageS(StrPrintf("AR sys cal stage -gr%d- -k2- chisq=%.4f", state, result));
    CalFitLog(kCmp18GroupK[s]);
    r.ar_g0_2[s] = 0;
    SRFit_AddParm(&r.ar_g0_2[s], "g0", -30, 30, 0, -0.2);
    // The per-state g0 is the last group term this train models: its fit
    // counts for the group.
    fitBest(50);
    LogMessageS(StrPrintf("AR sys cal stage -gr%d- -gg0- chisq=%.4f", state, result));
    CalFitLog(state == 3 ? "FC18gr3gg0" : state == 4 ? "FC18gr4gg0" : "FC18gr4kgg0");
  }
  if (Cmp18HasKey("fitwax") || Cmp18HasKey("fitww")) {
    r.wax = r.wbx = -1;
    SRFit_AddParm(&r.wax, "wax", r.wax - 100, r.wax + 100, 0, -0.02);
    CalStageFit(5, false);
    SRFit_AddParm(&r.wbx, "wbx", r.wbx - 100, r.wbx + 100, 0, -0.02);
    Cmp18Stage("AR sys cal stage -wax- chisq=%.4f", fitBest(50));
    CalFitLog("FC18wax");
  }
  if (Cmp18HasKey("fitway") || Cmp18HasKey("fitww")) {
    r.way = r.wby = -1;
    SRFit_AddParm(&r.way, "way", r.way - 100, r.way + 100, 0, -0.02);
    CalStageFit(5, false);
    SRFit_AddParm(&r.wby, "wby", r.wby - 100, r.wby + 100, 0, -0.02);
    Cmp18Stage("AR sys cal stage -way- chisq=%.4f", fitBest(50));
    CalFitLog("FC18way");
  }
  if (Cmp18HasKey("fitgg")) {
    r.g1 = r.g3 = 0;
    SRFit_AddParm(&r.g1, "g1", r.g1 - 1000, r.g1 + 1000, 0, -0.2);
    CalStageFit(5, false);
    SRFit_AddParm(&r.g3, "g3", r.g3 - 1000, r.g3 + 1000, 0, -0.2);
    Cmp18Stage("AR sys cal stage -gg13- chisq=%.4f", fitBest(50));
    CalFitLog("FC18gg13");
  }
  if (Cmp18HasKey("k1fit") || Cmp18HasKey("fitk1")) {
    SRFit_AddParm(&r.K1, "K1", -30, 30, 0, -1);
    fitBest(50);
    LogMessageS(StrPrintf("AR sys cal stage -K1- chisq=%.4f, K1=%.4f", result, r.K1));
    CalFitLog("FC18k1");
  }
  if (Cmp18HasKey("k2fit") || Cmp18HasKey("fitk2")) {
    SRFit_AddParm(&r.K2, "K2", -30, 30, 0, -1);
    fitBest(50);
    LogMessageS(StrPrintf("AR sys cal stage -K2- chisq=%.4f, K2=%.4f", result, r.K2));
    CalFitLog("FC18k2");
  }
  if (Cmp18HasKey("fitdi")) {
    Cache.BeamsValid = 0;
    if (Sample.div < 0.15) {
      Sample.div = 0.3;
      Cmp18Stage("AR sys cal stage -di1- chisq=%.4f", CalStageFit(50, false));
    }
    SRFit_AddParm(&Sample.div, "divergence", 0.05, 1, 0, -0.1);
    CalFitLog("FC18di0");
    Cmp18Stage("AR sys cal stage -di2- chisq=%.4f", fitBest(50));
    CalFitLog("FC18di");
  }
  for (int j = 0; j < kPsgSlots; ++j) {
    if (slotWvl[j] < 0 || !sampleSlot[j]) continue;
    Cmp18Stage("AR sys cal stage -smpdepol- chisq=%.4f", FCalStage_Depol(j));
    CalFitLog("FC18smpdp");
    break;
  }
  FCalStage_Jitter();
  CalFitLog("FC18jit");
  CalFitLogFull();
  FCalPrune_AR(10);
  CalFitLog("FC18twkDone");
  CalStageFit(50, false);
  CalFitLog("FCtwk18done");
  static constexpr const char* kCmp18Passes[3][3] = {
      {"FC18f1c5", "FC18f1", "AR sys cal stage f1 chisq=%.3f"},
      {"FC18f2c5", "FC18f2", "AR sys cal stage f2 chisq=%.3f"},
      {"FC18f3c5", "FC18f3", "AR sys cal stage f3 chisq=%.3f"}};
  for (int pass = 0; pass < 3; ++pass) {
    if (pass == 1) SRFit_ScaleSteps(3.0);
    if (pass == 2) SRFit_ScaleSteps(0.111);
    SRFit_FitEachSingly(5);
    CalFitLog(kCmp18Passes[pass][0]);
    result = CalStageFit(50, false);
    CalFitLog(kCmp18Passes[pass][1]);
    Cmp18Stage(kCmp18Passes[pass][2], result);
  }
  CalFitLogFull();
  FitCal_ErrBar_Get(-1, 0);
  FCalStoreErrors();
  // The clean fit of the basic parameters alone; the retarder terms keep
  // their fitted values and error bars.
  addBasic(false);
  CalFitLog("FC18fin0");
  result = CalStageFit(50, false);
  CalFitLog("FC18fin50");
  CalFitLogFull();
  FitCal_ErrBar_Get(-1, 0);
  CalSetsGenerate(-999);
  Response.RespUseFixed = 0;
  CalcCacheAllValid();
  return CalDriverResult(result, start);
}
