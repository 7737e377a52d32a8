#include "hardware/multichannel/calibration/tqq_file_cal_fit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/data_set.h"
#include "fit/regression/parm_plot.h"
#include "core/tracked_memory.h"
#include "hardware/link/hardware_window.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "model/optics/model.h"
#include "model/optics/window_effects.h"
#include "platform/profile.h"
#include "platform/program_folder.h"

namespace {

constexpr const char* kFileOptical = "Optical Element Calibration Parameters";
constexpr const char* kFileElec = "Electronic Calibration Parameters";
constexpr const char* kFilePds = "Polarization Dependent Sensitivity (PDS) Calibration Parameters";
constexpr const char* kFileChannelsRejected =
    "The error bars on the calibration parameters exceed the suggested limits.  Verify that the "
    "instrument is operating properly, and then repeat the straight-through calibration "
    "procedure.";
constexpr const char* kFileSaveFailed =
    "Could not write the calibration file \"tqq-cal.cnf\"; the constants of the previous "
    "calibration stay in force";
constexpr double kFileDeg = 180.0 / 3.14159265358979323846;

// The order of SysCalFit's acceptance limits of this configuration.
enum {
  kLimPdsAve = 0,
  kLimPdsMax = 1,
  kLimAttnAve = 2,
  kLimAttnMax = 3,
  kLimPhaseAve = 4,
  kLimPhaseMax = 5,
  kLimPs = 6,
  kLimAs = 7,
  kLimFd = 8
};

std::string FileCalPath() { return platform::ProgramFolder() + "tqq-cal.cnf"; }

// Called inside a FileSave: the key joins the one rewrite of the file.
void FileWrite(const char* section, const std::string& key, double v) {
  platform::ProfileWriteString(section, key.c_str(), StrPrintf("%f", v).c_str(), FileCalPath());
}

// The constants of one calibration in one rewrite of "tqq-cal.cnf" (a
// temporary file renamed over it): written key by key, a failure part-way
// would leave old and new constants mixed. False when the file could not
// be written; it then holds the previous calibration whole.
template <class Keys>
bool FileSave(Keys writeKeys) {
  platform::ProfileBatch batch;
  writeKeys();
  return batch.End();
}

void FileResultLine(const std::string& text) {
  LogMessageS(text);
  if (DDE_mode.load() != 0) DDE_Return = text;
}

int FileReject(const std::string& text) {
  ShowErrorBoxS(text);
  TqqPolStateSave();
  TqqCalRead();
  return 0;
}

// Point k of the current experimental data set, or null without room.
DataPoint* FilePoint(int k) {
  DataSet& set = ExpData[CurrentDataSlot];
  if (set.points == nullptr || k < 0 || k >= DataPointCapacity.load()) return nullptr;
  return &set.points[k];
}

// The fast path of type 0 (four or fewer points a channel): the two
// azimuths over a tenth of the channels, then over every channel with the
// channels' Psi and Delta, each grid point starting from the two-zone
// reduction of the records.
int FileFastAzimuths(int n, double* mse) {
  TqqPSG_Class& g = TqqPSG();
  TqqFastCal = 1;
  const int step = std::max(1, n / 10);
  int len = 0;
  for (int ch = step / 2; ch < n; ch += step) g.channelList[static_cast<std::size_t>(len++)] = ch;
  g.SRFit_Clear();
  g.channelSelector = -len;
  g.SRFit_AddParm(&g.Az1, "Ps", g.Az1 - 10, g.Az1 + 10, 0, 0.001);
  g.SRFit_AddParm(&g.Az2, "As", 0, 180, 20, 0.001);
  for (int k = 0; k < len; ++k) {
    const int ch = g.channelList[static_cast<std::size_t>(k)];
    g.SRFit_AddParm(&g.Psi[ch], "Psi", 0.1, 89.9, 0, 0.005);
    g.SRFit_AddParm(&g.Delta[ch], "Delta", 0.1, 179.9, 0, 0.02);
  }
  g.sharedParms = 2;
  g.parmsPerChannel = 2;
  g.SRFit_FitKeepBest(2, 0, -1, 1);
  g.FastCalPrepare();
  g.SRFit_Fit(20);
  g.windowsFitted = g.includeWindowEffects;

  // Every channel.
  TqqFileFastGlobalParms(n);
  g.FastCalPrepare();
  *mse = g.SRFit_Fit(10);
  g.Az1Err = g.SRFit_ParmError(0);
  g.Az2Err = g.SRFit_ParmError(1);
  g.Az3Err = 0;
  for (int ch = 0; ch < n; ++ch) {
    g.PsiErr[ch] = g.SRFit_ParmError(2 * ch + 2);
    g.DeltaErr[ch] = g.SRFit_ParmError(2 * ch + 3);
  }
  g.sharedParms = 0;
  g.parmsPerChannel = 1;
  TqqStorePsiDeltaAll(ExpData[CurrentDataSlot], 0, 0, 0, 0);
  return 1;
}

// The shared part of the global fit of types 0 and 1: the three azimuths
// and, with windows, their retardances (and dispersion in the second pass).
void FileGlobalShared(int pass, bool detectorGrid) {
  TqqPSG_Class& g = TqqPSG();
  WindowEffects_Class& we = *g.winEffects;
  g.SRFit_AddParm(&g.Az1, "Ps", -90, 270, 0, 0.001);
  g.SRFit_AddParm(&g.Az2, "As", -90, 270, 0, 0.001);
  if (detectorGrid)
    g.SRFit_AddParm(&g.Az3, "Fd", 0, 180, 30, -0.01);
  else
    g.SRFit_AddParm(&g.Az3, "Fd", g.Az3 - 5, g.Az3 + 5, 0, -0.01);
  g.sharedParms = 3;
  if (g.includeWindowEffects != 0) {
    if (pass == 0 && !detectorGrid) {
      WinEffectsResetWin(we);
      we.Ret1 = we.Ret2 = 0.1;
      we.Disp1 = 0.01;
      we.Disp2 = 0;
    }
    g.SRFit_AddParm(&we.Ret1, "Win1", -90, 90, 0, 0.001);
    g.SRFit_AddParm(&we.Ret2, "Win2", -90, 90, 0, 0.001);
    g.sharedParms = 5;
    if (pass == 1) {
      g.SRFit_AddParm(&we.Disp1, "Disp1", -1, 1, 0, -0.0001);
      g.sharedParms = 6;
    }
    g.windowsFitted = 1;
  }
  g.parmsPerChannel = 2;
}

// Types 0 and 1 on the normal path: the analyzer (and for type 1 the
// polarizer) on the middle channel, every listed channel's Psi and Delta,
// the global fit of the azimuths, then each channel's Psi and Delta.
int FileNormalAzimuths(int n, int type, double* mse) {
  TqqPSG_Class& g = TqqPSG();
  WindowEffects_Class& we = *g.winEffects;
  WinEffectsResetWin(we);
  int len = 0;
  for (int ch = 2; ch <= n - 4; ch += 2) g.channelList[static_cast<std::size_t>(len++)] = ch;
  int mid = n / 2;
  if (mid % 2 == 0) ++mid;
  if (len == 0 || mid >= n)
    return FileReject(
        StrPrintf("An azimuth calibration needs at least 6 channels; the detector has %d", n));
  g.channelList[0] = mid;
  g.SRFit_Clear();
  g.channelSelector = mid;
  if (type == 1) {
    HardwareStatusText("\nLocating Polarizer and Analyzer Azimuths ...");
    g.SRFit_AddParm(&g.Az1, "Ps", 0, 180, 10, 0.001);
    g.SRFit_AddParm(&g.Az2, "As", 0, 180, 6, 0.001);
    g.SRFit_AddParm(&g.Psi[mid], "Psi", 0.1, 45, 5, 0.005);
    g.SRFit_AddParm(&g.Delta[mid], "Delta", 0, 180, 6, 0.02);
  } else {
    HardwareStatusText("\nLocating Analyzer Azimuth ...");
    g.SRFit_AddParm(&g.Az2, "As", 0, 180, 8, 0.001);
    g.SRFit_AddParm(&g.Psi[mid], "Psi", 0.1, 89.9, 7, 0.005);
    g.SRFit_AddParm(&g.Delta[mid], "Delta", 0, 180, 6, 0.02);
  }
  g.SRFit_FitKeepBest(2, 0, -1, 15);
  g.SRFit_Fit(40);

  for (int k = 0; k < len; ++k) {
    const int ch = g.channelList[static_cast<std::size_t>(k)];
    g.channelSelector = ch;
    g.SRFit_Clear();
    g.SRFit_AddParm(&g.Psi[ch], "Psi", 0.1, 89.9, 8, 0.005);
    g.SRFit_AddParm(&g.Delta[ch], "Delta", 0, 180, 6, 0.02);
    g.SRFit_FitKeepBest(2, 0, -1, 15);
    g.SRFit_Fit(10);
  }

  const int passes = g.includeWindowEffects != 0 ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const auto perChannel = [&](const char* delName) {
      for (int k = 0; k < len; ++k) {
        const int ch = g.channelList[static_cast<std::size_t>(k)];
        g.SRFit_AddParm(&g.Psi[ch], "Psi", 0.1, 89.9, 0, -0.005);
        g.SRFit_AddParm(&g.Delta[ch], delName, 0, 180, 0, -0.01);
      }
    };
    g.SRFit_Clear();
    g.channelSelector = -len;
    FileGlobalShared(pass, false);
    perChannel("Delta");
    if (type == 1) {
      HardwareStatusText("\nLocating Detector Azimuth ...");
      g.SRFit_Fit(20);
      g.SRFit_Clear();
      FileGlobalShared(pass, true);
      perChannel("Del");
      g.SRFit_FitKeepBest(2, 0, -1, -1);
    }
    *mse = g.SRFit_Fit(40);
  }
  g.Az1Err = g.SRFit_ParmError(0);
  g.Az2Err = g.SRFit_ParmError(1);
  g.Az3Err = g.SRFit_ParmError(2);
  if (g.includeWindowEffects != 0 && CurrentModelIndex >= 0 && CurrentModelIndex < kModelCount)
    Models[CurrentModelIndex].options.WinEffects = we;
  g.sharedParms = 0;
  g.parmsPerChannel = 1;

  HardwareStatusText("\nExtracting Psi and Delta Data ...");
  DataSet& set = ExpData[CurrentDataSlot];
  set.numPoints = set.points != nullptr ? std::min(n, std::max(0, DataPointCapacity.load())) : 0;
  for (int ch = n - 1; ch >= 0; --ch) {
    g.channelSelector = ch;
    g.SRFit_Clear();
    g.SRFit_AddParm(&g.Psi[ch], "Psi", 0.05, 89.95, 7, 0.005);
    g.SRFit_AddParm(&g.Delta[ch], "Del", 0, 180, 7, 0.02);
    g.SRFit_FitKeepBest(2, 0, -1, 15);
    g.SRFit_Fit(40);
    g.PsiErr[ch] = g.SRFit_ParmError(0);
    g.DeltaErr[ch] = g.SRFit_ParmError(1);
    if (DataPoint* p = FilePoint(ch); p != nullptr && ch < set.numPoints)
      TqqStorePsiDelta(*p, ch, 0, 0, 0, 0);
  }
  return 1;
}

// The calibration graph of types 2 and up at the start of a pass: no
// points, the curves of the type, x by channel.
void FileGraphStart(int type) {
  ParmPlot.numPoints = 0;
  ParmPlot.numCurves = std::min(type + 1, kParmPlotCurves);
  ParmPlot.plotKind = 0;
  ParmPlot.xTitle = StrPrintf("Wavelength in %s", SpectralUnitSymbol());
  ParmPlot.label[0] = "As";
  ParmPlot.label[1] = "Attn";
  ParmPlot.label[2] = type == 2 ? "Ps" : "Xc";
  ParmPlot.label[3] = "Xs";
  if (type != 2) ParmPlot.label[4] = "Ps";
}

// One channel's point of the graph: its constants with the bars by curve
// (type 2 shows the polarizer azimuth in curve 2; curve 4 has one only
// where the fit had the azimuth as its fifth parameter).
void FileGraphPoint(int ch, int type, const double err[5]) {
  const TqqPSG_Class& g = TqqPSG();
  ParmPlotSetPoint(ch, ch, 0, g.Phase[ch], err[0]);
  ParmPlotSetPoint(ch, ch, 1, g.Attn[ch], err[1]);
  ParmPlotSetPoint(ch, ch, 2, type == 2 ? g.Az1 : g.Xc[ch], err[2]);
  ParmPlotSetPoint(ch, ch, 3, g.Xs[ch], err[3]);
  if (type >= 4) ParmPlotSetPoint(ch, ch, 4, g.Az1, err[4]);
}

// One channel's fit of types 2 and up: the constants with the sample's
// Psi and Delta (and, type 2, the detector azimuth); its error bars by
// curve (Phase, Attn, then Xc and Xs or the polarizer azimuth).
void FileChannelFit(int ch, int type, double err[5]) {
  TqqPSG_Class& g = TqqPSG();
  if (type == 3) {
    g.Phase[ch] = 0, g.Attn[ch] = 1.2, g.Xs[ch] = 0, g.Xc[ch] = 0;
    g.Psi[ch] = 45, g.Delta[ch] = 0, g.PsiErr[ch] = 0, g.DeltaErr[ch] = 0;
    g.SRFit_Clear();
    g.SRFit_AddParm(&g.Phase[ch], "cAs", 0, 360, 10, 0.01);
    g.SRFit_AddParm(&g.Attn[ch], "Attn", 0.8, 1.6, 0, 0);
    g.SRFit_FitKeepBest(1, 0, -1, 15);
    g.SRFit_Fit(8);
    g.SRFit_Clear();
    g.SRFit_AddParm(&g.Phase[ch], "cAs", -90, 450, 0, 0.01);
    g.SRFit_AddParm(&g.Attn[ch], "Attn", 0.8, 1.6, 0, 0);
    g.SRFit_AddParm(&g.Xc[ch], "Xc", 0, 0.3, 2, 0.001);
    g.SRFit_AddParm(&g.Xs[ch], "Xs", -0.3, 0.3, 4, 0.001);
    g.SRFit_FitKeepBest(2, 0, -1, 20);
    g.SRFit_Fit(20);
    for (int k = 0; k < 4; ++k) err[k] = g.SRFit_ParmError(k);
    if (ch == 0) {
      g.Az2 = (g.Phase[0] - 180) / 2;
      g.Phase[0] = 180;
    }
    return;
  }
  if (ch > 0) {
    g.Psi[ch] = g.Psi[ch - 1], g.Delta[ch] = g.Delta[ch - 1];
    g.Phase[ch] = g.Phase[ch - 1], g.Attn[ch] = g.Attn[ch - 1];
    if (type >= 4) g.Xc[ch] = g.Xc[ch - 1], g.Xs[ch] = g.Xs[ch - 1];
  }
  g.SRFit_Clear();
  g.SRFit_AddParm(&g.Phase[ch], "As", -90, 450, 16, 0.001);
  g.SRFit_AddParm(&g.Attn[ch], "Attn", 0.8, 1.6, 0, 0);
  g.SRFit_AddParm(&g.Az1, "Ps", -90, 270, 0, 0.001);
  g.SRFit_AddParm(&g.Psi[ch], "Psi", 0.1, 89.9, 8, 0.005);
  g.SRFit_AddParm(&g.Delta[ch], "Delta", 0, 180, 4, 0.02);
  if (type == 2) g.SRFit_AddParm(&g.Az3, "Fd", -90, 270, 0, 0.01);
  g.SRFit_Fit(20);
  err[0] = g.SRFit_ParmError(0);
  err[1] = g.SRFit_ParmError(1);
  err[2] = err[3] = 0;
  err[4] = g.SRFit_ParmError(2);
  if (type == 2) {
    g.PsiErr[ch] = g.SRFit_ParmError(3);
    g.DeltaErr[ch] = g.SRFit_ParmError(4);
    err[2] = err[4];
    return;
  }
  if (type != 4) {
    g.PsiErr[ch] = g.SRFit_ParmError(3);
    g.DeltaErr[ch] = g.SRFit_ParmError(4);
    return;
  }
  g.SRFit_Clear();
  g.SRFit_AddParm(&g.Phase[ch], "cAs", -90, 450, 0, 0.005);
  g.SRFit_AddParm(&g.Attn[ch], "Attn", 0.8, 1.6, 0, 0);
  g.SRFit_AddParm(&g.Xc[ch], "Xc", 0, 0.3, 2, 0.001);
  g.SRFit_AddParm(&g.Xs[ch], "Xs", -0.3, 0.3, 4, 0.001);
  g.SRFit_AddParm(&g.Az1, "Ps", g.Az1 - 30, g.Az1 + 30, 0, 0.005);
  g.SRFit_AddParm(&g.Psi[ch], "Psi", 0.1, 89.9, 0, 0.005);
  g.SRFit_AddParm(&g.Delta[ch], "Delta", 0, 180, 0, 0.02);
  g.SRFit_FitKeepBest(2, 0, -1, 20);
  g.SRFit_Fit(20);
  for (int k = 0; k < 5; ++k) err[k] = g.SRFit_ParmError(k);
  g.PsiErr[ch] = g.SRFit_ParmError(5);
  g.DeltaErr[ch] = g.SRFit_ParmError(6);
}

// Type 4's global fit of the out-of-plane windows: the polarizer azimuth
// and the windows' retardances and dispersion shared by 44 channels spread
// over the array, each with its own constants and Psi and Delta. The
// global merit; the bars of Ps, Win1, Win2 and Disp1 in werr.
constexpr int kFileWindowList = 44;

double FileWindowGlobalFit(int n, double werr[4]) {
  TqqPSG_Class& g = TqqPSG();
  WindowEffects_Class& we = *g.winEffects;
  HardwareStatusText(
      "\nPerforming Global Fit for Out-of-plane Window Effects ...          \n"
      "                                       ");
  g.windowsFitted = 1;
  for (int m = 0; m < kFileWindowList; ++m)
    g.channelList[static_cast<std::size_t>(m)] =
        static_cast<int>(m * 0.022727272727272728 * n + 0.1);
  g.SRFit_Clear();
  g.channelSelector = -kFileWindowList;
  g.SRFit_AddParm(&g.Az1, "Ps", -90, 270, 0, 0.001);
  WinEffectsResetWin(we);
  we.Ret1 = 0.1, we.Ret2 = 0.1, we.Disp1 = 0;
  g.SRFit_AddParm(&we.Ret1, "Win1", -90, 90, 0, -0.01);
  g.SRFit_AddParm(&we.Ret2, "Win2", -90, 90, 0, -0.01);
  g.SRFit_AddParm(&we.Disp1, "Disp1", -1, 1, 0, -0.0001);
  g.sharedParms = 4;
  g.parmsPerChannel = 6;
  for (int m = 0; m < kFileWindowList; ++m) {
    const int ch = g.channelList[static_cast<std::size_t>(m)];
    g.SRFit_AddParm(&g.Phase[ch], "cAs", -90, 450, 0, -0.02);
    g.SRFit_AddParm(&g.Attn[ch], "Attn", 0.8, 1.6, 0, -0.0001);
    g.SRFit_AddParm(&g.Xc[ch], "Xc", 0, 0.3, 2, -0.001);
    g.SRFit_AddParm(&g.Xs[ch], "Xs", -0.3, 0.3, 4, -0.001);
    g.SRFit_AddParm(&g.Psi[ch], "Psi", 0.1, 89.9, 0, -0.005);
    g.SRFit_AddParm(&g.Delta[ch], "Delta", 0, 180, 0, -0.01);
  }
  const double mse = g.SRFit_Fit(40);
  for (int k = 0; k < 4; ++k) werr[k] = g.SRFit_ParmError(k);
  return mse;
}

}  // namespace

int TqqFileCalAzimuths() {
  TqqPSG_Class& g = TqqPSG();
  WindowEffects_Class& we = *g.winEffects;
  const int n = TqqChannels.count;
  const int type = g.calType;
  const bool fast = type == 0 && g.pointsPerChannel <= 4;
  double mse = 0;
  DataSet_Delete(&ExpData[CurrentDataSlot]);
  if (fast) {
    if (n < 1) return FileReject("An azimuth calibration needs at least one channel");
    FileFastAzimuths(n, &mse);
  } else if (FileNormalAzimuths(n, type, &mse) == 0) {
    return 0;
  }
  TqqStoreModelCoeffs();
  const char* label = fast ? "Fast Calib" : type == 0 ? "Normal Calib" : "Coarse Calib";
  std::string line = StrPrintf("%s: Ps=%.3f\xb1%.3f, As=%.3f\xb1%.3f, Fd=%.3f\xb1%.3f, MSE=%.3g",
                               label, g.Az1, g.Az1Err, g.Az2, g.Az2Err, g.Az3, g.Az3Err, mse);
  if (g.includeWindowEffects != 0) {
    // The window fit's bars are the global fit's; the fast path fits none.
    const bool fitted = !fast;
    line = StrPrintf("%s, WinRet1=%.2f\xb1%.2f, WinRet2=%.2f\xb1%.2f, WinDisp1=%.3f\xb1%.4f",
                     line.c_str(), fitted ? we.Ret1 : 0.0, fitted ? g.SRFit_ParmError(3) : 0.0,
                     fitted ? we.Ret2 : 0.0, fitted ? g.SRFit_ParmError(4) : 0.0,
                     fitted ? we.Disp1 : 0.0, fitted ? g.SRFit_ParmError(5) : 0.0);
  }
  FileResultLine(line);
  const double* lim = g.acceptLimits;
  if (g.Az1Err > lim[kLimPs] || g.Az2Err > lim[kLimAs] || g.Az3Err > lim[kLimFd])
    return FileReject(
        StrPrintf("The error bars on the cal. parms exceed the (limits):  "
                  "PsErr=%.2f(%.2f),AsErr=%.2f(%.2f),FdErr=%.2f(%.2f)",
                  g.Az1Err, lim[kLimPs], g.Az2Err, lim[kLimAs], g.Az3Err, lim[kLimFd]));
  const bool saved = FileSave([&] {
    FileWrite(kFileOptical, "Polarizer Azimuth", g.Az1);
    FileWrite(kFileOptical, "Analyzer Azimuth", g.Az2);
    FileWrite(kFileOptical, "Detector Azimuth", g.Az3);
  });
  if (!saved) return FileReject(kFileSaveFailed);
  return 1;
}

int TqqFileCalChannels() {
  TqqPSG_Class& g = TqqPSG();
  WindowEffects_Class& we = *g.winEffects;
  const int n = TqqChannels.count;
  const int type = g.calType;
  if (n < 1) return FileReject("A detector calibration needs at least one channel");
  const bool windows = type == 4 && g.includeWindowEffects != 0;
  // The window fit's list takes 44 different channels.
  if (windows && n < kFileWindowList)
    return FileReject(
        StrPrintf("The global fit of the window effects needs at least %d channels; the "
                  "detector has %d",
                  kFileWindowList, n));
  WinEffectsResetWin(we);
  // The error bars by curve and channel: Phase, Attn, Xc, Xs, Ps.
  std::vector<double> errs(5 * static_cast<std::size_t>(n), 0.0);
  DataSet& set = ExpData[CurrentDataSlot];
  double globalMse = 0, werr[4] = {0, 0, 0, 0};
  // A second pass only after the window fit on other than 44 channels:
  // the per-channel stage again with the fitted windows in place.
  for (int pass = 0; pass < 2; ++pass) {
    DataSet_Delete(&set);
    g.Az2 = 0;
    if (type == 3) g.Az1 = 0;
    if (type >= 3) g.Az3 = 0;
    FileGraphStart(type);

    if (type == 2 || type == 4) {
      g.channelSelector = 0;
      g.SRFit_Clear();
      HardwareStatusText("\nLocating Analyzer Azimuth ...");
      if (type == 4) {
        g.Attn[0] = 1.2, g.Xs[0] = 0, g.Xc[0] = 0;
        g.SRFit_AddParm(&g.Phase[0], "As", 0, 360, 8, 0.001);
        g.SRFit_AddParm(&g.Psi[0], "Psi", 0.1, 45, 5, 0.005);
        g.SRFit_AddParm(&g.Delta[0], "Delta", 0, 180, 6, 0.02);
        g.SRFit_AddParm(&g.Az1, "Ps", 0, 180, 10, 0.001);
        g.SRFit_AddParm(&g.Attn[0], "Attn", 0.8, 1.6, 0, 0);
      } else {
        g.SRFit_AddParm(&g.Az2, "As", 0, 180, 12, 0.001);
        g.SRFit_AddParm(&g.Psi[0], "Psi", 0.1, 89.9, 12, 0.005);
        g.SRFit_AddParm(&g.Delta[0], "Delta", 0, 180, 8, 0.02);
      }
      g.SRFit_FitKeepBest(2, 0, -1, 15);
      g.SRFit_Fit(40);
      if (type == 4) {
        g.Az2 = (g.Phase[0] - 180) / 2;
        g.Phase[0] = 180;
      }
    }

    double az1Sum = 0, az3Sum = 0;
    for (int ch = 0; ch < n; ++ch) {
      g.channelSelector = ch;
      HardwareStatusText(StrPrintf(type == 3 ? "\nFitting Straight-Through Calibration Data:\n    "
                                               "Channel #%d"
                                             : "\nFitting Detector Calibration Data off sample:\n"
                                               "    Channel #%d",
                                   ch));
      double* e = &errs[5 * static_cast<std::size_t>(ch)];
      FileChannelFit(ch, type, e);
      g.PhaseErr[ch] = e[0], g.AttnErr[ch] = e[1], g.XcErr[ch] = e[2], g.XsErr[ch] = e[3];
      FileGraphPoint(ch, type, e);
      if (type != 3) az1Sum += g.Az1;
      if (type == 2) az3Sum += g.Az3;
      if (DataPoint* p = FilePoint(set.numPoints)) {
        TqqStorePsiDelta(*p, ch, 0, 0, 0, 0);
        ++set.numPoints;
      }
    }
    if (type != 3) g.Az1 = az1Sum / n;
    if (type == 2) g.Az3 = az3Sum / n;
    if (!windows || pass > 0) break;
    globalMse = FileWindowGlobalFit(n, werr);
    if (n != kFileWindowList) continue;
    // List entry k is channel k: the data and the bars are the global
    // fit's.
    DataSet_Delete(&set);
    FileGraphStart(type);
    for (int ch = 0; ch < n; ++ch) {
      double* e = &errs[5 * static_cast<std::size_t>(ch)];
      for (int k = 0; k < 4; ++k) e[k] = g.SRFit_ParmError(4 + 6 * ch + k);
      e[4] = werr[0];
      g.PhaseErr[ch] = e[0], g.AttnErr[ch] = e[1], g.XcErr[ch] = e[2], g.XsErr[ch] = e[3];
      g.PsiErr[ch] = g.SRFit_ParmError(8 + 6 * ch);
      g.DeltaErr[ch] = g.SRFit_ParmError(9 + 6 * ch);
      FileGraphPoint(ch, type, e);
      if (DataPoint* p = FilePoint(set.numPoints)) {
        TqqStorePsiDelta(*p, ch, 0, 0, 0, 0);
        ++set.numPoints;
      }
    }
    break;
  }
  g.sharedParms = 0;
  g.parmsPerChannel = 1;

  TqqStoreModelCoeffs();
  double ave[4] = {0, 0, 0, 0}, top[4] = {0, 0, 0, 0};
  for (int ch = 0; ch < n; ++ch)
    for (int c = 0; c < 4; ++c) {
      const double v = errs[5 * static_cast<std::size_t>(ch) + static_cast<std::size_t>(c)];
      ave[c] += v / n;
      top[c] = std::max(top[c], v);
    }
  const double* lim = g.acceptLimits;
  bool ok = ave[0] <= lim[kLimPhaseAve] && top[0] <= lim[kLimPhaseMax] &&
            ave[1] <= lim[kLimAttnAve] && top[1] <= lim[kLimAttnMax];
  if (type >= 3)
    ok = ok && ave[2] <= lim[kLimPdsAve] && top[2] <= lim[kLimPdsMax] &&
         ave[3] <= lim[kLimPdsAve] && top[3] <= lim[kLimPdsMax];
  if (!ok) return FileReject(kFileChannelsRejected);

  const bool saved = FileSave([&] {
    for (int ch = 0; ch < n; ++ch) {
      if (type != 2) {
        FileWrite(kFilePds, StrPrintf("Xc%d", ch), g.Xc[ch]);
        FileWrite(kFilePds, StrPrintf("Xs%d", ch), g.Xs[ch]);
      }
      FileWrite(kFileElec, StrPrintf("Attn%d", ch), g.Attn[ch]);
      FileWrite(kFileElec, StrPrintf("Phase%d", ch), g.Phase[ch]);
    }
    if (type == 2 || type == 4) {
      FileWrite(kFileOptical, "Polarizer Azimuth", g.Az1);
      FileWrite(kFileOptical, "Analyzer Azimuth", g.Az2);
      FileWrite(kFileOptical, "Detector Azimuth", g.Az3);
    }
  });
  if (!saved) return FileReject(kFileSaveFailed);
  if (type == 2) {
    FileResultLine(StrPrintf("Detector Electronics Calibration:  Ps=%.3f,  Fd=%.2f", g.Az1, g.Az3));
  } else if (type == 3) {
    FileResultLine("Straight-Through Calibration performed");
    ShowInfoBox("The Straight-Through Calibration was SUCCESSFUL!");
  } else if (type == 4 && windows) {
    FileResultLine(StrPrintf(
        "Detector Calibration off sample:  Global MSE=%.3f, Ps=%.3f\xb1%.4f, "
        "WinRet1=%.2f\xb1%.3f, WinRet2=%.2f\xb1%.3f, WinDisp1=%.4f\xb1%.5f",
        globalMse, g.Az1, werr[0], we.Ret1, werr[1], we.Ret2, werr[2], we.Disp1, werr[3]));
  } else if (type == 4) {
    FileResultLine(StrPrintf("Detector Calibration off sample:  Ps=%.3f", g.Az1));
  }

  const auto table = [n](const char* name, const char* a, const char* b, auto first, auto second) {
    std::string titles = StrPrintf("%s0", a), text = StrPrintf("%f", first(0));
    for (int ch = 1; ch < n; ++ch) {
      titles += StrPrintf("\t%s%d", a, ch);
      text += StrPrintf("\t%f", first(ch));
    }
    for (int ch = 0; ch < n; ++ch) {
      titles += StrPrintf("\t%s%d", b, ch);
      text += StrPrintf("\t%f", second(ch));
    }
    TqqLogTableLine(name, titles.c_str(), text.c_str());
  };
  if (type != 2) {
    const double phi0 = std::atan2(g.Xs[0], g.Xc[0]) * kFileDeg;
    table(
        "tqq-pds", "Mag", "Phi", [&](int ch) { return std::hypot(g.Xc[ch], g.Xs[ch]); },
        [&](int ch) { return std::atan2(g.Xs[ch], g.Xc[ch]) * kFileDeg - phi0; });
  }
  table(
      "tqq-elec", "Attn", "Phase", [&](int ch) { return g.Attn[ch]; },
      [&](int ch) { return g.Phase[ch] - g.Phase[0]; });
  return 1;
}

void TqqFileFastGlobalParms(int channels) {
  TqqPSG_Class& g = TqqPSG();
  g.SRFit_Clear();
  // The list of every channel in order (it has room for them all): its
  // records are those of every channel, and unlike the selector of every
  // channel it tells each channel's block apart, so the fit evaluates a
  // record for its own channel's parameters only and keeps the normal
  // matrix in blocks.
  for (int ch = 0; ch < channels; ++ch) g.channelList[static_cast<std::size_t>(ch)] = ch;
  g.channelSelector = -channels;
  g.SRFit_AddParm(&g.Az1, "Ps", g.Az1 - 10, g.Az1 + 10, 0, 0.001);
  g.SRFit_AddParm(&g.Az2, "As", -90, 270, 0, 0.001);
  for (int ch = 0; ch < channels; ++ch) {
    g.SRFit_AddParm(&g.Psi[ch], "Psi", 0.1, 89.9, 0, 0.005);
    g.SRFit_AddParm(&g.Delta[ch], "Delta", 0.1, 179.9, 0, 0.02);
  }
  g.sharedParms = 2;
  g.parmsPerChannel = 2;
}
