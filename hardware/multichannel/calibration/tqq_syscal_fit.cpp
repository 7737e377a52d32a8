// The calibration fit of the multichannel generator: the entry steps both
// configurations share (acceptance limits written back, the remote
// overrides of one run, the calibration data file) and the azimuth stages
// of the rotating-compensator configuration (those of the file
// configuration: tqq_file_cal_fit.cpp). Rejection reads the files
// back, so the generator always leaves with constants of an accepted
// calibration.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_thread.h"
#include "fit/regression/parm_plot.h"
#include "fit/regression/program_fit.h"
#include "hardware/link/hardware_window.h"
#include "hardware/multichannel/calibration/tqq_cal_data.h"
#include "hardware/multichannel/calibration/tqq_file_cal_fit.h"
#include "hardware/multichannel/calibration/tqq_system_calibrate.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "model/optics/calc_context.h"
#include "model/calc_publish.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"
#include "model/optics/window_effects.h"
#include "platform/atomic_file.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "remote/dde_args.h"

namespace {

constexpr const char* kFitLimits = "Acceptance Limits";
constexpr const char* kFitOptical = "Optical Element Calibration Parameters";
constexpr const char* kFitRceRejected =
    "The error bars on the calibration parameters exceed the suggested limits.  Verify that the "
    "instrument is operating properly, and then repeat the system calibration procedure.";
constexpr const char* kFitRceSaveFailed =
    "Could not write the calibration file \"rce-cal.cnf\"; the constants of the previous "
    "calibration stay in force";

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
    {"PSD, Ave Error", "0.001"},        {"PSD, Max Error", "0.005"},
    {"Attn, Ave Error", "0.001"},       {"Attn, Max Error", "0.005"},
    {"Phase, Ave Error", "0.05"},       {"Phase, Max Error", "0.3"},
    {"Polarizer Azimuth Error", "0.2"}, {"Analyzer Azimuth Error", "0.4"},
    {"Detector Azimuth Error", "2"}};
enum { kLimFilePs = 6, kLimFileAs = 7, kLimFileFd = 8 };

// Reads each limit and writes it back at once, so the file holds every key
// afterwards (one rewrite of the file for all of them).
template <std::size_t N>
void FitLimitsRead(const std::string& file, const FitLimitKey (&keys)[N]) {
  TqqPSG_Class& g = TqqPSG();
  platform::ProfileBatch batch;
  for (std::size_t k = 0; k < N; ++k) {
    const std::string v = platform::ProfileGet(kFitLimits, keys[k].key, keys[k].def, file, 1000);
    g.acceptLimits[k] = std::atof(v.c_str());
    platform::ProfileWriteString(kFitLimits, keys[k].key,
                                 StrPrintf("%f", g.acceptLimits[k]).c_str(), file);
  }
}

void FitWriteKey(const std::string& file, const char* key, double v) {
  platform::ProfileWriteString(kFitOptical, key, StrPrintf("%f", v).c_str(), file);
}

// The three azimuths in one rewrite of "rce-cal.cnf" (a temporary file
// renamed over it), so a failure never leaves old and new azimuths mixed;
// false when the file could not be written.
bool FitSaveAzimuths(const TqqPSG_Class& g) {
  const std::string cal = platform::ProgramFolder() + "rce-cal.cnf";
  platform::ProfileBatch batch;
  FitWriteKey(cal, "Polarizer Azimuth", g.Az3);
  FitWriteKey(cal, "Analyzer Azimuth", g.Az1);
  FitWriteKey(cal, "Compensator Azimuth", g.Az2);
  return batch.End();
}

// A result line: logged and, under a remote command, the reply.
void FitResultLine(const std::string& text) {
  LogMessageS(text);
  if (DDE_mode.load() != 0) DDE_Return = text;
}

int FitReject(const char* text) {
  ShowErrorBox(text);
  // Reading the constants in force back can fail on its own (a first
  // calibration has no coefficient file yet); a remote caller is still told
  // why the calibration was refused, not what the reload missed.
  const std::string reply = DDE_Return;
  TqqPolStateSave();
  TqqCalRead();
  if (DDE_mode.load() != 0) DDE_Return = reply;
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
  std::string line =
      StrPrintf("RCE Calibration:  MSE=%.3f, Ps=%.3f\xb1%.4f, Cs=%.3f\xb1%.4f, As=%.3f\xb1%.4f",
                mse, g.Az3, g.Az3Err, g.Az2, g.Az2Err, g.Az1, g.Az1Err);
  if (g.includeWindowEffects != 0)
    line += StrPrintf(", WinRet1=%.2f\xb1%.2f, WinRet2=%.2f\xb1%.2f, WinDisp1=%.3f\xb1%.4f",
                      we.Ret1, g.SRFit_ParmError(3), we.Ret2, g.SRFit_ParmError(4), we.Disp1,
                      g.SRFit_ParmError(5));
  g.sharedParms = 0;
  g.parmsPerChannel = 1;

  HardwareStatusText("\nExtracting Psi and Delta ...");
  DataSet_Delete(&ExpData[CurrentDataSlot]);
  const double minDelta = CurrentModelIndex >= 0 && CurrentModelIndex < kModelCount
                              ? ModelOptionsInUse(Models[CurrentModelIndex]).MinDelta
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
  if (!FitSaveAzimuths(g)) return FitReject(kFitRceSaveFailed);
  return 1;
}

// The squares of a fit's error bars into the figure-of-merit sums.
void FitFomAdd(const TqqPSG_Class& g, double& sum, int& count) {
  for (int k = 0; k < g.parmCount; ++k) {
    const double e = g.SRFit_ParmError(k);
    sum += e * e;
    ++count;
  }
}

}  // namespace

double TqqRceGlobalFit(int c, std::string* parmText, int calMode) {
  FitParmSet& fitParms = ProgramFitProblem().parms;
  TqqPSG_Class& g = TqqPSG();
  TqqModelState& st = TqqModel;
  WindowEffects_Class& we = *g.winEffects;
  const int type = g.calType;
  constexpr int kList = 40;
  double globalMse = 0;
  const int passes = g.includeWindowEffects != 0 ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    g.SRFit_Clear();
    g.channelSelector = -kList;
    g.SRFit_AddParm(&g.Az1, "Ps", g.Az1 - 280, g.Az1 + 280, 0, -0.001);
    if (c > 0) {
      // The model regression's free parameters, as its last fit expanded
      // them, with their names and bounds and absolute steps.
      for (int k = 0; k < fitParms.nfit && k < static_cast<int>(fitParms.records.size()); ++k) {
        const FitParmRecord& r = fitParms.records[static_cast<std::size_t>(k)];
        if (r.coupling != -1 || r.value == nullptr) continue;
        g.SRFit_AddParm(r.value, r.name, r.lower, r.upper, 0, -std::fabs(r.step));
      }
      st.sampleCount = c;
    }
    if (type == 4) g.SRFit_AddParm(&st.straightOffset, "st", -10, 10, 0, -0.001);
    if (type == 3) g.SRFit_AddParm(&st.sample2Offset, "samp2", -10, 10, 0, -0.001);
    if (g.includeWindowEffects != 0) {
      g.SRFit_AddParm(&we.Ret1, "Win1", -90, 90, 0, -0.001);
      g.SRFit_AddParm(&we.Ret2, "Win2", -90, 90, 0, -0.001);
      if (pass == 1) g.SRFit_AddParm(&we.Disp1, "WinDisp1", -90, 90, 0, -0.001);
      g.windowsFitted = 1;
    }
    g.sharedParms = g.parmCount;
    g.parmsPerChannel =
        3 + (c == 0 ? 2 : 0) + (type > 2 && c < 2 ? 2 : 0) + (calMode > 0 && c > 0 ? 4 : 0);
    for (int j = 0; j < kList; ++j) {
      const int ch = g.channelList[static_cast<std::size_t>(j)];
      g.SRFit_AddParm(&g.Attn[ch], "", 10, 170, 0, -0.002);
      g.SRFit_AddParm(&g.Xc[ch], "", -400, 400, 6, -0.002);
      g.SRFit_AddParm(&g.Phase[ch], "", -400, 400, 6, -0.002);
      if (c == 0) {
        g.SRFit_AddParm(&g.Psi[ch], "Psi", 0.1, 89.9, 0, -0.001);
        g.SRFit_AddParm(&g.Delta[ch], "Del", -600, 600, 0, -0.001);
      }
      if (type > 2 && c < 2) {
        g.SRFit_AddParm(&g.psi2[ch], "Psi2", g.psi2[ch] - 10, g.psi2[ch] + 10, 3, -0.001);
        g.SRFit_AddParm(&g.del2[ch], "Del2", g.del2[ch] - 20, g.del2[ch] + 20, 4, -0.001);
      }
      if (calMode > 0 && c > 0) {
        TqqHigherOrder& h = g.higherOrder[static_cast<std::size_t>(ch)];
        for (int t : {4, 8, 5, 9})
          g.SRFit_AddParm(&h[static_cast<std::size_t>(t)], "", -0.1, 0.1, 0, -0.00001);
      }
    }
    globalMse = g.SRFit_Fit(40);
    parmText->clear();
    for (int k = 0; k < g.sharedParms; ++k)
      *parmText += StrPrintf(", %s=%.5g\xb1%.5g", g.parms[static_cast<std::size_t>(k)].name.c_str(),
                             *g.parms[static_cast<std::size_t>(k)].value, g.SRFit_ParmError(k));
  }
  g.sharedParms = 0;
  g.parmsPerChannel = 1;
  return globalMse;
}

namespace {

// A further reference sample's per-channel Psi and Delta, with the names
// its fits give them.
struct TqqSamplePair {
  TqqChannelTable* psi;
  TqqChannelTable* del;
  const char* psiName;
  const char* delName;
  int fromType;  // taking part when the type is above this
};

// The further samples taking part in calibrations of this type, their Psi
// and Delta of channel ch as fitted parameters: within 10 and 20 degrees of
// the values they hold (a neighbouring channel's).
void FitAddSamplesNear(const TqqSamplePair (&samples)[3], int ch) {
  TqqPSG_Class& g = TqqPSG();
  for (const TqqSamplePair& s : samples)
    if (g.calType > s.fromType) {
      double& psi = (*s.psi)[ch];
      double& del = (*s.del)[ch];
      g.SRFit_AddParm(&psi, s.psiName, psi - 10, psi + 10, 3, -0.001);
      g.SRFit_AddParm(&del, s.delName, del - 20, del + 20, 4, -0.001);
    }
}

// The same for the first channel of a march: from Psi 20 and Delta 90,
// Psi within psiLow to psiHigh.
void FitAddSamplesFromStart(const TqqSamplePair (&samples)[3], int ch, double psiLow,
                            double psiHigh) {
  TqqPSG_Class& g = TqqPSG();
  for (const TqqSamplePair& s : samples)
    if (g.calType > s.fromType) {
      (*s.psi)[ch] = 20, (*s.del)[ch] = 90;
      g.SRFit_AddParm(&(*s.psi)[ch], s.psiName, psiLow, psiHigh, 0, -0.001);
      g.SRFit_AddParm(&(*s.del)[ch], s.delName, 0, 360, 0, -0.001);
    }
}

// A channel's own fit cannot tell Delta from -Delta: its phase turned by 90
// degrees (the second harmonic's sign) gives the same coefficients. Each
// point of the first sample (one per channel, from channel `top` down) takes
// the sign whose Delta lies nearer the model's, and a channel that changes
// sign has its phase turned with it, so that the model regression and the
// global fit start on the model's branch. The number of points that changed.
int FitRceDeltaSigns(int top) {
  TqqPSG_Class& g = TqqPSG();
  DataSet& set = ExpData[0];
  const double minDelta = Models[0].options.MinDelta;
  const auto wrap = [](double d) { return std::remainder(d, 360.0); };
  int changed = 0;
  for (int k = 0; k < set.numPoints; ++k) {
    DataPoint& p = set.points[k];
    double psi = 0, del = 0;
    if (!TqqModelSampleFromLayerModel(1, p.wvl, &psi, &del)) return changed;
    if (std::fabs(wrap(-p.value2 - del)) < std::fabs(wrap(p.value2 - del))) {
      double mirrored = std::fmod(-p.value2 - minDelta, 360.0);
      if (mirrored < 0) mirrored += 360.0;
      p.value2 = static_cast<float>(minDelta + mirrored);
      const int ch = top - k;
      if (ch >= 0 && ch < TqqChannels.count) g.Phase[ch] += 90;
      ++changed;
    }
  }
  return changed;
}

// The model regression of the first sample's Psi and Delta (data set 0)
// as a remote command runs it: on this thread, with no dialog, whatever
// command started the calibration; then the model prepared again.
void FitRceModel() {
  HardwareStatusText("\nPerforming Model Fit ...           ");
  const int mode = DDE_mode.load();
  const std::string args = DDE_Args, argsCase = DDE_ArgsCase;
  DDE_mode = 1;
  DDE_Args.clear();
  DDE_ArgsCase.clear();
  NormalFit(1);
  DDE_mode = mode;
  DDE_Args = args;
  DDE_ArgsCase = argsCase;
  PrepareModelAndResetCalc(CalcCx(), &Models[CurrentModelIndex]);
}

// With model samples, the measured Psi and Delta of every sample at every
// channel under the constants just found, from the red end down.
void FitRceSamplesPsiDelta(const TqqSamplePair (&samples)[3]) {
  HardwareStatusText("\nExtracting Psi and Delta ...          ");
  TqqPSG_Class& g = TqqPSG();
  TqqModelState& st = TqqModel;
  const int n = TqqChannels.count;
  st.coefficientNormalisationFlag = 1;
  for (int ch = n - 1; ch >= 0; --ch) {
    g.channelSelector = ch;
    if (ch == n - 1) {
      g.SRFit_Clear();
      g.Psi[ch] = 20, g.Delta[ch] = 90;
      g.SRFit_AddParm(&g.Psi[ch], "psi", 3, 89, 0, -0.001);
      g.SRFit_AddParm(&g.Delta[ch], "del", 3, 179, 0, -0.001);
      FitAddSamplesFromStart(samples, ch, 3, 89);
      g.SRFit_Fit(30);
    } else {
      g.Psi[ch] = g.Psi[ch + 1], g.Delta[ch] = g.Delta[ch + 1];
      for (const TqqSamplePair& s : samples)
        (*s.psi)[ch] = (*s.psi)[ch + 1], (*s.del)[ch] = (*s.del)[ch + 1];
    }
    g.SRFit_Clear();
    g.SRFit_AddParm(&g.Psi[ch], "psi", g.Psi[ch] - 10, g.Psi[ch] + 10, 3, -0.001);
    g.SRFit_AddParm(&g.Delta[ch], "del", g.Delta[ch] - 20, g.Delta[ch] + 20, 4, -0.001);
    FitAddSamplesNear(samples, ch);
    g.SRFit_Fit(20);
    g.PsiErr[ch] = g.SRFit_ParmErrorByName("psi");
    g.DeltaErr[ch] = g.SRFit_ParmErrorByName("del");
  }
  st.coefficientNormalisationFlag = 0;
}

// Calibration types 2 to 6 of the rotating-compensator configuration: the
// per-channel constants against one to four reference samples whose Psi
// and Delta are free at every channel, or, with a layer model in slot 0,
// whose first sample is that model.
int FitRceSystem(int calMode) {
  TqqPSG_Class& g = TqqPSG();
  TqqModelState& st = TqqModel;
  const int n = TqqChannels.count;
  const int type = g.calType;
  // The channel list and the marches need channels between 5 % and 95 %
  // of the array.
  if (n < 20)
    return FitReject(
        StrPrintf("A system calibration needs at least 20 channels; the detector has %d", n)
            .c_str());
  HardwareStatusText("\nInitial Fit ...             ");
  ParmPlot.xTitle = StrPrintf("Wavelength in %s", SpectralUnitSymbol());
  ParmPlot.label[0] = "Absolute MSE";
  ParmPlot.numCurves = 1;
  ParmPlot.plotKind = 0;
  st.straightOffset = 0;
  st.sample2Offset = 0;
  g.Az2 = g.Az3 = 0;
  constexpr int kList = 40;
  for (int j = 0; j < kList; ++j)
    g.channelList[static_cast<std::size_t>(j)] =
        static_cast<int>((j * 0.023076923076923078 + 0.05) * n);
  if (TqqCalAngle > 89 || TqqCalAngle < 10) TqqCalAngle = 70.0;
  const double angle = TqqCalAngle;
  // Model samples: the first reference sample is the layer model of slot 0
  // when that model has layers; its Psi and Delta then come from the model,
  // whose free parameters the global fit finds with the constants. A second
  // model sample would need the models fitted to several data sets at once,
  // which the model regression does not do: the other samples keep their
  // per-channel Psi and Delta.
  const int c = Models[0].layerCount > 0 ? 1 : 0;
  st.sampleCount = 0;
  st.coefficientNormalisationFlag = 1;
  DataSet_Delete(&ExpData[CurrentDataSlot]);
  if (c > 0 && CurrentDataSlot != 0) DataSet_Delete(&ExpData[0]);
  if ((calMode > 1 && c == 0) || (calMode > 2 && type < 4)) calMode = 1;
  {
    static constexpr const char* kLabels[7] = {"R",     "C/P",     "d0/d1",  "m02/m12",
                                               "d2/d3", "m22/m14", "m04/m34"};
    for (int k = 0; k < 7; ++k) ParmPlot.label[static_cast<std::size_t>(k) + 1] = kLabels[k];
    ParmPlotSetPointCount(n);
    ParmPlot.numCurves = calMode < 3 ? calMode + 4 : 8;
  }
  for (int i = 0; i < n; ++i) {
    g.higherOrder[static_cast<std::size_t>(i)].fill(0.0);
    g.Xs[i] = 0;
    g.d0[i] = 0;
  }
  const TqqSamplePair samples[3] = {{&g.psi2, &g.del2, "psi2", "del2", 2},
                                    {&g.psi3, &g.del3, "psi3", "del3", 4},
                                    {&g.psi4, &g.del4, "psi4", "del4", 5}};

  // Per-channel initial fits from the red end down, as far as the list's
  // first channel: a listed channel left unfitted would enter the global
  // fit at zero and hold its azimuth away from the minimum.
  double azSum = 0, wSum = 0;
  const int top = static_cast<int>(0.95 * n);
  const int bottom = g.channelList[0];
  for (int ch = top; ch >= bottom; --ch) {
    g.channelSelector = ch;
    if (ch == top) {
      g.SRFit_Clear();
      g.Attn[ch] = 90, g.Psi[ch] = 20, g.Delta[ch] = 90;
      g.SRFit_AddParm(&g.Az1, "", -90, 90, 8, -0.001);
      g.SRFit_AddParm(&g.Attn[ch], "", 10, 170, 0, -0.001);
      g.SRFit_AddParm(&g.Xc[ch], "", -90, 90, 6, -0.001);
      g.SRFit_AddParm(&g.Phase[ch], "", -90, 90, 6, -0.001);
      g.SRFit_AddParm(&g.Psi[ch], "psi", 1, 44, 0, -0.001);
      g.SRFit_AddParm(&g.Delta[ch], "del", 1, 179, 0, -0.001);
      FitAddSamplesFromStart(samples, ch, 0.1, 89.9);
      g.SRFit_FitKeepBest(2, 0, -1, -1);
      g.SRFit_Fit(30);
    } else {
      g.Attn[ch] = g.Attn[ch + 1], g.Xc[ch] = g.Xc[ch + 1], g.Phase[ch] = g.Phase[ch + 1];
      g.Psi[ch] = g.Psi[ch + 1], g.Delta[ch] = g.Delta[ch + 1];
      for (const TqqSamplePair& s : samples)
        (*s.psi)[ch] = (*s.psi)[ch + 1], (*s.del)[ch] = (*s.del)[ch + 1];
    }
    g.SRFit_Clear();
    g.SRFit_AddParm(&g.Az1, "Ps", g.Az1 - 5, g.Az1 + 5, 0, -0.001);
    g.SRFit_AddParm(&g.Attn[ch], "Attn", 10, 170, 0, -0.001);
    g.SRFit_AddParm(&g.Xc[ch], "Xc", g.Xc[ch] - 40, g.Xc[ch] + 40, 4, -0.001);
    g.SRFit_AddParm(&g.Phase[ch], "cAs", g.Phase[ch] - 40, g.Phase[ch] + 40, 4, -0.001);
    g.SRFit_AddParm(&g.Psi[ch], "psi", g.Psi[ch] - 10, g.Psi[ch] + 10, 3, -0.001);
    g.SRFit_AddParm(&g.Delta[ch], "del", g.Delta[ch] - 20, g.Delta[ch] + 20, 4, -0.001);
    FitAddSamplesNear(samples, ch);
    g.SRFit_Fit(30);
    const double e = g.SRFit_ParmError(0);
    if (e > 0 && e < 1e9) azSum += g.Az1 / e, wSum += 1 / e;
    // The first sample's Psi and Delta become the model regression's data.
    DataSet& first = ExpData[0];
    if (c >= 1 && first.points != nullptr && first.numPoints < DataPointCapacity.load()) {
      g.PsiErr[ch] = g.SRFit_ParmErrorByName("psi");
      g.DeltaErr[ch] = g.SRFit_ParmErrorByName("del");
      // The fit's Delta walks with the channels past any range; the model
      // regression compares it in the model's own range.
      const double del = g.Delta[ch];
      const double minDelta = Models[0].options.MinDelta;
      double inRange = std::fmod(del - minDelta, 360.0);
      if (inRange < 0) inRange += 360.0;
      g.Delta[ch] = minDelta + inRange;
      TqqStorePsiDelta(first.points[first.numPoints], ch, 0, angle, 0, 0);
      g.Delta[ch] = del;
      ++first.numPoints;
    }
  }
  if (wSum > 0) g.Az1 = azSum / wSum;

  if (c > 0) {
    // Where Delta lies near 0 or 180 degrees a model some way off the
    // sample can give a point the wrong sign, and its channel, its phase a
    // quarter turn away, then holds the global fit off the minimum. So the
    // signs are taken again from the fitted model, and the model fitted
    // again, until no sign changes.
    for (int pass = 0; pass < 4; ++pass) {
      if (FitRceDeltaSigns(top) == 0 && pass > 0) break;
      FitRceModel();
    }
  }

  HardwareStatusText("\nPerforming Global Fit ...           ");
  std::string parmText;
  const double globalMse = TqqRceGlobalFit(c, &parmText, calMode);

  if (c > 0) {
    // The model's Psi and Delta at every channel stand for the first
    // sample from here on.
    st.sampleCount = 0;
    for (int ch = 0; ch < n; ++ch) {
      double psi = g.Psi[ch], del = g.Delta[ch];
      if (TqqModelSampleFromLayerModel(1, TqqChannelWvl(ch), &psi, &del))
        g.Psi[ch] = psi, g.Delta[ch] = del;
    }
    DataSet_Delete(&ExpData[0]);
  }

  HardwareStatusText("\nExtracting Calibration Constants ...          ");
  st.coefficientNormalisationFlag = 0;
  double absSum = 0, uvSum = 0, attnSum = 0, fomSum = 0;
  int fomCount = 0;
  for (int ch = n - 1; ch >= 0; --ch) {
    g.channelSelector = ch;
    TqqHigherOrder& h = g.higherOrder[static_cast<std::size_t>(ch)];
    if (ch == n - 1) {
      g.SRFit_Clear();
      g.Attn[ch] = 90;
      g.SRFit_AddParm(&g.Attn[ch], "", 10, 170, 0, -0.001);
      g.SRFit_AddParm(&g.Xc[ch], "", -90, 90, 6, -0.001);
      g.SRFit_AddParm(&g.Phase[ch], "", -90, 90, 6, -0.001);
      if (c == 0) {
        g.Psi[ch] = 20, g.Delta[ch] = 90;
        g.SRFit_AddParm(&g.Psi[ch], "", 1, 44, 0, -0.001);
        g.SRFit_AddParm(&g.Delta[ch], "", 1, 179, 0, -0.001);
      }
      if (type > 2) {
        g.psi2[ch] = 20, g.del2[ch] = 90;
        g.SRFit_AddParm(&g.psi2[ch], "", 2, 88, 0, -0.001);
        g.SRFit_AddParm(&g.del2[ch], "", 0, 360, 0, -0.001);
      }
      st.coefficientNormalisationFlag = 1;
      g.SRFit_FitKeepBest(2, 0, -1, -1);
      g.SRFit_Fit(30);
      st.coefficientNormalisationFlag = 0;
      // The shape fit compares coefficients normalised to unit length, and
      // with a sweep that leaves out the positions near the azimuth its grid
      // can settle with Xc, Phase or both a quarter turn away, where every
      // later reduction is far off. Each of the four branches has its shape
      // fitted again within the first channel's bounds and then d0 and Xs,
      // the fit of the unnormalised coefficients (on a wrong branch they run
      // to their bounds); the march starts on the branch that fits best.
      struct Start {
        double attn, xc, phase, psi, delta, psi2, del2;
      };
      const auto now = [&g, ch] {
        return Start{g.Attn[ch],  g.Xc[ch],   g.Phase[ch], g.Psi[ch],
                     g.Delta[ch], g.psi2[ch], g.del2[ch]};
      };
      const auto put = [&g, ch](const Start& v) {
        g.Attn[ch] = v.attn, g.Xc[ch] = v.xc, g.Phase[ch] = v.phase, g.Psi[ch] = v.psi;
        g.Delta[ch] = v.delta, g.psi2[ch] = v.psi2, g.del2[ch] = v.del2;
      };
      const Start grid = now();
      Start kept = grid;
      double best = 0;
      for (int turn = 0; turn < 4; ++turn) {
        put(grid);
        g.Xc[ch] += (turn & 1) * 90.0, g.Phase[ch] += (turn >> 1) * 90.0;
        g.SRFit_Clear();
        g.SRFit_AddParm(&g.Attn[ch], "", 10, 170, 0, -0.001);
        g.SRFit_AddParm(&g.Xc[ch], "", g.Xc[ch] - 40, g.Xc[ch] + 40, 0, -0.001);
        g.SRFit_AddParm(&g.Phase[ch], "", g.Phase[ch] - 40, g.Phase[ch] + 40, 0, -0.001);
        if (c == 0) {
          g.SRFit_AddParm(&g.Psi[ch], "", 1, 44, 0, -0.001);
          g.SRFit_AddParm(&g.Delta[ch], "", 1, 179, 0, -0.001);
        }
        if (type > 2) {
          g.SRFit_AddParm(&g.psi2[ch], "", 2, 88, 0, -0.001);
          g.SRFit_AddParm(&g.del2[ch], "", 0, 360, 0, -0.001);
        }
        st.coefficientNormalisationFlag = 1;
        g.SRFit_Fit(30);
        st.coefficientNormalisationFlag = 0;
        g.d0[ch] = 0, g.Xs[ch] = 0;
        g.SRFit_Clear();
        g.SRFit_AddParm(&g.d0[ch], "", -0.5, 0.5, 0, -0.00001);
        g.SRFit_AddParm(&g.Xs[ch], "", -0.5, 0.5, 0, -0.00001);
        const double mse = g.SRFit_Fit(30);
        if (turn == 0 || mse < best) best = mse, kept = now();
      }
      put(kept);
      g.d0[ch] = 0, g.Xs[ch] = 0;
    } else {
      g.Attn[ch] = g.Attn[ch + 1], g.Xc[ch] = g.Xc[ch + 1], g.Phase[ch] = g.Phase[ch + 1];
      if (c == 0) g.Psi[ch] = g.Psi[ch + 1], g.Delta[ch] = g.Delta[ch + 1];
      g.psi2[ch] = g.psi2[ch + 1], g.del2[ch] = g.del2[ch + 1];
    }
    g.SRFit_Clear();
    g.SRFit_AddParm(&g.Attn[ch], "R", 10, 170, 0, -0.001);
    g.SRFit_AddParm(&g.Xc[ch], "", g.Xc[ch] - 40, g.Xc[ch] + 40, 4, -0.001);
    g.SRFit_AddParm(&g.Phase[ch], "", g.Phase[ch] - 40, g.Phase[ch] + 40, 4, -0.001);
    if (c == 0) {
      g.SRFit_AddParm(&g.Psi[ch], "psi", g.Psi[ch] - 10, g.Psi[ch] + 10, 3, -0.001);
      g.SRFit_AddParm(&g.Delta[ch], "del", g.Delta[ch] - 20, g.Delta[ch] + 20, 4, -0.001);
    }
    if (type > 2) {
      g.SRFit_AddParm(&g.psi2[ch], "psi2", g.psi2[ch] - 10, g.psi2[ch] + 10, 3, -0.001);
      g.SRFit_AddParm(&g.del2[ch], "del2", g.del2[ch] - 20, g.del2[ch] + 20, 4, -0.001);
    }
    static constexpr int kTerms1[4] = {4, 8, 5, 9};
    static constexpr int kTerms3[8] = {12, 16, 15, 19, 17, 13, 6, 10};
    if (calMode > 0)
      for (int t : kTerms1)
        g.SRFit_AddParm(&h[static_cast<std::size_t>(t)], "", -0.1, 0.1, 0, -0.00001);
    if (calMode > 2)
      for (int t : kTerms3)
        g.SRFit_AddParm(&h[static_cast<std::size_t>(t)], "", -0.1, 0.1, 0, -0.00001);
    st.coefficientNormalisationFlag = 1;
    const double channelMse = g.SRFit_Fit(30);
    const double absMse = g.SRFit_ChiSqFull();
    absSum += absMse;
    if (ch < n / 10) uvSum += absMse;
    attnSum += g.Attn[ch];
    g.AttnErr[ch] = g.SRFit_ParmError(0);
    // The graph's pairs: a term's size in the value and its partner's in
    // the error slot.
    const auto pair = [&h](int a, int b) {
      return std::hypot(h[static_cast<std::size_t>(a)], h[static_cast<std::size_t>(b)]);
    };
    ParmPlotSetPoint(ch, ch, 1, g.Attn[ch], g.AttnErr[ch]);
    ParmPlotSetPoint(ch, ch, 2, g.Phase[ch], g.Xc[ch]);
    ParmPlotSetPoint(ch, ch, 4, pair(4, 8), pair(5, 9));
    ParmPlotSetPoint(ch, ch, 6, pair(6, 10), pair(17, 13));
    ParmPlotSetPoint(ch, ch, 7, pair(12, 16), pair(15, 19));
    FitFomAdd(g, fomSum, fomCount);
    if (c == 0) {
      g.PsiErr[ch] = g.SRFit_ParmErrorByName("psi");
      g.DeltaErr[ch] = g.SRFit_ParmErrorByName("del");
    }
    st.coefficientNormalisationFlag = 0;
    g.SRFit_Clear();
    g.SRFit_AddParm(&g.d0[ch], "", -0.5, 0.5, 0, -0.00001);
    g.SRFit_AddParm(&g.Xs[ch], "", -0.5, 0.5, 0, -0.00001);
    if (calMode > 1) {
      g.SRFit_AddParm(&h[2], "d2", -0.5, 0.5, 0, -0.00001);
      g.SRFit_AddParm(&h[3], "d3", -0.5, 0.5, 0, -0.00001);
    }
    g.SRFit_Fit(30);
    FitFomAdd(g, fomSum, fomCount);
    ParmPlotSetPoint(ch, ch, 0, absMse, channelMse);
    ParmPlotSetPoint(ch, ch, 3, g.d0[ch], g.Xs[ch]);
    ParmPlotSetPoint(ch, ch, 5, h[2], h[3]);
  }
  TqqStoreModelCoeffs();
  // With a model sample the constants now fixed give each channel's
  // measured Psi and Delta of the samples.
  if (c > 0) FitRceSamplesPsiDelta(samples);
  // The Psi and Delta of sample 1 go with the data, in wavelength order.
  DataSet& set = ExpData[CurrentDataSlot];
  for (int ch = 0; ch < n; ++ch)
    if (DataPoint* p = FitDataPoint(set.numPoints)) {
      TqqStorePsiDelta(*p, ch, 0, angle, 0, 0);
      ++set.numPoints;
    }
  const double fom = fomCount > 0 ? std::sqrt(fomSum / fomCount) : 0;
  FitResultLine(StrPrintf(
      "RCE Sys. Cal. (mode=%d):  MSE=%.3f, FOM=%.4f, Abs. MSE=%.4f, Abs. MSE (UV)=%.4f, R=%.3f%s",
      calMode, globalMse, fom, absSum / n, n / 10 > 0 ? uvSum / (n / 10) : 0.0, attnSum / n,
      parmText.c_str()));
  if (fom > g.acceptLimits[kLimRceFom]) return FitReject(kFitRceRejected);

  // The coefficient file goes whole or not at all: a failure keeps the
  // previous file and the constants it holds.
  std::string error;
  auto out = platform::AtomicFile::Create(platform::ProgramFolder() + "rce-comp.cnf", "wt",
                                          platform::AtomicFile::Links::kFollow, error);
  if (!out) return FitReject("Could not open calibration output file!");
  std::FILE* f = out->stream();
  std::fprintf(f, "%d\t%d\t%f", 4, n, TqqChannelWvl(0));
  static constexpr int kFileTerms[18] = {2,  3,  4,  8,  5,  9,  6,  10, 7,
                                         11, 12, 16, 13, 17, 14, 18, 15, 19};
  for (int i = 0; i < n; ++i) {
    const TqqHigherOrder& h = g.higherOrder[static_cast<std::size_t>(i)];
    std::fprintf(f, "\n%lf\t%lf\t%lf\t%lf\t%lf", g.Attn[i], g.Xc[i], g.Phase[i], g.Xs[i], g.d0[i]);
    for (int t : kFileTerms) std::fprintf(f, "\t%lf", h[static_cast<std::size_t>(t)]);
  }
  // The azimuths belong with the coefficients: when they cannot be saved,
  // the previous coefficient file goes back, so the two files stay one
  // calibration. It is kept under a second name (a link: no data to write,
  // so a full disk cannot stop it) and renamed back on failure.
  namespace fs = std::filesystem;
  const fs::path compPath = platform::ProgramFolder() + "rce-comp.cnf";
  const fs::path kept = platform::ProgramFolder() + "rce-comp.cnf.prev";
  std::error_code ec;
  fs::remove(kept, ec);
  const bool existed = fs::exists(compPath, ec);
  const bool linked = existed && (fs::create_hard_link(compPath, kept, ec), !ec);
  if (!out->Commit(error)) {
    if (linked) fs::remove(kept, ec);
    return FitReject("Could not open calibration output file!");
  }
  if (!FitSaveAzimuths(g)) {
    if (linked)
      fs::rename(kept, compPath, ec);
    else if (!existed)
      fs::remove(compPath, ec);
    return FitReject(kFitRceSaveFailed);
  }
  if (linked) fs::remove(kept, ec);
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

  if (calType < 0 || calType > 6) {
    // The constants in force stay, and the caller keeps the instrument
    // marked as needing a calibration.
    ShowErrorBoxS(StrPrintf("Calibration type %d of this configuration is not available", calType));
    return 0;
  }
  if (!rce) return calType >= 2 ? TqqFileCalChannels() : TqqFileCalAzimuths();
  TqqModel.modelMode = 0;
  TqqModel.sampleCount = 0;
  ParmPlot.numPoints = 0;
  int mode = 2;
  if (DDE_mode.load() != 0 && DDE_GetInt(mode, "winmode=") && mode != 2) {
    ShowErrorBoxLoggedFlagS(StrPrintf("DDE:winmode=%d is not supported", mode), 1);
    mode = 2;
  }
  if (calType >= 2) return FitRceSystem(calMode);
  return FitRceAzimuths(mode, calMode);
}
