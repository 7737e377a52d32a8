// The instrument's spectroscopic scan settings ("D.R.U.X. Scan",
// "INSTRUMENT_HTQQ_ANG_SCAN_DLG"): high accuracy, the data type and the
// transmission flag (with the compensator), the revolutions, the polarizer
// setting and the angle range, and the wavelength selection behind its
// button. The dialog edits a copy of the scan's settings, taken over only
// on OK, which first checks the angle range against the base and the
// points of the scan against the data set's capacity. On the multiple-angle
// base its discrete angles are chosen instead of the range. UI thread.
#pragma once

#include <string>

#include "core/base_dialog.h"
#include "hardware/multichannel/instrument/instrument.h"

// The scan dialogs' angle choice on the multiple-angle base (a check box
// per discrete angle in place of the angle range; checking "Focusing"
// leaves it alone) and the linear drive's Z-stage transmission height. A
// dialog holds a copy, handed to the base and the stage with its OK.
struct ScanDialogAngles {
  void Load();
  void Commit() const;
  // Shows and fills (put) or reads (get) the controls of `dlg`.
  void Exchange(BaseDialog_Class& dlg);
  // The focusing check box clicked (control 24012).
  void FocusingClicked(BaseDialog_Class& dlg);
  // The discrete angles checked.
  int Count() const;

  int selected[4] = {1, 0, 0, 0};
  double zTransmission = 0;
};
// The check boxes' control ids, in the base's order.
inline constexpr int kScanDiscreteIds[4] = {24004, 24005, 24011, 24012};
inline constexpr int kScanFocusing = 24012;
// Whether the present base is the multiple-angle base, or the linear drive.
bool ScanDialogDiscreteBase();
bool ScanDialogLinearDrive();

class ScanParamDlg_Class final : public BaseDialog_Class {
 public:
  ScanParamDlg_Class() { template_name = "INSTRUMENT_HTQQ_ANG_SCAN_DLG"; }

  int DialogWM_INITDIALOG_Local() override;
  int DialogExchange_Local() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogProcess(int control, int notification) override;

  // Copies the program's settings in (before the dialog runs) and out
  // (after its OK).
  void Load();
  void Commit() const;

  InstrumentSettingsRec settings;
  int revs = 10;
  double angStart = 70, angEnd = 70, angBy = 5;
  ScanDialogAngles discrete;
};

// The one dialog object.
ScanParamDlg_Class& ScanParamDlg();
// Runs it over the program's settings; 1 after OK (the settings taken).
int ScanParamDlgRun();

// The dialog's error box with the dialog held still: the window disabled
// while the box shows, then enabled again and given the focus.
void DialogMessageBox(BaseDialog_Class& dlg, const std::string& text);

// The "%i Wavelength(s) are Selected for Data Collection" line of the scan
// dialogs ("All ..." when every pixel is).
std::string SelectedWavelengthsText();

// The checks of a scan dialog's OK: the angle range within the base's
// (skipped on a base that cannot turn and on the multiple-angle base),
// then `points` against the data set's capacity. False after the message, through the dialog's box.
// A field of a scan dialog's OK and the message that refuses it.
struct ScanDialogField {
  int id;
  const char* what;
};
// Whether `field` reads as a finite number that `rule` takes; else its
// message through the dialog's box and the focus on it. A field read as 0
// would scan something nobody asked for.
enum class ScanFieldRule { kNumber, kRevolutions, kPositiveStep };
bool ScanDialogFieldReads(BaseDialog_Class& dlg, const ScanDialogField& field, ScanFieldRule rule);
bool ScanDialogAnglesFit(BaseDialog_Class& dlg, double start, double end, int transmission);
bool ScanDialogPointsFit(BaseDialog_Class& dlg, long points);
