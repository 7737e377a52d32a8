/*
 * Moves the calibration settings between the dialog's controls and its public fields. The caller
 * fills the fields before the dialog opens and reads them after OK. Choosing a type loads that
 * type's sweep into the fields and puts everything back on screen, which also updates the window
 * check box.
 */
#include "hardware/multichannel/dialogs/tqq_calib_dlg.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/profile_files.h"
#include "hardware/multichannel/tqq/det_config.h"

namespace {

// The position in this list is the value of type, so the order must not change: control 3002 gives
// type 2.
constexpr int kCalTypeIds[5] = {1900, 1901, 3002, 1902, 109};
constexpr int kCalRevs = 211, kCalPoints = 219, kCalSpan = 220, kCalWindows = 3000;

std::unique_ptr<TqqCalibDlg_Class>& CalibHolder() {
  static std::unique_ptr<TqqCalibDlg_Class> holder;
  return holder;
}

}  // namespace

TqqCalibDlg_Class::TqqCalibDlg_Class() { template_name = "TQQ_ICALIB_DLG"; }

TqqCalibDlg_Class& TqqCalibDlg() {
  if (!CalibHolder()) CalibHolder() = std::make_unique<TqqCalibDlg_Class>();
  return *CalibHolder();
}

// References obtained earlier from TqqCalibDlg() dangle after this; the next call makes a new
// object with default values.
void ResetTqqCalibDlg() { CalibHolder().reset(); }

void TqqCalibDlg_Class::ReadCalConfig() {
  // sscanf stops at the first item it cannot read: "12 30" replaces only the first two values and
  // the other four stay.
  const std::string text = HardwareCnfGet("Hardware", "CalConfig", "10 20 90 20 90 180");
  std::sscanf(text.c_str(), " %d %d %lf %d %d %lf", &normalRevs, &normalPoints, &normalSpan,
              &coarseRevs, &coarsePoints, &coarseSpan);
}

int TqqCalibDlg_Class::DialogExchange_Local() {
  // The type is exchanged first because the window rule below depends on it.
  DlgExchangeRadio(kCalTypeIds, 5, type);
  DlgExchangeInt(kCalRevs, revs);
  DlgExchangeInt(kCalPoints, points);
  DlgExchangeDouble(kCalSpan, span);
  const bool rce = RceDetConfig.rceFlag != 0;
  if (rce) {
    DlgSetText(3002, "System Calibration with &1 Ref. Sample");
    DlgSetText(1902, "System Calibration with &2 Ref. Samples");
    DlgSetText(109, "System Calibration with &3 Ref. Samples");
    for (int id : {3002, 1902, 109}) DlgShowEnableItem(id, shift != 0 ? 1 : 0);
  }
  // Without the compensator the detector calibrations of types 2 and 3 are
  // made without the sample's windows.
  const bool noWindows = !rce && (type == 2 || type == 3);
  // Cleared before the exchange, so a put shows the box unticked.
  if (noWindows) includeWindows = 0;
  DlgEnableItem(kCalWindows, noWindows ? 0 : 1);
  DlgExchangeCheck(kCalWindows, includeWindows);
  return 0;
}

int TqqCalibDlg_Class::DialogProcess(int control, int) {
  const int* at = std::find(std::begin(kCalTypeIds), std::end(kCalTypeIds), control);
  // Controls other than the type buttons change nothing.
  if (at == std::end(kCalTypeIds)) return 0;
  const int chosen = static_cast<int>(at - std::begin(kCalTypeIds));
  if (chosen <= 1) {
    ReadCalConfig();
    revs = chosen == 0 ? normalRevs : coarseRevs;
    points = chosen == 0 ? normalPoints : coarsePoints;
    span = chosen == 0 ? normalSpan : coarseSpan;
  } else {
    revs = 60, points = 90, span = 360.0;
  }
  type = chosen;
  BaseDialog_PutData();
  return 0;
}

int TqqCalibDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  BaseDialog_GetData();
  const int refused = BaseDialog_Validate();
  // The limit is applied silently after validation: 150 entered becomes 100.
  points = std::min(points, 100);
  result = 1;
  return refused;
}
