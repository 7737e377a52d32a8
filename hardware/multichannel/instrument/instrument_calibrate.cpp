// The instrument's calibration entry: the mode and sweep from the
// "Calibration Routine" dialog (or, remotely, the defaults and an angle),
// the operator's confirmation, the base at the calibration angle, and then
// the family's own polarizer sweep and calibration fit.
#include <algorithm>
#include <string>
#include <vector>

#include "core/app_busy.h"
#include "core/hard_cancel.h"
#include "core/message_boxes.h"
#include "core/ports.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/fit_port.h"
#include "core/window_port.h"
#include "data/data_set.h"
#include "data/method_line.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/remote_check.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_signal.h"
#include "hardware/multichannel/calibration/tqq_system_calibrate.h"
#include "hardware/multichannel/instrument/calibration_dlg.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/message_box.h"
#include "platform/win_types.h"
#include "remote/dde_args.h"

namespace {

// The Shift state of the last call.
int CalShift = 0;

// One shared constant, because InstrumentCalibrate recognises this question by its address; a
// second copy of the text would break that test. The escaped byte is the angstrom sign in the
// Western single-byte code page.
constexpr const char* kSystemText =
    "Are you sure you want to perform a System calibration?\n\nA standard reference wafer "
    "(250\xc5 SiO2 on Si) should be mounted and aligned before proceeding.";

// Null means that nothing is asked, as for mode 0. With rce set, modes 2 to 4 share the system
// question.
const char* CalQuestion(int mode, bool rce) {
  switch (mode) {
    case 1:
      return "Are you sure you want to perform a coarse calibration?\n\nA 'bulk-like' sample must "
             "be mounted and aligned before proceeding.";
    case 2:
      return rce ? kSystemText
                 : "Are you sure you want to perform detector electronics calibration?\n\nA "
                   "'bulk-like' sample must be mounted and aligned before proceeding.";
    case 3:
      return rce ? kSystemText
                 : "Are you sure you want to perform Detector System calibration in the "
                   "straight-through mode?\n\nThe sample stage must be lowered to insure it does "
                   "not block the beam path from the polarizer to the detector before proceeding.";
    case 4:
      return rce ? kSystemText
                 : "Are you sure you want to perform Detector System calibration with a "
                   "calibration sample?\n\nAn appropriate calibration sample must be mounted and "
                   "aligned before proceeding.";
    default: return nullptr;
  }
}

// The base to an angle; false after a message when it did not get there.
bool CalMoveBase(double angle) {
  AngleBase_Class* base = CurrentAngleBase();
  if (base->MoveTo(angle, 0, 0) == 0) return true;
  // A remote reply that already starts with "Error" is kept and no second message is raised; rfind
  // from position 0 tests just the start of the string.
  if (DDE_Return.rfind("Error", 0) != 0)
    ShowErrorBoxS(StrPrintf("The angle base did not reach %.3f degrees", angle));
  return false;
}

}  // namespace

// Checks, questions and base moves come before HardwareActionStart and return 0 directly. After
// it, each early exit has to go through abandon, or the action would stay open and old records
// would look valid.
int Instrument::InstrumentCalibrate(int shift) {
  CalShift = shift;
  if (SysInitFlagsHave(0x3FFF) == 0) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  TqqPSG_Class& g = TqqPSG();
  const bool rce = RceDetConfig.rceFlag != 0;
  const bool remote = DDE_mode.load() != 0;
  const bool ratchet = g.ratchet.active != 0;
  AngleBase_Class* base = CurrentAngleBase();
  const double present = base->AngleGet();
  InstrumentSettings.currentAngle = present;
  CalibrationDlg_Class& dlg = CalibrationDlg();
  dlg.mode = 0;
  // With the ratchet the sweep is 9 points over 120 degrees at 40 revolutions, otherwise 20 points
  // over 90 degrees at 10. A remote call shows no dialog and runs with these values in mode 0.
  dlg.points = ratchet ? 9 : 20;
  dlg.span = ratchet ? 120.0 : 90.0;
  dlg.revs = ratchet ? 40 : 10;
  dlg.angle = dlg.presentAngle = present;
  dlg.shift = CalShift;
  dlg.angleFixed = InstrumentAngleFixed() ? 1 : 0;
  dlg.includeWindows = g.includeWindowEffects;
  // Marks that no angle was given; the range check and the second base move below are skipped
  // while it stands.
  double remoteAngle = -999;
  if (remote) {
    DDE_GetDouble(remoteAngle, "ang=");
    DDE_GetDouble(remoteAngle, "aoi=");
    // An angle the base cannot take would calibrate at another one.
    if (remoteAngle != -999 && !(remoteAngle >= 0 && remoteAngle <= 90)) {
      // The condition above is a negated range, so a value that is not a number is refused as
      // well.
      ShowErrorBox("hardcal: \"aoi=\" lies in 0 to 90 degrees");
      return 0;
    }
  } else if (DialogDisplay(&dlg) != 1) {
    return 0;
  }
  const int mode = dlg.mode;
  int points = dlg.points, revs = std::clamp(dlg.revs, 1, 2000);
  double span = dlg.span;
  g.includeWindowEffects = dlg.includeWindows;
  // Kept so that the base can return here when the operator declines.
  const double a0 = base->AngleGet();
  const bool straightThrough = mode == 3 && !rce;
  // Mode 3 turns the base before the question is put, so the operator answers with the base
  // already at the calibration angle.
  if (mode == 3 && !CalMoveBase(dlg.angle)) return 0;
  // Overrides what the dialog returned; the revolutions stay as entered.
  if (ratchet) points = 9, span = 120.0;
  if (!remote) {
    if (const char* q = CalQuestion(mode, rce)) {
      const int answer = platform::MessageBox(
          nullptr, q, "Hardware Calibration",
          platform::kMbOkCancel | platform::kMbIconError | platform::kMbDefButton2);
      if (answer != IDOK) {
        // Undoes the early move of mode 3, whose question is the shared text with rce and the
        // straight-through one without. Modes 2 and 4 with rce also pass here, though the base has
        // not moved yet.
        if (q == kSystemText || straightThrough) CalMoveBase(a0);
        return 0;
      }
    }
  }
  if (!straightThrough && !CalMoveBase(dlg.angle)) return 0;
  if (remoteAngle != -999 && !CalMoveBase(remoteAngle)) return 0;
  // Read back from the base instead of copied from the request, since the switch configuration
  // below is also chosen by where the base stands.
  InstrumentSettings.currentAngle = base->AngleGet();
  SampleTiltMoveToAlign(ActiveSampleTilt());
  SwitchConfigActivate(base->AngleForSwitchConfig(), 0);
  AttachStateSave(g.includeWindowEffects);
  // Fewer than four points are raised to four, so an entry of 2 in mode 0 can end as the quick
  // calibration.
  points = std::max(points, 4);
  // The records are indexed by channel and sample: a sweep they cannot
  // hold is refused before anything moves.
  const int samples = rce && mode == 3 ? 2 : rce && mode == 4 ? 3 : 1;
  const int stride = samples * points;
  // Two limits apply: the records of one channel, and the room for the channels together.
  if (stride > kTqqMaxRecordPoints || TqqChannels.count * stride > kTqqRecordRoom) {
    ShowErrorBoxS(
        StrPrintf("hardcal: %d records per channel exceed the room of the calibration "
                  "records (%d per channel)",
                  stride, kTqqMaxRecordPoints));
    return 0;
  }
  // The count goes in by address, so the quick test on the next line uses the value this call
  // leaves behind.
  const std::vector<double> offsets = TqqCalOffsets(&points, span);
  TqqFastCal = points == 4 && mode == 0 ? 1 : 0;
  const bool quick = TqqFastCal != 0;
  g.calType = mode;

  RemoteDisplayStatus(5);
  HardwareActionStart("Calibration", 1, 1);
  DataSet& set = ExpData[CurrentDataSlot];
  DataSet_Delete(&set);
  // A sweep that does not finish leaves no records and the instrument
  // marked as needing a calibration.
  const auto abandon = [&g] {
    g.pointsPerChannel = 0;
    HardwareActionEnd();
    RemoteDisplayStatus(2);
    SystemNotCalibrated = 1;
  };
  // Homing runs just where a home switch is fitted; a result of 0 ends the calibration before any
  // sweep.
  if (g.homeSwitch != 0 && g.PolHome() == 0) {
    abandon();
    return 0;
  }
  // Without rce the offset is measured unless the run is quick. With rce it needs mode 2 or above
  // and an operator at the dialog.
  if (!quick && (!rce || (mode >= 2 && !remote))) {
    HardwareStatusText("\nCalculating DC Offset ...");
    if (TqqDcOffsetCorrect(revs) == 0) {
      abandon();
      return 0;
    }
  }
  AppBusyOn();
  // Zero until the sweep has filled the records, so an interrupted run does not leave a count from
  // the previous one.
  g.pointsPerChannel = 0;
  g.recordStride = stride;
  HardCancelFlag = 0;
  if (!TqqCalSweepSamples(offsets, stride, mode, 0, false, revs)) {
    // Busy was switched on after the earlier exits, so this path ends it itself before abandon. A
    // stopped sweep returns 1, unlike the failures above.
    AppBusyOff();
    abandon();
    return 1;
  }
  RemoteDisplayStatus(2);
  // Assumed uncalibrated until the fit has been judged; the flag is cleared near the end.
  SystemNotCalibrated = 1;
  DataSet_Delete(&set);
  const int accepted = g.SysCalFit();
  if (!quick) {
    HardwareStatusText("\nCalibration Data Fit Completed!\n\n   (now moving Polarizer back)");
    // Az1 is read after the fit, so an offset the fit changes is the one used: the polarizer goes
    // to Az1 + 45 with rce, Az1 + 30 without.
    g.TqqPolMoveTo(g.Az1 + (rce ? 45 : 30));
  }
  ports::Fit().BuildWavelengthList(1);
  HardwareActionEnd();
  AppBusyOff();
  // Skipped in one case: the fit was not accepted and window effects are included.
  if (accepted != 0 || g.includeWindowEffects == 0) SwitchConfigStore();
  set.methodLine[0] = set.rtMethodLine[0] = '\0';
  MethodLineSource header;
  TqqPSG_FillDataHeader(header);
  header.calibrationValue = span;
  header.calibrationData = 1;
  // The count actually swept, which the ratchet, the minimum of four or TqqCalOffsets may have
  // changed from the entry.
  header.calibrationCount = points;
  header.revolutions = revs;
  BuildMeasMethodDescription(&set, header);
  DataSet_ParseMethod(&set, nullptr, 0, 0);
  ports::Windows().RepaintWindows();
  // A straight-through run leaves the instrument marked as not calibrated even when its fit was
  // accepted. The status text comes after this, so it shows the final state.
  if (accepted != 0 && !straightThrough) SystemNotCalibrated = 0;
  InstrumentStatusText();
  return 1;
}
