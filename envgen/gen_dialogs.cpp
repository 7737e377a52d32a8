/*
 * Fills two modal dialogs from the global generation settings and writes the settings back once OK
 * finds a number in every field. For the range dialog, InitRange puts the globals into the
 * controls, and ApplyRange parses all fields before it stores the first. A change of spectral unit
 * is the exception: UnitChanged writes the wavelength globals at once, so ShowGenDialog keeps
 * copies to restore on Cancel. The sensitivity and vary dialogs share one procedure, which tells
 * them apart by their controls.
 */
#include "envgen/gen_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "envgen/gen_data.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

// The units of the combo box, in code order.
const char* const kUnitNames[] = {"Ang", "nm", "eV", "\xb5m", "1/cm", "THz", "GHz"};

// Ties an edit control to the global it shows, so that filling, checking and storing can run as
// loops over one table.
struct Field {
  int id;
  double* value;
};

// Entries 3 to 5 must stay the wavelength start, end and step: WriteWavelengths and UnitChanged
// reach them by position. The other entries may stand in any order.
Field RangeFields[] = {
    {31112, &AngStart},   {31113, &AngEnd},       {31114, &AngBy},     {31115, &WvlStart},
    {31116, &WvlEnd},     {31117, &WvlBy},        {236, &GenDynamicStep}, {3011, &GenDruxDuration},
    {3008, &GenDruxStep}, {3002, &ThetaStart},    {3003, &ThetaEnd},   {3004, &ThetaBy},
    {3005, &PolStart},    {3006, &PolEnd},        {3007, &PolBy},      {255, &GenNoisePercent},
};

// Counts significant digits, not decimals: with 5 digits 1234.567 becomes "1234.6" and 1234567
// becomes "1.2346e+06", which ReadNumber reads back. OK stores what the text says, so the shown
// digits are what the global keeps.
std::string Digits(double v, int digits) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return text;
}

// A number (blanks around it allowed); false for anything else.
bool ReadNumber(HWND dialog, int id, double& out) {
  const std::string text = platform::GetDlgItemTextS(dialog, id);
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  // strtod leaves end at the start when it finds no number, which also catches an empty field.
  // Text after the number is refused below, so "12 nm" fails, and out is left untouched.
  if (end == begin) return false;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0') return false;
  out = v;
  return true;
}

bool ExperimentalHasPoints() {
  const int s = CurrentDataSlot >= 0 && CurrentDataSlot < kDataSlots ? CurrentDataSlot : 0;
  return ExpData[s].points != nullptr && ExpData[s].numPoints > 0;
}

void WriteWavelengths(HWND dialog) {
  for (int k = 3; k < 6; ++k)
    platform::SetDlgItemText(dialog, RangeFields[k].id, Digits(*RangeFields[k].value, 5));
  platform::SetDlgItemText(dialog, 31118, SpectralUnitSymbol());
}

void InitRange(HWND dialog) {
  for (const Field& f : RangeFields) platform::SetDlgItemText(dialog, f.id, Digits(*f.value, 5));
  platform::SetDlgItemText(dialog, 31118, SpectralUnitSymbol());
  for (const char* name : kUnitNames)
    platform::SendDlgItemMessage(dialog, 28775, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  // The unit code serves directly as the list index, and UnitChanged takes the index back as the
  // code.
  platform::SendDlgItemMessage(dialog, 28775, CB_SETCURSEL, static_cast<WPARAM>(SpectralUnit), 0);
  platform::CheckDlgButton(dialog, 251, GenDynamic != 0);
  platform::CheckDlgButton(dialog, 3009, GenDruxDynamic != 0);
  platform::CheckDlgButton(dialog, 3000, GenRotation != 0);
  platform::CheckDlgButton(dialog, 3001, GenFixedPolAniso != 0);
  const bool hasPoints = ExperimentalHasPoints();
  // Without experimental points only the specified grid can be used, so 248 is checked whatever
  // GenRangeSpecified says, and 247 is disabled.
  platform::CheckRadioButton(dialog, 247, 248, !hasPoints || GenRangeSpecified ? 248 : 247);
  platform::EnableWindow(platform::GetDlgItem(dialog, 247), hasPoints);
  platform::CheckRadioButton(dialog, 300, 302, 300 + std::clamp(GenMode, 0, 2));
  int firstSelected = -1;
  for (int t = 0; t < kDataTypeCount; ++t) {
    const std::string line = std::string(DataTypeName(t)) + ": " + DataTypeDescription(t);
    if (DataTypeName(t)[0] == '\0') continue;
    const LRESULT item = platform::SendDlgItemMessage(dialog, 246, LB_ADDSTRING, 0,
                                                      reinterpret_cast<LPARAM>(line.c_str()));
    if (item < 0) continue;
    // Types without a name get no line, so a line's index can differ from its type. The type code
    // travels as item data, and ApplyRange reads it from there.
    platform::SendDlgItemMessage(dialog, 246, LB_SETITEMDATA, static_cast<WPARAM>(item), t);
    if (DataTypes[t].generate != 0) {
      platform::SendDlgItemMessage(dialog, 246, LB_SETSEL, 1, item);
      if (firstSelected < 0) firstSelected = static_cast<int>(item);
    }
  }
  // Scrolls to the first type already chosen, or to the top when none is.
  platform::SendDlgItemMessage(dialog, 246, LB_SETTOPINDEX,
                               static_cast<WPARAM>(firstSelected < 0 ? 0 : firstSelected), 0);
}

// A negative index means that nothing is chosen. Choosing the present unit again does nothing, so
// the typed numbers are not rewritten.
void UnitChanged(HWND dialog) {
  const LRESULT chosen = platform::SendDlgItemMessage(dialog, 28775, CB_GETCURSEL, 0, 0);
  if (chosen < 0 || chosen > 6 || chosen == SpectralUnit) return;
  // Typed numbers are taken before the switch, since WriteWavelengths then overwrites the fields
  // from the globals. A field holding no number leaves its global as it was.
  for (int k = 3; k < 6; ++k) ReadNumber(dialog, RangeFields[k].id, *RangeFields[k].value);
  const int old = SpectralUnit;
  SpectralUnit = static_cast<int>(chosen);
  SpectralUnitSwitch(old, SpectralUnit);
  WriteWavelengths(dialog);
}

// False when a field holds no number: the dialog stays open, nothing changes.
bool ApplyRange(HWND dialog) {
  // Parsed values wait here until the last field has passed. If the tenth is bad, the first nine
  // globals still hold their old values.
  double values[std::size(RangeFields)];
  for (std::size_t k = 0; k < std::size(RangeFields); ++k) {
    if (!ReadNumber(dialog, RangeFields[k].id, values[k])) {
      ShowErrorBox("Every range field must hold a number.");
      return false;
    }
  }
  for (std::size_t k = 0; k < std::size(RangeFields); ++k) *RangeFields[k].value = values[k];
  GenDynamic = platform::IsDlgButtonChecked(dialog, 251) != 0;
  GenDruxDynamic = platform::IsDlgButtonChecked(dialog, 3009) != 0;
  GenRotation = platform::IsDlgButtonChecked(dialog, 3000) != 0;
  GenFixedPolAniso = platform::IsDlgButtonChecked(dialog, 3001) != 0;
  GenRangeSpecified = platform::IsDlgButtonChecked(dialog, 248) != 0 ? 1 : 0;
  for (int m = 0; m < 3; ++m)
    if (platform::IsDlgButtonChecked(dialog, 300 + m) != 0) GenMode = m;
  // Cleared for all types first, so that a type with no line in the list ends up off.
  for (int t = 0; t < kDataTypeCount; ++t) DataTypes[t].generate = 0;
  const LRESULT count = platform::SendDlgItemMessage(dialog, 246, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT t = platform::SendDlgItemMessage(dialog, 246, LB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    // LB_GETSEL gives a positive number for a selected line, 0 for an unselected one and a
    // negative one on error, so an error counts as not selected.
    if (t >= 0 && t < kDataTypeCount)
      DataTypes[t].generate = platform::SendDlgItemMessage(dialog, 246, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0;
  }
  return true;
}

// Runs parallel to kVaryValues: the control at index k edits the value at index k.
const int kVaryIds[3] = {215, 217, 219};
double* const kVaryValues[3] = {&GenVaryStart, &GenVaryEnd, &GenVaryStep};

}  // namespace

INT_PTR GenDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: InitRange(dialog); return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) == 28775 && HIWORD(wParam) == CBN_SELCHANGE) {
        UnitChanged(dialog);
        return 1;
      }
      if (LOWORD(wParam) == IDOK) {
        if (ApplyRange(dialog)) platform::EndDialog(dialog, IDOK);
        return 1;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        platform::EndDialog(dialog, IDCANCEL);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

INT_PTR ShowGenDialog() {
  // Cancel leaves every setting as it was, the unit included.
  const int unit = SpectralUnit;
  const double wvl[3] = {WvlStart, WvlEnd, WvlBy};
  const INT_PTR result = platform::DialogBoxParam("GENEXP_GEN_DLG", MainWindowHandle.load(), GenDlgProc, 0);
  // A unit picked in the dialog has already reached the globals by now, even though OK was not
  // pressed.
  if (result != IDOK && SpectralUnit != unit) {
    SpectralUnitSwitch(SpectralUnit, unit);
    SpectralUnit = unit;
    // Assigned after the switch, so the three ranges end with exactly the saved numbers, whatever
    // the switch did to them.
    WvlStart = wvl[0], WvlEnd = wvl[1], WvlBy = wvl[2];
  }
  return result == IDOK ? IDOK : 0;
}

INT_PTR GenParmDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Control 215 exists only in the vary template, so its presence selects the three range fields
  // over the single step field.
  const bool vary = platform::GetDlgItem(dialog, 215) != nullptr;
  switch (message) {
    case WM_INITDIALOG:
      // lParam carries the parameter name only with WM_INITDIALOG; a null name shows as empty
      // text.
      platform::SetDlgItemText(dialog, 213, lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
      if (vary) {
        for (int k = 0; k < 3; ++k) platform::SetDlgItemText(dialog, kVaryIds[k], Digits(*kVaryValues[k], 4));
      } else {
        platform::SetDlgItemText(dialog, 212, Digits(GenSensStep, 4));
      }
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        double v[3] = {};
        bool ok = true;
        if (vary) {
          // Stops reading at the first bad field. The numbers go to v first, so a refused OK
          // changes none of the three globals.
          for (int k = 0; k < 3; ++k) ok = ok && ReadNumber(dialog, kVaryIds[k], v[k]);
        } else {
          ok = ReadNumber(dialog, 212, v[0]);
        }
        if (!ok) {
          ShowErrorBox("Every field must hold a number.");
          return 1;
        }
        if (vary) {
          for (int k = 0; k < 3; ++k) *kVaryValues[k] = v[k];
        } else {
          GenSensStep = v[0];
        }
        platform::EndDialog(dialog, IDOK);
        return 1;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        platform::EndDialog(dialog, IDCANCEL);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

// The name is passed as a bare pointer. The dialog is modal, so the caller's string only has to
// last for this call.
INT_PTR ShowGenParmDialog(int vary, const char* parmName) {
  const INT_PTR result =
      platform::DialogBoxParam(vary != 0 ? "GENEXP_VARY_DLG" : "GENEXP_SENS_DLG", MainWindowHandle.load(),
                               GenParmDlgProc, reinterpret_cast<LPARAM>(parmName));
  return result == IDOK ? IDOK : 0;
}
