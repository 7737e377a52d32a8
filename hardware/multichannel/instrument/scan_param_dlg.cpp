/*
 * Lets the user edit a scan's settings in a dialog that works on copies of the program's globals.
 * ScanParamDlgRun loads the copies, shows the dialog and writes them back only when it ends with
 * 1. On OK the raw field texts are checked first, then read into the members, and then the angles
 * and the number of points are tested against the angle base and the data set's capacity. The
 * present angle base decides whether a start, end and step or up to four discrete positions are
 * offered.
 */
#include "hardware/multichannel/instrument/scan_param_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "hardware/link/angle_base.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/rqv500.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/instrument/scan_acquire.h"
#include "hardware/multichannel/instrument/wvl_select_dlg.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

constexpr int kScanHighAcc = 3022, kScanType = 3700, kScanTransmission = 3010, kScanRevs = 3021,
              kScanPol = 3020, kScanAngBy = 3008, kScanAngEnd = 3007, kScanAngStart = 3006,
              kScanSelected = 3029, kScanWvls = 3009;
constexpr int kScanAngleLabels[3] = {3056, 24000, 24001};
// The index of a name is the data type stored in `settings.dataType` and handed to
// PointsPerWavelength, so the order must stay in step with the type numbers.
constexpr const char* kScanTypeNames[5] = {"Standard Measurement", "Depolarization",
                                           "Anisotropic Measurement", "Mueller Matrix",
                                           "Mueller-Jones Combined"};

bool ScanRce() { return RceDetConfig.rceFlag != 0; }

}  // namespace

// The dialog is disabled while the box is up so that it takes no input meanwhile, then gets the
// focus back.
void DialogMessageBox(BaseDialog_Class& dlg, const std::string& text) {
  platform::EnableWindow(dlg.window, false);
  dlg.DlgErrorBox(text.c_str(), 0, nullptr);
  platform::EnableWindow(dlg.window, true);
  platform::SetFocus(dlg.window);
}

std::string SelectedWavelengthsText() {
  int n = 0;
  for (int k = 0; k < TqqChannels.count; ++k)
    if (TqqChanEnabled[static_cast<std::size_t>(k)] != 0) ++n;
  return n == TqqChannels.count
             ? StrPrintf("All %i Wavelength(s) are Selected for Data Collection", n)
             : StrPrintf("%i Wavelength(s) are Selected for Data Collection", n);
}

bool ScanDialogDiscreteBase() { return CurrentAngleBase() == &PrulAngle(); }

// With no current base the cast simply yields null, so the answer is false.
bool ScanDialogLinearDrive() {
  return dynamic_cast<RQV500Angle_Class*>(CurrentAngleBase()) != nullptr &&
         ActiveZStage() != nullptr;
}

void ScanDialogAngles::Load() {
  const PrulAngle_Class& prul = PrulAngle();
  std::copy(prul.selected, prul.selected + 4, selected);
  const ZStage_Class* z = ActiveZStage();
  zTransmission = z != nullptr ? z->transPos : 0;
}

// Writes back only what the present hardware has. ScanDialogLinearDrive has already established
// that a stage exists, so the pointer is used here without a test of its own.
void ScanDialogAngles::Commit() const {
  if (ScanDialogDiscreteBase()) std::copy(selected, selected + 4, PrulAngle().selected);
  if (ScanDialogLinearDrive()) ActiveZStage()->transPos = zTransmission;
}

// Counts only positions the base really has: with a positionCount of 3, selections of 1, 0, 1, 1
// give 2. The cap of 4 is the size of `selected`.
int ScanDialogAngles::Count() const {
  const int n = std::min(PrulAngle().positionCount, 4);
  return static_cast<int>(std::count_if(selected, selected + n, [](int v) { return v != 0; }));
}

void ScanDialogAngles::Exchange(BaseDialog_Class& dlg) {
  const bool discrete = ScanDialogDiscreteBase();
  const int n = std::min(PrulAngle().positionCount, 4);
  // A nonzero direction fills the controls, so visibility and labels are set up only then; the
  // exchanges after this block run both ways.
  if (dlg.exchange_direction != 0) {
    for (int id : {3006, 3007, 3008, 3056, 24000, 24001}) dlg.DlgShowItem(id, discrete ? 0 : 1);
    dlg.DlgShowItem(24002, discrete ? 1 : 0);
    // Focusing measures alone.
    if (n == 4 && selected[3] != 0) selected[0] = selected[1] = selected[2] = 0;
    for (int k = 0; k < 4; ++k) {
      const int id = kScanDiscreteIds[k];
      // With four positions and the fourth selected, the first three boxes are hidden; otherwise
      // each existing position shows its box.
      const bool shown = discrete && k < n && !(k < 3 && n == 4 && selected[3] != 0);
      dlg.DlgShowEnableItem(id, shown ? 1 : 0);
      // The ampersand makes the description's first character the box's keyboard shortcut.
      if (discrete && k < n) dlg.DlgSetText(id, "&" + PrulAngle().descriptions[k]);
    }
    const int linear = ScanDialogLinearDrive() ? 1 : 0;
    for (int id : {24100, 24102, 24104}) dlg.DlgShowEnableItem(id, linear);
  }
  // Boxes beyond n are not exchanged, so their entries keep the loaded values.
  if (discrete)
    for (int k = 0; k < n; ++k) dlg.DlgExchangeCheck(kScanDiscreteIds[k], selected[k]);
  if (ScanDialogLinearDrive()) dlg.DlgExchangeDouble(24102, zTransmission);
}

// Keeps the fourth position exclusive as soon as it is clicked. Clearing it selects all three
// others again; the choice made before focusing is not remembered.
void ScanDialogAngles::FocusingClicked(BaseDialog_Class& dlg) {
  if (!ScanDialogDiscreteBase() || PrulAngle().positionCount < 4) return;
  const bool focusing = dlg.DlgIsChecked(kScanFocusing) != 0;
  selected[3] = focusing ? 1 : 0;
  for (int k = 0; k < 3; ++k) {
    selected[k] = focusing ? 0 : 1;
    dlg.DlgSetCheck(kScanDiscreteIds[k], selected[k]);
    dlg.DlgShowEnableItem(kScanDiscreteIds[k], focusing ? 0 : 1);
  }
}

bool ScanDialogFieldReads(BaseDialog_Class& dlg, const ScanDialogField& field, ScanFieldRule rule) {
  std::string text;
  dlg.DlgGetText(field.id, text);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
  // Refuses empty text, trailing characters, infinities and NaN. "10 " passes because blanks are
  // skipped, "10x" fails, and "10.5" fails only for the revolutions, which must be whole.
  const bool bad =
      end == text.c_str() || *end != '\0' || !std::isfinite(v) ||
      (rule == ScanFieldRule::kRevolutions && (v < 1 || v > 2000 || v != std::floor(v))) ||
      (rule == ScanFieldRule::kPositiveStep && v <= 0);
  if (!bad) return true;
  DialogMessageBox(dlg, field.what);
  // Must follow the message, which leaves the focus on the dialog itself.
  platform::SetFocus(platform::GetDlgItem(dlg.window, field.id));
  return false;
}

bool ScanDialogAnglesFit(BaseDialog_Class& dlg, double start, double end, int) {
  if (InstrumentAngleFixed() || ScanDialogDiscreteBase()) return true;
  AngleBase_Class* base = CurrentAngleBase();
  std::string why;
  // Testing the two ends stands for the whole range; the limits are fetched only for the message.
  if (base->SampleAngleAllowed(start, &why) && base->SampleAngleAllowed(end, &why)) return true;
  double lo = 0, hi = 0;
  base->SampleAngleLimits(&lo, &hi);
  DialogMessageBox(dlg, StrPrintf("One or more of the Angle Scan parameters are outside the "
                                  "valid range of %.2lf\xC2\xB0 - %.2lf\xC2\xB0",
                                  lo, hi));
  return false;
}

bool ScanDialogPointsFit(BaseDialog_Class& dlg, long points) {
  const long capacity = DataPointCapacity.load();
  // The comparison is strict: a scan needing exactly the capacity is refused.
  if (points < capacity) return true;
  DialogMessageBox(
      dlg, StrPrintf("The current scan parameters would require %ld data points which exceeds the "
                     "maximum allocated data points of %ld.  \n\n%s %s",
                     points, capacity,
                     "Use the 'Global Defaults Memory Allocation' option to increase the maximum "
                     "# of data points or",
                     "change the scan parameters to reduce the number of data points for the "
                     "scan."));
  return false;
}

ScanParamDlg_Class& ScanParamDlg() {
  static ScanParamDlg_Class dialog;
  return dialog;
}

// The dialog object outlives each run, so this also discards edits left from a cancelled one.
void ScanParamDlg_Class::Load() {
  settings = InstrumentSettings;
  revs = ScanSettings.Revs;
  angStart = AngStart, angEnd = AngEnd, angBy = AngBy;
  discrete.Load();
}

void ScanParamDlg_Class::Commit() const {
  InstrumentSettings = settings;
  ScanSettings.Revs = revs;
  AngStart = angStart, AngEnd = angEnd, AngBy = angBy;
  // The generator keeps its own nominal polarizer setting, which has to follow the accepted one.
  TqqPSG().nominalPol = settings.polSetting;
  discrete.Commit();
}

int ScanParamDlg_Class::DialogWM_INITDIALOG_Local() {
  // The polarizer where it stands (the compensator's systems measure at 45).
  settings.polSetting = ScanRce() ? 45.0 : static_cast<double>(TqqPolPos()) - TqqPSG().Az1;
  // A fixed base has a single angle, so both ends replace the loaded range with its present
  // reading.
  if (InstrumentAngleFixed()) angStart = angEnd = CurrentAngleBase()->AngleGet();
  return 0;
}

int ScanParamDlg_Class::DialogExchange_Local() {
  DlgExchangeCheck(kScanHighAcc, settings.highAccuracy);
  const bool rce = ScanRce();
  if (exchange_direction != 0) {
    for (int id : {kScanType, kScanTransmission}) DlgShowEnableItem(id, rce ? 1 : 0);
    DlgSetText(kScanSelected, SelectedWavelengthsText());
    const int open = InstrumentAngleFixed() ? 0 : 1;
    for (int id : {kScanAngStart, kScanAngEnd, kScanAngBy}) DlgEnableItem(id, open);
    for (int id : kScanAngleLabels) DlgEnableItem(id, open);
  }
  if (rce) {
    DlgExchangeComboList(kScanType, 5, kScanTypeNames, settings.dataType);
    // A negative index is no data type, so it falls back to 0, the standard measurement.
    if (settings.dataType < 0) settings.dataType = 0;
    DlgExchangeCheck(kScanTransmission, settings.transmission);
  }
  DlgExchangeInt(kScanRevs, revs);
  DlgExchangeDouble(kScanPol, settings.polSetting);
  DlgExchangeDouble(kScanAngBy, angBy);
  DlgExchangeDouble(kScanAngEnd, angEnd);
  DlgExchangeDouble(kScanAngStart, angStart);
  discrete.Exchange(*this);
  return 0;
}

// `result` becomes 1 only after every check has passed; each refusal returns 1 with `result` still
// 0.
int ScanParamDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  result = 0;
  const ScanDialogField fields[] = {{kScanRevs, "The revolutions must be a number from 1 to 2000."},
                                    {kScanPol, "The polarizer setting must be a number."},
                                    {kScanAngStart, "The start angle must be a number."},
                                    {kScanAngEnd, "The end angle must be a number."},
                                    {kScanAngBy, "The angle step must be a number above 0."}};
  for (const ScanDialogField& f : fields) {
    // The range's fields are hidden where the discrete angles stand in.
    if (ScanDialogDiscreteBase() && f.id != kScanRevs && f.id != kScanPol) continue;
    // The step must be positive only where it divides a range; at a fixed angle any number will
    // do.
    const ScanFieldRule rule = f.id == kScanRevs ? ScanFieldRule::kRevolutions
                               : f.id == kScanAngBy && !InstrumentAngleFixed()
                                   ? ScanFieldRule::kPositiveStep
                                   : ScanFieldRule::kNumber;
    if (!ScanDialogFieldReads(*this, f, rule)) return 1;
  }
  // From here the members hold the new entries even if a later check refuses them; the program's
  // settings still wait for Commit.
  BaseDialog_GetData();
  // Entering 75 to 65 is taken as 65 to 75, which keeps the angle count below from going negative.
  if (angStart > angEnd) std::swap(angStart, angEnd);
  if (!ScanDialogAnglesFit(*this, angStart, angEnd, settings.transmission)) return 1;
  int n = 0;
  for (int k = 0; k < TqqChannels.count; ++k)
    if (TqqChanEnabled[static_cast<std::size_t>(k)] != 0) ++n;
  // From 65 to 75 by 5 gives 10 / 5 + 1 = 3 angles. The 1e-9 offsets rounding: 0.3 / 0.1 comes out
  // just under 3 and would otherwise lose the last angle.
  const long angles = ScanDialogDiscreteBase() ? discrete.Count()
                      : InstrumentAngleFixed() || angBy <= 0
                          ? 1
                          : static_cast<long>((angEnd - angStart) / angBy + 1e-9) + 1;
  // One extra point per selected wavelength is added to the scan's own: 500 wavelengths, 3 angles
  // and type 1 need 500 + 500 * 3 * 2 = 3500.
  const long points = n + static_cast<long>(n) * angles * PointsPerWavelength(settings.dataType);
  if (!ScanDialogPointsFit(*this, points)) return 1;
  result = 1;
  return 0;
}

int ScanParamDlg_Class::DialogProcess(int control, int) {
  if (control == kScanFocusing) discrete.FocusingClicked(*this);
  if (control == kScanWvls) {
    WvlSelectDlgRun(this);
    // The count is refreshed however the selection dialog ended.
    DlgSetText(kScanSelected, SelectedWavelengthsText());
  }
  return 0;
}

int ScanParamDlgRun() {
  ScanParamDlg_Class& dlg = ScanParamDlg();
  dlg.Load();
  if (DialogDisplay(&dlg) != 1) return 0;
  dlg.Commit();
  return 1;
}
