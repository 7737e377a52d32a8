#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/measurement/procedures/rt_scan_log.h"
#include "hardware/measurement/procedures/rt_scan_types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/hardware_port.h"
#include "core/current_slot.h"
#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/running_stats.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/settings_target.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "core/ui_handles.h"
#include "data/data_file.h"
#include "data/data_info.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/data_window.h"
#include "graphs/graph_links.h"
#include "graphs/graph_quantity.h"
#include "graphs/graph_select.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/acquisition/sim/sim_buffer.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/procedures/drux_scan.h"
#include "hardware/measurement/procedures/drux_scan_prepare.h"
#include "hardware/measurement/procedures/map_move.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/scan_args.h"
#include "hardware/measurement/procedures/scan_list.h"
#include "hardware/measurement/procedures/scan_record.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/motion/loadlock/load_lock.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/scan/wvl_keys.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "remote/dde_args.h"

int RTDataType = 4;
double RTUserPol = 45;
int RTBaselineOnly = 0, RTSkipWvls = 0;
double RTForceFilterBase = -1, RTForceFilterData = -1;
int RTInterleaveActive = 0;
int RTBaselineUncal = 0, RTBaselineVuvVerified = 0;
double RTBaselineWvlMin = 0, RTBaselineWvlMax = 0;
int RTBaselineAuxDet = 0, RTBaselineRefDet = 0;
int RTSimScan = 0;
double RTNoiseRecord = 0;
double RTSampleAngle = 0, RTBasePosition = 0;
int AnalyzerInUse = 0, RefDetInUse = 0, RTRefDetHeader = 0;
int RTScanCount = 0;

// The scan's own helpers (a named namespace: the unity build joins this file
// with the other scans', whose helpers have the same short names).
namespace rtscan {

bool Remote() { return DDE_mode.load() != 0; }
bool Cancelled() { return HardCancelFlag.load() != 0; }
bool Lost() { return notinitall() != 0; }
bool Diagnose() { return DL_Acquire.load() > 0; }
bool ReplyIsError() { return !DDE_Return.empty() && DDE_Return[0] == 'E'; }

// A run that lost points says so in an information box, which a remote run
// drops: its client would read the run as done, so it gets the text as its
// error instead, unless the reply already holds one (the menu keeps its box).
void ReportLoss(const std::string& text) {
  if (!Remote())
    ShowInfoBoxS(text);
  else if (!ReplyIsError())
    ShowErrorBoxS(text);
}

const RTTypeRow& Row() { return RTTypeTable[std::clamp(ScanSettings.RTSampleType, 0, 39)]; }

int ClassOf(int code) { return code >= 0 && code < kDataTypeCount ? DataTypes[code].typeClass : 0; }

// The peak tracker of a scatter sweep: the strongest DC seen, the scatter
// angle where it was seen (the current centre) and the value recorded
// there.
struct PeakTracker {
  double strongest = -9e99, angle = 0, strength = 0;
  void Restart() { strongest = -9e99; }
};

// The state of one run (the per-run values of the passes).
struct RTRun {
  int endCode = 0;
  int overloaded = 0, insufficient = 0;
  int nPol = 1;
  double polAzimuth[4] = {0, 0, 0, 0};
  int polType[4] = {pT, pT, pT, pT};
  int polIndex[4] = {0, 1, 2, 3};
  double scale = 0.01;
  int baselineOnSample = 0;
  double baselineOnSampleAngle = 0;
  int auxdet = 0;
  int append = 0;
  int map = 0;  // the numerator pass measured a translator map
  int total = 0, done = 0;
  double savedAngEnd = 0;
  int savedRevs = 0;
  std::uint32_t startTick = 0;
  // The translator's position at the start (returned to after a baseline
  // taken elsewhere) and the last position known to be on the sample.
  int translatorKept = 0;
  double keptX = 0, keptY = 0, sampleX = 0, sampleY = 0;
  // The scatter sweep's peak tracker, shown in the diagnose status.
  PeakTracker peak;
  // The numerator pass's graph: the R&T quantity of the data's class, the
  // set sorted for it when its points come in another order than the
  // graph's (more angles than baseline points, or a scatter sweep). The
  // refresh is throttled (sorting a large set at every point would cost
  // more than the point) and owed until the end of the run.
  int graphQuantity = 6032, graphSort = 0;
  bool graphOwed = false, graphStarted = false;
  std::uint32_t graphLast = 0;
  // The points the set held when the run started (the wrap-up's diagnose
  // line), and when the run last moved the sample into or out of the beam
  // (the Z stage, or its operator prompted), shown with the group timing.
  int numAtStart = 0;
  bool zStageMoved = false;
  std::uint32_t zStageTick = 0;
};

// The run moved the sample into or out of the beam now.
void ZStageMoved(RTRun& run) {
  run.zStageMoved = true;
  run.zStageTick = TickMs();
}

// Minutes since the scan's start of the run's last Z-stage move (negative
// when it came before the start; 0 before any).
double ZStageMinutes(const RTRun& run) {
  return run.zStageMoved ? static_cast<std::int32_t>(run.zStageTick - ScanStartTick) / 60000.0
                         : 0.0;
}

// The sample tilt stage a tilt map can move (present, its position known),
// or nullptr.
SampleTilt_Class* TiltStage() {
  SampleTilt_Class* t = ActiveSampleTilt();
  return t != nullptr && t->present != 0 && t->positionState == kTiltPosValid ? t : nullptr;
}

// The fitted translator, or nullptr.
Translator_Class* PresentTranslator() {
  Translator_Class* t = ActiveTranslator();
  return t != nullptr && t->IsPresent() != 0 ? t : nullptr;
}

// The manual Z stage: none is motorised, so the operator moves the sample.
bool ManualZ() { return ActiveZStage() == nullptr; }

// The sample out of the beam (or a reference in it) for an interleaved
// baseline: a motorised Z stage moves at every baseline, the operator of a
// manual one is asked at the first of a group, for reflection data only.
void InterleavedBaselineShim(RTRun& run, bool firstOfGroup) {
  ZStage_Class* z = ActiveZStage();
  if (z == nullptr && (!firstOfGroup || ClassOf(RTDataType) != 3)) return;
  ZStageMoved(run);
  const bool onSample = ScanSettings.BaselineIncludesSample != 0 || run.baselineOnSample != 0;
  const char* text = onSample ? "Align reference sample to acquire baseline scan."
                              : "Move sample out of the beam to acquire baseline scan.";
  if (z == nullptr)
    ShowInfoBoxFlag(text, 1);
  else if (onSample)
    z->ShimForward(text, 1);
  else
    z->ShimBack(text, 1);
}

// After the angle move to a numerator: a motorised Z stage to its lowest
// position for a baseline taken at grazing incidence, else to the sample's
// alignment position.
void NumeratorZ(RTRun& run) {
  if (ZStage_Class* z = ActiveZStage()) {
    run.baselineOnSampleAngle > 89.999 ? z->MoveToMin() : z->MoveToAlign();
    ZStageMoved(run);
  }
}

double SettingsNumber(const char* key, const char* fallback) {
  const std::string t = platform::ProfileGet("Fit", key, fallback, SettingsFilePath);
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  return end != t.c_str() && std::isfinite(v) ? v : std::strtod(fallback, nullptr);
}

void Status(const std::string& text) { HardwareStatusText(text); }

// A status line that a remote client asked to follow ("report") goes out as
// dynamic data too.
void Publish(const std::string& text) {
  if (RTReport == 0) return;
  DDE_Status = text.substr(0, 9999);
  DDE_PostDynamicData();
}

std::string ProgressLine(const RTRun& run) {
  const int total = std::max(run.total, 1);
  const double elapsed = static_cast<std::uint32_t>(TickMs() - run.startTick) / 60000.0;
  const double remaining = run.done > 0 ? elapsed * (total - run.done) / run.done : 0.0;
  return StrPrintf("\n%.1f%% completed (%d of %d pts), %.2f min. remaining",
                   100.0 * run.done / total, run.done, total, remaining);
}

std::string PolLine() {
  Mono_Class& mono = *CurMono;
  const double slit = mono.SlitGet(1);
  const std::string slitText = slit > 0 ? StrPrintf("Slit=%.0f\xB5m", slit) : "";
  return StrPrintf("\nPol=%.2f\xB0   %s  revs=%d", CurrentPsg()->PolAzimuth(), slitText.c_str(),
                   CurPoint_Revs());
}

// The polarizer states of the selected row: azimuths and baseline types,
// sorted by azimuth (each keeps its index from before the sort).
void PolarizerStates(RTRun& run) {
  const RTTypeRow& row = Row();
  run.nPol = row.nPol;
  double* az = run.polAzimuth;
  int* ty = run.polType;
  switch (row.nPol) {
    case 2:
      ty[0] = row.baseTypes[0], ty[1] = row.baseTypes[1];
      if (row.baseTypes[0] == pT)
        az[0] = 0, az[1] = 90;
      else
        az[0] = RTUserPol, az[1] = RTUserPol + 90;
      break;
    case 3:
      ty[0] = pT, ty[1] = sT, ty[2] = uT;
      az[0] = 0, az[1] = 90, az[2] = RTUserPol;
      break;
    case 4:
      ty[0] = pT, ty[1] = sT, ty[2] = uT, ty[3] = xT;
      az[0] = 0, az[1] = 90, az[2] = RTUserPol, az[3] = RTUserPol + 90;
      break;
    default:
      ty[0] = row.baseTypes[0];
      az[0] = RTPolarizerAzimuth(row.types[0], RTUserPol);
      break;
  }
  for (int i = 0; i < 4; ++i) run.polIndex[i] = i;
  for (int i = 0; i < run.nPol; ++i)
    for (int j = i + 1; j < run.nPol; ++j)
      if (az[j] < az[i]) {
        std::swap(az[i], az[j]);
        std::swap(ty[i], ty[j]);
        std::swap(run.polIndex[i], run.polIndex[j]);
      }
}

// The remote options; false when the command ends here (its reply set).
bool RemoteOptions(RTRun& run) {
  ScanSettingsRec& s = ScanSettings;
  PSG_Class& psg = *CurrentPsg();
  Mono_Class* mono = CurMono;
  std::string openName, dataName, dataPath;
  const bool openGiven = DDE_HasKey("opensettings=") &&
                         DDE_GetFileName(openName, "opensettings=") && !openName.empty();
  if (DDE_HasKey("savefile=") && (!DDE_GetFileName(dataName, "savefile=") || dataName.empty())) {
    if (!ReplyIsError()) ShowErrorBox("savefile= names no file.");
    return false;
  }
  if (!dataName.empty() && !ScanSaveFileAccepted(dataName, dataPath)) return false;
  if (openGiven && !MeasMethod_NameAccepted(openName, false)) return false;
  const std::string nonFinite = ScanNonFiniteKey();
  if (!nonFinite.empty()) {
    ShowErrorBoxS(nonFinite + " must be a finite number; the scan was not started.");
    return false;
  }
  int applied = 0;
  if (openGiven) {
    // The R&T part of the method is the one this scan measures with.
    if (MeasMethod_Open(MethodSummaryRecord, openName, kMethodRT) != 0) {
      if (!ReplyIsError()) ShowErrorBoxS("The method file " + openName + " could not be opened.");
      return false;
    }
    MeasMethod_Apply(MethodSummaryRecord, kMethodRT);
    applied = 1;
  }
  DDE_GetDouble(s.AutoSaveMinutes, "savetime=");
  DataSet& set = ExpData[CurrentDataSlot];
  if (!dataPath.empty()) {
    s.AutoSaveFile = dataPath;
    s.AutoSave = 1;
    set.comment[0] = '\0';
  } else {
    s.AutoSave = 0;
  }
  RTReport = DDE_HasWord("report") ? 1 : 0;
  DDE_GetInt(s.Revs, "revs=");
  s.ScatterTrack = 0;
  DDE_GetInt(s.ScatterTrack, "scatterometrytrack=");
  s.ScatterDet = 0;
  DDE_GetInt(s.ScatterDet, "scatterometry=");
  DDE_GetInt(s.ScatterDet, "scatterometrydet=");
  s.ScatterSamp = 0;
  DDE_GetInt(s.ScatterSamp, "scatterometrysamp=");
  if (s.ScatterSamp != 0) s.ScatterDet = 0;
  if (s.ScatterTrack != 0)
    s.ScatterDet = 0, s.ScatterSamp = 1, s.Scatter = 1;
  else
    s.Scatter = s.ScatterDet != 0 || s.ScatterSamp != 0 ? 1 : 0;
  DDE_GetDouble(s.ScatterStart, "scatterstart=");
  DDE_GetDouble(s.ScatterEnd, "scatterend=");
  DDE_GetDouble(s.ScatterBy, "scatterby=");
  if (s.ScatterBy == 0) s.ScatterBy = 1, s.ScatterEnd = s.ScatterStart;
  s.ScanStyle = ScanMapArgs(0);
  if (s.ScanStyle == 1 && (ActiveTranslator() == nullptr || ActiveTranslator()->IsPresent() == 0)) {
    ShowErrorBox("A map needs a sample translator, and none is present; the scan was not started.");
    return false;
  }
  DDE_GetDouble(AngStart, "angstart=");
  DDE_GetDouble(AngEnd, "angend=");
  DDE_GetDouble(AngBy, "angby=");
  if (AngBy == 0) AngBy = 1, AngEnd = AngStart;
  if (DDE_GetDouble(RTAngExit, "angexit=")) RTAngExit = std::clamp(RTAngExit, -90.0, 90.0);
  ScanWvlListArgs();
  DDE_GetDouble(RTForceFilterBase, "forcefilterbase=");
  DDE_GetDouble(RTForceFilterData, "forcefilternum=");
  const bool interleaveAsked = DDE_GetInt(s.Interleave, "interleaveon=") && s.Interleave != 0;
  if (interleaveAsked && s.InterleaveAllowed == 0) s.Interleave = 0;
  if (s.Scatter != 0 || RTForceFilterBase >= 0 || RTForceFilterData >= 0) s.Interleave = 0;
  RTInterleaveActive = s.Interleave;
  DDE_GetDouble(s.InterleaveTime, "interleavetime=");
  RTUserPol = 45;
  DDE_GetDouble(RTUserPol, "pol=");
  DDE_GetInt(s.RTAutoSlit, "autosliton=");
  DDE_GetDouble(s.RTMinSlit, "autoslitmin=");
  DDE_GetInt(s.UseAuxDet, "useauxdet=");
  if (mono == nullptr || mono->AuxRTActive == 0) s.UseAuxDet = 0;
  DDE_GetInt(s.AutoSlitNumerator, "autoslitnumerator=");
  DDE_GetInt(s.UseRefDet, "userefdet=");
  if (mono == nullptr || mono->RefRTActive == 0) s.UseRefDet = s.AutoSlitNumerator = 0;
  if (s.UseRefDet == 0) s.AutoSlitNumerator = 0;
  if (DDE_HasKey("usedynamicave") || DDE_HasKey("dynoave"))
    psg.DynamicAveraging = 1;
  else if (!applied)
    psg.DynamicAveraging = 0;
  DDE_GetInt(psg.DynamicAveraging, "usedynamicave=");
  DDE_GetInt(psg.DynamicAveraging, "dynoave=");
  DDE_GetInt(psg.MaxRevs, "dynamicmax=");
  DDE_GetDouble(psg.I_Threshold, "thresholdintensity=");
  DDE_GetDouble(psg.I_MinUsable, "minusableintensity=");
  DDE_GetInt(RTTiltMap, "tiltmapdo=");
  if (RTTiltMap != 0 && TiltStage() == nullptr) {
    // A plain run in its place would be taken for the map asked for.
    RTTiltMap = 0;
    ShowErrorBox(
        "A tilt map needs the sample tilt stage, and none is present and set up; the scan was not "
        "started.");
    return false;
  }
  if (mono != nullptr && DDE_HasKey("slit")) mono->SlitWidthFromArgs(0);
  int type = 0;
  DDE_GetInt(type, "type=");
  if (type < 0) {
    DDE_Return = "OK, RT parmameters entered.";
    return false;
  }
  if (mono != nullptr) {
    DDE_GetInt(mono->VuvVerifyMode, "vuvverifymode=");
    mono->VuvVerify = DDE_GetFlag("vuvverify", 0);
    DDE_GetInt(mono->VuvVerify, "vuvverify=");
    if (mono->VuvVerifyMode == 0) mono->VuvVerify = 0;
    DDE_GetDouble(PurgeWvl, "vuvverifywvl=");
    DDE_GetDouble(PurgeTarget, "vuvverifysig=");
    DDE_GetDouble(PurgeTarget, "vuvverifytarget=");
  }
  s.BaselineWhite = DDE_HasWord("alignwhitelight") ? 1 : 0;
  run.auxdet = DDE_HasKey("auxdet") ? 1 : 0;
  s.BaselineIncludesSample = 0;
  run.baselineOnSample = DDE_HasKey("baselineonsample") ? 1 : 0;
  run.baselineOnSampleAngle = 0;
  DDE_GetDouble(run.baselineOnSampleAngle, "baselineonsample=");
  s.BaselineXY = DDE_HasKey("baselinexy") || DDE_HasKey("baselinex=") || DDE_HasKey("baseliney=");
  DDE_GetInt(s.BaselineXY, "baselinexy=");
  DDE_GetDouble(s.BaselineX, "baselinex=");
  DDE_GetDouble(s.BaselineY, "baseliney=");
  RTNoiseRecord = 0;
  DDE_GetDouble(RTNoiseRecord, "noiserecord=");
  RTSimScan = DDE_GetFlag("druxsimscan", 0);
  run.append = DDE_HasWord("append") ? 1 : 0;
  // The acquisition mode.
  const auto readType = [&] {
    if (DDE_HasKey("type=")) ScanSettings.RTSampleType = type >= 1 && type <= 40 ? type - 1 : 0;
    RTDataType = Row().types[0];
  };
  const int baselineFlag = DDE_GetFlag("baseline", 0);
  if (baselineFlag != 0 && (RTInterleaveActive == 0 || DDE_HasWord("baseline"))) {
    s.RTDataOnly = 0, RTBaselineOnly = 1;
    readType();
  } else if (baselineFlag != 0) {
    if (s.RTDataOnly == 0) readType();
  } else {
    s.RTDataOnly = 1, RTBaselineOnly = 0;
    if (RTInterleaveActive != 0) {
      s.RTDataOnly = 0;
      readType();
    } else if (RTBaselineCount == 0) {
      ShowErrorBox("No baseline data");
      return false;
    }
  }
  return true;
}

// The wavelengths and the baseline store filled for them (steps 1 to 7 of
// the baseline pass); false when the pass ends.
bool BuildBaseline(RTRun& run) {
  ScanList& list = GlobalScanList;
  const ScanSettingsRec& s = ScanSettings;
  const bool onSample = s.BaselineIncludesSample != 0 || run.baselineOnSample != 0;
  // A scatter or tilt-map run with its baseline on the sample takes it at
  // every angle of the list.
  const bool everyAngle = onSample && (s.Scatter != 0 || RTTiltMap != 0);
  list.ScanList_SetAngRange(static_cast<float>(AngStart),
                            static_cast<float>(everyAngle ? AngEnd : AngStart),
                            everyAngle ? static_cast<float>(AngBy) : 1.0f);
  if (s.WvlDiscrete)
    list.ScanList_SetWvlList(std::clamp(s.WvlNum, 0, kWvlListMax), s.WvlList);
  else
    list.ScanList_SetWvlRange(static_cast<float>(WvlStart), static_cast<float>(WvlEnd),
                              static_cast<float>(WvlBy));
  list.ScanList_SetPolRange(0, 0, 0);
  list.ScanList_SetXYZGrid(0, 0, 0, 0, 0, 0, 0, 0, 1);
  list.ScanList_Build();
  if (list.ScanList_Validate() != 0) {
    if (list.PtCount < 1 || list.ScanPtList.empty()) {
      ShowErrorBoxS("No measurement points in list.\n\n" + list.Message);
      return false;
    }
    if (list.ActiveCount < 1) {
      ShowErrorBoxS("No valid measurement points found in list.\n\n" + list.Message);
      return false;
    }
    if (Remote()) {
      LogMessage(
          "ZOR RT baseline scan: Some measurement points are not valid and will be skipped.");
    } else if (platform::MessageBox(MainWindowHandle.load(),
                                    list.Message + "\n\nContinue with measurement?",
                                    "D.R.U.X. Scan", platform::kMbOkCancel) != IDOK) {
      return false;
    }
  }
  if (Diagnose()) {
    LogDiagnose("Pre-Baseline");
    list.ScanList_DLog(0);
  }
  const int third = CurMono != nullptr && CurMono->SplitByGrating ? 13 : 999;
  const int groups[8] = {-6, 999, third, 2, 3, 0, 0, 0};
  const int order[8] = {-6, 999, third, 2, 3, 1, 4, 0};
  list.ScanList_SortNumberScans(groups);
  list.ScanList_Sort(order);
  if (list.ScanList_Rewind() != 0) {
    ShowErrorBox("No valid measurement points found in list.");
    return false;
  }
  PolarizerStates(run);
  const int valid = list.ActiveCount;
  const int need = run.nPol * valid + 1;
  if (need >= DataPointCapacity.load() &&
      (GrowDataPointCapacity(need + 1000) == 0 || need >= DataPointCapacity.load())) {
    ShowErrorBox(
        "Selected wavelength range exceeds maximum # of data points.\n\nUse the 'Global Defaults "
        "Memory Allocation' option to increase the maximum # of data points.");
    run.endCode = 2;
    return false;
  }
  RTBaselineStore.clear();
  RTBaselineCount = 0;
  RTBaselineUncal = SystemNotCalibrated.load() != 0 ? 1 : 0;
  DataSet& set = ExpData[CurrentDataSlot];
  if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
  if (run.append == 0) {
    DataSet_Delete(&set);
    set.rtMethodLine[0] = '\0';
  }
  RTSkipWvls = 0;
  if (Diagnose()) LogDiagnoseS(StrPrintf("RTmode=%d, npol=%d", s.RTSampleType, run.nPol));
  RTBaselineStore.reserve(static_cast<std::size_t>(run.nPol * valid));
  if (Diagnose())
    LogDiagnoseS(
        StrPrintf("RTmode=%d, npol=%d, total=%d", s.RTSampleType, run.nPol, run.nPol * valid));
  AngleBase_Class* base = CurrentAngleBase();
  int w = 0;
  int lastGrat = -1;
  while (list.Scan_SplitScanNext() != 0) {
    double display = 0, wvlA = 0;
    int grat = 0;
    list.ScanList_GetWvl(&display, &wvlA, &grat);
    double listAngle = AngStart;
    list.ScanList_GetAng(&listAngle);
    list.ScanList_MarkDone();
    const int bnum = static_cast<int>(RTBaselineStore.size());
    if (Diagnose())
      LogDiagnoseS(StrPrintf("inside RTmode=%d, npol=%d, bnum=%d", s.RTSampleType, run.nPol, bnum));
    for (int k = 0; k < run.nPol; ++k) {
      // Alternate wavelengths visit the states backwards, so the polarizer
      // never travels back to its start.
      const int st = w % 2 == 0 ? k : run.nPol - 1 - k;
      if (Diagnose())
        LogDiagnoseS(StrPrintf("inside RTmode=%d, npol=%d, bnum=%d, ipol=%d", s.RTSampleType,
                               run.nPol, bnum + k, st));
      RTPoint p{};
      p.Wvl = static_cast<float>(wvlA);
      if (onSample) {
        p.Angle = static_cast<float>(everyAngle ? listAngle : run.baselineOnSampleAngle);
        p.TransGeom = static_cast<std::int16_t>(Row().trans);
      } else if (base->horizontal != 0 && CurMono->UseAuxRT != 0 && base->detOffsets[0] == 0) {
        p.Angle = 0, p.TransGeom = 1;
      } else {
        p.Angle = 90, p.TransGeom = 0;
      }
      p.Pol = static_cast<float>(run.polAzimuth[st]);
      p.PolState = static_cast<std::int16_t>(run.polIndex[st]);
      p.Grating = static_cast<std::int16_t>(grat != lastGrat ? grat : -1);
      p.BaseType = run.polType[st];
      RTBaselineStore.push_back(p);
    }
    lastGrat = grat;
    ++w;
  }
  if (Diagnose()) {
    LogDiagnose("R-T baseline partA");
    LogDiagnose("i \tang(m) \twvl \tgrat \tpol \tipol");
    for (std::size_t i = 0; i < RTBaselineStore.size(); ++i) {
      const RTPoint& p = RTBaselineStore[i];
      LogDiagnoseS(StrPrintf("%d \t%.1f(%d) \t%.1f \t%d \t%.1f \t%d", static_cast<int>(i), p.Angle,
                             p.TransGeom, p.Wvl, p.Grating, p.Pol, p.PolState));
    }
  }
  return !RTBaselineStore.empty();
}

// A baseline taken at its own X-Y position ("baselinexy"): the translator
// goes there and the position is kept with the baseline; false when the
// translator refused the move.
bool BaselineToItsPosition() {
  const ScanSettingsRec& s = ScanSettings;
  Translator_Class* t = PresentTranslator();
  BaselineSampleXY = 0;
  if (s.BaselineXY == 0 || t == nullptr) return true;
  BaselineSampleXY = 1;
  BaselineSampleX = s.BaselineX, BaselineSampleY = s.BaselineY;
  Status("Moving Translator ...");
  if (t->uMoveTo(s.BaselineX, s.BaselineY, 0) != 0) return true;
  if (!ReplyIsError()) ShowErrorBox("The translator refused the baseline position.");
  return false;
}

// Back on the sample after a baseline taken at its own X-Y position: the
// last position known to be on the sample; false when refused.
bool BackToTheSample(RTRun& run) {
  Translator_Class* t = PresentTranslator();
  if (ScanSettings.BaselineXY == 0 || t == nullptr) return true;
  Status("Moving Translator ...");
  if (t->uMoveTo(run.sampleX, run.sampleY, 0) != 0) return true;
  if (!ReplyIsError()) ShowErrorBox("The translator refused the sample's position.");
  return false;
}

// The diagnose status's slit line: the two slits and their floors, the
// slit ranging and the base's angle and axes, between the line's own lead
// and tail (each pass words those).
std::string SlitLine(const char* lead, const char* mid, const std::string& tail) {
  Mono_Class& mono = *CurMono;
  AngleBase_Class* base = CurrentAngleBase();
  return StrPrintf(
             "%s=(%.1f,%.1f) SlitMins=(%.1f,%.1f) AutoRange=(%d,%.1f) Base=(%.2f,%.1f,%.1f)%s",
             lead, mono.SlitGet(1), mono.SlitGet(2), mono.SlitMin, mono.SlitFloor,
             mono.AutoSlitAvailable, mono.SlitSet, base->AngleGet(), base->AxisPosGet(1),
             base->AxisPosGet(2), mid) +
         tail;
}

// The first status line of baseline point p's measurement (ol: the
// detector overloaded), raising the run's overload or insufficient-intensity
// flag. An underloaded point writes underloadNote to the diagnose log (and
// the line after it when echo is set). Without the reference detector the
// reference intensity goes back to 1 when resetRef is set.
std::string BaselineLine(RTRun& run, const RTPoint& p, int ol, const char* underloadNote, bool echo,
                         bool resetRef) {
  const double wvl = AngstromToSpectral(p.Wvl);
  const char* unit = SpectralUnitSymbol();
  if (ol != 0) {
    run.overloaded = 1;
    return StrPrintf("Baseline data:  Wvl=%.5g%s  (detector overloaded)   ", wvl, unit);
  }
  if (p.Underload != 0) {
    run.insufficient = 1;
    const std::string line =
        StrPrintf("Baseline data:  Wvl=%.5g%s  (insufficient intensity)   ", wvl, unit);
    if (Diagnose()) {
      LogDiagnose(underloadNote);
      if (echo) LogDiagnoseS(line);
    }
    return line;
  }
  std::string line = StrPrintf("Baseline data:  Wvl=%.5g%s   Intensity=%.6g             ", wvl,
                               unit, CurPoint_DC());
  if (ScanSettings.UseRefDet != 0)
    line += StrPrintf("\nRef Intensity=%.6g                   ", RTRefIntensity);
  else if (resetRef)
    RTRefIntensity = 1.0;
  return line;
}

// A simulated run's set carries the settings that the simulator's R&T data
// file reads back with it: the slits and the chop fundamental's factor.
void SimScanMethodLine(const Mono_Class& mono) {
  DataSet& set = ExpData[CurrentDataSlot];
  const std::string line = StrPrintf("DRUXmethod[s0=%.1f,s2=%.1f,cff=%.3f,", 200.0, mono.midslit,
                                     FcVec_TwiceMag1(simbuffer.chopper.coef)) +
                           "]";
  std::snprintf(set.methodLine, sizeof set.methodLine, "%s", line.c_str());
}

// The baseline pass's measurements: every stored point measured.
void MeasureBaseline(RTRun& run) {
  ScanSettingsRec& s = ScanSettings;
  Mono_Class& mono = *CurMono;
  const bool onSample = s.BaselineIncludesSample != 0 || run.baselineOnSample != 0;
  mono.MonoSlitWidthSet(mono.SlitSet);
  mono.MonoMidSlitWidthSet(mono.MidSlitSet > 0 ? mono.MidSlitSet : mono.midslit);
  RTBaselineVuvVerified = VuvVerified;
  if (RTInterleaveActive != 0 && RTBaselineOnly == 0) {
    // The numerator pass measures the baselines around its numerators.
    BaselineSample = onSample ? 1 : 0;
    BaselineSampleAng = run.baselineOnSampleAngle;
    ScanStartTick = TickMs();
    RTBaselineCount = static_cast<int>(RTBaselineStore.size());
    for (int i = 0; i < RTBaselineCount; ++i) {
      const RTPoint& p = RTBaselineStore[static_cast<std::size_t>(i)];
      if (i == 0 || p.Wvl < RTBaselineWvlMin) RTBaselineWvlMin = p.Wvl;
      if (i == 0 || p.Wvl > RTBaselineWvlMax) RTBaselineWvlMax = p.Wvl;
    }
    return;
  }
  if (s.BaselineWhite != 0) mono.Wvl(0);
  Status("Moving Goniometer ...");
  AngleBase_Class* base = CurrentAngleBase();
  const RTPoint& first = RTBaselineStore.front();
  if (base->AngleSet(first.Angle, first.TransGeom, 0) != 0) {
    run.endCode = 2;
    return;
  }
  if (!BaselineToItsPosition()) {
    run.endCode = 2;
    return;
  }
  BaselineSample = onSample ? 1 : 0;
  BaselineSampleAng = run.baselineOnSampleAngle;
  ZStage_Class* z = ActiveZStage();
  const auto shim = [&](bool forward, const char* text) {
    if (z != nullptr)
      forward ? z->ShimForward(text, 1) : z->ShimBack(text, 1);
    else if (text[0] != '\0')
      ShowInfoBoxFlag(text, 1);
    else
      return;
    ZStageMoved(run);
  };
  if (!onSample || run.baselineOnSampleAngle >= 89.999)
    shim(false, "Move sample out of the beam to acquire baseline scan.");
  else if (!Remote())
    shim(true, "Align reference sample to acquire baseline scan");
  else if (z != nullptr)
    shim(true, "");
  Status("Starting Baseline ...");
  ScanStartTick = TickMs();
  AutoSaveTick = ScanStartTick;
  RTBaselineCount = 0;
  const int total = static_cast<int>(RTBaselineStore.size());
  for (int ib = 0; ib < total; ++ib) {
    if (Cancelled()) break;
    RTScanAutoSave(0);
    int ol = 0;
    const int r = baselinemeas(ib, &ol, 0, 0, 0);
    if (r >= 1) {
      run.endCode = r;
      break;
    }
    RTPoint& p = RTBaselineStore[static_cast<std::size_t>(ib)];
    ++RTBaselineCount;
    if (RTBaselineCount == 1 || p.Wvl < RTBaselineWvlMin) RTBaselineWvlMin = p.Wvl;
    if (RTBaselineCount == 1 || p.Wvl > RTBaselineWvlMax) RTBaselineWvlMax = p.Wvl;
    const std::string line = BaselineLine(run, p, ol, "underload baselinepartB", true, true);
    Publish(line);
    if (run.append == 0) {
      const double scale =
          RTNoiseRecord > 0 ? 1000 * DetChannels()[kRTDetChannel].actNoise : run.scale;
      RTRecordPoint(p.BaseType, RTBaselineCount, 1, scale, p.PolState, p.Wvl, p.Angle, 0, 0, 1);
      if (RTSimScan != 0) SimScanMethodLine(mono);
    }
    mono.MidSlitReset();
    ++run.done;
    Status(line + PolLine() + ProgressLine(run) +
           (Diagnose() ? StrPrintf(", grating=%d", CurMono->curgrating) +
                             SlitLine("\n@Slits", "",
                                      StrPrintf("\nFilter=%.2f, revs=%d,%d", mono.FilterPos(),
                                                s.Revs, CurPoint_Revs()))
                       : std::string()));
    if (ScanAfterPoint(1) != 0) break;
  }
  // The baseline's last graph now: the numerator pass shows its own.
  ScanGraphFlush();
  const RTTypeRow& row = Row();
  if (row.userPol != 0) CurrentPsg()->PolMoveTo(CurrentPsg()->Polarizer.ps + RTUserPol);
  if (RTBaselineOnly == 0 && RTBaselineCount > 0 && s.InterleaveAllowed == 0) {
    if (run.overloaded != 0)
      ReportLoss(
          "The detector was overloaded at one or more wavelengths (these overload wavelengths "
          "were discarded from the baseline scan)");
    if (run.insufficient != 0)
      ReportLoss(
          "There was insufficient intensity at one or more wavelengths (these wavelengths were "
          "discarded from the baseline scan)");
    run.overloaded = run.insufficient = 0;
  }
  if (Diagnose()) {
    LogDiagnose("R-T baseline partB");
    for (int i = 0; i < total; ++i) {
      const RTPoint& p = RTBaselineStore[static_cast<std::size_t>(i)];
      LogDiagnoseS(StrPrintf("%d \t%.5f \t%.1f \t%.1f \t%d \t%.1f \t%d, o,u,s=%d,%d,%d", i, p.DC,
                             p.Angle, p.Wvl, p.Grating, p.Pol, p.PolState, p.Overload, p.Underload,
                             p.Skip));
    }
    LogDiagnose("R-T baseline partB end");
  }
}

// Minutes since the scan's start.
double ScanMinutes() { return static_cast<std::uint32_t>(TickMs() - ScanStartTick) / 60000.0; }

// The skip rules of a numerator pass without interleaving.
void SkipRules() {
  const RTTypeRow& row = Row();
  const int flags[4] = {row.p, row.s, row.u, row.x};
  const int basePol = RTTypeTable[std::clamp(RTBaselineType, 0, 39)].nPol;
  int c = 0;
  for (int i = 0; i < RTBaselineCount; ++i) {
    RTPoint& p = RTBaselineStore[static_cast<std::size_t>(i)];
    p.Skip = 1;
    if (RTSkipWvls > 0) {
      const int sk = c / std::max(basePol, 1);
      if (sk > RTSkipWvls) {
        c = 1;
      } else if (sk >= 1) {
        ++c;
        if (Diagnose()) LogDiagnoseS(StrPrintf("i=%d, skipcounter skip, continue", i));
        continue;
      } else {
        ++c;
      }
    }
    if (RTBaselineType != ScanSettings.RTSampleType && flags[PolarizationOf(p.BaseType)] == 0) {
      if (Diagnose()) LogDiagnoseS(StrPrintf("i=%d, basemode!=mode skip", i));
      continue;
    }
    if (p.Wvl < RTBaselineWvlMin - 0.001 || p.Wvl > RTBaselineWvlMax + 0.001) {
      if (Diagnose()) LogDiagnoseS(StrPrintf("i=%d, wvlrange skip", i));
      continue;
    }
    p.Skip = 0;
  }
}

// The data set's mode and first stamp kind of a map.
void MapSetMode(DataSet& set, Translator_Class& t) {
  const ScanSettingsRec& s = ScanSettings;
  if (s.MapStyle != 1) {
    set.mode = 3;  // "XY-Scan"
    return;
  }
  if (t.isThetaOnly() == 0) {
    set.mode = 2;  // "RT-Scan"
    return;
  }
  set.mode = CurrentPsg()->SampleType == 6 ? 4 : 0;
  set.stamp1Kind = 1;
}

// The diagnose status's slit line of a numerator: the two slits and their
// floors, the slit ranging, the base's angle and axes, the filter, the
// revolutions asked and used, the baseline point, then the sweep: its two
// offsets, the peak seen so far (angle, recorded value) and the tracking
// switch.
std::string NumeratorSlitLine(const RTRun& run, int i, double ss, double ss2) {
  return SlitLine("\nSlits", "",
                  StrPrintf("\nFilter=%.2f, revs=%d,%d i=%d%s\nss=%.3f,%.3f, sspeak=%.3f,%.6g, "
                            "sstrack=%d",
                            CurMono->FilterPos(), ScanSettings.Revs, CurPoint_Revs(), i, "", ss,
                            ss2, run.peak.angle, run.peak.strength, ScanSettings.ScatterTrack));
}

// The status of an interleaved baseline measurement of point i (ol: the
// detector overloaded), with the diagnose log its slit line.
void InterleavedBaselineStatus(RTRun& run, int i, int ol) {
  const RTPoint& p = RTBaselineStore[static_cast<std::size_t>(i)];
  std::string line = BaselineLine(run, p, ol, "underload baseline doingbaseline1", false, false);
  line += PolLine();
  if (Diagnose())
    line += SlitLine("\n~Slits", "",
                     StrPrintf("\nFilter=%.2f, revs=%d,%d, i=%d%s", CurMono->FilterPos(),
                               ScanSettings.Revs, CurPoint_Revs(), i, ""));
  Status(line);
}

// One numerator measurement between the diagnose log's lines around it; a
// result of 1 or more becomes the run's end code.
int MeasureNumerator(RTRun& run, int inum, int* ol) {
  if (Diagnose()) LogDiagnose("make next measurement");
  const int r = numeratormeas(inum, ol);
  if (Diagnose()) LogDiagnose("do something with measurement");
  if (r >= 1) run.endCode = r;
  return r;
}

// The numerator pass's graph refresh (the set sorted when the run asks).
void NumeratorGraph(RTRun& run) {
  GraphSelectData(run.graphSort, run.graphQuantity, 0, 0, 0, 0, 0);
  run.graphLast = TickMs();
  run.graphStarted = true;
  run.graphOwed = false;
}

// Records numerator inum against baseline i (the current raw point taken
// from the numerator's store), the value recorded into *value when given
// (0 when nothing was recorded); not 0 when the pass must stop.
int RecordNumerator(RTRun& run, int i, int inum, int ol, double angle, bool map,
                    double timeValue = 0, double stampValue = 0, double* value = nullptr) {
  if (value != nullptr) *value = 0;
  const RTTypeRow& row = Row();
  DataSet& set = ExpData[CurrentDataSlot];
  const RTPoint& b = RTBaselineStore[static_cast<std::size_t>(i)];
  const RTPoint& n = RTNumeratorStore[static_cast<std::size_t>(inum)];
  RefNumerator = n.Ratio;
  RTRefIntensity = CurPoint_DC() * n.Ratio;
  CurPoint_SetFc(n.DC, n.Alpha, n.Beta);
  CurPoint_SetCorrected(n.Alpha, n.Beta);
  if (Diagnose())
    LogDiagnoseS(StrPrintf("iwaxy %d,%.1f,%.3f,%.2f,%.2f, oload %d, ul=%d", i, b.Wvl, n.Angle,
                           n.RecPos1, n.RecPos2, ol, b.Underload));
  const char* unit = SpectralUnitSymbol();
  const double wvl = AngstromToSpectral(b.Wvl);
  ++run.done;
  if (ol != 0) {
    run.overloaded = 1;
    const std::string none = StrPrintf(
        "Angle=%.2f  Wvl=%.5g%s:    R/T=-999\xB1"
        "999       ",
        angle, wvl, unit);
    Status(none);
    Publish(none);
    Status(StrPrintf("Angle=%.2f  Wvl=%.5g%s:    Overloaded        ", angle, wvl, unit));
    return 0;
  }
  AnalyzerInUse = row.analyzer != 0 ? 1 : 0;
  const int state = std::clamp(static_cast<int>(b.PolState), 0, 3);
  const int type = state == 0 ? RTDataType : row.types[state];
  const int before = set.numPoints;
  // A map's points carry their position as time and stamp.
  const double tv = map ? n.RecPos1 : timeValue, sv = map ? n.RecPos2 : stampValue;
  RTRecordPoint(type, i, 0, run.scale, i, b.Wvl, n.Angle, tv, sv, 1);
  if (row.records == 2 && AnalyzerPartner(type) >= 0)
    RTRecordPoint(AnalyzerPartner(type), i, 0, run.scale, i, b.Wvl, n.Angle, tv, sv, 1);
  const bool recorded = set.numPoints > before;
  const DataPoint* last = recorded ? &set.points[set.numPoints - 1] : nullptr;
  // Read now: the graph may sort the set after the point.
  if (value != nullptr && last != nullptr) *value = last->value1;
  std::string ratio =
      StrPrintf("Angle=%.2f  Wvl=%.5g%s:    R/T=%.5f\xB1%.5f        ", angle, wvl, unit,
                last != nullptr ? last->value1 : 0.0, last != nullptr ? last->sigma1 : 0.0);
  if (ScanSettings.UseRefDet != 0)
    ratio += StrPrintf("\nRef Intensity=%.6g                   ", RTRefIntensity);
  Publish(ratio);
  Status(ratio + PolLine() + "      " +
         (map ? StrPrintf("\nX=%.2f, Y=%.2f", n.RecPos1, n.RecPos2) : std::string()) +
         ProgressLine(run) + "      " +
         (Diagnose() ? NumeratorSlitLine(run, i, map ? 0 : timeValue, map ? 0 : stampValue)
                     : std::string()));
  if (recorded) {
    run.graphOwed = true;
    const std::uint32_t now = TickMs();
    if (!run.graphStarted || static_cast<std::uint32_t>(now - run.graphLast) >= kScanGraphRefreshMs)
      NumeratorGraph(run);
  }
  // Only the capacity check: the numerator's graph is its own.
  if (ScanAfterPoint(0) != 0) return 1;
  WaitWithMessages(1);
  return 0;
}

// Records numerator i of a run without interleaving (a family of one, its
// numerator index that of its baseline point), with the diagnose log's
// lines around it.
int RecordAlone(RTRun& run, int i, int ol, double angle, bool map, double timeValue = 0,
                double stampValue = 0, double* value = nullptr) {
  constexpr int kNoGroupEnd = 9999999;
  SaveDataLog("before", i, i, i + 1, kNoGroupEnd);
  SaveDataLog("inside", i, i, i + 1, kNoGroupEnd);
  const int r = RecordNumerator(run, i, i, ol, angle, map, timeValue, stampValue, value);
  SaveDataLog("done", i, i, i + 1, kNoGroupEnd);
  return r;
}

// The status of an interleaved numerator measurement (ol: the detector
// overloaded).
void InterleavedNumeratorStatus(const RTPoint& n, int ol, bool map) {
  const double wvl = AngstromToSpectral(n.Wvl);
  const char* unit = SpectralUnitSymbol();
  if (ol != 0) {
    const std::string line = StrPrintf(
        "Numerator data:  Ang=%.2f, Wvl=%.5g%s  (detector overloaded) ", n.Angle, wvl, unit);
    Status(line);
    Publish(line);
    return;
  }
  std::string line =
      StrPrintf("Numerator data:  Ang=%.2f, Wvl=%.5g%s, Intensity=%.6g", n.Angle, wvl, unit, n.DC);
  if (map) line += StrPrintf(", X=%.2f, Y=%.2f", n.RecPos1, n.RecPos2);
  if (ScanSettings.UseRefDet != 0)
    line += StrPrintf("\nRef Intensity=%.6g                   ", RTRefIntensity);
  Status(line);
  Publish(line);
}

// One member of an interleaved family: an angle and a position of the
// numerator list, measured against every baseline point in turn.
struct FamilyMember {
  double angle = 0, set1 = 0, set2 = 0, set3 = 0, rec1 = 0, rec2 = 0, rec3 = 0;
};

// The interleaved passes. Each baseline point i has a family of F
// numerators (numerator i x F + k at member k's angle and position).
// Baseline group 1 measures the baselines of a time window, the numerator
// group their families' numerators, baseline group 2 the baselines again;
// each ratio is then taken against its baseline interpolated to the
// numerator's own time, so that a source drifting linearly in time
// cancels. With several members the numerator group also ends at its
// window, possibly inside a family; the next cycle measures that family's
// baseline again and goes on with the numerators left.
void InterleavedGroups(RTRun& run, const std::vector<FamilyMember>& family, int trans, bool map) {
  ScanSettingsRec& s = ScanSettings;
  AngleBase_Class* base = CurrentAngleBase();
  Translator_Class* translator = PresentTranslator();
  const int F = std::max(static_cast<int>(family.size()), 1);
  const int total = RTBaselineCount * F;
  RTNumeratorCount = total;
  RTNumeratorStore.assign(static_cast<std::size_t>(total), RTPoint{});
  for (int i = 0; i < RTBaselineCount; ++i) {
    RTBaselineStore[static_cast<std::size_t>(i)].Measured = 0;
    for (int k = 0; k < F; ++k) {
      RTPoint& n = RTNumeratorStore[static_cast<std::size_t>(i * F + k)];
      const FamilyMember m =
          family.empty() ? FamilyMember{AngStart} : family[static_cast<std::size_t>(k)];
      n.Angle = static_cast<float>(m.angle);
      n.SetPos1 = static_cast<float>(m.set1), n.SetPos2 = static_cast<float>(m.set2);
      n.SetPos3 = static_cast<float>(m.set3);
      n.RecPos1 = static_cast<float>(m.rec1), n.RecPos2 = static_cast<float>(m.rec2);
      n.RecPos3 = static_cast<float>(m.rec3);
      n.BaseIndex = i;
    }
  }
  enum Phase { kBaseline1, kNumerators, kBaseline2 } phase = kBaseline1;
  const auto now = ScanMinutes;
  const double T = s.InterleaveTime;
  const double baselineWindow = T / (60.0 * F) - 0.002, numeratorWindow = T / 30 - 0.002;
  double windowStart = now(), windowEnd = windowStart + baselineWindow;
  const auto window = [&](double length) {
    windowStart = now();
    windowEnd = windowStart + length;
  };
  int inum = 0, start = 0, end = 9999999;
  if (Diagnose()) {
    const FamilyMember m = family.empty() ? FamilyMember{AngStart} : family.front();
    NextPointLog(m.angle, m.set1, m.set2, m.set3, m.rec1, m.rec2, m.rec3);
    LogDiagnoseS(
        StrPrintf("inum=%d, iVUVRTend=%d, iVUVRTstart=%d, times(%.3f,%.3f), "
                  "gRTzstagetime=%.3f",
                  inum, end, start, windowStart, windowEnd, ZStageMinutes(run)));
    LogDiagnose("starting loop over baseline points");
  }
  const int dataRevs = s.Revs, baselineRevs = std::max(s.Revs / 2, 1);
  // The member the angle base stands at (-1: at a baseline) and the one
  // whose position the translator holds (-1: elsewhere).
  int standing = -1, positioned = -1;
  bool firstOfGroup = true, stop = false;
  const auto toBaseline = [&](bool first) {
    if (s.BaselineXY != 0 && (first || positioned >= 0)) {
      if (!BaselineToItsPosition()) return false;
      positioned = -1;
    }
    InterleavedBaselineShim(run, first);
    standing = -1;
    return true;
  };
  const std::vector<double> noSweep{0.0};
  while (inum < total && !Cancelled() && !Lost() && run.endCode == 0 && !stop) {
    const int i = inum / F;
    RTPoint& b = RTBaselineStore[static_cast<std::size_t>(i)];
    LoopStartLog(i);
    // Baseline group 2 passes over a family whose numerators in the group
    // all lie beyond the safety limits.
    const int familyEnd = std::min((i + 1) * F, end);
    bool any = false;
    if (phase == kBaseline2) {
      for (int m = inum; m < familyEnd; ++m)
        if (RTNumeratorStore[static_cast<std::size_t>(m)].Angle != -999) any = true;
      if (!any && Diagnose())
        LogDiagnoseS(StrPrintf("baseline2 skip: i=%d, inum=%d, ivuvrtend=%d, iloop=%d", i, inum,
                               end, familyEnd));
    }
    SweepLog(noSweep, noSweep);
    SweepStepLog(0, 0);
    RTScanAutoSave(0);
    int ol = 0, r = 0, next = inum + 1;
    if (phase == kBaseline1) {
      if (!toBaseline(firstOfGroup)) {
        run.endCode = 2;
        break;
      }
      // The operator's move of a manual stage takes its own time.
      if (firstOfGroup && ManualZ()) window(baselineWindow);
      s.Revs = baselineRevs;
      b.Measured = 0;
      if (Diagnose()) LogDiagnose("make next measurement");
      r = baselinemeas(i, &ol, 0, inum, 0);
      if (Diagnose()) LogDiagnose("do something with measurement");
      if (r == 0) InterleavedBaselineStatus(run, i, ol);
      s.Revs = dataRevs;
      if (r == 0 && (ol != 0 || b.Underload != 0)) b.Skip = 1;
      next = std::min((i + 1) * F, total);
    } else if (phase == kNumerators) {
      RTPoint& n = RTNumeratorStore[static_cast<std::size_t>(inum)];
      const int k = inum % F;
      if (b.Skip == 0 && n.Angle != -999) {
        if (firstOfGroup && ManualZ() && ClassOf(RTDataType) == 3) {
          ShowInfoBoxFlag("Move sample into the beam for interleaved reflection scan.", 1);
          ZStageMoved(run);
          window(numeratorWindow);
        }
        if (F > 1 && Diagnose()) {
          LogDiagnoseS(
              StrPrintf("interleaveang: i=%d, inum=%d, ang=%.3f, ifamily=%d", i, inum, n.Angle, k));
          LogDiagnoseS(StrPrintf("interleavexyz: i=%d, inum=%d, rpos=%.3f(%.3f), tpos=%.3f(%.3f)",
                                 i, inum, n.RecPos1, n.SetPos1, n.RecPos2, n.SetPos2));
        }
        const FamilyMember* m = family.empty() ? nullptr : &family[static_cast<std::size_t>(k)];
        if (map && translator != nullptr && m != nullptr &&
            (positioned < 0 || family[static_cast<std::size_t>(positioned)].set1 != m->set1 ||
             family[static_cast<std::size_t>(positioned)].set2 != m->set2)) {
          Status("Moving Translator ...");
          if (!ScanMapMoveTo(*translator, m->set1, m->set2, false)) {
            if (!ReplyIsError()) ShowErrorBox("The translator refused a position of the map.");
            run.endCode = 2;
            break;
          }
          positioned = k;
        } else if (!map && positioned < 0) {
          if (!BackToTheSample(run)) {
            run.endCode = 2;
            break;
          }
          positioned = k;
        }
        if (standing != k) {
          if (base->AngleSet(n.Angle, trans, 0) != 0) {
            if (base->keptOutside == 0) {
              run.endCode = 2;
              break;
            }
          } else {
            NumeratorZ(run);
          }
          standing = k;
        }
        r = MeasureNumerator(run, inum, &ol);
        n.Overload = ol;
        if (r == 0 && n.Angle != -999) InterleavedNumeratorStatus(n, ol, map);
      }
    } else {
      // Baseline group 2: this family's numerators in the group.
      if (b.Skip == 0 && any) {
        if (!toBaseline(firstOfGroup)) {
          run.endCode = 2;
          break;
        }
        const RTPoint first = b;
        s.Revs = baselineRevs;
        if (Diagnose()) LogDiagnose("make next measurement");
        r = baselinemeas(i, &ol, RTNumeratorStore[static_cast<std::size_t>(inum)].Time, inum, 0);
        if (Diagnose()) LogDiagnose("do something with measurement");
        if (r == 0) InterleavedBaselineStatus(run, i, ol);
        s.Revs = dataRevs;
        if (r == 0) SaveDataLog("before", i, inum, (i + 1) * F, end);
        for (int m = inum; m < familyEnd && r == 0; ++m) {
          SaveDataLog("inside", i, m, (i + 1) * F, end);
          const RTPoint& n = RTNumeratorStore[static_cast<std::size_t>(m)];
          if (n.Angle == -999) continue;
          // The second baseline again, interpolated to this numerator's time.
          b = first;
          r = baselinemeas(i, &ol, n.Time, m, 1);
          if (r != 0) break;
          // A too dark baseline divides nothing, as an overloaded one.
          const int bad = ol != 0 || n.Overload != 0 || b.Underload != 0 ? 1 : 0;
          if (bad != 0) run.overloaded = 1;
          if (RecordNumerator(run, i, m, bad, n.Angle, map) != 0) {
            stop = true;
            break;
          }
        }
        if (r == 0) SaveDataLog("done", i, inum, (i + 1) * F, end);
      }
      next = familyEnd;
    }
    if (r >= 1) {
      run.endCode = r;
      break;
    }
    if (Diagnose()) LogDiagnose("did something with measurement");
    firstOfGroup = false;
    // The state machine: a group ends at its last point or its window.
    LoopEndLog(inum, end, start, i, total, now(), windowStart, windowEnd);
    const auto phaseLog = [](const char* name) {
      if (Diagnose()) LogDiagnose(name);
    };
    if (phase == kBaseline1) {
      phaseLog("dbase1a");
      const bool gchange = NextGratingChanges(i);
      inum = next;
      if (inum >= total || now() > windowEnd || gchange) {
        phaseLog("dbase1b");
        window(numeratorWindow);
        phase = kNumerators;
        end = inum / F * F;  // whole families
        inum = start;
        firstOfGroup = true;
        if (Diagnose())
          LogDiagnoseS(StrPrintf(
              "baseline1group: inum=%d, iVUVRTend=%d, iVUVRTstart=%d, i=%d "
              "times(%.3f,%.3f,%.3f), gchange=%d",
              inum, end, start, inum / F, now(), windowStart, windowEnd, gchange ? 1 : 0));
      }
    } else if (phase == kNumerators) {
      phaseLog("dnum1a");
      inum = next;
      if (inum >= end || (F > 1 && now() > windowEnd)) {
        phaseLog("dnum1b");
        end = inum;
        phase = kBaseline2;
        inum = start;
        firstOfGroup = true;
        if (Diagnose())
          LogDiagnoseS(StrPrintf("numerator_group: inum=%d, iVUVRTend=%d, iVUVRTstart=%d, i=%d",
                                 inum, end, start, inum / F));
      }
    } else {
      phaseLog("dbase2a");
      inum = next;
      if (inum >= end) {
        phaseLog("dbase2b");
        window(baselineWindow);
        phase = kBaseline1;
        start = inum = end;
        end = 9999999;
        firstOfGroup = true;
        if (Diagnose())
          LogDiagnoseS(StrPrintf("baseline2group: inum=%d, iVUVRTend=%d, iVUVRTstart=%d, i=%d",
                                 inum, end, start, inum / F));
      }
    }
  }
}

// The tilt map of baseline point i: the numerator measured with the tilt
// stage at every (ss, ss2) of the sweep around its alignment position,
// each recorded with its two offsets as time and stamp, and each offset
// entering its statistic weighted by the DC intensity, so that the
// weighted means give the intensity centroid of the tilt. Not 0 when the
// pass must stop.
int TiltMapSweep(RTRun& run, SampleTilt_Class& tilt, const std::vector<double>& sweep, int i,
                 double angle, int trans, RunningStats_Class& statX, RunningStats_Class& statY) {
  AngleBase_Class* base = CurrentAngleBase();
  RTPoint& n = RTNumeratorStore[static_cast<std::size_t>(i)];
  const double x0 = tilt.alignX, y0 = tilt.alignY;
  int stop = 0;
  for (std::size_t a = 0; a < sweep.size() && stop == 0; ++a) {
    for (std::size_t b = 0; b < sweep.size() && stop == 0; ++b) {
      if (Cancelled() || Lost()) {
        stop = 1;
        break;
      }
      const double ss = sweep[a], ss2 = sweep[b];
      SweepStepLog(ss, ss2);
      RTScanAutoSave(0);
      if (tilt.MoveXY(x0 + ss, y0 + ss2, 0) == 0 || base->AngleSet(angle, trans, 0) != 0) {
        if (base->keptOutside != 0) {
          n.Angle = -999;
          ++RTSkippedBaselines;
          continue;
        }
        run.endCode = 3;
        stop = 1;
        break;
      }
      n.Angle = static_cast<float>(angle);
      int ol = 0;
      if (MeasureNumerator(run, i, &ol) >= 1) {
        stop = 1;
        break;
      }
      if (n.Angle == -999) continue;
      RunningStats_AddWeighted(statX, ss, n.DC);
      RunningStats_AddWeighted(statY, ss2, n.DC);
      if (RecordAlone(run, i, ol, angle, false, ss, ss2) != 0) stop = 1;
    }
  }
  if (stop == 0 && Diagnose()) LogDiagnose("did something with measurement");
  if (!Lost()) SampleTiltMoveToAlign(&tilt);
  const std::string line = StrPrintf(" TiltMap: xave=%.3f\xB1%.3f, yave=%.3f\xB1%.3f, num=%d",
                                     statX.xave, statX.sigx, statY.xave, statY.sigx, statX.num);
  LogMessageS(line);
  if (Remote() && !ReplyIsError()) DDE_Return += line;
  return stop;
}

// The most steps a scatter sweep (or a tilt map's axis) may have.
constexpr double kScatterStepsMax = 10000;

// The sweep's scatter angles from start to end (plus 0.0001) by step.
std::vector<double> SweepAngles(double start, double end, double step) {
  std::vector<double> v;
  step = std::fabs(step);
  if (!(step > 0)) step = 1;
  for (int k = 0; k <= 100000; ++k) {
    const double a = start + k * step;
    if (a > end + 0.0001) break;
    v.push_back(a);
  }
  if (v.empty()) v.push_back(start);
  return v;
}

// The centre of the next tracked sweep: the grating equation carries an
// order at c from the previous wavelength to this one (its sine grows with
// the wavelength).
double TrackedCentre(double c, double wvl, double previousWvl) {
  constexpr double kDeg = 3.14159265358979323846 / 180.0;
  const double x = std::clamp(wvl * std::sin(std::fabs(c) * kDeg) / previousWvl, -0.9999, 0.9999);
  const double next = 90 - std::acos(x) / kDeg;
  return c < 0 ? -next : next;
}

// One scatter sweep of baseline point i at the sample angle: the detector
// (or the sample) turned to every scatter angle of the sweep, the
// numerator measured and recorded with the scatter angle as its time, and
// the peak tracker fed. Not 0 when the pass must stop.
int ScatterSweep(RTRun& run, int i, double angle, int trans, const std::vector<double>& sweep,
                 PeakTracker& peak) {
  const ScanSettingsRec& s = ScanSettings;
  AngleBase_Class* base = CurrentAngleBase();
  RTPoint& n = RTNumeratorStore[static_cast<std::size_t>(i)];
  for (const double ss : sweep) {
    if (Cancelled() || Lost()) return 1;
    SweepStepLog(ss, 0);
    RTScanAutoSave(0);
    RTSampleAngle = angle;
    base->keptOutside = 0;
    const int moved = s.ScatterDet != 0 ? base->ScatterDet(ss, angle, RTBasePosition, trans)
                                        : base->ScatterSample(ss, angle, RTBasePosition, trans);
    if (moved != 0) {
      if (base->keptOutside != 0) {
        // Beyond the safety limits: counted and shown at the end.
        n.Angle = -999;
        ++RTSkippedBaselines;
        continue;
      }
      run.endCode = 3;
      return 1;
    }
    if (base->clamped != 0) {
      // The base stopped at its safety limit, not at this scatter angle: a
      // reading there would be recorded under an angle it was not taken at.
      n.Angle = -999;
      ++RTSkippedBaselines;
      continue;
    }
    n.Angle = static_cast<float>(angle);
    int ol = 0;
    if (MeasureNumerator(run, i, &ol) >= 1) return 1;
    if (n.Angle == -999) continue;
    double recorded = 0;
    if (RecordAlone(run, i, ol, angle, false, ss, 0, &recorded) != 0) return 1;
    if (n.DC > peak.strongest) {
      peak.strongest = n.DC;
      peak.angle = ss;
      peak.strength = recorded;
    }
  }
  return 0;
}

// The grating log's line of a tracked point: its wavelength, the specular
// (sample) angle, the order's peak and the groove density it gives. The
// sample sweep puts order m where 2 cos(A) sin(peak) = m lambda G at the
// sample angle A, so the first order's G is 2 sin|peak| cos(A) / lambda
// (per mm, lambda taken from Angstrom).
void LogTrackedPoint(int i, double wvl, double specular, const PeakTracker& peak, bool& headed) {
  constexpr double kDeg = 3.14159265358979323846 / 180.0;
  if (!headed) {
    LogDiffGrating("\n", 0);
    LogDiffGrating(" \n\t wvl(\xC5) \t specular(\xB0) \t peak(\xB0) \t G(1/mm) \t peak strength",
                   0);
    headed = true;
  }
  const double g = 2e7 * std::sin(std::fabs(peak.angle) * kDeg) * std::cos(specular * kDeg) / wvl;
  LogDiffGrating(StrPrintf("%d  \t%.1f  \t%.2f  \t%.3f  \t%.3f  \t%.3g", i, wvl, specular,
                           peak.angle, g, peak.strength)
                     .c_str(),
                 0);
}

// The numerator pass.
void NumeratorPass(RTRun& run) {
  ScanSettingsRec& s = ScanSettings;
  const RTTypeRow& row = Row();
  PSG_Class& psg = *CurrentPsg();
  Mono_Class& mono = *CurMono;
  ScanList& list = GlobalScanList;
  // A scatter or tilt-map run whose baseline was on the sample measures at
  // each baseline point's own angle.
  const bool baselineAngles = (s.BaselineIncludesSample != 0 || run.baselineOnSample != 0) &&
                              (s.Scatter != 0 || RTTiltMap != 0);
  list.ScanList_SetAngRange(static_cast<float>(AngStart),
                            static_cast<float>(baselineAngles ? AngStart : AngEnd),
                            static_cast<float>(AngBy));
  const double oneWvl = RTBaselineStore.front().Wvl;
  list.ScanList_SetWvlList(1, &oneWvl);
  list.ScanList_SetPolRange(0, 0, 0);
  Translator_Class* translator = ActiveTranslator();
  const bool map = s.ScanStyle == 1 && translator != nullptr && translator->IsPresent() != 0;
  const auto f = [](double v) { return static_cast<float>(v); };
  if (map && MapList != 0 && ScanListXYZnum > 0)
    list.ScanList_SetXYZList(ScanListXYZnum, DDE_ScanXYZList.data());
  else if (map)
    list.ScanList_SetXYZGrid(f(s.MapStart1), f(s.MapEnd1), f(s.MapBy1), f(s.MapStart2),
                             f(s.MapEnd2), f(s.MapBy2), 0, 0, 1);
  else
    list.ScanList_SetXYZGrid(0, 0, 0, 0, 0, 0, 0, 0, 1);
  list.ScanList_Build();
  if (list.PtCount < 1 || list.ScanPtList.empty()) {
    ShowErrorBoxS("No measurement points in list.\n\n" + list.Message);
    run.endCode = 10;
    return;
  }
  list.ScanList_Validate();
  if (list.ActiveCount < 1) {
    ShowErrorBoxS("No valid measurement points found in list.\n\n" + list.Message);
    run.endCode = 11;
    return;
  }
  if (list.ActiveCount < list.PtCount) {
    if (Remote()) {
      LogMessage("ZOR RT scan: Some measurement points are not valid and will be skipped.");
    } else if (platform::MessageBox(MainWindowHandle.load(),
                                    list.Message + "\n\nContinue with measurement?",
                                    "D.R.U.X. Scan", platform::kMbOkCancel) != IDOK) {
      run.endCode = 12;
      return;
    }
  }
  if (Diagnose()) {
    LogDiagnose("Pre-Numerator");
    list.ScanList_DLog(0);
  }
  // By position, then angle: the translator moves once per position.
  const int order[8] = {3, 2, 0, 0, 0, 0, 0, 0};
  list.ScanList_SortNumberScans(order);
  if (list.ScanList_Rewind() != 0) {
    ShowErrorBox("No valid measurement points found in list.");
    run.endCode = 13;
    return;
  }
  if (Diagnose()) {
    LogDiagnose("primary baselining done");
    LogDiagnose("get numerators");
  }
  RTNumeratorCount = RTBaselineCount;
  RTNumeratorStore.assign(static_cast<std::size_t>(RTNumeratorCount), RTPoint{});
  for (int i = 0; i < RTNumeratorCount; ++i) {
    RTNumeratorStore[static_cast<std::size_t>(i)].BaseIndex = i;
    RTNumeratorStore[static_cast<std::size_t>(i)].Angle = static_cast<float>(AngStart);
  }
  RTDataType = row.types[0];
  if (RTForceFilterData >= 0) mono.FilterMoveTo(static_cast<float>(RTForceFilterData));
  RefDetInUse = RTRefDetHeader = s.UseRefDet;
  Status("Moving Monochromator ...");
  Status("Moving Goniometer ...");
  if (RTInterleaveActive == 0) {
    if (RTSampleIntoBeam(RTDataType) == 0) {
      run.endCode = 2;
      return;
    }
    ZStageMoved(run);
  }
  DataSet& set = ExpData[CurrentDataSlot];
  if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
  if (run.append == 0) {
    DataSet_Delete(&set);
    set.rtMethodLine[0] = '\0';
  }
  set.mode = 0;
  set.stamp1Kind = set.stamp2Kind = 0;
  if (map) {
    run.map = 1;
    if (Diagnose()) LogDiagnose("RT mapping");
    s.Scatter = 0;
    MapSetMode(set, *translator);
  }
  // A tilt map sweeps both tilt axes over the scatter range around the
  // stage's alignment position.
  SampleTilt_Class* tilt = RTTiltMap != 0 ? TiltStage() : nullptr;
  std::vector<double> sweep{0.0};
  RunningStats_Class tiltX, tiltY;
  if (tilt != nullptr) {
    if (Diagnose()) LogDiagnose("RT tiltmap");
    set.mode = 3;
    s.ScatterBy = std::fabs(s.ScatterBy);
    if (s.ScatterBy == 0) s.ScatterBy = 1, s.ScatterEnd = s.ScatterStart;
    if (s.ScatterStart > s.ScatterEnd) std::swap(s.ScatterStart, s.ScatterEnd);
    sweep.clear();
    for (int k = 0;; ++k) {
      const double ss = s.ScatterStart + k * s.ScatterBy;
      if (ss > s.ScatterEnd + 0.0001 || k > 10000) break;
      sweep.push_back(ss);
    }
  }
  const bool scatter = s.Scatter != 0 && tilt == nullptr;
  if (scatter) {
    if (Diagnose()) LogDiagnose("RT scatter");
    set.stamp1Kind = 10;  // "Scatterometry"
    s.ScatterBy = std::fabs(s.ScatterBy);
    if (s.ScatterStart > s.ScatterEnd) std::swap(s.ScatterStart, s.ScatterEnd);
    sweep = SweepAngles(s.ScatterStart, s.ScatterEnd, s.ScatterBy);
  }
  run.graphQuantity = ClassOf(RTDataType) == 3 ? 6033 : 6032;
  run.graphSort = RTBaselineCount < list.AngCount || s.Scatter != 0 ? 1 : 0;
  run.graphOwed = run.graphStarted = false;
  const int nsweep = static_cast<int>(sweep.size() * (tilt != nullptr ? sweep.size() : 1));
  // Grating tracking: after the first point's wide sweep each point is
  // swept over a narrow range around the order's angle the grating
  // equation predicts from the previous point.
  PeakTracker& peak = run.peak;
  peak = PeakTracker{};
  peak.angle = (s.ScatterStart + s.ScatterEnd) / 2;
  bool tracking = false, headed = false;
  int previous = -1;
  double previousWvl = 0;
  const auto trackedRange = [&](double centre) {
    return SweepAngles(centre - s.ScatterTrackRange / 2, centre + s.ScatterTrackRange / 2,
                       s.ScatterTrackBy);
  };
  RTSampleAngle = AngStart;
  AngleBase_Class* base = CurrentAngleBase();
  RTBasePosition = base->AxisPosGet(1);
  run.total = nsweep * list.ActiveCount * RTBaselineCount;
  run.done = 0;
  run.startTick = TickMs();
  ScanStartTick = run.startTick;
  Status("Preparing Hardware for scan ...");
  const int trans = ClassOf(RTDataType) == 3 ? 0 : 1;
  double lastAngle = AngStart;
  if (RTInterleaveActive != 0) {
    // Every angle and position of the list is one member of each baseline
    // point's family.
    std::vector<FamilyMember> family;
    while (list.Scan_SplitScanNext() != 0) {
      FamilyMember m;
      list.ScanList_GetAng(&m.angle);
      list.ScanList_GetXYZ(&m.set1, &m.set2, &m.set3, &m.rec1, &m.rec2, &m.rec3);
      list.ScanList_MarkDone();
      family.push_back(m);
    }
    for (int i = 0; i < RTBaselineCount; ++i) RTBaselineStore[static_cast<std::size_t>(i)].Skip = 0;
    InterleavedGroups(run, family, trans, map);
  }
  const std::vector<double> noSweep{0.0};
  while (RTInterleaveActive == 0 && list.Scan_SplitScanNext() != 0 && !Lost() && run.endCode == 0) {
    if (set.numPoints + 3 >= DataPointCapacity.load()) break;
    double angle = AngStart;
    list.ScanList_GetAng(&angle);
    // The position commanded and the one recorded with the points.
    double set1 = 0, set2 = 0, set3 = 0, rec1 = 0, rec2 = 0, rec3 = 0;
    const int moved = list.ScanList_GetXYZ(&set1, &set2, &set3, &rec1, &rec2, &rec3);
    list.ScanList_MarkDone();
    if (map && moved != 0) {
      Status("Moving Translator ...");
      if (!ScanMapMoveTo(*translator, set1, set2, false)) {
        if (!ReplyIsError()) ShowErrorBox("The translator refused a position of the map.");
        run.endCode = 2;
        break;
      }
    } else if (!map && RTInterleaveActive == 0 && !BackToTheSample(run)) {
      run.endCode = 2;
      break;
    }
    if (Translator_Class* t = PresentTranslator())
      run.sampleX = t->uGetPos(1), run.sampleY = t->uGetPos(2);
    NextPointLog(angle, set1, set2, set3, rec1, rec2, rec3);
    if (angle != lastAngle && base->AngleSet(angle, trans, 0) != 0) {
      if (base->keptOutside == 0) {
        run.endCode = 2;
        break;
      }
    }
    lastAngle = angle;
    RTSampleAngle = angle;
    // The group window of the point (only interleaving ends groups on it).
    const double windowStart = ScanMinutes(),
                 windowEnd = windowStart + s.InterleaveTime / 60.0 - 0.002;
    if (Diagnose())
      LogDiagnoseS(
          StrPrintf("inum=%d, iVUVRTend=%d, iVUVRTstart=%d, times(%.3f,%.3f), "
                    "gRTzstagetime=%.3f",
                    0, 9999999, 0, windowStart, windowEnd, ZStageMinutes(run)));
    for (int i = 0; i < RTBaselineCount; ++i) RTBaselineStore[static_cast<std::size_t>(i)].Skip = 0;
    SkipLog();
    SkipRules();
    SkipLog();
    if (Diagnose()) {
      LogDiagnoseS(StrPrintf("psux=%d%d%d%d", row.p, row.s, row.u, row.x));
      LogDiagnose("starting loop over baseline points");
    }
    for (int i = 0; i < RTBaselineCount && !Cancelled(); ++i) {
      RTPoint& b = RTBaselineStore[static_cast<std::size_t>(i)];
      LoopStartLog(i);
      if (b.Skip != 0 || b.Overload != 0 || b.Underload != 0) {
        b.Skip = 1;
        continue;
      }
      RTScanAutoSave(0);
      RTPoint& n = RTNumeratorStore[static_cast<std::size_t>(i)];
      n.Angle = static_cast<float>(angle);
      n.SetPos1 = f(set1), n.SetPos2 = f(set2), n.SetPos3 = f(set3);
      n.RecPos1 = f(rec1), n.RecPos2 = f(rec2), n.RecPos3 = f(rec3);
      int stop = 0;
      if (tilt != nullptr) {
        const double at = baselineAngles ? static_cast<double>(b.Angle) : angle;
        SweepLog(sweep, sweep);
        stop = TiltMapSweep(run, *tilt, sweep, i, at, trans, tiltX, tiltY);
      } else if (scatter) {
        const double at = baselineAngles ? static_cast<double>(b.Angle) : angle;
        std::vector<double> range = sweep;
        if (s.ScatterTrack != 0 && previous >= 0) {
          if (!tracking) {
            // The first point again, over the narrow range around the
            // peak its wide sweep found.
            tracking = true;
            peak.Restart();
            const RTPoint& p = RTBaselineStore[static_cast<std::size_t>(previous)];
            RTPoint& pn = RTNumeratorStore[static_cast<std::size_t>(previous)];
            pn.Angle = static_cast<float>(angle);
            pn.SetPos1 = n.SetPos1, pn.SetPos2 = n.SetPos2, pn.SetPos3 = n.SetPos3;
            pn.RecPos1 = n.RecPos1, pn.RecPos2 = n.RecPos2, pn.RecPos3 = n.RecPos3;
            const double pAt = baselineAngles ? static_cast<double>(p.Angle) : angle;
            if (ScatterSweep(run, previous, pAt, trans, trackedRange(peak.angle), peak) != 0) break;
            LogTrackedPoint(previous, p.Wvl, pAt, peak, headed);
          }
          range = trackedRange(TrackedCentre(peak.angle, b.Wvl, previousWvl));
          peak.Restart();
        }
        SweepLog(range, noSweep);
        previousWvl = b.Wvl;
        stop = ScatterSweep(run, i, at, trans, range, peak);
        if (stop == 0 && Diagnose()) LogDiagnose("did something with measurement");
        if (stop == 0 && tracking) {
          LogTrackedPoint(i, b.Wvl, at, peak, headed);
          peak.Restart();
        }
        previous = i;
      } else {
        SweepLog(noSweep, noSweep);
        SweepStepLog(0, 0);
        int ol = 0;
        if (MeasureNumerator(run, i, &ol) >= 1) break;
        if (n.Angle != -999) stop = RecordAlone(run, i, ol, angle, map);
        if (stop == 0 && Diagnose()) LogDiagnose("did something with measurement");
      }
      if (stop != 0) break;
      LoopEndLog(i, 9999999, 0, i, RTNumeratorCount, ScanMinutes(), windowStart, windowEnd);
    }
    if (Cancelled()) break;
  }
  if (set.numPoints + 3 >= DataPointCapacity.load())
    ShowErrorBox("Maximum # of data points exceeded");
  // A cancel ends the loops as it ends the baseline pass.
  if (Cancelled() && run.endCode < 2) {
    if (Remote()) {
      if (!ReplyIsError()) ShowErrorBox("Escape key pressed");
    } else {
      run.endCode = 1;
    }
  }
  (void)psg;
}

void WrapUp(RTRun& run, bool actionStarted) {
  ScanSettingsRec& s = ScanSettings;
  const DataSet& set = ExpData[CurrentDataSlot];
  if (Diagnose())
    LogDiagnoseS(StrPrintf("RTScan::@TransEnd, bk=%d num_at_start=%d, num=%d", run.endCode,
                           run.numAtStart, set.numPoints));
  s.Revs = run.savedRevs;
  Mono_Class& mono = *CurMono;
  const bool lost = Lost();
  if (!lost && BaselineSampleXY != 0 && run.translatorKept != 0 &&
      (s.ScanStyle == 0 || RTBaselineOnly != 0)) {
    // The baseline was taken elsewhere: the translator goes back to where
    // the run found it.
    if (Translator_Class* t = PresentTranslator()) t->uMoveTo(run.keptX, run.keptY, 0);
  }
  if (!lost) {
    AngleBase_Class* base = CurrentAngleBase();
    if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(base->AngleGet());
    AngEnd = run.savedAngEnd;
    if (Row().userPol != 0) CurrentPsg()->PolMoveTo(CurrentPsg()->Polarizer.ps + RTUserPol);
    if (s.Scatter != 0) {
      // The scatter offset taken back.
      const int trans = ClassOf(RTDataType) == 3 ? 0 : 1;
      s.ScatterDet != 0 ? base->ScatterDet(0, AngStart, RTBasePosition, trans)
                        : base->ScatterSample(0, AngStart, RTBasePosition, trans);
    }
    if (ClassOf(RTDataType) != 3) base->AngleSet(RTAngExit, 0, 0);
    mono.SplitScanWrapUp(!Cancelled() && run.endCode == 0 ? 1 : 0);
  } else {
    AngEnd = run.savedAngEnd;
  }
  if (Diagnose()) LogDiagnose("RTScan:: hardware cleanup done");
  LightSwitch(kLightNeedUser, 0);
  DataSet& cur = ExpData[CurrentDataSlot];
  for (int i = 0; i < cur.numPoints; ++i) cur.points[i].selected = 1;
  if (run.map != 0 && cur.numPoints > 0) {
    // A map's points grouped by position for its graph.
    GraphSortPoints(&cur, 0);
    DataSet_CountGroups(&cur, 0);
    // The graph shows the map at its first point's wavelength and angle.
    GraphSetMapWvlAngle(cur.points[0].wvl, cur.points[0].angle);
    ExpDataWindowRepaint();
    GraphRefresh(0);
  }
  if (run.graphOwed) NumeratorGraph(run);
  ScanGraphFlush();
  if (s.AutoSave != 0) {
    RTStoreMethod();
    RTScanAutoSave(1);
    if (Diagnose()) LogDiagnose("RTScan:: background data save done");
  }
  if (lost) ScanLostInitMessage();
  if (RTSkippedBaselines > 0)
    ReportLoss(
        StrPrintf("%d baseline points were skipped because the requested angle was "
                  "beyond currently defined safety limits.",
                  RTSkippedBaselines));
  if (RTSkippedData > 0)
    ReportLoss(
        StrPrintf("%d data points were skipped because the requested angle was beyond "
                  "currently defined safety limits.",
                  RTSkippedData));
  if (VuvForced != 0)
    ShowInfoBox(
        "The VUV purge was not verified.  Data acquisition in the VUV range was attempted but "
        "results may not be satisfactory.");
  // The VUV warning above leaves the data measured; these lost points.
  if (run.overloaded != 0) ReportLoss("The detector was overloaded for one or more data points");
  if (run.insufficient != 0)
    ReportLoss(
        "There was insufficient intensity at one or more wavelengths (these wavelengths were "
        "discarded from the baseline scan)");
  if (Remote() && Cancelled() && !ReplyIsError()) ShowErrorBox("Scan cancelled by user");
  RTStoreMethod();
  if (RTTiltMap != 0) {
    if (SampleTilt_Class* tilt = TiltStage(); tilt != nullptr && !lost) SampleTiltMoveToAlign(tilt);
    RTTiltMap = 0;
  }
  if (Remote()) {
    if (s.AutoSave != 0)
      LogMessageS(StrPrintf("ZOR RT File %s  %s", s.AutoSaveFile.c_str(), cur.comment));
  } else if (s.AutoSave != 0) {
    LogMessageS(StrPrintf("RT File %s  %s", s.AutoSaveFile.c_str(), cur.comment));
  } else if (platform::MessageBox(MainWindowHandle.load(), "Save experimental data?", "RT Scan",
                                  platform::kMbYesNo | platform::kMbIconQuestion, false) == IDYES) {
    if (DataFileSave(&cur, 0, 0))
      LogMessageS(StrPrintf("RT File %s  %s", cur.fileName, cur.comment));
  }
  // The box holds the operator's attention; a remote run gets none (the
  // information-box rule drops it).
  if ((s.AutoSave != 0 || run.endCode != 0 || Remote()) && IndicatorLight(kLightNeedUser).bit >= 0)
    ShowInfoBox("\nRT Scan completed\n");
  if (Diagnose()) LogDiagnose("RTScan:: final data save done");
  LightSwitch(kLightNeedUser, 0);
  LightSwitch(kLightBusy, 0);
  mono.UseRefRT = 0;
  (void)actionStarted;
  if (Diagnose()) LogDiagnose("RTScan:: end");
}

int Run(int style) {
  if (CurMono == nullptr || Lost()) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  AngleBase_Class* base = CurrentAngleBase();
  if (base->OverrideActive() != 0) {
    const char* text =
        SwitchActive(LoadLock.seal) != 0
            ? "The Load Lock is sealed and this prevents sample measurement."
            : "Sample stage goniometer motion is currently in an override state and this "
              "prevents sample measurement.";
    // A remote client must not read a scan that never ran as done.
    if (Remote())
      ShowErrorBox(text);
    else
      ShowInfoBox(text);
    return 0;
  }
  if (!Remote() && ExpData[CurrentDataSlot].numPoints > 0 &&
      platform::MessageBox(MainWindowHandle.load(), "Replace existing Experimental Data?",
                           "D.R.U.X. Scan", platform::kMbOkCancel) != IDOK)
    return 0;
  SwitchConfigActivate(base->AngleForSwitchConfig(), CurMono->CurDetGroup);
  if ((SystemNotCalibrated.load() != 0) != (RTBaselineUncal != 0)) RTBaselineCount = 0;
  RTForceFilterBase = RTForceFilterData = -1;
  ScanSettingsRec& s = ScanSettings;
  if (CurMono->AutoSlitAvailable == 0) s.RTAutoSlit = 0;
  if (RTScanCount == 0 && !Remote()) MeasMethod_LoadDefaultRT();
  ++RTScanCount;
  if (s.InterleaveAllowed == 0) s.Interleave = 0;
  RTSkippedBaselines = RTSkippedData = 0;
  RTRun run;
  // Only a remote run that asks for it publishes its status.
  RTReport = 0;
  if (Remote()) {
    if (!RemoteOptions(run)) return 0;
  } else {
    if (style >= 0) s.ScanStyle = style == 2 || style == 3 ? 0 : style;
    const int shown = ports::Hardware().ScanSettingsDialog(1);
    if (shown < 0) ShowErrorBox("The R&T scan settings dialog is not available yet");
    if (shown != 1) return 0;
    run.baselineOnSampleAngle = AngStart;
  }
  Mono_Class& mono = *CurMono;
  if (WvlBy >= 0) {
    if (WvlEnd < WvlStart) std::swap(WvlStart, WvlEnd);
    if (WvlBy == 0) WvlEnd = WvlStart, WvlBy = 1;
  }
  if (s.Scatter != 0 || RTTiltMap != 0) s.ScanStyle = 0;
  // A sweep of a huge step count would hold the instrument for days: it is
  // refused before anything moves.
  const auto steps = [](double from, double to, double by) {
    return by != 0 ? std::fabs(to - from) / std::fabs(by) : 0.0;
  };
  if ((s.Scatter != 0 || RTTiltMap != 0) &&
      (!(steps(s.ScatterStart, s.ScatterEnd, s.ScatterBy) <= kScatterStepsMax) ||
       (s.ScatterTrack != 0 &&
        !(steps(0, s.ScatterTrackRange, s.ScatterTrackBy) <= kScatterStepsMax)))) {
    RTTiltMap = 0;
    ShowErrorBoxS(StrPrintf("A scatter sweep may have at most %d steps; the scan was not started.",
                            static_cast<int>(kScatterStepsMax)));
    return 0;
  }
  run.savedRevs = s.Revs;
  if (s.RTDataOnly == 0 && s.BaselineIncludesSample != 0 && SystemNotCalibrated.load() != 0) {
    std::string text =
        "Error: System must be calibrated to correctly handle baseline including the sample.";
    if (AttachRtBaselineNot1() == 0)
      text += StrPrintf(
          "\nBaseline can not be performed in the straight-through configuration for the %s "
          "attachment.",
          AttachName().c_str());
    if (Remote())
      DDE_Return = text;
    else
      ShowErrorBoxS(text);
    return 0;
  }
  if (s.AutoSave != 0 && !Remote() && ScanAutoSaveFileAsk() != 0) return 0;
  if (s.AutoSave != 0) {
    std::string& path = s.AutoSaveFile;
    const std::size_t sep = path.find_last_of("\\/");
    if (path.find('.', sep == std::string::npos ? 0 : sep + 1) == std::string::npos) path += ".dat";
  }
  if (s.InterleaveTime < 0) s.InterleaveTime = 0;
  DetChannel& channel = DetChannels()[kRTDetChannel];
  PSG_Class& psg = *CurrentPsg();
  channel.dynoLevel = psg.I_Threshold;
  channel.underloadLevel = psg.I_MinUsable;
  channel.maxRevs = psg.MaxRevs;
  AnalyzerInUse = 0;
  LightSwitch(kLightBusy, 1);
  HardwareAction action("R&T Scan", 1, 1);
  HardCancelFlag = 0;
  AutoSaveTick = TickMs();
  DasKeepAlive(-1);
  if (base->needsHome != 0) {
    Status("Homing sample stage and detector arm goniometers ...");
    base->BaseHome();
    Status("Preparing for scan ...");
  }
  if (RTInterleaveActive != 0 && ManualZ() && ClassOf(RTDataType) != 3)
    ShowInfoBoxFlag("Move sample out of the beam to acquire interleaved transmission scan.", 1);
  mono.HomeValidate(0);
  mono.FilterHome(1, 1);
  Status("Preparing for scan ...");
  mono.MonoMidSlitWidthSet(mono.midslit);
  RTPolarizerForType(RTDataType, RTUserPol);
  if (s.RTDataOnly == 0 && SystemNotCalibrated.load() != 0) {
    psg.CompHome();
    if (SystemNotCalibrated.load() != 0) psg.PolHomeDo();
  }
  psg.ARMoveDefault();
  run.scale =
      ClassOf(RTDataType) == 3 ? SettingsNumber("dRefl", ".02") : SettingsNumber("dTrans", ".01");
  if (s.RTDataOnly != 0) {
    double a = SpectralToAngstrom(WvlStart), b = SpectralToAngstrom(WvlEnd);
    if (s.WvlDiscrete != 0) {
      const int n = std::clamp(s.WvlNum, 1, kWvlListMax);
      a = *std::min_element(s.WvlList, s.WvlList + n);
      b = *std::max_element(s.WvlList, s.WvlList + n);
    }
    RTBaselineWvlMin = std::min(a, b);
    RTBaselineWvlMax = std::max(a, b);
  }
  if (base->horizontal != 0 && ClassOf(RTDataType) == 2) AngStart = AngEnd = 0;
  run.savedAngEnd = AngEnd;
  if (s.Scatter != 0 || RTTiltMap != 0) RTInterleaveActive = 0;
  if (Translator_Class* t = PresentTranslator()) {
    run.translatorKept = 1;
    run.keptX = run.sampleX = t->uGetPos(1);
    run.keptY = run.sampleY = t->uGetPos(2);
  }
  run.startTick = TickMs();
  run.numAtStart = ExpData[CurrentDataSlot].numPoints;
  if (Diagnose()) LogDiagnose("\n\n\n\n***************** STARTING **********************");
  VuvLevel = VuvWvl = -1.0;
  VuvVerified = VuvForced = 0;
  if (s.RTDataOnly == 0) {
    if (BuildBaseline(run)) {
      run.total = static_cast<int>(RTBaselineStore.size());
      if (mono.VuvVerify != 0 && GlobalScanList.FlaggedCount > 0) {
        if (WaitForPurgeDuringScan(1) == 0)
          VuvVerified = 1;
        else if (!Cancelled())
          VuvForced = 1;
        if (Cancelled()) run.endCode = 2;
      }
      if (run.endCode == 0 && !Lost()) MeasureBaseline(run);
      if (Cancelled() && run.endCode < 2) {
        if (Remote())
          ShowErrorBox("Escape key pressed");
        else
          run.endCode = 1;
      }
    } else if (run.endCode == 0) {
      // The checks of the baseline list end the command without the wrap-up.
      LightSwitch(kLightBusy, 0);
      return 0;
    }
  } else {
    BaselineSample = s.BaselineIncludesSample != 0 || run.baselineOnSample != 0 ? 1 : 0;
    BaselineSampleAng = run.baselineOnSampleAngle;
    if (RTBaselineVuvVerified != 0 && mono.VuvVerify != 0) {
      if (WaitForPurgeDuringScan(1) == 0)
        VuvVerified = 1;
      else if (!Cancelled())
        VuvForced = 1;
    }
  }
  psg.Transmission = Row().trans;
  if (RTBaselineOnly == 0 && run.endCode == 0 && !Cancelled() && !Lost() && RTBaselineCount > 0)
    NumeratorPass(run);
  WrapUp(run, true);
  return 0;
}

}  // namespace rtscan

int RTScan(int style) { return rtscan::Run(style); }

void DDE_RTScan() { RTScan(0); }

void RTScan_ResetForTests() {
  RTBaselineStore.clear();
  RTNumeratorStore.clear();
  RTBaselineCount = RTNumeratorCount = RTBaselineType = RTBaselineGrating = 0;
  RTRefIntensity = 1.0, RefNumerator = 0;
  RTSkippedBaselines = RTSkippedData = 0;
  RTDataType = 4, RTUserPol = 45;
  RTBaselineOnly = RTSkipWvls = 0;
  RTForceFilterBase = RTForceFilterData = -1;
  RTInterleaveActive = RTBaselineUncal = RTBaselineVuvVerified = 0;
  RTBaselineWvlMin = RTBaselineWvlMax = 0;
  RTBaselineAuxDet = RTBaselineRefDet = RTSimScan = 0;
  RTNoiseRecord = RTSampleAngle = RTBasePosition = 0;
  AnalyzerInUse = RefDetInUse = RTRefDetHeader = RTScanCount = 0;
  RTTiltMap = 0;
}
