/*
 * Carries out a calibration command from its arguments to the fitted result. The entry function
 * answers queries first, then settles type, positions and angle from remote words or a dialog, and
 * checks them before hardware moves. The sweep helpers put measurements into the records held by
 * TqqPSG(), whose running count links one sample's sweep to the next, even across separate remote
 * commands; saved data can be loaded instead. The fit follows once the last sample is in.
 * SystemNotCalibrated is raised before the fit and lowered after an accepted one, so an abandoned
 * run leaves the instrument marked.
 */
#include "hardware/multichannel/calibration/tqq_system_calibrate.h"

#include <algorithm>
#include <string>

#include "core/app_busy.h"
#include "core/base_dialog.h"
#include "core/hard_cancel.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "data/data_set.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/acquire/tqq_signal.h"
#include "hardware/multichannel/calibration/tqq_cal_data.h"
#include "hardware/multichannel/dialogs/tqq_calib_dlg.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "model/optics/window_effects.h"
#include "platform/message_box.h"
#include "platform/win_types.h"
#include "platform/program_folder.h"
#include "remote/dde_args.h"

namespace {

// Both lists are symmetric about zero in steps of 7.2 degrees with a gap in the middle; the short
// one is the long one without its outermost and innermost pairs, 59.4 and 30.6.
constexpr double kCalShortList[6] = {-52.2, -45, -37.8, 37.8, 45, 52.2};
constexpr double kCalLongList[10] = {-59.4, -52.2, -45, -37.8, -30.6, 30.6, 37.8, 45, 52.2, 59.4};
constexpr int kCalWvls[10] = {200, 250, 300, 400, 500, 600, 700, 800, 900, 1000};

// "queryx4vcal": the azimuths, window retardances and delta offsets.
void CalQueryReply() {
  const TqqPSG_Class& g = TqqPSG();
  const WindowEffects_Class& we = *g.winEffects;
  std::string text = StrPrintf("OK, Cs=%.6f, Ps=%.6f, As=%.6f, ", g.Az2, g.Az3, g.Az1);
  // The labels carry the listed number while the lookup gets ten times it: 200 is printed as
  // Win1_200 but looked up at 2000.
  for (int nm : kCalWvls) {
    double w1 = 0, w2 = 0;
    WinRetAtWvl(we, nm * 10.0, w1, w2);
    text += StrPrintf("Win1_%d=%.6f, Win2_%d=%.6f, ", nm, w1, nm, w2);
  }
  // The offsets are held in radians and reported in degrees.
  for (int nm : kCalWvls)
    text += StrPrintf("DelMeas_%d=%.6f, ", nm,
                      DelOffsetAtWvl1(we, nm * 10.0) * 180.0 / 3.14159265358979323846);
  DDE_Return = text;
}

// Records per channel of a calibration of `type` with `points` positions a
// sweep: one sweep per sample in the rotating-compensator configuration.
int CalStride(int type, int points) {
  // Without a compensator there is one sweep whatever the type. With one, type 4 at 10 points
  // needs 30 records per channel and type 6 needs 40.
  if (RceDetConfig.rceFlag == 0) return points;
  switch (type) {
    case 3: return points * 2;
    case 4:
    case 5: return points * 3;
    case 6: return points * 4;
    default: return points;
  }
}

// With a compensator, types 2 to 4 share the system wording. Types 0, 5 and 6 give null, which the
// caller takes as nothing to confirm.
const char* CalQuestion(int type) {
  const bool rce = RceDetConfig.rceFlag != 0;
  constexpr const char* kSystem =
      "Are you sure you want to perform a System calibration?\n\nA standard reference wafer "
      "(250\xc5 "
      "SiO2 on Si) should be mounted and aligned before proceeding.";
  switch (type) {
    case 1:
      return "Are you sure you want to perform a coarse calibration?\n\nA 'bulk-like' sample must "
             "be "
             "mounted and aligned before proceeding.";
    case 2:
      return rce ? kSystem
                 : "Are you sure you want to perform detector electronics calibration?\n\nA "
                   "'bulk-like' sample must be mounted and aligned before proceeding.";
    case 3:
      return rce ? kSystem
                 : "Are you sure you want to perform Detector System calibration in the "
                   "straight-through mode?\n\nThe input and output optics must be set up in the "
                   "straight-through configuration before proceeding.";
    case 4:
      return rce ? kSystem
                 : "Are you sure you want to perform Detector System calibration with a "
                   "calibration sample?\n\nAn appropriate calibration sample must be mounted and "
                   "aligned before proceeding.";
    default: return nullptr;
  }
}

// The end of a sweep that did not finish: no records kept, no fit, the
// instrument still marked as needing a calibration.
void CalAbandon() {
  TqqPSG().pointsPerChannel = 0;
  SystemNotCalibrated = 1;
  HardwareActionEnd();
  AppBusyOff();
}

// One sample's sweep into the records; false when it did not finish.
bool CalSweep(const std::vector<double>& offsets, int stride, int sampleIndex, int revs) {
  TqqPSG_Class& g = TqqPSG();
  const int m = static_cast<int>(offsets.size());
  for (int k = 0; k < m; ++k) {
    // The count carries on from earlier samples, so at 10 positions the second sample starts at
    // 10, and the percentage covers the whole calibration rather than this sweep. A stride of 1
    // would divide by zero, hence the fixed 100.
    const int n = g.pointsPerChannel;
    HardwareStatusText(StrPrintf("\nAcquiring Data, %d%% completed ...          ",
                                 stride > 1 ? n * 100 / (stride - 1) : 100));
    if (TqqSimulate == 0 && DDE_mode.load() != 0) {
      int backlash = 0;
      if (DDE_GetInt(backlash, "backlash=")) g.polMotor.backlash = backlash;
    }
    // Each target is measured from the azimuth itself, not from the previous position, so the
    // offsets do not accumulate. The move has to finish before the state is saved and the
    // measurement taken.
    if (g.TqqPolMove(g.Az1 + offsets[static_cast<std::size_t>(k)]) == 0) return false;
    TqqPolStateSave();
    if (TqqMeasure(revs, 1) == 0) return false;
    // The second and fourth samples fill their blocks from the end.
    if (sampleIndex == 1) g.pointsPerChannel = m * 3 - n - 1;
    // The count is borrowed as the write index. With m = 10 the fourth sample runs n from 30 to 39
    // and writes 39 down to 30; the second runs 10 to 19 and writes 19 down to 10.
    if (sampleIndex == 3) g.pointsPerChannel = m * 7 - n - 1;
    const int added = TqqRecordAdd(static_cast<float>(TqqPolPos()));
    // Puts the count back in running order after the borrowed index, otherwise the next position
    // would compute its slot from the wrong n.
    g.pointsPerChannel = n + 1;
    if (added == 0) return false;
    if (HardCancelFlag.load() != 0) return false;
  }
  return true;
}

// The base to the calibration angle when one was given (0..90), the
// sample tilt to its alignment position; false when a move failed (its
// message shown).
bool CalPositionSample(double angle) {
  AngleBase_Class* base = CurrentAngleBase();
  // The default angle of -999 falls outside the range and leaves the base where it is. MoveTo
  // reports failure with a nonzero value, whereas the tilt's MoveXY below reports it with zero.
  if (angle >= 0 && angle <= 90 && base != nullptr && base->MoveTo(angle, 0, 0) != 0) {
    // A reply that already starts with "Error" is kept, so the more specific message is not
    // replaced by this general one.
    if (DDE_Return.rfind("Error", 0) != 0)
      ShowErrorBoxS(StrPrintf("The angle base did not reach %.3f degrees", angle));
    return false;
  }
  SampleTilt_Class* tilt = ActiveSampleTilt();
  if (tilt != nullptr && tilt->present != 0 && tilt->MoveXY(tilt->alignX, tilt->alignY, 0) == 0)
    return false;
  return true;
}

}  // namespace

double TqqCalAngle = -999;

bool TqqCalSweepSamples(const std::vector<double>& offsets, int stride, int type, int first,
                        bool partial, int revs) {
  const int measureRevs = std::clamp(revs, 1, 2000);
  // The sample index steps on after each prompt until no branch matches: type 3 runs 0, 1; types 4
  // and 5 run 0, 1, 2; type 6 runs 0 to 3; lower types stop after one sweep. Starting at a later
  // index joins the same chain.
  for (int s = first;;) {
    if (ZStage_Class* z = ActiveZStage(); z != nullptr && z->present != 0)
      z->SetForAngle(CurrentAngleBase()->AngleGet());
    if (!CalSweep(offsets, stride, s, measureRevs)) return false;
    if (partial || RceDetConfig.rceFlag == 0) break;
    if (type >= 3 && s == 0) {
      ShowInfoBoxFlag("Mount 2nd calibration sample", 1);
      s = 1;
    } else if (type == 4 && s == 1) {
      ShowInfoBoxFlag("Place System in the 'Straight-Through' Configuration", 1);
      s = 2;
    } else if (type >= 5 && s == 1) {
      ShowInfoBoxFlag("Mount 3rd calibration sample", 1);
      s = 2;
    } else if (type == 6 && s == 2) {
      ShowInfoBoxFlag("Mount 4th calibration sample", 1);
      s = 3;
    } else {
      break;
    }
  }
  return true;
}

std::vector<double> TqqCalOffsets(int* points, double span) {
  // The count is written back because the caller sizes its records from it: with a zero span,
  // anything other than 6 becomes 10.
  if (span == 0) {
    if (*points == 6) return {std::begin(kCalShortList), std::end(kCalShortList)};
    *points = 10;
    return {std::begin(kCalLongList), std::end(kCalLongList)};
  }
  std::vector<double> v;
  // Positions are spread evenly with both ends included: 9 points over 120 degrees give -60, -45
  // and so on to 60. A single point divides by 1 and lands on -span/2.
  for (int k = 0; k < *points; ++k)
    v.push_back(-span / 2 + k * span / (*points > 1 ? *points - 1 : 1));
  return v;
}

void TqqSystemCalibrate(int shift) {
  TqqPSG_Class& g = TqqPSG();
  const bool remote = DDE_mode.load() != 0;
  // Handled ahead of the initialization check, so these words work without ready hardware. A clear
  // zeroes and stores the retardances before the reply is built, so the reply shows the cleared
  // state.
  if (remote && (DDE_HasWord("queryx4vcal") || DDE_HasWord("clearx4vcal"))) {
    if (DDE_HasWord("clearx4vcal")) {
      g.winEffects->Ret1 = g.winEffects->Ret2 = 0;
      SwitchConfigStore();
    }
    CalQueryReply();
    return;
  }
  const bool existing = remote && DDE_HasWord("useexistingdata");
  if (!existing && SysInitFlagsHave(0x3FFF) == 0) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  const bool ratchet = g.ratchet.active != 0;
  int type = 0, points = ratchet ? 9 : 20, revs = ratchet ? 40 : 10;
  double span = ratchet ? 120.0 : 90.0, angle = -999;
  if (remote) {
    // Arguments that are absent leave the defaults above in place.
    TqqRevsFromArgs(&revs);
    DDE_GetInt(points, "pts=");
    DDE_GetDouble(span, "span=");
    DDE_GetInt(TqqAcq.kills, "kills=");
    DDE_GetInt(type, "type=");
    g.includeWindowEffects = DDE_HasWord("wineffects") ? 1 : 0;
    // Type -1 only sets the calibration flag, and only if "notcal=" is given. The kills and window
    // settings read above have already taken effect by then.
    if (type == -1) {
      int notcal = SystemNotCalibrated.load();
      if (DDE_GetInt(notcal, "notcal=")) SystemNotCalibrated = notcal;
      return;
    }
    // "aoi=" is read second, so it wins when both words are given.
    DDE_GetDouble(angle, "ang=");
    DDE_GetDouble(angle, "aoi=");
    // An angle given is one the base can turn to, or nothing moves.
    if (angle != -999 && !(angle >= 0 && angle <= 90)) {
      ShowErrorBox("hardcal: \"aoi=\" lies in 0 to 90 degrees");
      return;
    }
  } else {
    TqqCalibDlg_Class& dlg = TqqCalibDlg();
    dlg.type = type, dlg.revs = revs, dlg.points = points, dlg.span = span;
    dlg.includeWindows = g.includeWindowEffects;
    dlg.shift = shift;
    if (DialogDisplay(&dlg) != 1) return;
    type = dlg.type, revs = dlg.revs, points = dlg.points, span = dlg.span;
    g.includeWindowEffects = dlg.includeWindows;
  }
  if (type < 0 || type > 6) {
    ShowErrorBoxS(StrPrintf("hardcal: calibration type %d is not available", type));
    return;
  }
  // Repeated after the arguments and the dialog, so a ratchet drive keeps its 9 positions over 120
  // degrees whatever was asked for.
  if (ratchet) points = 9, span = 120.0;
  if (!remote) {
    if (const char* q = CalQuestion(type)) {
      const int answer = platform::MessageBox(
          nullptr, q, "Hardware Calibration",
          platform::kMbOkCancel | platform::kMbIconError | platform::kMbDefButton2);
      if (answer != IDOK) return;
    }
  }
  // Follows the same 6-or-10 rule as TqqCalOffsets, so the room check below sees the final count.
  // With a nonzero span, a request for 2 points becomes 4.
  points = span == 0 ? (points == 6 ? 6 : 10) : std::max(points, 4);
  // The records are indexed by channel and stride: a sweep they cannot hold
  // is refused before anything moves.
  const int n = TqqChannels.count;
  // Asking for the stride of one point gives the number of sweeps, which is then multiplied as a
  // long: type 6 with a compensator at 20 points makes 4 * 20 = 80.
  const long stride0 = static_cast<long>(CalStride(type, 1)) * points;
  if (!existing && (stride0 > kTqqMaxRecordPoints || n * stride0 > kTqqRecordRoom)) {
    ShowErrorBoxS(
        StrPrintf("hardcal: %d records per channel exceed the room of the calibration "
                  "records (%d per channel)",
                  static_cast<int>(std::min<long>(stride0, 1L << 30)), kTqqMaxRecordPoints));
    return;
  }
  const std::vector<double> offsets = TqqCalOffsets(&points, span);
  const int stride = CalStride(type, points);
  g.calType = type;
  SwitchConfigActivate(CurrentAngleBase()->AngleForSwitchConfig(), 0);
  AttachStateSave(g.includeWindowEffects);
  // A four-point type 0 run is the quick form: it skips the dark offsets and leaves the polarizer
  // where the sweep ended.
  TqqFastCal = points == 4 && type == 0 ? 1 : 0;
  const bool fast = TqqFastCal != 0;
  bool partial = false;

  if (existing) {
    TqqDetConfig();
    TqqCalRead();
    std::string error;
    if (!TqqCalDataRead(platform::ProgramFolder() + "tqq-cal.cdt", error)) {
      ShowErrorBoxS(error);
      return;
    }
  } else {
    HardwareActionStart("Calibration", 1, 1);
    DataSet_Delete(&ExpData[CurrentDataSlot]);
    if (g.homeSwitch != 0 && !DDE_HasWord("nopolhome") && g.PolHome() == 0) {
      CalAbandon();
      return;
    }
    const bool rce = RceDetConfig.rceFlag != 0;
    // Dark offsets need the beam blocked: a remote calibration takes them
    // only where the shutters can block it without a person.
    const bool shutters = TqqShutters[1].enabled != 0 && TqqShutters[2].enabled != 0;
    // Without a compensator the offsets are taken for every type; with one, only from type 2 up.
    if (!fast && (!rce || (type >= 2 && (!remote || shutters)))) {
      HardwareStatusText("\nCalculating DC Offset ...");
      if (TqqDcOffsetCorrect(revs) == 0) {
        CalAbandon();
        return;
      }
    }
    AppBusyOn();
    int s = 0;
    const bool later =
        remote && (DDE_HasWord("sample2") || DDE_HasWord("sample3") || DDE_HasWord("sample4"));
    // A command for a later sample keeps the count and stride of the earlier ones, as its records
    // continue the same blocks. It therefore needs the same type and number of points as they had.
    if (!later) {
      g.pointsPerChannel = 0;
      g.recordStride = stride;
    }
    if (remote) {
      // Partial means more samples are to come, so the fit waits. "sample2" completes type 3 but
      // not type 4, "sample3" completes types 4 and 5, and "sample4" completes type 6.
      if (DDE_HasWord("sample1") && type > 2) partial = true;
      if (DDE_HasWord("sample2")) partial = type > 3, s = 1;
      if (DDE_HasWord("sample3")) partial = type > 5, s = 2;
      if (DDE_HasWord("sample4")) s = 3;
    }
    // A cancel left over from earlier would otherwise end the sweep after its first record.
    HardCancelFlag = 0;
    // The base to the calibration angle, the sample tilt to its
    // alignment; the Z stage follows the base's angle for every sample.
    if (!CalPositionSample(angle)) {
      CalAbandon();
      return;
    }
    if (!TqqCalSweepSamples(offsets, stride, type, s, partial, revs)) {
      CalAbandon();
      return;
    }
  }
  SystemNotCalibrated = 1;
  DataSet_Delete(&ExpData[CurrentDataSlot]);
  int accepted = 0;
  // The samples were measured at the angle asked for, or where the base
  // stands.
  AngleBase_Class* base = CurrentAngleBase();
  // Set ahead of the fit, which computes its model samples for this angle.
  TqqCalAngle = angle >= 0 && angle <= 90 ? angle : base != nullptr ? base->AngleGet() : -999;
  if (!partial) accepted = g.SysCalFit();
  if (!fast && !existing) {
    HardwareStatusText("\nCalibration Data Fit Completed!\n\n   (now moving Polarizer back)");
    // Uses the azimuth as it stands after the fit.
    g.TqqPolMoveTo(g.Az1 + (RceDetConfig.rceFlag != 0 ? 45 : 30));
  }
  if (!existing) {
    HardwareActionEnd();
    AppBusyOff();
  }
  // The configuration is held back only when window effects were included and no fit was accepted.
  if (!(g.includeWindowEffects != 0 && accepted == 0)) SwitchConfigStore();
  // An accepted type 3 without a compensator still leaves the flag up, as does a partial run,
  // where accepted stays 0.
  if (accepted != 0 && !(type == 3 && RceDetConfig.rceFlag == 0)) SystemNotCalibrated = 0;
}
