/*
 * Takes a scan from its start command to the point where its list can be built, asking the user or
 * reading the remote command on the way. DruxScanPrepare runs the steps in a fixed order and stops
 * at the first one that returns nonzero. The steps pass their results on through shared state:
 * AppendToData, ScanSettings and the current data set, besides the kind and time base references.
 * A remote command skips the questions about existing data and takes its options from its
 * arguments instead of the dialog.
 */
#include "hardware/measurement/procedures/drux_scan_prepare.h"

#include <string>

#include "core/hardware_port.h"
#include "core/fit_port.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "core/window_port.h"
#include "data/data_set.h"
#include "data/data_window.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/scan_args.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "platform/message_box.h"
#include "remote/dde_args.h"

namespace {

constexpr const char* kTitles[6] = {"DRUX Scan",         "DRUX Translator Scan",
                                    "DRUX Dynamic Scan", "DRUX Time-Marked Rotator Scan",
                                    "Unknown Scan#4",    "Unknown Scan#5"};

// The button pressed; during a remote command the box answers its default.
int Ask(const std::string& text, const char* title, unsigned flags) {
  return platform::MessageBox(MainWindowHandle.load(), text, title, flags, DDE_mode.load() != 0);
}

// Shows why the scan cannot go on; -1.
int Refuse(const char* text) {
  ShowErrorBox(text);
  return -1;
}

}  // namespace

const char* DruxScanTitle(int kind) {
  // The bounds test keeps a kind outside the table from indexing past it.
  return kind >= 0 && kind < 6 ? kTitles[kind] : "Unknown Scan";
}

void ScanPrepareReset() {
  // Limits this large stand for no limit, so one set for an earlier scan does not end this one.
  ScanSettings.MaxTime = 9999999.0;
  ScanSettings.MaxCycles = 9999999;
  AutoSaveTick = ScanStartTick = 0;
  AngOffsetDet = AngOffsetSamp = 0;
  // The later steps here only ever raise RTReport and switch AppendToData on after an answer of
  // Yes, so both have to be cleared first or they would carry over from the last scan.
  RTReport = AppendToData = 0;
  GraphUpdateCycles = 1;
}

int ScanPrepareChecks() {
  // Has to be the first check, because the following ones use CurMono and the angle base.
  if (notinitall() != 0 || CurMono == nullptr || CurrentPsg() == nullptr)
    return Refuse("Hardware not initialized");
  // An empty calibration list also raises the shared flag, which the next test then reads.
  if (CurMono->CalList == 0) SystemNotCalibrated = 1;
  if (SystemNotCalibrated.load() != 0)
    return Refuse("Must perform a fine calibration before acquiring data");
  // Both values are bit masks, and one common bit is enough: a CalList of 1 passes with an
  // ActiveList of 3 but not with 2.
  if ((CurMono->CalList & CurMono->ActiveList) == 0)
    return Refuse("No calibrated detector is selected");
  AngleBase_Class* base = CurrentAngleBase();
  // No load lock is fitted in this version, so an override is always the
  // goniometer's own.
  if (base->OverrideActive() != 0)
    return Refuse(
        "Sample stage goniometer motion is currently in an override state and this "
        "prevents sample measurement.");
  if (base->AngleDeclared() == 0)
    return Refuse(
        "The angle of incidence is not declared: home the base or set its angle before "
        "measuring.");
  SwitchConfigActivate(base->AngleForSwitchConfig(), CurMono->CurDetElement);
  return 0;
}

int ScanPrepareExistingData(int& kind) {
  const DataSet& set = ExpData[CurrentDataSlot];
  if (set.numPoints <= 0 || DDE_mode.load() != 0) return 0;
  const bool timeMarkedSet = set.mode == 6 && set.stamp1Kind == 1;
  // ScanStyle still holds the previous scan's style here, since ScanPrepareOptions overwrites it
  // later. A translator or dynamic request after a time-marked scan, with such data in the current
  // set, therefore becomes kind 3.
  if ((kind == 1 || kind == 2) && ScanSettings.ScanStyle == 3 && timeMarkedSet) kind = 3;
  const bool timed = kind == 2 || kind == 3;
  const char* title = timed ? DruxScanTitle(kind) : DruxScanTitle(0);
  if (timed && set.mode == 6) {
    const int answer = Ask("Append to existing Experimental Data?", title,
                           platform::kMbYesNoCancel | platform::kMbIconQuestion);
    if (answer == IDCANCEL) return -1;
    // An answer of No leaves AppendToData at 0, which means the data is replaced; only Cancel ends
    // the scan.
    if (answer == IDYES) AppendToData = 1;
    return 0;
  }
  return Ask("Replace existing Experimental Data?", title,
             platform::kMbOkCancel | platform::kMbIconQuestion) == IDOK
             ? 0
             : -1;
}

int ScanPrepareOptions(int kind) {
  if (DDE_mode.load() == 0) {
    MapList = 0;
    RecordRetarderPairs = RecordIntensities = 0;
    // The dialog opens with the requested style. The later steps read ScanStyle beside kind,
    // because the two can differ once the dialog has run.
    ScanSettings.ScanStyle = kind;
    const int shown = ports::Hardware().ScanSettingsDialog(0);
    if (shown < 0) ShowErrorBox("The scan dialog is not available yet");
    return shown == 1 ? 0 : -1;
  }
  if (DDE_HasWord("report")) RTReport = 1;
  PSG_Class& psg = *CurrentPsg();
  const int parsed = ScanParseArgs(kind);
  // A negative sample type fails the command even when the parsing succeeded, and is put back to 0
  // so that it does not stay in the generator.
  if (parsed != 0 || psg.SampleType < 0) {
    if (psg.SampleType < 0) psg.SampleType = 0;
    return -1;
  }
  // Set after the parsing, so kind has the last word on the style.
  ScanSettings.ScanStyle = kind;
  return 0;
}

int ScanPrepareAppendCheck(int kind) {
  if (DDE_mode.load() != 0 || AppendToData == 0) return 0;
  const DataSet& set = ExpData[CurrentDataSlot];
  const int style = ScanSettings.ScanStyle;
  // Stays null when the chosen style can be appended. Kind 3 with the dialog changed to style 2,
  // for example, gets the Dynamic message, while kind 2 with style 2 passes.
  const char* what = nullptr;
  if (style == 3) {
    if (set.mode != 6 || set.stamp1Kind != 1)
      what =
          "Currently selected scan is Time-Marked Rotator data.  This scan can not be appended "
          "to existing data.";
  } else if (style == 0 || style == 1) {
    what = "Currently selected scan is not Dynamic and can not be appended to existing data.";
  } else if (style == 2 && kind == 3) {
    what =
        "Currently selected scan is Dynamic data.  This scan can not be appended to existing "
        "data.";
  }
  if (what == nullptr) return 0;
  if (Ask(std::string(what) + "\n\nReplace existing Experimental Data and continue?",
          DruxScanTitle(0), platform::kMbOkCancel | platform::kMbIconQuestion) != IDOK)
    return -1;
  // Consent to replace turns the append off and lets the scan go on.
  AppendToData = 0;
  return 0;
}

int ScanPrepareTimeBase(int& continueTimeBase) {
  continueTimeBase = 0;
  const int style = ScanSettings.ScanStyle;
  if (style != 2 && style != 3) return 0;
  // No question here: appended data has to continue the time base of the set it joins, and a new
  // remote scan starts from 0.
  if (DDE_mode.load() != 0 || AppendToData != 0) {
    continueTimeBase = AppendToData != 0 ? 1 : 0;
    return 0;
  }
  if (DynStartValid == 0) return 0;
  // The cast keeps the elapsed time right when a 32-bit tick count wraps: from 4294967000 to 59704
  // is 60000 ms, shown as 1.00 min.
  const double minutes = static_cast<std::uint32_t>(TickMs() - DynStartTick) / 60000.0;
  const int answer =
      Ask(StrPrintf("Based on the start time from the last dynamic scan, the current time is %.2f "
                    "min.\n\nSet the new data time stamps to restart from 0 min.?\n",
                    minutes),
          DruxScanTitle(2),
          platform::kMbYesNoCancel | platform::kMbIconQuestion | platform::kMbDefButton2);
  if (answer == IDCANCEL) return -1;
  // The question is whether to restart, so No means continue. No is also the default button.
  continueTimeBase = answer == IDNO ? 1 : 0;
  return 0;
}

int ScanPrepareWindows() {
  const int element = CurMono->CurDetElement;
  // The window level a calibration records with the attachment state: no
  // calibration of this version fits windows, so it is 0.
  constexpr int kCalWindowLevel = 0;
  // The end angle is tried first so that the configuration of the start angle is the one left
  // active when both comparisons are done.
  SwitchConfigActivate(AngEnd, element);
  const bool endSame = AttachStateUnchanged(kCalWindowLevel) != 0;
  SwitchConfigActivate(AngStart, element);
  const bool startSame = AttachStateUnchanged(kCalWindowLevel) != 0;
  if ((!endSame || !startSame) &&
      Ask("Have detected different windows configuration for the system than for the last "
          "calibration.\nContinue with the measurement anyway?",
          "D.R.U.X. Scan", platform::kMbOkCancel | platform::kMbIconQuestion) != IDOK)
    return -1;
  // The attachment verifies the purge itself: the monochromator's purge
  // check (the first of its purge flags) is switched off.
  if (AttachVUVVerify() != 0) CurMono->purgeFlags[0] = 0;
  return 0;
}

int ScanAutoSaveFileAsk() {
  DataSet& set = ExpData[CurrentDataSlot];
  std::string path;
  // Cancelling returns before the set or the settings have been touched.
  if (ports::Windows().DataFileDialog(0, set.fileName, path) == 0 || path.empty()) return -1;
  // The earlier steps that test the set's mode for 6 have to run before this clears it.
  set.mode = 0;
  const std::size_t slash = path.find_last_of("/\\");
  // The search starts after the last separator, so a dot in a folder name does not count as an
  // extension: run.1/film becomes run.1/film.dat.
  if (path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
    path += ".dat";
  ports::Windows().DataCommentDialog(4);
  ExpDataWindowRepaint();
  ScanSettings.AutoSaveFile = path;
  return 0;
}

int ScanPrepareAutoSave() {
  ScanSettingsRec& s = ScanSettings;
  if (s.AutoSave == 0) return 0;
  if (DDE_mode.load() == 0) return ScanAutoSaveFileAsk();
  const std::size_t slash = s.AutoSaveFile.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (s.AutoSaveFile.find('.', nameStart) == std::string::npos) s.AutoSaveFile += ".dat";
  ExpDataWindowRepaint();
  return 0;
}

int ScanPrepareDynamicFit(int kind) {
  if (kind != 2 || DynamicFit == 0 || ports::Fit().ParmCount() > 0) return 0;
  // The option is switched off as well as refused, so the next attempt is not stopped by the same
  // setting.
  DynamicFit = 0;
  ShowErrorBox("No fit parameters defined for dynamic data fit.");
  return -1;
}

int DruxScanPrepare(int& kind, int& continueTimeBase) {
  continueTimeBase = 0;
  ScanPrepareReset();
  if (ScanPrepareChecks() != 0 || ScanPrepareExistingData(kind) != 0) return -1;
  // Counts a scan once the checks and the question about existing data are passed, even if a later
  // step cancels it.
  ++ScanCounter;
  // The chain stops at the first failure, and its order matters: the append check needs the style
  // from the options, and the time base needs the final AppendToData.
  if (ScanPrepareOptions(kind) != 0 || ScanPrepareAppendCheck(kind) != 0 ||
      ScanPrepareTimeBase(continueTimeBase) != 0 || ScanPrepareWindows() != 0 ||
      ScanPrepareAutoSave() != 0 || ScanPrepareDynamicFit(kind) != 0)
    return -1;
  return 0;
}
