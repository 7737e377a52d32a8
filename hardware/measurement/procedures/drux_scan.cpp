#include "hardware/measurement/procedures/drux_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "core/ui_handles.h"
#include "data/data_file.h"
#include "data/data_info.h"
#include "data/data_set.h"
#include "data/data_window.h"
#include "graphs/graph_links.h"
#include "graphs/graph_quantity.h"
#include "graphs/graph_select.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/procedures/drux_scan_list.h"
#include "hardware/measurement/procedures/drux_scan_prepare.h"
#include "hardware/measurement/procedures/map_move.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/scan_list.h"
#include "hardware/measurement/procedures/scan_record.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/motion/loadlock/load_lock.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/mono_util.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/psg_point.h"
#include "hardware/psg/psg_point_result.h"
#include "platform/message_box.h"
#include "remote/dde_args.h"

namespace {

// Minutes between two ticks, the difference taken as unsigned 32 bits.
double MinutesSince(std::uint32_t from, std::uint32_t to) {
  return static_cast<std::uint32_t>(to - from) / 60000.0;
}

// The not-measured points a scan's reply names (the count covers all).
constexpr int kNotMeasuredListed = 10;

bool Cancelled() { return HardCancelFlag.load() != 0; }
bool Remote() { return DDE_mode.load() != 0; }
// The scan can measure: still initialised and calibrated.
bool Measurable() { return notinitall() == 0 && SystemNotCalibrated.load() == 0; }
bool ReplyIsError() { return !DDE_Return.empty() && DDE_Return[0] == 'E'; }
// The translator and time-marked rotator scans move the sample between
// points.
bool MapKind(int kind) { return kind == 1 || kind == 3; }
// The fitted translator of a map scan, or nullptr.
Translator_Class* MapTranslator() {
  Translator_Class* t = ActiveTranslator();
  return t != nullptr && t->IsPresent() != 0 ? t : nullptr;
}

// The graph refresh the throttle owes.
struct GraphThrottle {
  std::uint32_t last = 0;
  bool owed = false, started = false;
  int byAngle = 0;
};
GraphThrottle Graph;

void GraphShow() {
  GraphSelectDataSorted(6019, 0, 0, Graph.byAngle, 0, 0);
  Graph.last = TickMs();
  Graph.owed = false;
}

// State of one scan (16.106's table), reset at its start.
struct ScanRun {
  int kind = 0;
  int expected = 0, measured = 0, skippedAngles = 0;
  int scanChanged = 0, forceAngle = 1, forceWvl = 1, forcePosition = 1;
  double previousMark = -999.0, cycleStartMark = 0;
  int recorded = 0, pointsAtPassStart = 0, stoppedAtLimit = 0;
  int firstOfPass = 1;
  // Escape in the middle of a dynamic cycle, answered Yes: the cycle
  // completes, then the scan stops.
  int stopAfterCycle = 0;
  int savedActiveList = 0;
  // Points taken whose reduction gave no result, and where the first were.
  int notMeasured = 0;
  std::string notMeasuredWhere;
  // The principal-angle scan: the angle the last search reached, recorded
  // with every point of its group.
  double principalAngle = 0;
  // Map scans: the position the points are recorded with (the list's
  // saved X or R, Y or Theta) and the labels the status gives them.
  double xSave = 0, ySave = 0;
  std::string label1, label2;
};

// The status labels of a map scan's two recorded values.
void MapLabels(ScanRun& run) {
  Translator_Class* t = MapTranslator();
  if (run.kind == 3) {
    run.label1 = "", run.label2 = "Theta in \xB0";
  } else if (ScanSettings.MapStyle == 1) {
    if (t != nullptr && t->isThetaOnly() != 0)
      run.label1 = CurrentPsg()->SampleType == 6 ? "Pol in \xB0" : "";
    else
      run.label1 = "R in cm";
    run.label2 = "Theta in \xB0";
  } else {
    run.label1 = t != nullptr && t->isYaxisOnly() != 0 ? "" : "X in cm";
    run.label2 = t != nullptr && t->isXaxisOnly() != 0 ? "" : "Y in cm";
  }
}

// Hardware start: the action, the lights, the homing, the monochromator and
// the acquisition made ready.
void HardwareStart(const ScanRun& run) {
  HardCancelFlag = 0;
  LightSwitch(kLightBusy, 1);
  if (RTReport != 0) GraphSelectDataSorted(6019, 0, 0, 0, 0, 0);
  const char* title = DruxScanTitle(run.kind);
  const std::string preparing = StrPrintf("Preparing hardware for %s ...", title);
  HardwareStatusText(preparing);
  AngleBase_Class* base = CurrentAngleBase();
  if (base->needsHome != 0) {
    HardwareStatusText("Homing sample stage and detector arm goniometers ...");
    base->BaseHome();
    HardwareStatusText(preparing);
  }
  Mono_Class& mono = *CurMono;
  if (run.kind != 2) mono.FilterHome(0, 0);
  mono.MonoMidSlitWidthSet(mono.curslit);
  DasKeepAlive(-1);
  PSG_Class& psg = *CurrentPsg();
  psg.LowIntensity = 0;
  mono.MonoError = 0;
  if (!Remote()) mono.ShowErrors = 0;
}

// The current set emptied (unless appended to) and described for the kind.
void PrepareDataSet(const ScanRun& run) {
  DataSet& set = ExpData[CurrentDataSlot];
  const PSG_Class& psg = *CurrentPsg();
  // A set whose array was never made gets it now, so no point is lost.
  if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
  bool keep = false;
  if (run.kind == 0 || run.kind == 1) keep = Remote() && DDE_HasWord("append");
  if (run.kind == 2) keep = AppendToData != 0;
  if (run.kind == 3) keep = AppendToData != 0 || (Remote() && DDE_HasWord("append"));
  if (!keep) {
    DataSet_Delete(&set);
    if (run.kind != 2) set.rtMethodLine[0] = '\0';
  }
  if (run.kind == 0) {
    set.mode = 0;
    set.stamp1Kind = psg.SampleType == 6 ? 2 : psg.PrincipalAngleScan != 0 ? 3 : 0;
    set.stamp2Kind = 0;
  } else if (run.kind == 1) {
    Translator_Class* t = MapTranslator();
    const bool thetaOnly = t != nullptr && t->isThetaOnly() != 0;
    set.stamp2Kind = 0;
    if (ScanSettings.MapStyle != 1) {
      set.mode = 3;  // "XY-Scan"
      set.stamp1Kind = 0;
    } else if (!thetaOnly) {
      set.mode = 2;  // "RT-Scan"
      set.stamp1Kind = 0;
    } else {
      set.mode = psg.SampleType == 6 ? 4 : 0;
      set.stamp1Kind = 1;
    }
  } else if (run.kind == 3) {
    set.mode = 6;
    set.stamp1Kind = 1;
    set.stamp2Kind = 0;
  } else {
    // No user channel is fitted: the dynamic set's second stamp stays 0.
    set.mode = 6;
    set.stamp1Kind = 0;
    set.stamp2Kind = 0;
  }
  DataChanged = 1;
}

void StartMeasuring(ScanRun& run, int continueTimeBase) {
  ScanStartTick = TickMs();
  if (run.kind == 2 && GraphUpdateCycles > 1 && GlobalScanList.WvlCount > 1) GraphUpdateCycles = 1;
  if (run.kind == 2 || run.kind == 3) {
    if (continueTimeBase == 0 || DynStartValid == 0) {
      DynStartTick = ScanStartTick;
      DynStartValid = 1;
    }
    if (!Remote())
      LogMessageS(StrPrintf("Dynamic DRUX scan started, the starting time label is %.2f min.",
                            MinutesSince(DynStartTick, TickMs())));
  }
  PrepareDataSet(run);
  HardwareStatusText(StrPrintf("Starting %s ...", DruxScanTitle(run.kind)));
  AngleBase_Class* base = CurrentAngleBase();
  base->detectorAngleOffset = AngOffsetDet;
  base->sampleAngleOffset = AngOffsetSamp;
  AutoSaveTick = TickMs();
  Mono_Class& mono = *CurMono;
  run.savedActiveList = mono.ActiveList;
  mono.ActiveList &= mono.CalList;
  mono.MonoMidSlitWidthSet(mono.SlitSet);
  VuvLevel = VuvWvl = -1.0;
  VuvVerified = VuvForced = 0;
  run.expected = GlobalScanList.ActiveCount;
}

// The time mark of the point just measured (kinds 2 and 3): minutes from
// the time base to the middle of the measurement, never closer to the
// previous mark than one measurement's least step.
double TimeMark(ScanRun& run) {
  const std::uint32_t half = static_cast<std::uint32_t>(PointEndTick - PointStartTick) / 2;
  double mark = MinutesSince(DynStartTick, PointEndTick - half);
  if (run.kind == 3) {
    if (mark <= run.previousMark) mark = run.previousMark + 0.0001;
  } else {
    // No revolution rate is configured in this version: the least step is
    // the floor of the rule, 0.0001 minutes.
    const double least = 0.0001;
    if (mark < run.previousMark + least) mark = run.previousMark + least;
  }
  run.previousMark = mark;
  if (run.firstOfPass) run.cycleStartMark = mark;
  return mark;
}

std::string SlitPart() {
  const Mono_Class& mono = *CurMono;
  if (mono.AutoSlitAvailable == 0) return "";
  if (DL_Acquire.load() > 0)
    return StrPrintf("Slit=%.0f(%.0f,%.0f)\xB5m", mono.curslit, mono.SlitMin, mono.SlitMax);
  return StrPrintf("Slit=%.0f\xB5m", mono.curslit);
}

void PointStatus(const ScanRun& run, double wvlA, double angle, double mark, double pol) {
  const PsgPointResultRec& r = PsgPointResult;
  const double wvl = AngstromToSpectral(wvlA);
  const char* unit = SpectralUnitSymbol();
  const int revs = CurPoint_Revs();
  std::string text;
  if (run.kind == 2) {
    text = StrPrintf(
        "Time = %.3f(%.3f) minutes, Ang=%.2f, Wvl=%.5g%s  Pol=%.2f\xB0  %s  Revs=%d        "
        "                \n",
        mark, run.cycleStartMark, angle, wvl, unit, pol, SlitPart().c_str(), revs);
    text += StrPrintf("Psi=%.2f\xB1%.2f, Del=%.2f\xB1%.2f                         \n", r.psi,
                      r.psiErr, r.delta, r.deltaErr);
  } else {
    if (MapKind(run.kind)) {
      const double first = run.kind == 3 ? mark : run.xSave;
      text = CurrentPsg()->SampleType == 6
                 ? StrPrintf("Ang=%.2f Wvl=%.5g%s  %s=%.3f  %s=%.5g  %s                ", angle,
                             wvl, unit, run.label1.c_str(), pol, run.label2.c_str(), run.ySave,
                             SlitPart().c_str())
                 : StrPrintf("Ang=%.2f Wvl=%.5g%s  %s=%.5g  %s=%.5g  %s                ", angle,
                             wvl, unit, run.label1.c_str(), first, run.label2.c_str(), run.ySave,
                             SlitPart().c_str());
      text +=
          StrPrintf("\nPsi=%.2f\xB1%.2f  Delta=%.2f\xB1%.2f", r.psi, r.psiErr, r.delta, r.deltaErr);
    } else {
      text = StrPrintf("%.2f\xB0, %.5g%s: Psi=%.2f\xB1%.2f Del=%.2f\xB1%.2f", angle, wvl, unit,
                       r.psi, r.psiErr, r.delta, r.deltaErr);
      text += StrPrintf("\nPol=%.2f\xB0   %s  revs=%d", pol, SlitPart().c_str(), revs);
    }
    const int expected = std::max(run.expected, 1);
    const double elapsed = static_cast<std::uint32_t>(TickMs() - ScanStartTick);
    const double remaining =
        run.measured > 0 ? elapsed * (expected - run.measured) / run.measured / 60000.0 : 0.0;
    text += StrPrintf("\n%.1f%% completed (%d of %d pts), %.2f min. remaining",
                      100.0 * run.measured / expected, run.measured, expected, remaining);
  }
  HardwareStatusText(text);
}

// Per-point step 1: the limits of a dynamic scan. False ends the pass.
bool DynamicLimits(ScanRun& run) {
  if (run.kind != 2) return !Cancelled();
  const bool limit = MinutesSince(ScanStartTick, TickMs()) > ScanSettings.MaxTime ||
                     CycleCount >= ScanSettings.MaxCycles;
  if (limit && run.firstOfPass) {
    HardCancelFlag = 1;
    run.stoppedAtLimit = 1;
  }
  // A cancel in the middle of a cycle: the operator decides whether the
  // cycle completes first (asked once). A remote scan has nobody to ask, so
  // it stops at once.
  if (Cancelled() && run.firstOfPass == 0 && run.stopAfterCycle == 0 && !Remote() && Measurable() &&
      platform::MessageBox(MainWindowHandle.load(),
                           "The current wavelength-angle cycle is not complete.\n\nComplete the "
                           "cycle before stopping?",
                           "DRUX Dynamic Scan", platform::kMbYesNo | platform::kMbIconQuestion,
                           false) == IDYES) {
    HardwareActionEnd();
    HardwareActionStart(StrPrintf("Completing %s", DruxScanTitle(run.kind)).c_str(), 1, 0);
    run.stopAfterCycle = 1;
    HardCancelFlag = 0;
  }
  return !Cancelled();
}

// Per-point steps 8 to 10: the moves. 1 measure, 0 skip the point, -1 end
// the pass.
int MovePoint(ScanRun& run, double wvlA, double angle) {
  ScanList& list = GlobalScanList;
  AngleBase_Class* base = CurrentAngleBase();
  const bool angleMove = list.AngChanged != 0 || run.forceAngle != 0;
  const bool wvlMove = list.WvlChanged != 0 || run.forceWvl != 0;
  if (angleMove) base->keptOutside = 0;
  if (wvlMove) {
    if (CurMono->Wvl(static_cast<float>(wvlA)) != 0) {
      HardCancelFlag = 1;
      return -1;
    }
    run.forceWvl = 0;
  }
  if (angleMove) {
    const PSG_Class& psg = *CurrentPsg();
    if (base->AngleSet(angle, psg.Transmission, 0) != 0) {
      if (base->keptOutside != 0) {
        ++run.skippedAngles;
        --run.expected;
        return 0;
      }
      return -1;
    }
    run.forceAngle = 0;
  }
  return 1;
}

// Map scans: the translator to the point's position when it changed (the
// position recorded with the point kept either way). False ends the pass:
// a translator that refused the move cancels the scan, as a refused
// wavelength does.
bool MovePosition(ScanRun& run) {
  const ScanList& list = GlobalScanList;
  double xSet = 0, ySet = 0;
  const int changed = list.ScanList_GetXYZ(&xSet, &ySet, nullptr, &run.xSave, &run.ySave, nullptr);
  if (changed == 0 && run.forcePosition == 0) return true;
  Translator_Class* t = MapTranslator();
  HardwareStatusText("Moving Translator ...");
  if (t == nullptr || !ScanMapMoveTo(*t, xSet, ySet, true)) {
    if (!ReplyIsError()) ShowErrorBox("The translator refused a position of the map.");
    HardCancelFlag = 1;
    return false;
  }
  run.forcePosition = 0;
  return true;
}

// Recording by kind; the points appended.
int RecordPoint(ScanRun& run, double wvlA, double angle, double* markOut) {
  const ScanList& list = GlobalScanList;
  double mark = 0;
  int appended = 0;
  if (run.kind == 2) {
    mark = TimeMark(run);
    const ScanPoint& p = list.ScanPtList[static_cast<std::size_t>(list.Cursor)];
    appended = ScanRecordPoint(wvlA, angle, mark, 0, p.sel, run.cycleStartMark, 0);
  } else if (run.kind == 1) {
    appended = ScanRecordPoint(wvlA, angle, run.xSave, run.ySave, 1, 0, 0);
  } else if (run.kind == 3) {
    mark = TimeMark(run);
    appended = ScanRecordPoint(wvlA, angle, mark, run.ySave, 1, run.cycleStartMark, 0);
  } else if (run.kind == 0 && RecordRetarderPairs != 0) {
    appended = ScanRecordRetarderPairs(wvlA, angle);
  } else {
    appended = ScanRecordPoint(wvlA, angle, 0, 0, 1, 0, 0);
  }
  *markOut = mark;
  return appended;
}

// One pass over the list. The points measured in it.
int RunPass(ScanRun& run) {
  ScanList& list = GlobalScanList;
  PSG_Class& psg = *CurrentPsg();
  PassStartTick = TickMs();
  list.ScanList_Rewind();
  run.firstOfPass = 1;
  run.pointsAtPassStart = ExpData[CurrentDataSlot].numPoints;
  int added = 0;
  bool exhausted = false;
  for (;;) {
    while (!(exhausted = list.Scan_SplitScanNext() == 0) && Measurable()) {
      if (!DynamicLimits(run)) break;
      int changed = 0;
      list.ScanList_GetScanChanged(&changed);
      if (changed != 0) run.scanChanged = 1;
      ScanAutoSave(0);
      const bool single = run.kind == 2 && CycleCount > 0 && list.ActiveCount == 1;
      double wvlDisplay = 0, wvlA = 0, angle = 0, pol = 0;
      int grat = 0;
      list.ScanList_GetWvl(&wvlDisplay, &wvlA, &grat);
      list.ScanList_GetAng(&angle);
      list.ScanList_MarkDone();
      list.ScanList_GetPol(&pol);
      psg.type6Angle = pol;
      if (!single) {
        if (PointDelay != 0) WaitWithMessages(200);
        if (CurMono->VuvVerify != 0 && VuvVerified == 0 && VuvForced == 0 &&
            list.ScanList_GetFlagged() != 0) {
          // The point enters the purge window: measured once the purge is
          // good, else the points outside the window go first while the
          // purge proceeds.
          run.forceAngle = run.forceWvl = 1;
          if (WaitForPurgeDuringScan(0) == 0) {
            VuvVerified = 1;
            if (list.LookAhead != 0) {
              list.ScanList_Restart();
              continue;
            }
          } else {
            if (!Measurable()) break;
            list.ScanPtList[static_cast<std::size_t>(list.Cursor)].done = 0;
            list.ScanList_NextFlagged();
            PurgeThreadStart(kValveInit);
            continue;
          }
        }
        if (MapKind(run.kind) && !MovePosition(run)) break;
        const int moved = MovePoint(run, wvlA, angle);
        if (moved < 0) break;
        if (moved == 0) continue;
      }
      if (psg.PrincipalAngleScan != 0) {
        // The first point of each group searches the angle; the group is
        // measured and recorded there.
        if (run.scanChanged != 0 || run.firstOfPass != 0) {
          run.principalAngle = psg.PrincipalAngleSearch();
          if (!Measurable()) break;
        }
        angle = run.principalAngle;
      }
      PointStartTick = TickMs();
      const int taken = psg.TakeData(run.scanChanged != 0 ? 0 : 1);
      PointEndTick = TickMs();
      run.scanChanged = 0;
      if (taken != kPointTaken || !Measurable()) {
        --run.expected;
        continue;
      }
      if (PsgPointResult.measured == 0) {
        // The reduction gave no result: nothing is recorded for the point,
        // and the scan's reply says where.
        if (++run.notMeasured <= kNotMeasuredListed)
          run.notMeasuredWhere += StrPrintf("; %.2f\xB0 %.1f\xC5", angle, wvlA);
        continue;
      }
      double mark = 0;
      const int appended = RecordPoint(run, wvlA, angle, &mark);
      run.firstOfPass = 0;
      ++run.measured;
      run.recorded += appended;
      added += appended;
      PointStatus(run, wvlA, angle, mark, psg.PolAzimuthEff());
      if (ScanAfterPoint(appended) != 0) break;
    }
    // The points skipped while the purge proceeded: wait for the purge (a
    // purge never verified is recorded as forced), then measure them.
    if (!exhausted || list.LookAhead == 0 || !Measurable()) break;
    list.LookAhead = 0;
    run.forceAngle = run.forceWvl = 1;
    if (VuvVerified == 0) {
      if (WaitForPurgeDuringScan(1) == 0)
        VuvVerified = 1;
      else if (!Cancelled())
        VuvForced = 1;
    }
    if (!Measurable()) break;
    list.ScanList_Restart();
  }
  return added;
}

// The principal-angle search's window (the scan's angle range) inside what
// the goniometer may reach; false with the refusal shown.
bool PrincipalRangeAllowed() {
  AngleBase_Class* base = CurrentAngleBase();
  std::string why;
  for (double a : {AngStart, AngEnd})
    if (base != nullptr && !base->SampleAngleAllowed(a, &why)) {
      ShowErrorBoxS(
          StrPrintf("The principal-angle search range %.3f to %.3f is beyond the "
                    "goniometer: %s",
                    AngStart, AngEnd, why.c_str()));
      return false;
    }
  return true;
}

// The end of a dynamic pass; false ends the scan.
bool EndOfDynamicPass(const ScanRun& run, int added) {
  if (!Measurable()) return true;  // the next pass ends it
  if (!Cancelled() && added == 0) {
    ShowErrorBox("No data points added in last measurement cycle.\nCancelling scan.");
    HardCancelFlag = 1;
  }
  // Only a cycle that ran to its end counts.
  if (!Cancelled()) ++CycleCount;
  if (run.stopAfterCycle != 0) {
    // The cycle the operator asked for is complete: the scan stops as at a
    // limit.
    HardCancelFlag = 1;
    return false;
  }
  const double period = ScanSettings.Period;
  // (A period that is not a number never ends a wait: the options refuse
  // it, and it counts as none here.)
  while (period > 0 && !Cancelled()) {
    const std::uint32_t now = TickMs();
    if (static_cast<std::int32_t>(PassStartTick - now) > 0) PassStartTick = now;
    if (static_cast<std::uint32_t>(now - PassStartTick) >= period * 1000.0) break;
    WaitWithMessages(1);
  }
  return !Cancelled();
}

void FinalMessages(const ScanRun& run, bool lostInit) {
  if (lostInit) {
    ScanLostInitMessage();
  } else if (run.kind == 2 && run.stoppedAtLimit != 0 && Remote()) {
    if (!ReplyIsError()) DDE_Return = StrPrintf("Scan finished after %d cycles", CycleCount);
  } else if (Remote() && Cancelled() && !ReplyIsError()) {
    ShowErrorBox("Scan cancelled by user");
  }
  if (run.notMeasured > 0) {
    const std::string text =
        StrPrintf("%d of %d points not measured (the reduction gave no result)", run.notMeasured,
                  run.measured + run.notMeasured) +
        run.notMeasuredWhere + (run.notMeasured > kNotMeasuredListed ? "; ..." : "");
    LogMessageS(text);
    if (Remote() && !ReplyIsError()) DDE_Return += ", " + text;
  }
  if (CurMono->MonoError != 0)
    ShowErrorBox(
        "The Monochromator had communication problems.  Please check the Log File for details.");
  if (VuvForced != 0)
    ShowInfoBox(
        "The VUV purge was not verified.  Data acquisition in the VUV range was attempted but "
        "results may not be satisfactory.");
  if (run.skippedAngles > 0)
    ShowInfoBoxS(
        StrPrintf("%d data points were skipped because the requested angle is beyond "
                  "currently defined safety limits.",
                  run.skippedAngles));
  if (CurrentPsg()->LowIntensity != 0)
    ShowInfoBox(
        "There was insufficient intensity (see More Settings: Dynamic Averaging) to make a usable "
        "measurement at one or more wavelengths.  These wavelengths were skipped.");
}

void WrapUp(ScanRun& run) {
  const bool diagnose = DL_Acquire.load() > 0;
  PSG_Class& psg = *CurrentPsg();
  if (psg.PrincipalAngleScan != 0) {
    // The angle range was the search window.
    AngStart = psg.PrincipalAngleMin, AngEnd = psg.PrincipalAngleMax;
    AngBy = psg.PrincipalAngleStep;
  }
  if (diagnose) LogDiagnose("DruxScan:: dynamicloop done");
  DruxStoreMethod();
  Mono_Class& mono = *CurMono;
  mono.ActiveList = run.savedActiveList;
  const bool lostInit = notinitall() != 0;
  if (!lostInit) {
    // The retarder leaves the scan at its default for the wavelength, as
    // every other procedure does.
    psg.ARMoveDefault();
    mono.SplitScanWrapUp(Cancelled() ? 0 : 1);
  }
  AngleBase_Class* base = CurrentAngleBase();
  base->detectorAngleOffset = base->sampleAngleOffset = 0;
  if (diagnose) LogDiagnose("DruxScan:: hardware cleanup done");
  DataSet& set = ExpData[CurrentDataSlot];
  for (int i = 0; i < set.numPoints; ++i) set.points[i].selected = 1;
  if (MapKind(run.kind) && set.numPoints > 0) {
    // A map's points grouped by position for its graph.
    GraphSortPoints(&set, 0);
    DataSet_CountGroups(&set, 0);
    // The graph shows the map at its first point's wavelength and angle.
    GraphSetMapWvlAngle(set.points[0].wvl, set.points[0].angle);
    ExpDataWindowRepaint();
    GraphRefresh(0);
  }
  ScanGraphFlush();
  ScanAutoSave(ScanSettings.AutoSave);
  if (diagnose) LogDiagnose("DruxScan:: final background data save done");
  LightSwitch(kLightNeedUser, 1);
  if (!Remote()) mono.ShowErrors = 1;
  FinalMessages(run, lostInit);
  base->keptOutside = 0;
  if (ScanSettings.AutoSave != 0) {
    LogMessageS(StrPrintf("%s File %s  %s", Remote() ? "ZOR DRUX" : "DRUX",
                          ScanSettings.AutoSaveFile.c_str(), set.comment));
  } else if (!Remote() &&
             platform::MessageBox(MainWindowHandle.load(), "Save experimental data?", "DRUX Scan",
                                  platform::kMbYesNo | platform::kMbIconQuestion, false) == IDYES) {
    if (DataFileSave(&set, 0, 0))
      LogMessageS(StrPrintf("DRUX File %s  %s", set.fileName, set.comment));
  }
  if (diagnose) LogDiagnose("DruxScan:: final data save done");
  LightSwitch(kLightNeedUser, 0);
  LightSwitch(kLightBusy, 0);
  if (diagnose) LogDiagnose("DruxScan:: end");
}

}  // namespace

int WaitForPurgeDuringScan(int wait) {
  // The scan's own check wavelength and target, when its command gave them,
  // for this check only.
  const double wvl = LoadLock.purgeWvl, target = LoadLock.purgeTarget;
  if (PurgeWvl > 0) LoadLock.purgeWvl = PurgeWvl;
  if (PurgeTarget > 0) LoadLock.purgeTarget = PurgeTarget;
  const int r = LoadLock.WaitForPurgeDuringScan(wait);
  LoadLock.purgeWvl = wvl, LoadLock.purgeTarget = target;
  return r;
}

int ScanAfterPoint(int appended) {
  if (appended > 0) {
    Graph.owed = true;
    const std::uint32_t now = TickMs();
    if (!Graph.started || static_cast<std::uint32_t>(now - Graph.last) >= kScanGraphRefreshMs) {
      Graph.started = true;
      GraphShow();
    }
  }
  // 1000 points of room are kept ahead; a set that cannot get them ends
  // the scan with the points so far.
  const int need = ExpData[CurrentDataSlot].numPoints + 1000;
  if (need >= DataPointCapacity.load() &&
      (GrowDataPointCapacity(need + DataPointCapacity.load() / 2) == 0 ||
       need >= DataPointCapacity.load())) {
    ShowErrorBox("Maximum # of data points exceeded");
    HardCancelFlag = 1;
    return -1;
  }
  return 0;
}

void ScanGraphFlush() {
  if (Graph.owed) GraphShow();
  Graph.started = false;
}

void ScanLostInitMessage() {
  const char* info =
      "The scan was cancelled due to loss of hardware initialization.  Probable cause was loss "
      "of communication with hardware control module.";
  if (Remote()) {
    LogMessage(info);
    if (!ReplyIsError()) ShowErrorBox("Scan cancelled due to loss of hardware initialization.");
  } else {
    ShowInfoBox(info);
  }
}

void DruxScan(int kind) {
  ScanRun run;
  run.kind = kind;
  int continueTimeBase = 0;
  if (DruxScanPrepare(run.kind, continueTimeBase) != 0) return;
  if (MapKind(run.kind)) {
    // A map without a translator would measure one spot and record it as
    // every position.
    if (MapTranslator() == nullptr) {
      ShowErrorBoxS(StrPrintf("The %s needs a sample translator; the scan was not started.",
                              DruxScanTitle(run.kind)));
      return;
    }
    MapLabels(run);
  }
  if (CurrentPsg()->PrincipalAngleScan != 0 && !PrincipalRangeAllowed()) return;
  HardwareAction action(DruxScanTitle(run.kind), 1, 0);
  HardwareStart(run);
  if (DruxScanList(run.kind) != 0) {
    LightSwitch(kLightBusy, 0);
    return;
  }
  StartMeasuring(run, continueTimeBase);
  Graph = GraphThrottle{};
  Graph.byAngle = GlobalScanList.AngCount > GlobalScanList.WvlCount ? 1 : 0;
  if (run.kind == 2 && AppendToData == 0) CycleCount = 0;
  for (;;) {
    if (Cancelled() || !Measurable()) break;
    const int added = RunPass(run);
    if (run.kind != 2) break;
    if (!EndOfDynamicPass(run, added)) break;
  }
  WrapUp(run);
}

void DDE_SpectroScan() { DruxScan(0); }
void DDE_DynoScan() { DruxScan(2); }
