/*
 * Runs the modal dialog in which the user sets up a system calibration, and leaves the choices in
 * the shared CalSettings and in the current monochromator's CalWvls. Opening it loads the presets
 * and the angle, and each refresh writes those shared values into the controls. A fine or coarse
 * button copies its preset into CalSettings at once, while typed values are read back only on OK.
 * The caller learns just whether OK was accepted; the calibration itself is not started here.
 */
#include "hardware/calibration/calib_dialog.h"

#include <cstdio>
#include <string>

#include "core/dialog_helpers.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/spectral_units.h"
#include "hardware/calibration/cal_system.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/mono/mono.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

constexpr int kCalDlgFine = 221, kCalDlgCoarse = 222, kCalDlgRevs = 211, kCalDlgPts = 219,
              kCalDlgSpan = 220, kCalDlgAngle = 105, kCalDlgUnits = 28775, kCalDlgWindow = 25003;

// The four spectral ranges: detector bit, label, edit and unit label.
struct CalDlgRange {
  // bit is tested against the HaveList, ActiveList and focusDet masks; the other three are control
  // ids.
  int bit, label, edit, unit;
};
constexpr CalDlgRange kCalDlgRanges[4] = {
    {1, 3400, 231, 31118}, {2, 3401, 232, 244}, {4, 3402, 233, 245}, {8, 3403, 234, 246}};

// The order must match the SpectralUnit numbering, because the list index is used directly as the
// unit. The escape is a single-byte micro sign and ends before the m, which is no hex digit.
constexpr const char* kCalDlgUnitNames[] = {"Ang", "nm", "eV", "\xB5m", "1/cm", "THz", "GHz"};

// CalWvls stays in angstroms whatever unit is shown, so a unit change only needs this redraw.
// Without a monochromator the edits keep their text and only the unit labels change.
void CalDlgShowWavelengths(HWND dialog) {
  Mono_Class* m = CurMono;
  for (int r = 0; r < 4; ++r) {
    if (m != nullptr)
      ItemSetDoubleDigits(dialog, kCalDlgRanges[r].edit, AngstromToSpectral(m->CalWvls[r]), 5);
    ItemSetText(dialog, kCalDlgRanges[r].unit, SpectralUnitSymbol());
  }
}

void CalDlgRefresh(HWND dialog) {
  CalSettingsRec& s = CalSettings;
  ItemSetDoubleDigits(dialog, kCalDlgRevs, s.revs, 3);
  ItemSetDoubleDigits(dialog, kCalDlgPts, s.pts, 3);
  ItemSetDoubleDigits(dialog, kCalDlgSpan, s.span, 3);
  ItemSetDoubleDigits(dialog, kCalDlgAngle, s.angle, 5);
  platform::CheckRadioButton(dialog, kCalDlgFine, kCalDlgCoarse,
                             s.type == 1 ? kCalDlgFine : kCalDlgCoarse);
  Mono_Class* m = CurMono;
  // Comes before ActiveList is read, so that the mask is taken after the switch to this angle's
  // configuration.
  SwitchConfigActivate(s.angle, m != nullptr ? m->CurDetElement : 0);
  int allowed = m != nullptr ? m->ActiveList : 0;
  AngleBase_Class* base = CurrentAngleBase();
  // Focusing probes narrow the choice further: an ActiveList of 7 with a focusDet of 3 leaves 3,
  // so the row with bit 4 is disabled.
  if (base != nullptr && base->currentProbeSet != nullptr && base->FocusingProbesPresent(1, 0) != 0)
    allowed &= base->currentProbeSet->focusDet;
  for (const CalDlgRange& r : kCalDlgRanges) {
    const bool have = m != nullptr && (m->HaveList & r.bit) != 0;
    for (int id : {r.label, r.edit, r.unit}) {
      HWND item = platform::GetDlgItem(dialog, id);
      if (!have)
        platform::ShowWindow(item, platform::SW_HIDE);
      else if ((allowed & r.bit) == 0)
        platform::EnableWindow(item, false);
    }
  }
  platform::ShowWindow(platform::GetDlgItem(dialog, kCalDlgWindow), platform::SW_HIDE);
  // The UV-VIS row shows the unit list in place of its unit label.
  platform::ShowWindow(platform::GetDlgItem(dialog, 31118), platform::SW_HIDE);
  // Emptied first because every refresh fills the list again; otherwise the names would pile up.
  platform::SendDlgItemMessage(dialog, kCalDlgUnits, CB_RESETCONTENT, 0, 0);
  for (const char* name : kCalDlgUnitNames)
    platform::SendDlgItemMessage(dialog, kCalDlgUnits, CB_ADDSTRING, 0,
                                 reinterpret_cast<LPARAM>(name));
  platform::SendDlgItemMessage(dialog, kCalDlgUnits, CB_SETCURSEL,
                               static_cast<WPARAM>(SpectralUnit), 0);
  CalDlgShowWavelengths(dialog);
}

void CalDlgPreset(HWND dialog, int type) {
  CalSettingsRec& s = CalSettings;
  s.type = type;
  s.revs = type == 1 ? s.fineRevs : s.coarseRevs;
  s.pts = type == 1 ? s.finePts : s.coarsePts;
  s.span = type == 1 ? s.fineSpan : s.coarseSpan;
  CalDlgRefresh(dialog);
}

// OK: false (the dialog stays open) when the points are too many.
bool CalDlgAccept(HWND dialog) {
  CalSettingsRec& s = CalSettings;
  // The cast drops the fraction before the test, so 180.7 passes as 180 and 181 is refused.
  s.pts = static_cast<int>(ItemGetDouble(dialog, kCalDlgPts));
  if (s.pts > 180) {
    ShowErrorBox("# of calibration points must be <181");
    platform::SetFocus(dialog);
    CalDlgRefresh(dialog);
    return false;
  }
  s.revs = static_cast<int>(ItemGetDouble(dialog, kCalDlgRevs));
  s.span = ItemGetDouble(dialog, kCalDlgSpan);
  s.type = platform::IsDlgButtonChecked(dialog, kCalDlgFine) != 0 ? 1 : 0;
  s.angle = ItemGetDouble(dialog, kCalDlgAngle);
  // All four rows are read, hidden and disabled ones too; those return the value last shown in
  // them, rounded to the displayed digits.
  if (Mono_Class* m = CurMono)
    for (int r = 0; r < 4; ++r)
      m->CalWvls[r] = SpectralToAngstrom(ItemGetDouble(dialog, kCalDlgRanges[r].edit));
  return true;
}

}  // namespace

INT_PTR CalibDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  CalSettingsRec& s = CalSettings;
  if (msg == WM_INITDIALOG) {
    CenterWindow(dialog);
    // Defaults go in before CalConfigRead so that they stand wherever the configuration gives no
    // value.
    s.fineRevs = 30, s.finePts = 100, s.fineSpan = 60;
    s.coarseRevs = 5, s.coarsePts = 60, s.coarseSpan = 180;
    CalConfigRead();
    if (AngleBase_Class* base = CurrentAngleBase()) s.angle = base->AngleGet();
    // A configured CalAngle overrides the angle base's reading; when no number can be parsed,
    // sscanf leaves s.angle as it was.
    std::sscanf(HardwareCnfGet("Hardware", "CalAngle", "").c_str(), " %lf", &s.angle);
    s.revs = s.fineRevs, s.pts = s.finePts, s.span = s.fineSpan;
    CalDlgRefresh(dialog);
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  switch (LOWORD(wp)) {
    case kCalDlgFine: CalDlgPreset(dialog, 1); break;
    case kCalDlgCoarse: CalDlgPreset(dialog, 0); break;
    case kCalDlgUnits:
      if (HIWORD(wp) == CBN_SELENDOK) {
        const auto unit = static_cast<int>(
            platform::SendDlgItemMessage(dialog, kCalDlgUnits, CB_GETCURSEL, 0, 0));
        // A negative index means that nothing is selected. The switch must precede the redraw,
        // which converts with the current unit.
        if (unit >= 0 && unit != SpectralUnit) SpectralUnitSwitch(SpectralUnit, unit);
        CalDlgShowWavelengths(dialog);
      }
      break;
    case IDOK:
      if (CalDlgAccept(dialog)) platform::EndDialog(dialog, 1);
      break;
    case IDCANCEL: platform::EndDialog(dialog, 0); break;
    default: break;
  }
  return 1;
}

bool CalibDialogRun() {
  // Only an accepted OK ends the dialog with 1; Cancel ends it with 0 and so gives false.
  return platform::DialogBoxParam("DRUX_CALIB4_DLG", HardwareMainWindow.load(), CalibDlgProc, 0) ==
         1;
}
