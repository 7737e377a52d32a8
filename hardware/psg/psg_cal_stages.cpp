// The calibration fit stages of the generator: short steps that the fit
// drivers run between their own fits, each adding one group of named
// constants to the fitter. A stage removes the names it may add first, so a
// stage run twice leaves each name once; it marks the cached parts of the
// train that its constants change as varying, so that the train recomputes
// them at every evaluation; it fits, and writes its stage line.
//
// The option words come from the running calibration command: some count
// inside a longer word ("fitk" in "fitk1"), others only as a whole word
// ("fitj" not in "fitj2"); which is which is part of each stage's contract,
// because the operators' scripts rely on it.
#include <cmath>
#include <string>

#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/psg/psg_fitter.h"
#include "remote/dde_args.h"

namespace {

bool CalStageHasKey(const char* word) { return DDE_HasKey(word); }
bool CalStageHasWord(const char* word) { return DDE_GetFlagWord(word, 0) != 0; }
// An option text is there to read (a remote command with arguments).
bool CalStageHasOptions() { return DDE_mode.load() != 0 && !DDE_Args.empty(); }

}  // namespace

double PSG_Class::CalStageFit(int iterations, bool updateMse) {
  SRFit_SaveValues3();
  const double chi = SRFit_Fit(iterations);
  // A fit that could not evaluate, or that ran into a value that is not a
  // number, has moved the constants nowhere useful: they go back.
  if (!(chi < 9e99)) SRFit_RestoreValues3();
  if (updateMse) FitCurrentMse = chi;
  return chi;
}

double PSG_Class::FCalStage_Jitter() {
  SRFit_RemoveParm("js2");
  SRFit_RemoveParm("jc2");
  // The jitter pair of the model: js2 couples to the sine part of the
  // light's second harmonic, jc2 to the cosine part.
  if (CalStageHasWord("fitj") || CalStageHasWord("tempj")) {
    calErr.js2 = -1;
    SRFit_AddParm(&Analyzer.AnDcCorrA, "js2", -1000, 1000, 0, -0.1);
  }
  if (CalStageHasWord("fitj2") || CalStageHasWord("tempj2")) {
    calErr.jc2 = -1;
    SRFit_AddParm(&Analyzer.AnDcCorrB, "jc2", -1000, 1000, 0, -0.1);
  }
  if (SRFit_FindParm("js2") < 0 && SRFit_FindParm("jc2") < 0) return merit;
  CalFitLog("FCjit0a");
  CalStageFit(50, true);
  CalFitLog("FCjit50");
  return merit;
}

double PSG_Class::FCalStage_PolCal() {
  for (const char* name : {"wap", "wbp", "map", "mbp"}) SRFit_RemoveParm(name);
  if (!CalStageHasOptions()) return merit;
  if (CalStageHasWord("fitwap")) {
    Polarizer.wapa = Polarizer.wapb = 1.0;
    Cache.PolarizerValid = 0;
    SRFit_AddParm(&Polarizer.wapa, "wap", -1000, 1000, 0, -0.5);
    SRFit_AddParm(&Polarizer.wapb, "wbp", -1000, 1000, 0, -0.5);
    CalStageFit(50, true);
    CalFitLog("FCwp");
  }
  if (CalStageHasWord("fitmap")) {
    Polarizer.mapa = Polarizer.mapb = 1.0;
    Cache.PolarizerValid = 0;
    SRFit_AddParm(&Polarizer.mapa, "map", -1000, 1000, 0, -0.5);
    SRFit_AddParm(&Polarizer.mapb, "mbp", -1000, 1000, 0, -0.5);
    CalStageFit(50, true);
    CalFitLog("FCmp");
  }
  return merit;
}

void PSG_Class::FCalStage_XeqClear(int detector) {
  SRFit_RemoveParm("Xc");
  SRFit_RemoveParm("Xs");
  if (!CalStageHasWord("fitptos")) return;
  if (detector < 0 || detector >= kPsgDetectors) return;
  Response.RespUseFixed = 0;
  Cache.DetectorValid = 1;
  Response.RespFixed1[static_cast<std::size_t>(detector)] = 0;
  Response.RespFixed2[static_cast<std::size_t>(detector)] = 0;
}

double PSG_Class::FCalStage_Xeq(int detector) {
  SRFit_RemoveParm("Xc");
  SRFit_RemoveParm("Xs");
  if (!CalStageHasWord("fitptos")) return merit;
  if (detector < 0 || detector >= kPsgDetectors) return merit;
  // The equalisation pair of a detector is its fixed polarization response
  // (per cent), which the train applies while the fixed values are on.
  Response.RespUseFixed = 1;
  Cache.DetectorValid = 0;
  const std::size_t d = static_cast<std::size_t>(detector);
  SRFit_AddParm(&Response.RespFixed1[d], "Xc", -100, 100, 0, -0.05);
  SRFit_AddParm(&Response.RespFixed2[d], "Xs", -100, 100, 0, -0.05);
  CalStageFit(50, false);
  CalFitLog("FCxeq");
  return merit;
}

double PSG_Class::FCalStage_Depol(int slot) {
  SRFit_RemoveParm("Depol");
  if (comppresent == 0 || CalStageHasKey("fitdi") || CalStageHasKey("kfit") ||
      CalStageHasKey("fitk"))
    return merit;
  if (slot < 0 || slot >= kPsgSlots) return merit;
  Cache.CompensatorValid = 0;
  SRFit_AddParm(&Sample.SlotDepol[slot], "Depol", -10, 99.99, 20, -0.1);
  CalStageFit(50, true);
  CalFitLog("FCdpol");
  return merit;
}

double PSG_Class::FCalStage_KDiv(int withDivergence) {
  SRFit_RemoveParm("K");
  SRFit_RemoveParm("divergence");
  if (comppresent == 0) return merit;
  if (CalStageHasKey("kfit") || CalStageHasKey("fitk")) {
    Cache.CompensatorValid = 0;
    const double k = Retarder.K;
    SRFit_AddParm(&Retarder.K, "K", k - 300, k + 300, 0, -1);
    CalStageFit(25, true);
    CalFitLog("FCK");
  }
  if (withDivergence != 0 && CalStageHasKey("fitdi")) {
    Sample.divb = 0;
    Cache.BeamsValid = 0;
    SRFit_AddParm(&Sample.div, "divergence", 0.001, 2, 0, -0.03);
    CalStageFit(50, true);
    CalFitLog("FCfdi");
  }
  return merit;
}

void PSG_Class::WinFit_Add_12() {
  SRFit_RemoveParm("Win1");
  SRFit_RemoveParm("Win2");
  if (havewindows != 0) calcwindows = 3;
  if (WinEffects.winEffectsMode == 0) win1 = win2 = 0;
  bool added = false;
  if (win1 != 0) added = SRFit_AddParm(&WinEffects.Ret1, "Win1", -90, 90, 0, -0.01) == 0 || added;
  if (win2 != 0) added = SRFit_AddParm(&WinEffects.Ret2, "Win2", -90, 90, 0, -0.01) == 0 || added;
  if (!added) return;
  Cache.WindowsInValid = 0;
  Cache.WindowsOutValid = 0;
  CalFitLog("FCwin_add_12");
}

void PSG_Class::CalWindowsPrepare() {
  calcwindows = havewindows != 0 ? 3 : 0;
  if (WinEffects.winEffectsMode == 0) win1 = win2 = 0;
  if (win1 == 0 && win2 == 0) return;
  Cache.WindowsInValid = 0;
  Cache.WindowsOutValid = 0;
}

void PSG_Class::FCalStage_AROffsets(double range, int gridCount) {
  if (comppresent == 0) return;
  SRFit_RemoveParm("AzOff");
  SRFit_RemoveParm("ElOff");
  Cache.CompensatorValid = 0;
  auto addSingle = [&] {
    SRFit_AddParm(&Retarder.azoff, "AzOff", Retarder.azoff - range, Retarder.azoff + range,
                  gridCount, -0.001);
    SRFit_AddParm(&Retarder.eloff, "ElOff", Retarder.eloff - range, Retarder.eloff + range,
                  gridCount, -0.001);
  };
  if (!CalStageHasOptions()) {
    addSingle();
    return;
  }
  // The four states are the retarder's offset sets 1 to 4.
  for (int n = 1; n <= 4; ++n)
    if (CalStageHasKey(StrPrintf("cleararoffsets%d", n).c_str()))
      Retarder.AzOffByGrating[n - 1] = Retarder.ElOffByGrating[n - 1] = 0;
  if (CalStageHasKey("fixar") || CalStageHasKey("fitaroffsets")) {
    for (int n = 1; n <= 4; ++n) {
      if (!CalStageHasKey(StrPrintf("fitaroffsets%d", n).c_str())) continue;
      SRFit_AddParm(&Retarder.AzOffByGrating[n - 1], StrPrintf("AzOff%d", n), -0.5, 0.5, gridCount,
                    -0.001);
      SRFit_AddParm(&Retarder.ElOffByGrating[n - 1], StrPrintf("ElOff%d", n), -0.5, 0.5, gridCount,
                    -0.001);
      break;
    }
  } else {
    addSingle();
  }
  for (int n = 1; n <= 4; ++n)
    if (CalStageHasKey(StrPrintf("cleararg0%d", n).c_str())) Retarder.ar_g0_2[n - 1] = 0;
  if (CalStageHasKey("fitarg0"))
    for (int n = 1; n <= 4; ++n) {
      if (!CalStageHasKey(StrPrintf("fitarg0%d", n).c_str())) continue;
      SRFit_AddParm(&Retarder.ar_g0_2[n - 1], "g0", -30, 30, 0, -0.2);
      break;
    }
}

void PSG_Class::AddParmPs(int narrow, int grid, double lower, double upper) {
  bool samplePoint = false;
  for (int i = 0; i < PointCount && !samplePoint; ++i) {
    const double a = CalPoints[static_cast<std::size_t>(i)].ang;
    samplePoint = a < 90 && a != 0;
  }
  if (CalStageHasKey("psfixed") || !samplePoint) {
    Cache.PolarizerValid = 1;
    return;
  }
  Cache.PolarizerValid = 0;
  double& ps = Polarizer.ps;
  if (lower + 1 > upper) {
    if (ps > 180) ps -= 360;
    if (ps < -180) ps += 360;
    const double half = narrow != 0 ? 30 : 110;
    lower = ps - half;
    upper = ps + half;
  }
  SRFit_AddParm(&ps, "Ps", lower, upper, grid, -0.01);
}

void PSG_Class::AddParmDel(int /*ignored*/, int slot, const std::string& name, double lower,
                           double upper, int grid, double step) {
  if (slot < 0 || slot >= kPsgSlots) return;
  SRFit_AddParm(&Sample.SlotDelta[slot], name, lower, upper, grid, step);
}

void PSG_Class::CalStatusText(std::FILE* file, const char* name) const {
  if (file == nullptr) return;
  std::fprintf(file, "%s, Ps=%g", name != nullptr ? name : "", Polarizer.ps);
}
