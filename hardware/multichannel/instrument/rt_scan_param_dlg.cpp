/*
 * Collects the settings of an R&T scan before it runs. RTScanParamDlgRun copies the shared
 * settings into the dialog object, shows it, and writes them back only after it was accepted. In
 * between, the exchange method moves values between controls and fields, the control handler
 * refreshes which controls are open, and the OK check tests the texts, the angle range and the
 * number of points. The type in force decides much of this, so it has to be settled before the
 * controls that depend on it.
 */
#include "hardware/multichannel/instrument/rt_scan_param_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/instrument/scan_param_dlg.h"
#include "hardware/multichannel/instrument/wvl_select_dlg.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

constexpr int kRtType = 3001, kRtPol = 3020, kRtPolLabel = 3040, kRtRefSample = 3039,
              kRtBaselineOnly = 3037, kRtDataOnly = 3038, kRtBoth = 3048, kRtRevs = 3021,
              kRtAngStart = 3006, kRtAngEnd = 3007, kRtAngBy = 3008, kRtSelected = 3029,
              kRtWvls = 3009;

struct RtTypeEntry {
  int code;
  const char* text;
};
constexpr RtTypeEntry kRtSimple[] = {
    {4, "Trans, p-pol"},
    {5, "Trans, s-pol"},
    {6, "Trans, user-pol"},
    {10, "Refl, p-pol w/o Backside"},
    {11, "Refl, s-pol w/o Backside"},
    {12, "Refl, user-pol w/o Backside"},
};
// On a rotating-compensator system 34 is the list's code for the reflection pair. InstrumentRTScan
// swaps it for 38 during the run and restores 34, so the entry is found again at the next opening.
constexpr RtTypeEntry kRtCross[] = {
    {32, "Cross & Non-Polarized Trans."},
    {34, "Cross & Non-Polarized Refl."},
};
constexpr RtTypeEntry kRtPairs[] = {
    {32, "Trans, p-pol to p-pol"},
    {34, "Trans, p-pol to s-pol"},
    {33, "Trans, s-pol to s-pol"},
    {35, "Trans, s-pol to p-pol"},
    {36, "Trans, user-pol to user-pol"},
    {37, "Trans, user-pol to crossed-pol"},
    {38, "Refl, p-pol to p-pol w/o Backside"},
    {40, "Refl, p-pol to s-pol w/o Backside"},
    {39, "Refl, s-pol to s-pol w/o Backside"},
    {41, "Refl, s-pol to p-pol w/o Backside"},
    {42, "Refl, user-pol to user-pol w/o Backside"},
    {43, "Refl, user-pol to crossed-pol w/o Backside"},
};

bool RtUserPolType(int t) { return t == 6 || t == 12 || t == 36 || t == 37 || t == 42 || t == 43; }
// These types give one ratio per pixel, and only they may use a reference sample in this dialog;
// for other types the exchange clears refSample.
bool RtSimpleType(int t) { return (t >= 4 && t <= 6) || (t >= 10 && t <= 12); }

// Counts enabled pixels only. The scan also asks for TqqChanMeasured, so it may store fewer pixels
// than are counted here.
int RtSelectedPixels() {
  int n = 0;
  for (int k = 0; k < TqqChannels.count; ++k)
    if (TqqChanEnabled[static_cast<std::size_t>(k)] != 0) ++n;
  return n;
}

}  // namespace

RTScanParamDlg_Class& RTScanParamDlg() {
  static RTScanParamDlg_Class dialog;
  return dialog;
}

// Rebuilds the type list for the present base and detector and selects the entry whose code equals
// type. Each entry carries its code as item data, so a list position never has to be translated
// into a type by hand.
void RTScanParamDlg_Class::FillTypes() {
  const HWND combo = platform::GetDlgItem(window, kRtType);
  platform::SendMessage(combo, CB_RESETCONTENT, 0, 0);
  // The multiple-angle base measures in reflection only.
  const bool reflectionOnly = ScanDialogDiscreteBase();
  bool shown = false;
  const auto add = [&](const RtTypeEntry& e, bool transmission) {
    if (transmission && reflectionOnly) return;
    const auto at = platform::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.text));
    platform::SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), e.code);
    if (e.code == type) {
      platform::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
      shown = true;
    }
  };
  for (const RtTypeEntry& e : kRtSimple) add(e, e.code < 10);
  if (RceDetConfig.rceFlag != 0)
    for (const RtTypeEntry& e : kRtCross) add(e, e.code == 32);
  else
    for (const RtTypeEntry& e : kRtPairs) add(e, e.code < 38);
  // A type this base does not offer: its first one instead.
  if (!shown) {
    platform::SendMessage(combo, CB_SETCURSEL, 0, 0);
    // Reading the code back keeps type in step with the entry shown. For example, type 4 has no
    // entry once the transmission types are left out.
    type = static_cast<int>(platform::SendMessage(combo, CB_GETITEMDATA, 0, 0));
  }
}

// Works from the fields dataOnly and type, not from the controls, so callers must bring those up
// to date first. The polarizer opens for type 6, for instance, but not for type 4, nor in a
// data-only pass.
void RTScanParamDlg_Class::ShowModeState() {
  const bool data = dataOnly != 0;
  // The data-only pass measures against the stored baseline: its type and
  // wavelengths are the baseline's.
  for (int id : {kRtWvls, kRtSelected, kRtType}) DlgEnableItem(id, data ? 0 : 1);
  const bool user = !data && RtUserPolType(type);
  DlgEnableItem(kRtPol, user ? 1 : 0);
  DlgEnableItem(kRtPolLabel, user ? 1 : 0);
  DlgEnableItem(kRtRefSample, RtSimpleType(type) ? 1 : 0);
}

int RTScanParamDlg_Class::DialogWM_INITDIALOG_Local() {
  // The dialog object is static and would otherwise reopen in the mode of its last run, perhaps
  // data-only.
  dataOnly = baselineOnly = 0;
  return 0;
}

int RTScanParamDlg_Class::DialogExchange_Local() {
  if (exchange_direction != 0) {
    // Comes first because it may replace type, which the reference sample box and ShowModeState
    // both depend on.
    FillTypes();
    if (!RtSimpleType(type)) refSample = 0;
    const int mode[3] = {kRtBoth, kRtBaselineOnly, kRtDataOnly};
    // Data-only wins should both flags be set; neither set means baseline and data together.
    const int at = dataOnly != 0 ? 2 : baselineOnly != 0 ? 1 : 0;
    DlgPutRadio(mode, 3, at);
    DlgEnableItem(kRtDataOnly, BaselineStore.count > 0 ? 1 : 0);
    DlgSetText(kRtSelected, SelectedWavelengthsText());
    const int open = InstrumentAngleFixed() || ScanDialogDiscreteBase() ? 0 : 1;
    for (int id : {kRtAngStart, kRtAngEnd, kRtAngBy}) DlgEnableItem(id, open);
    ShowModeState();
  } else {
    dataOnly = DlgIsChecked(kRtDataOnly) ? 1 : 0;
    baselineOnly = DlgIsChecked(kRtBaselineOnly) ? 1 : 0;
    const HWND combo = platform::GetDlgItem(window, kRtType);
    const auto at = platform::SendMessage(combo, CB_GETCURSEL, 0, 0);
    if (at >= 0)
      type = static_cast<int>(
          platform::SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  }
  DlgExchangeCheck(kRtRefSample, refSample);
  // A disabled check box can still be checked, so the value just read is dropped again for types
  // without a reference sample.
  if (!RtSimpleType(type)) refSample = 0;
  DlgExchangeDouble(kRtPol, userPol);
  DlgExchangeDouble(kRtAngStart, angStart);
  DlgExchangeDouble(kRtAngEnd, angEnd);
  DlgExchangeDouble(kRtAngBy, angBy);
  DlgExchangeInt(kRtRevs, revs);
  discrete.Exchange(*this);
  return 0;
}

// Returns 1 with result 0 as soon as a check refuses, and 0 with result 1 when all pass. The field
// texts are tested before BaseDialog_GetData reads them, and the range and point checks then use
// the values read.
int RTScanParamDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  result = 0;
  const ScanDialogField fields[] = {{kRtRevs, "The revolutions must be a number from 1 to 2000."},
                                    {kRtPol, "The polarizer angle must be a number."},
                                    {kRtAngStart, "The start angle must be a number."},
                                    {kRtAngEnd, "The end angle must be a number."},
                                    {kRtAngBy, "The angle step must be a number above 0."}};
  for (const ScanDialogField& f : fields) {
    // The range's fields are hidden where the discrete angles stand in.
    if (ScanDialogDiscreteBase() && f.id != kRtRevs && f.id != kRtPol) continue;
    // The step must be above 0 only where it is used to divide the range; at a fixed angle one
    // angle is counted whatever the step.
    const ScanFieldRule rule = f.id == kRtRevs ? ScanFieldRule::kRevolutions
                               : f.id == kRtAngBy && !InstrumentAngleFixed()
                                   ? ScanFieldRule::kPositiveStep
                                   : ScanFieldRule::kNumber;
    if (!ScanDialogFieldReads(*this, f, rule)) return 1;
  }
  BaseDialog_GetData();
  // A reversed range is accepted: 70 to 50 becomes 50 to 70, which keeps the angle count below
  // from going negative.
  if (angStart > angEnd) std::swap(angStart, angEnd);
  const bool transmission = !((type >= 10 && type <= 12) || (type >= 38 && type <= 43));
  if (!ScanDialogAnglesFit(*this, angStart, angEnd, transmission ? 1 : 0)) return 1;
  const long n = RtSelectedPixels();
  // The 1e-9 keeps rounding from losing the last angle: 0 to 0.3 by 0.1 divides to just under 3,
  // which would truncate to 2 and give 3 angles instead of 4.
  const long angles = ScanDialogDiscreteBase() ? discrete.Count()
                      : InstrumentAngleFixed() || angBy <= 0
                          ? 1
                          : static_cast<long>((angEnd - angStart) / angBy + 1e-9) + 1;
  const long points = baselineOnly != 0 ? n : n * angles;
  if (!ScanDialogPointsFit(*this, points)) return 1;
  result = 1;
  return 0;
}

int RTScanParamDlg_Class::DialogProcess(int control, int notification) {
  switch (control) {
    case kRtType:
      if (notification == CBN_SELCHANGE) {
        // The fields still hold the previous choice at this point, and ShowModeState would set the
        // controls for that one.
        BaseDialog_GetData();
        ShowModeState();
      }
      break;
    case kRtBoth:
    case kRtBaselineOnly:
    case kRtDataOnly:
      BaseDialog_GetData();
      ShowModeState();
      break;
    case kScanFocusing: discrete.FocusingClicked(*this); break;
    case kRtWvls:
      WvlSelectDlgRun(this);
      DlgSetText(kRtSelected, SelectedWavelengthsText());
      break;
    default: break;
  }
  return 0;
}

// Returns 1 when the dialog was accepted, else 0 with the outputs, angles, revolutions and type
// settings left as they were. Either output pointer may be null.
int RTScanParamDlgRun(bool* dataOnly, bool* baselineOnly) {
  RTScanParamDlg_Class& dlg = RTScanParamDlg();
  const InstrumentSettingsRec& s = InstrumentSettings;
  dlg.type = s.rtType;
  dlg.userPol = s.rtUserPol;
  dlg.refSample = s.rtRefSample;
  dlg.revs = ScanSettings.Revs;
  dlg.angStart = AngStart, dlg.angEnd = AngEnd, dlg.angBy = AngBy;
  dlg.discrete.Load();
  dlg.template_name = ScanDialogDiscreteBase() ? "INSTRUMENT_HTQQ_PRUL_RT_SCAN_DLG"
                                               : "INSTRUMENT_HTQQ_ANG_RT_SCAN_DLG";
  if (DialogDisplay(&dlg) != 1) return 0;
  // Pairs with discrete.Load above and is reached only on acceptance, so a cancelled dialog does
  // not commit its discrete angles.
  dlg.discrete.Commit();
  if (dataOnly != nullptr) *dataOnly = dlg.dataOnly != 0;
  if (baselineOnly != nullptr) *baselineOnly = dlg.baselineOnly != 0;
  ScanSettings.Revs = dlg.revs;
  AngStart = dlg.angStart, AngEnd = dlg.angEnd, AngBy = dlg.angBy;
  // A data-only pass keeps the type and polarizer its baseline was taken with.
  if (dlg.dataOnly == 0) {
    InstrumentSettings.rtType = dlg.type;
    InstrumentSettings.rtUserPol = dlg.userPol;
    InstrumentSettings.rtRefSample = dlg.refSample;
  }
  return 1;
}
