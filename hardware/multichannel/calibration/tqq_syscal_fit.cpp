// The calibration fit of the multichannel generator: the entry steps both
// configurations share (acceptance limits written back, the remote
// overrides of one run, the calibration data file) and the azimuth stages
// of the rotating-compensator configuration. Rejection reads the files
// back, so the generator always leaves with constants of an accepted
// calibration.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "hardware/link/hardware_window.h"
#include "hardware/multichannel/calibration/tqq_cal_data.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "model/model.h"
#include "model/window_effects.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "remote/dde_args.h"

namespace {

constexpr const char* kFitLimits = "Acceptance Limits";
constexpr const char* kFitOptical = "Optical Element Calibration Parameters";
constexpr const char* kFitRceRejected =
    "The error bars on the calibration parameters exceed the suggested limits.  Verify that the "
    "instrument is operating properly, and then repeat the system calibration procedure.";

// The limit keys of each configuration in the order of acceptLimits.
struct FitLimitKey {
  const char* key;
  const char* def;
};
constexpr FitLimitKey kFitRceKeys[] = {{"Polarizer Azimuth Error", "0.1"},
                                       {"Analyzer Azimuth Error", "0.1"},
                                       {"Compensator Azimuth Error", ".1"},
                                       {"Sys Cal FOM Tolerance", ".1"}};
enum { kLimRcePs = 0, kLimRceAs = 1, kLimRceCs = 2, kLimRceFom = 3 };
constexpr FitLimitKey kFitFileKeys[] = {
    {"PSD, Ave Error", "0.001"},          {"PSD, Max Error", "0.005"},
    {"Attn, Ave Error", "0.001"},         {"Attn, Max Error", "0.005"},
    {"Phase, Ave Error", "0.05"},         {"Phase, Max Error", "0.3"},
    {"Polarizer Azimuth Error", "0.2"},   {"Analyzer Azimuth Error", "0.4"},
    {"Detector Azimuth Error", "2"}};
enum { kLimFilePs = 6, kLimFileAs = 7, kLimFileFd = 8 };

// Reads each limit and writes it back at once, so the file holds every key
// afterwards.
template <std::size_t N>
void FitLimitsRead(const std::string& file, const FitLimitKey (&keys)[N]) {
  TqqPSG_Class& g = TqqPSG();
  for (std::size_t k = 0; k < N; ++k) {
    const std::string v = platform::ProfileGet(kFitLimits, keys[k].key, keys[k].def, file, 1000);
    g.acceptLimits[k] = std::atof(v.c_str());
    platform::ProfileWriteString(kFitLimits, keys[k].key, StrPrintf("%f", g.acceptLimits[k]).c_str(),
                                 file);
  }
}

void FitWriteKey(const std::string& file, const char* key, double v) {
  platform::ProfileWriteString(kFitOptical, key, StrPrintf("%f", v).c_str(), file);
}

// A result line: logged and, under a remote command, the reply.
void FitResultLine(const std::string& text) {
  LogMessageS(text);
  if (DDE_mode.load() != 0) DDE_Return = text;
}

int FitReject(const char* text) {
  ShowErrorBox(text);
  TqqPolStateSave();
  TqqCalRead();
  return 0;
}

// The current experimental data set's point k, or null without room.
DataPoint* FitDataPoint(int k) {
  DataSet& set = ExpData[CurrentDataSlot];
  if (set.points == nullptr || k < 0 || k >= DataPointCapacity.load()) return nullptr;
  return &set.points[k];
}

// Calibration types 0 and 1 of the rotating-compensator configuration: the
// three azimuths from one sample measured over the polarizer sweep.
int FitRceAzimuths(int mode, int calMode) {
  (void)calMode;
  TqqPSG_Class& g = TqqPSG();
  TqqModelState& st = TqqModel;
  WindowEffects_Class& we = *g.winEffects;
  const int n = TqqChannels.count;
  const int type = g.calType;

  HardwareStatusText("\nInitial Fit");
  const int mid = n / 2;
  g.channelSelector = mid;
  g.Psi[mid] = 30;
  g.Delta[mid] = 90;
  g.SRFit_Clear();
  g.sharedParms = 0;
  g.parmsPerChannel = 1;
  WinEffectsResetWin(we);
  st.coefficientNormalisationFlag = 1;
  if (type == 1) {
    g.SRFit_AddParm(&g.Psi[mid], "Psi", 0.1, 44.9, 3, -0.001);
    g.SRFit_AddParm(&g.Delta[mid], "Delta", 0, 180, 4, -0.001);
    g.SRFit_AddParm(&g.Az1, "Ps", 0, 180, 6, -0.001);
    g.SRFit_AddParm(&g.Az2, "Phase", 0, 180, 6, -0.001);
    g.SRFit_AddParm(&g.Az3, "As", 0, 180, 4, -0.001);
  } else {
    g.SRFit_AddParm(&g.Az1, "Ps", g.Az1 - 30, g.Az1 + 30, 0, -0.001);
    g.SRFit_AddParm(&g.Az2, "Phase", g.Az2 - 30, g.Az2 + 30, 0, -0.001);
    g.SRFit_AddParm(&g.Az3, "As", g.Az3 - 30, g.Az3 + 30, 0, -0.001);
    g.SRFit_AddParm(&g.Psi[mid], "Psi", 0.1, 89.9, 4, -0.001);
    g.SRFit_AddParm(&g.Delta[mid], "Delta", 0, 360, 6, -0.001);
  }
  g.SRFit_FitKeepBest(2, 0, -1, 20);
  g.SRFit_Fit(20);

  // Forty channels from 20 % to 95 % of the array, the azimuths fixed.
  constexpr int kList = 40;
  for (int m = 0; m < kList; ++m) {
    const int ch = static_cast<int>((m * 0.019230769230769232 + 0.2) * n);
    g.channelList[static_cast<std::size_t>(m)] = ch;
    g.channelSelector = ch;
    g.SRFit_Clear();
    g.SRFit_AddParm(&g.Psi[ch], "Psi", 0.1, 89.9, 4, -0.001);
    g.SRFit_AddParm(&g.Delta[ch], "Del", 0, 360, 6, -0.001);
    g.SRFit_FitKeepBest(2, 0, -1, -1);
    g.SRFit_Fit(10);
  }

  HardwareStatusText("\nPerforming Global Fit ...");
  g.SRFit_Clear();
  g.channelSelector = -kList;
  g.SRFit_AddParm(&g.Az1, "Ps", g.Az1 - 280, g.Az1 + 280, 0, -0.001);
  g.SRFit_AddParm(&g.Az2, "Phase", g.Az2 - 180, g.Az2 + 180, 0, -0.001);
  g.SRFit_AddParm(&g.Az3, "As", g.Az3 - 180, g.Az3 + 180, 0, -0.001);
  g.sharedParms = 3;
  if (g.includeWindowEffects != 0) {
    g.SRFit_AddParm(&we.Ret1, "Win1", -90, 90, 0, -0.001);
    g.SRFit_AddParm(&we.Ret2, "Win2", -90, 90, 0, -0.001);
    g.SRFit_AddParm(&we.Disp1, "WinDisp1", -90, 90, 0, -0.001);
    WinEffectsResetWin(we);
    if (mode == 2) {
      we.Ret1 = we.Ret2 = 0.1;
      we.Disp1 = 0.01;
      we.Disp2 = 0;
    }
    g.sharedParms = 6;
    g.windowsFitted = 1;
  }
  g.parmsPerChannel = 2;
  for (int m = 0; m < kList; ++m) {
    const int ch = g.channelList[static_cast<std::size_t>(m)];
    g.SRFit_AddParm(&g.Psi[ch], "Psi", 0.1, 89.9, 0, -0.001);
    g.SRFit_AddParm(&g.Delta[ch], "Del", -600, 600, 0, -0.001);
  }
  const double mse = g.SRFit_Fit(40);
  g.Az1Err = g.SRFit_ParmError(0);
  g.Az2Err = g.SRFit_ParmError(1);
  g.Az3Err = g.SRFit_ParmError(2);
  std::string line = StrPrintf("RCE Calibration:  MSE=%.3f, Ps=%.3f\xb1%.4f, Cs=%.3f\xb1%.4f, As=%.3f\xb1%.4f",
                               mse, g.Az3, g.Az3Err, g.Az2, g.Az2Err, g.Az1, g.Az1Err);
  if (g.includeWindowEffects != 0)
    line += StrPrintf(", WinRet1=%.2f\xb1%.2f, WinRet2=%.2f\xb1%.2f, WinDisp1=%.3f\xb1%.4f", we.Ret1,
                      g.SRFit_ParmError(3), we.Ret2, g.SRFit_ParmError(4), we.Disp1,
                      g.SRFit_ParmError(5));
  g.sharedParms = 0;
  g.parmsPerChannel = 1;

  HardwareStatusText("\nExtracting Psi and Delta ...");
  DataSet_Delete(&ExpData[CurrentDataSlot]);
  const double minDelta = CurrentModelIndex >= 0 && CurrentModelIndex < kModelCount
                              ? Models[CurrentModelIndex].options.MinDelta
                              : -90.0;
  for (int m = 0; m < n; ++m) {
    g.SRFit_Clear();
    g.channelSelector = m;
    if (m == 0) {
      g.SRFit_AddParm(&g.Psi[0], "Psi", 0.1, 89.9, 6, -0.001);
      g.SRFit_AddParm(&g.Delta[0], "Del", 0, 359, 8, -0.001);
      g.SRFit_FitKeepBest(2, 0, -1, -1);
      g.SRFit_Clear();
    } else {
      g.Psi[m] = g.Psi[m - 1];
      g.Delta[m] = g.Delta[m - 1];
    }
    g.SRFit_AddParm(&g.Psi[m], "Psi", 0.1, 89.9, 0, -0.001);
    g.SRFit_AddParm(&g.Delta[m], "Del", -600, 600, 0, -0.001);
    g.SRFit_Fit(20);
    while (g.Delta[m] < minDelta) g.Delta[m] += 360;
    while (g.Delta[m] > minDelta + 360) g.Delta[m] -= 360;
    g.PsiErr[m] = g.SRFit_ParmError(0);
    g.DeltaErr[m] = g.SRFit_ParmError(1);
    DataSet& set = ExpData[CurrentDataSlot];
    if (DataPoint* p = FitDataPoint(set.numPoints)) {
      TqqStorePsiDelta(*p, m, 0, 0, 0, 0);
      ++set.numPoints;
    }
  }
  st.coefficientNormalisationFlag = 0;
  TqqStoreModelCoeffs();
  FitResultLine(line);

  const double* lim = g.acceptLimits;
  if (g.Az1Err > lim[kLimRceAs] || g.Az2Err > lim[kLimRceCs] || g.Az3Err > lim[kLimRcePs])
    return FitReject(kFitRceRejected);
  const std::string cal = platform::ProgramFolder() + "rce-cal.cnf";
  FitWriteKey(cal, "Polarizer Azimuth", g.Az3);
  FitWriteKey(cal, "Analyzer Azimuth", g.Az1);
  FitWriteKey(cal, "Compensator Azimuth", g.Az2);
  return 1;
}

}  // namespace

int TqqPSG_Class::SysCalFit() {
  TqqFastCal = 0;
  windowsFitted = 0;
  const bool rce = RceDetConfig.rceFlag != 0;
  if (!rce && calType > 1 && calType != 4) includeWindowEffects = 0;
  if (winEffects != nullptr) winEffects->winEffectsMode = includeWindowEffects != 0 ? 2 : 0;

  const std::string cal = platform::ProgramFolder() + (rce ? "rce-cal.cnf" : "tqq-cal.cnf");
  std::fill(std::begin(acceptLimits), std::end(acceptLimits), 0.0);
  int calMode = 0;
  if (rce) {
    FitLimitsRead(cal, kFitRceKeys);
    calMode = std::atoi(platform::ProfileGet(kFitOptical, "CalMode", "0", cal, 1000).c_str());
    platform::ProfileWriteString(kFitOptical, "CalMode", StrPrintf("%d", calMode).c_str(), cal);
  } else {
    FitLimitsRead(cal, kFitFileKeys);
  }
  // One run's overrides: after the write-back, so they never reach the file.
  if (DDE_mode.load() != 0) {
    if (rce) {
      DDE_GetDouble(acceptLimits[kLimRceAs], "aserrlimit=");
      DDE_GetDouble(acceptLimits[kLimRceCs], "fderrlimit=");
      DDE_GetDouble(acceptLimits[kLimRceCs], "cserrlimit=");
      DDE_GetDouble(acceptLimits[kLimRcePs], "pserrlimit=");
    } else {
      DDE_GetDouble(acceptLimits[kLimFilePs], "pserrlimit=");
      DDE_GetDouble(acceptLimits[kLimFileAs], "aserrlimit=");
      DDE_GetDouble(acceptLimits[kLimFileFd], "fderrlimit=");
    }
  }
  std::string error;
  if (!TqqCalDataWrite(platform::ProgramFolder() + "tqq-cal.cdt", error))
    ShowInfoBox("Could not open TQQ-CAL.CDT file");

  if (!rce || calType < 0 || calType > 1) {
    // Not built yet: the constants in force stay, and the caller keeps the
    // instrument marked as needing a calibration.
    ShowErrorBoxS(StrPrintf("Calibration type %d of this configuration is not available yet",
                            calType));
    return 0;
  }
  TqqModel.modelMode = 0;
  TqqModel.sampleCount = 0;
  int mode = 2;
  if (DDE_mode.load() != 0 && DDE_GetInt(mode, "winmode=") && mode != 2) {
    ShowErrorBoxLoggedFlagS(StrPrintf("DDE:winmode=%d is not supported", mode), 1);
    mode = 2;
  }
  return FitRceAzimuths(mode, calMode);
}
