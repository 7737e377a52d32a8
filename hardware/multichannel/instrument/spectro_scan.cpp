// The spectroscopic angle scan of the multichannel instrument: full spectra
// at a list of angles of incidence into the current experimental data set;
// and the translation scan, the same spectra at every point of the
// translator's X-Y or R-Theta grid.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/hard_cancel.h"
#include "core/message_boxes.h"
#include "core/ports.h"
#include "core/fit_port.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/sys_init_flags.h"
#include "core/log.h"
#include "data/data_file.h"
#include "data/data_info.h"
#include "data/data_set.h"
#include "data/method_line.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/remote_check.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/rqv500.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/instrument/scan_acquire.h"
#include "hardware/multichannel/instrument/scan_param_dlg.h"
#include "hardware/multichannel/instrument/trans_scan_dlg.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/message_box.h"
#include "remote/dde_args.h"

namespace {

// Remote scans take their options from the command's arguments and skip the dialogs and the save
// prompt.
bool SpectroRemote() { return DDE_mode.load() != 0; }

// The options of a remote scan into the settings; false after an error box
// (nothing is changed then).
bool SpectroRemoteOptions() {
  // Works on local copies of the settings, so that each refusal below can return with the
  // program's values untouched.
  InstrumentSettingsRec s = InstrumentSettings;
  double start = AngStart, end = AngEnd, by = AngBy;
  int revs = ScanSettings.Revs;
  // Leaving the word out turns high accuracy off, and a missing "type=" below means type 0. The
  // angles, the revolutions and the transmission flag keep their present values when not given.
  s.highAccuracy = DDE_HasWord("highaccuracy") ? 1 : 0;
  if (DDE_HasKey("revs=") || DDE_HasKey("acqtime=")) TqqRevsFromArgs(&revs);
  TqqPSG_Class& g = TqqPSG();
  // Starts from where the polarizer stands, measured from Az1, so a command without "pol=" keeps
  // the present setting.
  double pol = static_cast<double>(TqqPolPos()) - g.Az1;
  DDE_GetDouble(pol, "pol=");
  // With this detector configuration only the sign of the setting counts: 30 becomes 45, -10
  // becomes -45, and 0 also becomes -45. "vorlekpol=" is read after this line and so is taken
  // exactly as given.
  if (RceDetConfig.rceFlag == 1) pol = pol > 0 ? 45.0 : -45.0;
  DDE_GetDouble(pol, "vorlekpol=");
  DDE_GetDouble(start, "angstart=");
  DDE_GetDouble(end, "angend=");
  const bool stepGiven = DDE_GetDouble(by, "angby=");
  int type = 0;
  DDE_GetInt(type, "type=");
  int transmission = s.transmission;
  DDE_GetInt(transmission, "transmission=");
  // The range test on the step further down is false for a NaN, so values that are not finite have
  // to be turned away first.
  if (!std::isfinite(pol) || !std::isfinite(start) || !std::isfinite(end) || !std::isfinite(by)) {
    ShowErrorBox("The polarizer and angle options must be numbers");
    return false;
  }
  // No points per wavelength marks a type that does not exist. The second test refuses types for
  // reasons of the instrument and supplies its own message.
  if (PointsPerWavelength(type) == 0) {
    ShowErrorBoxS(StrPrintf("Unknown data type %d (type= 0 to 4)", type));
    return false;
  }
  if (const std::string refusal = InstrDataTypeRefusal(type); !refusal.empty()) {
    ShowErrorBoxS(refusal);
    return false;
  }
  // A step of 0 over a range of angles would never leave its start.
  if (stepGiven && by <= 0 && std::fabs(end - start) > 1e-9) {
    ShowErrorBox("The angle step (angby=) must be above 0");
    return false;
  }
  // From here nothing can fail, so the settings, the angles and the revolutions change together.
  s.polSetting = pol;
  s.dataType = type;
  s.transmission = transmission != 0 ? 1 : 0;
  InstrumentSettings = s;
  AngStart = start, AngEnd = end, AngBy = by;
  ScanSettings.Revs = revs;
  return true;
}

// The grid options of a remote translation scan into the map settings; a
// step of 0 becomes 1 with the end at the start (one row or column). False
// after an error box (nothing is changed then).
bool TransRemoteOptions() {
  // Either key can choose either style: "maprt=1" and "mapxy=0" both mean polar. "mapxy=" is read
  // last and wins when both are given.
  int polar = ScanSettings.MapStyle, v = 0;
  if (DDE_GetInt(v, "maprt=")) polar = v != 0 ? 1 : 0;
  if (DDE_GetInt(v, "mapxy=")) polar = v != 0 ? 0 : 1;
  double g[6] = {ScanSettings.MapStart1, ScanSettings.MapEnd1, ScanSettings.MapBy1,
                 ScanSettings.MapStart2, ScanSettings.MapEnd2, ScanSettings.MapBy2};
  static const char* const kKeys[6][2] = {{"rstart=", "xstart="}, {"rend=", "xend="},
                                          {"rby=", "xby="},       {"tstart=", "ystart="},
                                          {"tend=", "yend="},     {"tby=", "yby="}};
  // Both names of a key fill the same slot whatever the map style is, and the X-Y name is read
  // second, so it wins over the R-Theta name if a command carries both.
  for (int i = 0; i < 6; ++i)
    for (const char* key : kKeys[i]) DDE_GetDouble(g[i], key);
  for (double x : g)
    if (!std::isfinite(x)) {
      ShowErrorBox("The translator grid options must be numbers");
      return false;
    }
  // Each axis takes three slots of g: start, end, step. With xstart=2, xend=8 and xby=0 the step
  // becomes 1 and the end 2, which leaves the single column at 2.
  for (int axis = 0; axis < 2; ++axis) {
    double& by = g[3 * axis + 2];
    if (by == 0) by = 1, g[3 * axis + 1] = g[3 * axis];
    // A negative step would never reach the end.
    if (by < 0) {
      ShowErrorBox("The translator grid steps (xby=, yby=) must be above 0");
      return false;
    }
  }
  ScanSettings.MapStyle = polar;
  ScanSettings.MapStart1 = g[0], ScanSettings.MapEnd1 = g[1], ScanSettings.MapBy1 = g[2];
  ScanSettings.MapStart2 = g[3], ScanSettings.MapEnd2 = g[4], ScanSettings.MapBy2 = g[5];
  return true;
}

// The values start, start + by, ... below end + 0.0001.
std::vector<double> TransSteps(double start, double end, double by) {
  std::vector<double> v;
  // The margin keeps the last value when rounding pushes it just past the end: 0 to 0.3 by 0.1
  // reaches 0.30000000000000004 and still gives four values. The step must be above 0 or the loop
  // does not end; a start beyond the end gives an empty list.
  for (double x = start; x < end + 0.0001; x += by) v.push_back(x);
  return v;
}

// The translation scan's set: sorted, its groups counted and its method
// line written (the R&T line in the R&T mode).
void TransFinish(DataSet& set, bool rtMode) {
  MethodLineSource header;
  // Comes before either method line is built, since both builders take the same header.
  FinishScanSet(set, header);
  if (rtMode) {
    // The R&T line records the polarizer as it stands, by the same subtraction of Az1 that the
    // remote options use. Only the other branch parses its line back into the set.
    header.rtPolAngle = static_cast<double>(TqqPolPos()) - TqqPSG().Az1;
    header.rtRevolutions = ScanSettings.Revs;
    BuildRTMethodDescription(&set, header);
  } else {
    BuildMeasMethodDescription(&set, header);
    DataSet_ParseMethod(&set, nullptr, 0, 0);
  }
}

bool SpectroAskOk(const char* text, const char* caption) {
  return platform::MessageBox(nullptr, text, caption,
                              platform::kMbOkCancel | platform::kMbIconQuestion) == IDOK;
}

}  // namespace

// Runs in three stages: checks and options, the move to the first angle, then one acquisition per
// angle. Returns 0 when it is refused before the angle loop. Once the loop has begun it returns 1,
// even after a cancel or a failed acquisition, and the points taken so far stay in the set.
int Instrument::InstrumentSpectroScan() {
  DataChanged = 1;
  if (SysInitFlagsHave(0x3FFF) == 0) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  if (SystemNotCalibrated.load() != 0) {
    ShowErrorBox("Must perform a 'Normal' Calibration before acquiring data");
    return 0;
  }
  DataSet& set = ExpData[CurrentDataSlot];
  if (set.numPoints > 0 && !SpectroRemote() &&
      !SpectroAskOk("Replace existing Experimental Data?", "D.R.U.X. Scan"))
    return 0;
  TqqSelectChannels(-3);
  // Both ways leave their choices in the same globals (InstrumentSettings, AngStart, AngEnd,
  // AngBy, ScanSettings.Revs), so the rest of the scan needs to know little of where they came
  // from.
  if (SpectroRemote() ? !SpectroRemoteOptions() : ScanParamDlgRun() != 1) return 0;
  // Remote angles arrive in the order given, so 75 to 55 is turned into 55 to 75 here.
  if (AngStart > AngEnd) std::swap(AngStart, AngEnd);
  // The remote options check the step only when "angby=" was given over a real range; a stored
  // step of 0 or less is caught here.
  if (AngBy <= 0) AngBy = 5;
  if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
  // A cancel left over from an earlier action would otherwise end the scan after its first angle.
  HardCancelFlag = 0;
  HardwareAction action("D.R.U.X. Scan", 1, 1);
  RemoteDisplayStatus(3);
  // The old points go only now, after the prompt and the options, so a refusal there leaves them
  // in place.
  DataSet_Delete(&set);
  set.mode = 0;
  set.stamp1Kind = 0;
  AngleBase_Class* base = CurrentAngleBase();
  const int transmission = InstrumentSettings.transmission;
  // The multiple-angle base goes straight to its first discrete angle.
  const bool discrete = base == &PrulAngle();
  // Tries the start of the range before any acquisition. The early exits from here on must end the
  // action and reset the remote status themselves.
  if (!discrete && base->AngleSet(AngStart, transmission, 0) != 0) {
    action.End();
    RemoteDisplayStatus(2);
    return 0;
  }
  // An angle the base could not reach cancels the scan at this point, while inside the loop such
  // an angle is merely skipped.
  if (!discrete && (base->clamped != 0 || base->keptOutside != 0)) {
    ShowErrorBox(
        "Specified angles exceeds operating range.\nThe 'D.R.U.X. Scan' will be canceled.\n");
    action.End();
    RemoteDisplayStatus(2);
    return 0;
  }
  TqqPSG().nominalPol = InstrumentSettings.polSetting;
  // A linear drive measures transmission straight through (at 90 degrees);
  // the operator turns the sample to each angle of incidence by hand.
  const bool straightThrough =
      transmission != 0 && dynamic_cast<RQV500Angle_Class*>(base) != nullptr;
  // With a single angle there is nothing to turn between acquisitions, so the operator is not
  // asked.
  const bool orientByHand = transmission != 0 && base->horizontal != 0 && AngEnd != AngStart;
  const int type = InstrumentSettings.dataType;
  for (double angle : InstrumentScanAngles()) {
    // h is where the base goes and angle is what the sample has. For transmission at 50 and 60 on
    // a linear drive, the base stands at 90 both times while the points carry 50 and 60.
    const double h = straightThrough ? 90 : angle;
    // The height is set twice: for the requested angle before the base moves, and after the move
    // for the angle the base reports.
    if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(h);
    if (base->AngleSet(h, transmission, 0) != 0) break;
    if (base->clamped == 0 && base->keptOutside == 0) {
      if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(base->AngleGet());
      InstrumentHeightAlign();
      HardwareStatusText(StrPrintf("Acquiring Data at Angle = %.5g", angle));
      if (orientByHand)
        ShowInfoBoxFlag(
            StrPrintf("Orient the sample at %.2f\xC2\xB0 angle of incidence", angle).c_str(), 1);
      TqqSelectChannels(-3);
      // Straight through, the angle of incidence is the sample's own, as
      // the operator turned it: that is the angle its points carry.
      const double stamped = type >= 2 && type <= 4 && transmission == 0 ? base->AngleGet() : angle;
      // The two zeros at the end are the map position, which the translation scan fills with its
      // grid coordinates. A nonzero result ends the scan but keeps the earlier angles.
      if (InstrumentScanAcquire(CurrentDataSlot, transmission, ScanSettings.Revs,
                                InstrumentSettings.polSetting, stamped, 0, 0) != 0)
        break;
    }
    // Tested after the acquisition, so an angle already begun is completed and kept.
    if (HardCancelFlag.load() != 0) break;
  }
  // Both lines start empty, so that no R&T line is left beside the method line written below.
  set.methodLine[0] = set.rtMethodLine[0] = '\0';
  MethodLineSource header;
  TqqPSG_FillDataHeader(header);
  BuildMeasMethodDescription(&set, header);
  DataSet_ParseMethod(&set, nullptr, 0, 0);
  RemoteDisplayStatus(2);
  if (!SpectroRemote() &&
      platform::MessageBox(nullptr, "Save experimental data?", "DRUX Scan",
                           platform::kMbYesNo | platform::kMbIconQuestion) == IDYES)
    if (DataFileSave(&set, 0, 0)) LogMessageS(StrPrintf("File %s  %s", set.fileName, set.comment));
  action.End();
  ports::Fit().BuildWavelengthList(1);
  return 1;
}

// Visits the grid row by row, with the second coordinate in the outer loop, the first in the inner
// one and the angles innermost. All refusals and preparing moves come before the HardwareAction is
// opened; after that every way out passes through its End, the finishing of the set and the save
// prompt.
int Instrument::InstrumentTranslationScan() {
  DataChanged = 1;
  if (SysInitFlagsHave(0x3FFF) == 0) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  Translator_Class* t = ActiveTranslator();
  if (t == nullptr || t->IsPresent() == 0) {
    ShowErrorBox("The translation scan needs a sample translator, and none is present");
    return 0;
  }
  // A stored baseline is enough to go on uncalibrated, since the R&T mode can work from it.
  if (SystemNotCalibrated.load() != 0 && BaselineStore.count == 0) {
    ShowErrorBox("Must perform a 'Normal' Calibration before acquiring data");
    return 0;
  }
  DataSet& set = ExpData[CurrentDataSlot];
  if (set.numPoints > 0 && !SpectroAskOk("Replace existing Experimental Data?", "D.R.U.X. Scan"))
    return 0;
  AngleBase_Class* base = CurrentAngleBase();
  // On a base that cannot turn, the range shrinks to the angle where it stands. This is done
  // before the dialog runs, because its Load copies these globals.
  if (InstrumentAngleFixed()) AngStart = AngEnd = base->AngleGet(), AngBy = 1;
  TqqSelectChannels(-3);
  if (SpectroRemote()) {
    if (!SpectroRemoteOptions() || !TransRemoteOptions()) return 0;
    // No option chooses the mode: uncalibrated (the common start let the
    // scan through with a stored baseline) only the R&T ratios can be had.
    InstrumentSettings.transRt = SystemNotCalibrated.load() != 0 ? 1 : 0;
  } else if (TransScanDlgRun() != 1) {
    return 0;
  }
  const bool rtMode = InstrumentSettings.transRt != 0;
  const int rtType = InstrumentSettings.rtType;
  const bool rThetaStage = t->isRTheta() != 0;
  // Such a stage has no X-Y map, so the style is forced whatever the dialog or the command left
  // there.
  if (rThetaStage) ScanSettings.MapStyle = 1;
  if (AngStart > AngEnd) std::swap(AngStart, AngEnd);
  if (AngBy <= 0) AngBy = 5;
  const bool polar = ScanSettings.MapStyle != 0;
  // Rows hold the second coordinate (Y or Theta) and columns the first (X or R). X from 0 to 2 and
  // Y from 0 to 1, both by 1, with two angles make 3 * 2 * 2 = 12 spectra.
  const std::vector<double> rows =
      TransSteps(ScanSettings.MapStart2, ScanSettings.MapEnd2, ScanSettings.MapBy2);
  const std::vector<double> cols =
      TransSteps(ScanSettings.MapStart1, ScanSettings.MapEnd1, ScanSettings.MapBy1);
  const std::vector<double> angles = InstrumentScanAngles();
  const long total = static_cast<long>(rows.size() * cols.size() * angles.size());
  const double reference = angles.empty() ? -999.0 : angles.front();
  const std::uint32_t start = TickMs();
  if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
  DataSet_Delete(&set);
  set.mode = 0;
  // The kinds follow the stage and the map style: 0 and 1 for an R-Theta stage, 2 and 2 for a
  // polar map on an X-Y stage, 3 and 3 for an X-Y map.
  set.stamp1Kind = rThetaStage ? 0 : polar ? 2 : 3;
  set.stamp2Kind = rThetaStage ? 1 : polar ? 2 : 3;
  const char* label1 = polar ? "R in cm" : "X in cm";
  const char* label2 = polar ? "Theta in \xC2\xB0" : "Y in cm";
  HardwareStatusText("Preparing Hardware for scan ...");
  // A translator away from where the base may turn past it: the base first
  // to its translation-safe position, then the translator to its safe
  // (park) position, before the base turns to the scan's angle.
  if (t->PositionSafe() == 0 && (base->TranslationSafePosition() == 0 || t->MoveToSafe() == 0)) {
    ShowErrorBox("Can not move translator to a safe position for the Translation Scan!");
    return 0;
  }
  // The R&T mode's angle moves carry its type's transmission flag.
  const int transmission =
      rtMode ? (RtTypeReflection(rtType) ? 0 : 1) : InstrumentSettings.transmission;
  const bool linearDrive = dynamic_cast<RQV500Angle_Class*>(base) != nullptr;
  double errorScale = 0.01;
  if (rtMode) {
    if (ZStage_Class* z = ActiveZStage())
      z->SetForAngle(transmission != 0 && linearDrive ? 90 : reference);
    if (base->AngleSet(reference, transmission, 0) != 0) {
      TransFinish(set, true);
      return 1;
    }
    if (ZStage_Class* z = ActiveZStage())
      z->ShimBack("Translate sample to center the beam on the detector iris", 0);
    // Runs with the base at the reference angle and after the operator has centred the beam. The
    // scale it returns replaces the default and goes with each R&T point appended below.
    errorScale = RtTypePrepare(rtType, InstrumentSettings.rtUserPol);
  } else if (base->AngleSet(reference, transmission, 0) != 0) {
    return 0;
  }
  // Asks for the translator's position again, because the base has moved since the first test.
  if (base->clamped != 0 || base->keptOutside != 0 || t->PositionSafe() == 0) {
    ShowErrorBox(
        "Specified angles exceeds operating range.\nThe 'Translation Scan' will be canceled!\n");
    return 0;
  }
  if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(base->AngleGet());
  SampleTiltMoveToAlign(ActiveSampleTilt());
  HardCancelFlag = 0;
  HardwareAction action("Translator Scan", 1, 1);
  RemoteDisplayStatus(3);
  TqqSelectChannels(-3);
  TqqPSG().nominalPol = InstrumentSettings.polSetting;
  long done = 0;
  // A break leaves just one of the three nested loops, so this flag carries a cancel or failure
  // out through the other two.
  bool stop = false;
  for (std::size_t r = 0; r < rows.size() && !stop; ++r) {
    const double N = rows[r];
    for (std::size_t c = 0; c < cols.size() && !stop; ++c) {
      const double Q = cols[c];
      const double rad = N * M_PI / 180;
      // A polar map on an X-Y stage is converted: Q = 2 and N = 90 move to about (0, 2). An
      // R-Theta stage takes the radius and the angle as they are, and an X-Y map likewise passes Q
      // and N straight on.
      const int moved = polar && !rThetaStage ? t->uMoveTo(Q * std::cos(rad), Q * std::sin(rad), 0)
                                              : t->uMoveTo(Q, N, 0);
      // A refused move gives up the rest of this row only; stop stays false and the next row is
      // tried.
      if (moved == 0) break;
      for (double angle : angles) {
        if (HardCancelFlag.load() != 0) {
          stop = true;
          break;
        }
        // A linear drive measures transmission straight through.
        const double h = transmission != 0 && linearDrive ? 90 : angle;
        if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(h);
        if (base->AngleSet(h, transmission, 0) != 0) {
          stop = true;
          break;
        }
        // An angle out of reach is skipped without being counted, so the percentage shown can end
        // below 100.
        if (base->clamped != 0 || base->keptOutside != 0) continue;
        if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(base->AngleGet());
        InstrumentHeightAlign();
        TqqSelectChannels(-3);
        const int type = InstrumentSettings.dataType;
        // Types 2 to 4 in reflection carry the angle the base reports, the others the angle asked
        // for. The R&T branch does not use this value and takes the base's angle itself.
        const double stamped = type >= 2 && type <= 4 && transmission == 0 ? base->AngleGet() : h;
        if (rtMode) {
          // The two modes report failure in opposite ways: these calls return 0 or false, while
          // InstrumentScanAcquire returns a nonzero value.
          if (TqqMeasure(ScanSettings.Revs, 0) == 0 ||
              !RtAppendGridPoints(set, rtType, base->AngleGet(), errorScale, Q, N)) {
            stop = true;
            break;
          }
        } else if (InstrumentScanAcquire(CurrentDataSlot, transmission, ScanSettings.Revs,
                                         InstrumentSettings.polSetting, stamped, Q, N) != 0) {
          stop = true;
          break;
        }
        // Counted before the estimate, which divides by it. With 3 of 12 spectra done in 6
        // minutes, the remaining time shown is 9 / 3 * 6 = 18 minutes.
        ++done;
        const double minutes = static_cast<double>(TickMs() - start) / 60000.0;
        HardwareStatusText(StrPrintf("Acquired Data at Angle = %.5g   %s=%.5g  %s=%.5g   ", h,
                                     label1, Q, label2, N) +
                           StrPrintf("\n%.1f%% completed (%ld of %ld spectra), %.2f min. remaining",
                                     100.0 * done / std::max(1L, total), done, total,
                                     static_cast<double>(total - done) / done * minutes));
      }
      // The next position starts at the reference angle again.
      if (!stop && angles.size() > 1) {
        // The translator then moves with the base at the angle where both were checked before the
        // loops. With a single angle the base is already there.
        if (base->AngleSet(reference, transmission, 0) != 0) {
          stop = true;
        } else if (base->clamped != 0 || base->keptOutside != 0) {
          ShowErrorBoxS(
              StrPrintf("Specified angle (%.3f) exceeds operating range.\nThe measurement will be "
                        "canceled.\n",
                        reference));
          stop = true;
        } else if (ZStage_Class* z = ActiveZStage()) {
          z->SetForAngle(base->AngleGet());
        }
      }
    }
  }
  action.End();
  // Also reached after a cancel, so a partial map is sorted and gets its method line too.
  TransFinish(set, rtMode);
  RemoteDisplayStatus(2);
  if (!SpectroRemote() &&
      platform::MessageBox(nullptr, "Save experimental data?", "Translator Scan",
                           platform::kMbYesNo | platform::kMbIconQuestion) == IDYES)
    if (DataFileSave(&set, 0, 0)) LogMessageS(StrPrintf("File %s  %s", set.fileName, set.comment));
  ports::Fit().BuildWavelengthList(1);
  return 1;
}
