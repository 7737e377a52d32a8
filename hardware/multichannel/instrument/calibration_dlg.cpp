/*
 * Edits the settings of a calibration sweep and lets OK through only when each open field holds a
 * number in its range. Choosing a mode first reads the fields, then overwrites the sweep and angle
 * with that mode's presets and shows them again. The mode, the compensator flag and angleFixed
 * together decide whether the angle can be edited, and the exchange, the mode handler and the OK
 * check must agree on that.
 */
#include "hardware/multichannel/instrument/calibration_dlg.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/str_utils.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

constexpr int kModeIds[5] = {3002, 3049, 3050, 3051, 3052};
constexpr int kRevs = 3021, kPoints = 3053, kSpan = 3054, kAngle = 3055, kAngleLabel = 3056,
              kWindows = 3000;

bool Rce() { return RceDetConfig.rceFlag != 0; }

// A finite number and nothing else around it but blanks.
bool ReadNumber(const std::string& text, double& out) {
  const char* s = text.c_str();
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (end == s) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  // Written only on success, so a refused text leaves the caller's value as it was.
  out = v;
  return true;
}

}  // namespace

CalibrationDlg_Class& CalibrationDlg() {
  static CalibrationDlg_Class dialog;
  return dialog;
}

void ResetCalibrationDlg() { CalibrationDlg() = CalibrationDlg_Class(); }

// Closed when the base's angle is fixed, or in mode 3 without the compensator, where the mode
// handler sets 90.
bool CalibrationDlg_Class::AngleOpen() const { return angleFixed == 0 && !(mode == 3 && !Rce()); }

int CalibrationDlg_Class::DialogExchange_Local() {
  // The mode goes first because AngleOpen and the windows rule below depend on it.
  DlgExchangeRadio(kModeIds, 5, mode);
  DlgExchangeInt(kRevs, revs);
  DlgExchangeInt(kPoints, points);
  DlgExchangeDouble(kSpan, span);
  // A closed field is still shown but not read back, so the member keeps its exact value.
  if (exchange_direction != 0 || AngleOpen()) DlgExchangeDouble(kAngle, angle);
  if (exchange_direction != 0) {
    DlgEnableItem(kAngle, AngleOpen() ? 1 : 0);
    DlgEnableItem(kAngleLabel, AngleOpen() ? 1 : 0);
    if (Rce()) {
      DlgSetText(3050, "System Calibration with &1 Ref. Sample");
      DlgSetText(3051, "System Calibration with &2 Ref. Samples");
      DlgSetText(3052, "System Calibration with &3 Ref. Samples");
      for (int id : {3050, 3051, 3052}) DlgShowEnableItem(id, shift != 0 ? 1 : 0);
    }
  }
  // Without the compensator the detector calibrations of modes 2 and 3 are
  // made without the sample's windows.
  const bool noWindows = !Rce() && (mode == 2 || mode == 3);
  // Clearing before the put shows the box unticked, and the tick does not return when another mode
  // is chosen later.
  if (noWindows) includeWindows = 0;
  if (exchange_direction != 0) DlgEnableItem(kWindows, noWindows ? 0 : 1);
  DlgExchangeCheck(kWindows, includeWindows);
  return 0;
}

int CalibrationDlg_Class::DialogProcess(int control, int) {
  const int* at = std::find(std::begin(kModeIds), std::end(kModeIds), control);
  if (at == std::end(kModeIds)) return 0;
  // The other fields as typed stay; the mode's sweep replaces its own.
  BaseDialog_GetData();
  // The position in kModeIds is the mode itself: button 3050 gives mode 2. Reordering the array
  // would renumber the modes.
  mode = static_cast<int>(at - std::begin(kModeIds));
  const bool rce = Rce();
  if (mode == 0) {
    revs = 10, points = rce ? 26 : 20, span = rce ? 180.0 : 90.0;
  } else {
    revs = mode == 1 ? 10 : 60;
    points = rce ? 51 : 90;
    // Mode 1 without the compensator gets 10 revolutions, 90 points and 180 degrees; mode 3 with
    // it gets 60, 51 and 360.
    span = mode == 1 && !rce ? 180.0 : 360.0;
  }
  angle = mode == 3 && !rce ? 90.0 : presentAngle;
  BaseDialog_PutData();
  return 0;
}

int CalibrationDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  // Each field must read as a number in its range, or the dialog stays
  // open on it: a calibration over a sweep nobody asked for would replace
  // the constants in use.
  struct Field {
    int id;
    // Both bounds are inclusive, which is why the span starts at 1e-6: a typed 0 is refused.
    double low, high;
    const char* what;
  };
  const Field fields[] = {
      {kRevs, 1, 2000, "The revolutions per measurement lie in 1 to 2000."},
      {kPoints, 1, 100, "The number of points lies in 1 to 100."},
      {kSpan, 1e-6, 360, "The degree span lies above 0 and up to 360."},
      {kAngle, 0, 90, "The angle of incidence lies in 0 to 90 degrees."},
  };
  for (const Field& f : fields) {
    if (f.id == kAngle && !AngleOpen()) continue;
    std::string text;
    DlgGetText(f.id, text);
    double v = 0;
    const bool whole = f.id == kRevs || f.id == kPoints;
    // Revolutions and points must be whole, so 12.5 is refused while 12.0 passes.
    if (!ReadNumber(text, v) || v < f.low || v > f.high || (whole && v != std::floor(v))) {
      DlgErrorBox(f.what, 0, nullptr);
      platform::SetFocus(platform::GetDlgItem(window, f.id));
      result = 0;
      return 1;
    }
  }
  // Read only after every check has passed, so a refused OK changes none of the members.
  BaseDialog_GetData();
  result = 1;
  return 0;
}
