/*
 * Runs the dialog that sets up a translation scan: the measuring mode, the angle range or discrete
 * angles, and the translator grid. TransScanDlgRun loads the program's settings into the one
 * dialog object, shows it, and writes them back only when the dialog ends with 1. In between,
 * DialogExchange_Local moves values between the members and the controls in both directions, and
 * the OK handler puts ranges in order and tests them against the translator, the base and the data
 * set's capacity. The counting here must agree with the loops of the scan itself, or the capacity
 * test would judge a different scan.
 */
#include "hardware/multichannel/instrument/trans_scan_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/link_state.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/instrument/scan_acquire.h"
#include "hardware/multichannel/instrument/scan_param_dlg.h"
#include "hardware/multichannel/instrument/wvl_select_dlg.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

// These ids serve both templates that TransScanDlgRun chooses between.
constexpr int kTransEllips = 3024, kTransRt = 3036, kTransRtNote = 3026, kTransXY = 3016,
              kTransRTheta = 3017, kTransLabel1 = 3018, kTransLabel2 = 3019, kTransHighAcc = 3022,
              kTransType = 3700, kTransTransmission = 3010, kTransRevs = 3021, kTransPol = 3020,
              kTransAngStart = 3006, kTransAngEnd = 3007, kTransAngBy = 3008, kTransSelected = 3029,
              kTransWvls = 3009;
// First coordinate start, end, step; then the second's.
constexpr int kTransGrid[6] = {8010, 8011, 8012, 3013, 3014, 3015};
constexpr int kTransAngleLabels[3] = {3056, 24000, 24001};
// The position in this list is stored as settings.dataType, so the order must not change.
constexpr const char* kTransTypeNames[5] = {"Standard Measurement", "Depolarization",
                                            "Anisotropic Measurement", "Mueller Matrix",
                                            "Mueller-Jones Combined"};

bool TransRce() { return RceDetConfig.rceFlag != 0; }

// A translator that moves only in R and Theta.
bool TransRThetaOnly() {
  // Without a translator the answer is false, and the X-Y controls stay open.
  Translator_Class* t = ActiveTranslator();
  return t != nullptr && t->isRTheta() != 0;
}

int TransSelectedPixels() {
  int n = 0;
  for (int k = 0; k < TqqChannels.count; ++k)
    if (TqqChanEnabled[static_cast<std::size_t>(k)] != 0) ++n;
  return n;
}

// The values start, start + by, ... below end + 0.0001 (a step above 0).
long TransCount(double start, double end, double by) {
  // Steps exactly as TransSteps does in the scan, so the two must be changed together. 70 to 70 by
  // 5 counts 1; a step of 0 would not end.
  long n = 0;
  for (double x = start; x < end + 0.0001; x += by) ++n;
  return n;
}

}  // namespace

TransScanDlg_Class& TransScanDlg() {
  static TransScanDlg_Class dialog;
  return dialog;
}

void TransScanDlg_Class::Load() {
  settings = InstrumentSettings;
  revs = ScanSettings.Revs;
  angStart = AngStart, angEnd = AngEnd, angBy = AngBy;
  const ScanSettingsRec& m = ScanSettings;
  mapPolar = m.MapStyle != 0 ? 1 : 0;
  // The grid is kept flat as start, end, step of the first coordinate and then of the second, the
  // same order as the ids in kTransGrid.
  const double g[6] = {m.MapStart1, m.MapEnd1, m.MapBy1, m.MapStart2, m.MapEnd2, m.MapBy2};
  std::copy(g, g + 6, grid);
  discrete.Load();
}

void TransScanDlg_Class::Commit() const {
  InstrumentSettings = settings;
  ScanSettings.Revs = revs;
  AngStart = angStart, AngEnd = angEnd, AngBy = angBy;
  ScanSettingsRec& m = ScanSettings;
  m.MapStyle = mapPolar;
  m.MapStart1 = grid[0], m.MapEnd1 = grid[1], m.MapBy1 = grid[2];
  m.MapStart2 = grid[3], m.MapEnd2 = grid[4], m.MapBy2 = grid[5];
  // The polarizer setting goes to the generator as well as into the settings, so the two agree
  // after OK.
  TqqPSG().nominalPol = settings.polSetting;
  discrete.Commit();
}

// Runs after Load and so overrides what was loaded wherever the hardware dictates the value: the
// polarizer, a fixed angle, the mode and the map style.
int TransScanDlg_Class::DialogWM_INITDIALOG_Local() {
  // The polarizer where it stands (the compensator's systems measure at 45).
  settings.polSetting = TransRce() ? 45.0 : static_cast<double>(TqqPolPos()) - TqqPSG().Az1;
  if (InstrumentAngleFixed()) angStart = angEnd = CurrentAngleBase()->AngleGet(), angBy = 1;
  // Uncalibrated, only the R&T ratios can be measured; without a stored
  // baseline only the ellipsometric data.
  if (SystemNotCalibrated.load() != 0)
    settings.transRt = 1;
  else if (BaselineStore.count == 0)
    settings.transRt = 0;
  if (TransRThetaOnly()) mapPolar = 1;
  return 0;
}

void TransScanDlg_Class::ShowGridKind() {
  const bool polar = mapPolar != 0;
  DlgSetText(kTransLabel1, polar ? "R in cm:" : "X in cm:");
  DlgSetText(kTransLabel2, polar ? "Theta in \xC2\xB0:" : "Y in cm:");
  // A stage that turns and slides only: its first coordinate is its radius
  // from the centre, scanned by turning.
  const bool fixedR = TransRThetaOnly();
  DlgEnableItem(kTransXY, fixedR ? 0 : 1);
  // The OK check skips disabled fields, so closing these three also exempts them from it.
  for (int i = 0; i < 3; ++i) DlgEnableItem(kTransGrid[i], fixedR ? 0 : 1);
}

void TransScanDlg_Class::ShowMode() {
  // The R&T ratios are measured at the stored baseline's wavelengths.
  DlgEnableItem(kTransWvls, settings.transRt != 0 ? 0 : 1);
}

int TransScanDlg_Class::DialogExchange_Local() {
  const bool rce = TransRce();
  // Nonzero fills the controls and zero reads them. The Exchange calls after this block work in
  // both directions, so values forced here reach the screen in the same pass.
  if (exchange_direction != 0) {
    if (TransRThetaOnly()) {
      mapPolar = 1;
      // Start and end at 0 with step 1 count as exactly one value, which leaves Theta alone to be
      // scanned.
      grid[0] = grid[1] = 0, grid[2] = 1;
    }
    const bool calibrated = SystemNotCalibrated.load() == 0;
    const bool baseline = BaselineStore.count > 0;
    DlgEnableItem(kTransEllips, calibrated ? 1 : 0);
    DlgEnableItem(kTransRt, baseline ? 1 : 0);
    DlgEnableItem(kTransRtNote, baseline ? 1 : 0);
    const int mode[2] = {kTransEllips, kTransRt};
    DlgPutRadio(mode, 2, settings.transRt);
    for (int id : {kTransType, kTransTransmission}) DlgShowEnableItem(id, rce ? 1 : 0);
    DlgSetText(kTransSelected, SelectedWavelengthsText());
    const int open = InstrumentAngleFixed() ? 0 : 1;
    for (int id : {kTransAngStart, kTransAngEnd, kTransAngBy}) DlgEnableItem(id, open);
    for (int id : kTransAngleLabels) DlgEnableItem(id, open);
    ShowGridKind();
    ShowMode();
  } else {
    settings.transRt = DlgIsChecked(kTransRt) ? 1 : 0;
  }
  // The place in this array is the value of mapPolar: 0 for X-Y, 1 for R-Theta.
  const int kinds[2] = {kTransXY, kTransRTheta};
  DlgExchangeRadio(kinds, 2, mapPolar);
  // When reading, the line above has just overwritten mapPolar from the buttons, so the rule for
  // such stages is applied again.
  if (TransRThetaOnly()) mapPolar = 1;
  DlgExchangeCheck(kTransHighAcc, settings.highAccuracy);
  if (rce) {
    DlgExchangeComboList(kTransType, 5, kTransTypeNames, settings.dataType);
    // A combo box without a choice can give a negative index, which would not be a valid type for
    // PointsPerWavelength.
    if (settings.dataType < 0) settings.dataType = 0;
    DlgExchangeCheck(kTransTransmission, settings.transmission);
  }
  DlgExchangeInt(kTransRevs, revs);
  DlgExchangeDouble(kTransPol, settings.polSetting);
  DlgExchangeDouble(kTransAngBy, angBy);
  DlgExchangeDouble(kTransAngEnd, angEnd);
  DlgExchangeDouble(kTransAngStart, angStart);
  for (int i = 0; i < 6; ++i) DlgExchangeDouble(kTransGrid[i], grid[i]);
  discrete.Exchange(*this);
  return 0;
}

// Goes from cheap to dependent checks: each open field must read, then the values are fetched and
// ordered, then the translator, the angles and the number of points are tested. A refusal returns
// 1 with result 0, which keeps the dialog open; acceptance sets result to 1 and returns 0.
int TransScanDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  result = 0;
  // Each field must read: a field read as 0 would scan somewhere nobody
  // asked for.
  const ScanDialogField fields[] = {
      {kTransRevs, "The revolutions must be a number from 1 to 2000."},
      {kTransPol, "The polarizer setting must be a number."},
      {kTransAngStart, "The start angle must be a number."},
      {kTransAngEnd, "The end angle must be a number."},
      {kTransAngBy, "The angle step must be a number above 0."},
      {kTransGrid[0], "The translator grid must be numbers."},
      {kTransGrid[1], "The translator grid must be numbers."},
      {kTransGrid[2], "The translator grid must be numbers."},
      {kTransGrid[3], "The translator grid must be numbers."},
      {kTransGrid[4], "The translator grid must be numbers."},
      {kTransGrid[5], "The translator grid must be numbers."}};
  for (const ScanDialogField& f : fields) {
    // A field closed (an R-Theta-only stage's radius) or hidden (the range
    // where the discrete angles stand in) is not read.
    if (!platform::IsWindowEnabled(platform::GetDlgItem(window, f.id))) continue;
    if (ScanDialogDiscreteBase() &&
        (f.id == kTransAngStart || f.id == kTransAngEnd || f.id == kTransAngBy))
      continue;
    const ScanFieldRule rule = f.id == kTransRevs    ? ScanFieldRule::kRevolutions
                               : f.id == kTransAngBy ? ScanFieldRule::kPositiveStep
                                                     : ScanFieldRule::kNumber;
    if (!ScanDialogFieldReads(*this, f, rule)) return 1;
  }
  // Only OK hands the values over (Commit): a refusal below leaves the
  // program's settings as they were and the fields as typed.
  BaseDialog_GetData();
  for (int axis = 0; axis < 2; ++axis) {
    // g points into the member grid, so the corrections stay: 5, 1, 0 becomes 1, 5, 1. The step
    // has to be above 0 before TransCount is called below.
    double* g = grid + 3 * axis;
    if (g[0] > g[1]) std::swap(g[0], g[1]);
    if (g[2] <= 0) g[2] = 1;
  }
  if (angStart > angEnd) std::swap(angStart, angEnd);
  Translator_Class* t = ActiveTranslator();
  bool accepted = t != nullptr;
  // A polar map is tested at its two radii with the second coordinate at 0; Theta is not tested.
  // An X-Y map is tested at its four corners: X 0 to 4 and Y -2 to 2 try (0, -2), (0, 2), (4, -2)
  // and (4, 2).
  if (accepted && mapPolar != 0) {
    accepted = t->uIsValid(grid[0], 0) != 0 && t->uIsValid(grid[1], 0) != 0;
  } else if (accepted) {
    for (double x : {grid[0], grid[1]})
      for (double y : {grid[3], grid[4]}) accepted = accepted && t->uIsValid(x, y) != 0;
  }
  if (!accepted) {
    DialogMessageBox(*this, "Translator scan parameters are out of range");
    return 1;
  }
  if (!ScanDialogAnglesFit(*this, angStart, angEnd, settings.transmission)) return 1;
  const long n = TransSelectedPixels();
  // The step is used only in the last case, where its field was open and has passed the check for
  // a positive number.
  const long angles = ScanDialogDiscreteBase() ? discrete.Count()
                      : InstrumentAngleFixed() ? 1
                                               : TransCount(angStart, angEnd, angBy);
  const long positions =
      TransCount(grid[0], grid[1], grid[2]) * TransCount(grid[3], grid[4], grid[5]);
  const long each = settings.transRt != 0 ? 1 : PointsPerWavelength(settings.dataType);
  // With 500 pixels, 3 angles, a 5 by 5 grid and one point per wavelength, this asks for 500 + 500
  // * 3 * 25 = 38000 points.
  if (!ScanDialogPointsFit(*this, n + n * angles * positions * each)) return 1;
  result = 1;
  return 0;
}

int TransScanDlg_Class::DialogProcess(int control, int) {
  switch (control) {
    case kTransXY:
    case kTransRTheta:
      // Reading first keeps the numbers typed so far and takes in the new map style; putting them
      // back then refreshes the labels and the open fields.
      BaseDialog_GetData();
      BaseDialog_PutData();
      break;
    case kTransEllips:
    case kTransRt:
      settings.transRt = control == kTransRt ? 1 : 0;
      ShowMode();
      break;
    case kScanFocusing: discrete.FocusingClicked(*this); break;
    case kTransWvls:
      WvlSelectDlgRun(this);
      // The line is rebuilt however the selection dialog was closed.
      DlgSetText(kTransSelected, SelectedWavelengthsText());
      break;
    default: break;
  }
  return 0;
}

int TransScanDlgRun() {
  TransScanDlg_Class& dlg = TransScanDlg();
  dlg.Load();
  // Chosen on each run, because the dialog object is kept between runs while the base may differ.
  dlg.template_name = ScanDialogDiscreteBase() ? "INSTRUMENT_HTQQ_PRUL_TRANS_SCAN_DLG"
                                               : "INSTRUMENT_HTQQ_ANG_TRANS_SCAN_DLG";
  // Any result but 1 returns before Commit, so edits to the dialog's copies are dropped and the
  // next Load overwrites them.
  if (DialogDisplay(&dlg) != 1) return 0;
  dlg.Commit();
  return 1;
}
