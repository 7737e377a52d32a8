/*
 * Fills three option dialogs from the live generator, monochromator and scan settings, and stores
 * the controls back into them on OK. Mostly the same exchange calls serve both ways:
 * exchange_direction 1 writes settings to controls, 0 reads them, so it must be set before the
 * first exchange. Filling also adjusts some settings to what the attachments, the fitted hardware
 * or the sample type demand. The ellipsometric dialog additionally reads back and refills itself
 * whenever another sample type is picked, because the type decides which controls are usable.
 */
#include "hardware/measurement/procedures/dialogs/scan_option_dlgs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "data/data_set.h"
#include "hardware/link/attachments.h"
#include "hardware/link/link_state.h"
#include "hardware/measurement/procedures/dialogs/scan_type_lists.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/sample_types.h"
#include "model/optics/model.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"

namespace {

constexpr int kCbnSelChange = CBN_SELCHANGE, kCbnSelEndOk = CBN_SELENDOK;
// This group and the next take turns on screen: these show for every sample type but 6, the next
// group for type 6 alone.
constexpr int kPrincipalGroup[] = {3004, 3005, 3013, 3006, 3007, 3011, 3012, 3018, 3019};
constexpr int kFixedPolGroup[] = {3008, 3009, 3020, 3017, 3022, 3016, 3024};
// Enabled together at each rebuild, and disabled together for the types whose rule has
// polarizerDisabled.
constexpr int kPolarizerIds[] = {120, 112, 9999, 110};
// The retarder modes the combo box offers ("Fast" with more than two).
constexpr int kRetarderModeCount = 2;
// The index is the RetarderMode value itself, so the order must not change.
constexpr const char* kRetarderModes[] = {"Off", "High Accuracy", "Fast"};

// Null when the current slot lies outside 0 to kModelCount - 1; callers then leave control 31109
// alone.
double* MinDeltaOfSlot() {
  return CurrentDataSlot >= 0 && CurrentDataSlot < kModelCount
             ? &Models[CurrentDataSlot].options.MinDelta
             : nullptr;
}

// The nominal slit typed, within the monochromator's limits.
void SlitFromText(BaseDialog_Class& d, int id) {
  // The finite check matters because std::clamp passes a NaN straight through. With limits of 100
  // and 2000, for example, a typed 5000 is stored as 2000.
  Mono_Class* mono = CurMono;
  if (mono == nullptr) return;
  double v = mono->SlitSet;
  d.DlgGetDouble(id, v);
  if (std::isfinite(v)) mono->SlitSet = std::clamp(v, mono->SlitMin, mono->SlitMax);
}

// A new dialog object for each run, so no member state carries over from the last one. Any result
// other than 1 counts as Cancel.
template <class Dlg>
int RunNested(HWND owner) {
  Dlg dlg;
  return DialogDisplayStacked(&dlg, owner) == 1 ? 1 : 0;
}

}  // namespace

// ---- the ellipsometric options ----

void AdvancedScanDlg_Class::Rebuild() {
  PSG_Class& psg = *CurrentPsg();
  exchange_direction = 1;
  DlgSetDoubleFmt(3001, psg.Retardance, "%.3g");
  DlgEnableItem(3001, 0);
  // A copy, so the box can still be filled, unchecked, when there is no monochromator.
  int split = CurMono != nullptr ? CurMono->SplitByGrating : 0;
  DlgExchangeCheck(37003, split);
  // Must run before the combo box is filled: entry i of the box is SampleTypeList[i], and ReadBack
  // turns the selection back into a type by that index. It may also change psg.SampleType when the
  // present type is no longer offered.
  SampleTypeListBuild();
  HWND types = platform::GetDlgItem(window, 3002);
  platform::SendMessage(types, CB_RESETCONTENT, 0, 0);
  for (int t : SampleTypeList)
    platform::SendMessage(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(SampleTypeName(t)));
  platform::SendMessage(types, CB_SETCURSEL,
                        static_cast<WPARAM>(SampleTypeListIndex(psg.SampleType)), 0);
  // Clamped only to keep the table lookup in range; psg.SampleType itself is not altered here.
  const int type = std::clamp(psg.SampleType, 0, kSampleTypeCount - 1);
  const SampleTypeRule& rule = SampleTypeRules[type];
  // Everything is enabled first and the steps below only disable. Otherwise a control disabled for
  // the previous sample type would stay so after a switch to a type that allows it.
  for (int id : kPolarizerIds) DlgEnableItem(id, 1);
  DlgEnableItem(109, 1);
  // A fixed polarizer cannot track, so tracking is cleared and its controls disabled. An angle of
  // -999 means the attachment prescribes none, and the setting then stays editable.
  if (AttachFixedPolAlways() != 0) {
    psg.PolTracking = 0;
    DlgEnableItem(120, 0);
    DlgEnableItem(112, 0);
    if (AttachFixedPolAngle() != -999) {
      psg.PolSetting = AttachFixedPolAngle();
      DlgEnableItem(110, 0);
    }
  }
  // Comes after the attachment's angle, so for type 2 the 45 wins.
  if (type == 2) psg.PolSetting = 45;
  // 120 and 9999 show opposite states of one flag, so ReadBack needs to look at 120 only.
  DlgSetCheck(120, psg.PolTracking != 0 ? 1 : 0);
  DlgSetCheck(9999, psg.PolTracking != 0 ? 0 : 1);
  if (AttachZoneAveAlways() != 0) {
    psg.ZoneAverage = 1;
    DlgEnableItem(109, 0);
  }
  // The retarder: its mode forced by the types that need it or exclude it.
  const bool fitted = psg.comppresent != 0;
  HWND modes = platform::GetDlgItem(window, 3000);
  platform::SendMessage(modes, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < (kRetarderModeCount > 2 ? 3 : 2); ++i)
    platform::SendMessage(modes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kRetarderModes[i]));
  DlgEnableItem(3000, fitted ? 1 : 0);
  // needsRetarderWin counts only while AttachWinMode is nonzero. A forced mode also disables the
  // combo box, which tells ReadBack to leave the mode alone.
  if (rule.needsRetarder != 0 || (rule.needsRetarderWin != 0 && AttachWinMode() != 0)) {
    psg.RetarderMode = 1;
    DlgEnableItem(3000, 0);
  } else if (rule.noRetarder != 0) {
    psg.RetarderMode = 0;
    DlgEnableItem(3000, 0);
  }
  // Without a fitted retarder the box shows "Off" whatever mode is stored.
  platform::SendMessage(modes, CB_SETCURSEL,
                        static_cast<WPARAM>(fitted ? std::clamp(psg.RetarderMode, 0, 2) : 0), 0);
  if (rule.zoneAverageDisabled != 0) DlgEnableItem(109, 0);
  if (rule.polarizerDisabled != 0)
    for (int id : kPolarizerIds) DlgEnableItem(id, 0);
  if (psg.SampleTypeAvailable(psg.SampleType) == 0) psg.SampleType = 0;
  // Type 6 hides the principal angle controls, so the scan flag is cleared here; the user could
  // not reach its check box to do it.
  const bool fixedPol = psg.SampleType == 6;
  if (fixedPol) psg.PrincipalAngleScan = 0;
  for (int id : kPrincipalGroup) DlgShowItem(id, fixedPol ? 0 : 1);
  for (int id : kFixedPolGroup) DlgShowItem(id, fixedPol ? 1 : 0);
  // The exchanges follow the forcing above so that the controls show the forced values, not the
  // earlier ones.
  DlgExchangeCheck(109, psg.ZoneAverage);
  DlgExchangeDouble(112, psg.PolTrackingTol);
  DlgExchangeDouble(110, psg.PolSetting);
  if (double* minDelta = MinDeltaOfSlot()) DlgExchangeDouble(31109, *minDelta);
  DlgExchangeInt(211, ScanSettings.Revs);
  DlgExchangeCheck(117, psg.DynamicAveraging);
  DlgExchangeInt(118, psg.MaxRevs);
  DlgExchangeDoubleFmt(119, psg.I_Threshold, "%.4g");
  DlgExchangeDoubleFmt(3057, psg.I_MinUsable, "%.4g");
  // Display only, since the way back goes through SlitFromText and its limits.
  if (CurMono != nullptr) DlgSetDouble(123, CurMono->SlitSet);
  DlgExchangeCheck(124, psg.AutoSlit);
  DlgEnableItem(124, CurMono != nullptr && CurMono->AutoSlitAvailable != 0 ? 1 : 0);
  DlgExchangeCheck(3005, psg.PrincipalAngleScan);
  DlgExchangeDoubleFmt(3007, psg.PrincipalDeltaMin, "%.2g");
  DlgExchangeDoubleFmt(3012, psg.PrincipalDeltaMax, "%.2g");
  DlgExchangeDoubleFmt(3020, psg.SAPolStart, "%.3g");
  DlgExchangeDoubleFmt(3022, psg.SAPolEnd, "%.3g");
  DlgExchangeDoubleFmt(3024, psg.SAPolStep, "%.3g");
  DlgExchangeCheck(3010, psg.Transmission);
}

// Runs on OK and also before a rebuild for a new sample type, so edits in the other controls are
// not lost when the dialog is refilled.
void AdvancedScanDlg_Class::ReadBack() {
  PSG_Class& psg = *CurrentPsg();
  exchange_direction = 0;
  // CB_GETCURSEL gives -1 when nothing is selected, and the type then stays. The index is valid
  // only against the list the last Rebuild made: with no type left out, entry 2 is type 1.
  const int chosen = static_cast<int>(
      platform::SendMessage(platform::GetDlgItem(window, 3002), CB_GETCURSEL, 0, 0));
  if (chosen >= 0 && chosen < static_cast<int>(SampleTypeList.size()))
    psg.SampleType = SampleTypeList[static_cast<std::size_t>(chosen)];
  psg.PolTracking = DlgIsChecked(120) ? 1 : 0;
  DlgExchangeCheck(109, psg.ZoneAverage);
  DlgExchangeDouble(112, psg.PolTrackingTol);
  DlgExchangeDouble(110, psg.PolSetting);
  // Read only when the user could choose. Without a retarder the box shows "Off" regardless of the
  // setting, and reading it would overwrite the stored mode.
  if (psg.comppresent != 0 && platform::IsWindowEnabled(platform::GetDlgItem(window, 3000))) {
    const int mode = static_cast<int>(
        platform::SendMessage(platform::GetDlgItem(window, 3000), CB_GETCURSEL, 0, 0));
    if (mode >= 0) psg.RetarderMode = mode;
  }
  DlgExchangeDouble(3001, psg.Retardance);
  if (double* minDelta = MinDeltaOfSlot()) DlgExchangeDouble(31109, *minDelta);
  DlgExchangeInt(211, ScanSettings.Revs);
  DlgExchangeCheck(117, psg.DynamicAveraging);
  DlgExchangeInt(118, psg.MaxRevs);
  DlgExchangeDouble(119, psg.I_Threshold);
  DlgExchangeDouble(3057, psg.I_MinUsable);
  SlitFromText(*this, 123);
  DlgExchangeCheck(124, psg.AutoSlit);
  DlgExchangeCheck(3005, psg.PrincipalAngleScan);
  DlgExchangeDouble(3007, psg.PrincipalDeltaMin);
  DlgExchangeDouble(3012, psg.PrincipalDeltaMax);
  DlgExchangeDouble(3020, psg.SAPolStart);
  DlgExchangeDouble(3022, psg.SAPolEnd);
  DlgExchangeDouble(3024, psg.SAPolStep);
  DlgExchangeCheck(3010, psg.Transmission);
  if (CurMono != nullptr) DlgExchangeCheck(37003, CurMono->SplitByGrating);
}

int AdvancedScanDlg_Class::BaseDialog_InitDisplay() {
  Rebuild();
  return 1;
}

int AdvancedScanDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  ReadBack();
  result = 1;
  return 0;
}

int AdvancedScanDlg_Class::DialogProcess(int control, int notification) {
  // The order matters: ReadBack stores the new type and the other edits, then Rebuild applies that
  // type's rules. Picking type 2, for example, sets the polarizer to 45.
  if (control == 3002 && (notification == kCbnSelChange || notification == kCbnSelEndOk)) {
    ReadBack();
    Rebuild();
    return 1;
  }
  // No ReadBack here, so what was typed is dropped. The default method is loaded after the reset,
  // so its values have the last word.
  if (control == 31110) {
    CurrentPsg()->MeasOptionsReset();
    MeasMethod_LoadDefault();
    Rebuild();
    return 1;
  }
  return 0;
}

// ---- the R&T options ----

int AdvancedRTScanDlg_Class::BaseDialog_InitDisplay() {
  PSG_Class& psg = *CurrentPsg();
  ScanSettingsRec& s = ScanSettings;
  Mono_Class* mono = CurMono;
  exchange_direction = 1;
  DlgExchangeInt(211, s.Revs);
  DlgExchangeCheck(117, psg.DynamicAveraging);
  DlgExchangeInt(118, psg.MaxRevs);
  DlgExchangeDoubleFmt(119, psg.I_Threshold, "%.4g");
  DlgExchangeDoubleFmt(3057, psg.I_MinUsable, "%.4g");
  if (mono != nullptr) DlgSetDouble(123, mono->SlitSet);
  // Without the automatic slit its setting is cleared at once, and OK then skips all three slit
  // controls.
  const bool ranging = mono != nullptr && mono->AutoSlitAvailable != 0;
  if (!ranging) s.RTAutoSlit = 0;
  DlgExchangeCheck(3000, s.RTAutoSlit);
  DlgExchangeDouble(3008, s.RTMinSlit);
  for (int id : {123, 3000, 3008}) DlgEnableItem(id, ranging ? 1 : 0);
  // Worked out in a local, so opening the dialog leaves BaselineIncludesSample as it is.
  // Uncalibrated clears the box, but the attachment's demand is tested last and checks it again.
  const bool uncal = SystemNotCalibrated.load() != 0;
  int onSample = uncal ? 0 : s.BaselineIncludesSample;
  if (AttachRtBaselineNot1() == 0) onSample = 1;
  DlgExchangeCheck(108, onSample);
  DlgEnableItem(108, uncal ? 0 : 1);
  DlgExchangeCheck(8701, s.BaselineXY);
  DlgExchangeDoubleFmt(8703, s.BaselineX, "%.2g");
  DlgExchangeDoubleFmt(8702, s.BaselineY, "%.2g");
  for (int id : {8701, 8703, 8702}) DlgEnableItem(id, ScanTranslatorFitted() ? 1 : 0);
  DlgExchangeCheck(107, s.BaselineWhite);
  int split = mono != nullptr ? mono->SplitByGrating : 0;
  DlgExchangeCheck(37003, split);
  DlgExchangeCheck(103, s.UseAuxDet);
  DlgEnableItem(103, mono != nullptr && mono->AuxRTActive != 0 ? 1 : 0);
  const int ref = mono != nullptr && mono->RefRTActive != 0 ? 1 : 0;
  DlgExchangeCheck(14000, s.UseRefDet);
  DlgExchangeCheck(14007, s.AutoSlitNumerator);
  DlgShowEnableItem(14000, ref);
  DlgShowEnableItem(14007, ref);
  if (s.InterleaveAllowed == 0) s.Interleave = 0;
  DlgExchangeCheck(3013, s.Interleave);
  DlgExchangeDoubleFmt(3015, s.InterleaveTime, "%.5g");
  for (int id : {3013, 3014, 3015}) DlgShowItem(id, s.InterleaveAllowed != 0 ? 1 : 0);
  return 1;
}

int AdvancedRTScanDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  PSG_Class& psg = *CurrentPsg();
  ScanSettingsRec& s = ScanSettings;
  Mono_Class* mono = CurMono;
  exchange_direction = 0;
  DlgExchangeInt(211, s.Revs);
  DlgExchangeCheck(117, psg.DynamicAveraging);
  DlgExchangeInt(118, psg.MaxRevs);
  DlgExchangeDouble(119, psg.I_Threshold);
  DlgExchangeDouble(3057, psg.I_MinUsable);
  // The conditions here and below match those that enable or show the controls on opening, so a
  // control the user could not use does not change its setting.
  if (mono != nullptr && mono->AutoSlitAvailable != 0) {
    SlitFromText(*this, 123);
    DlgExchangeCheck(3000, s.RTAutoSlit);
    DlgExchangeDouble(3008, s.RTMinSlit);
  }
  DlgExchangeCheck(108, s.BaselineIncludesSample);
  // Overrides the box just read: when AttachRtBaselineNot1 gives 0, the baseline includes the
  // sample whatever was checked.
  if (AttachRtBaselineNot1() == 0) s.BaselineIncludesSample = 1;
  if (ScanTranslatorFitted()) {
    DlgExchangeCheck(8701, s.BaselineXY);
    DlgExchangeDouble(8703, s.BaselineX);
    DlgExchangeDouble(8702, s.BaselineY);
  } else {
    // Only the flag is dropped; the stored X and Y positions stay for when a translator is
    // present.
    s.BaselineXY = 0;
  }
  DlgExchangeCheck(107, s.BaselineWhite);
  if (mono != nullptr) DlgExchangeCheck(37003, mono->SplitByGrating);
  if (mono != nullptr && mono->AuxRTActive != 0) DlgExchangeCheck(103, s.UseAuxDet);
  if (mono != nullptr && mono->RefRTActive != 0) {
    DlgExchangeCheck(14000, s.UseRefDet);
    DlgExchangeCheck(14007, s.AutoSlitNumerator);
  }
  if (s.InterleaveAllowed != 0) {
    DlgExchangeCheck(3013, s.Interleave);
    DlgExchangeDouble(3015, s.InterleaveTime);
  } else {
    s.Interleave = 0;
  }
  // Set after both branches, so the active flag agrees with the setting even when interleaving is
  // not allowed.
  RTInterleaveActive = s.Interleave;
  result = 1;
  return 0;
}

// ---- the scatterometry sweep ----

int ScatterometryDlg_Class::BaseDialog_InitDisplay() {
  ScanSettingsRec& s = ScanSettings;
  // One of the two radio buttons must be on, so the detector is taken when neither is set. If both
  // are set, the detector button is the one shown.
  if (s.ScatterDet == 0 && s.ScatterSamp == 0) s.ScatterDet = 1;
  exchange_direction = 1;
  DlgExchangeCheck(3001, s.Scatter);
  DlgSetCheck(3012, s.ScatterDet != 0 ? 1 : 0);
  DlgSetCheck(3017, s.ScatterDet != 0 ? 0 : 1);
  DlgExchangeDoubleFmt(3004, s.ScatterStart, "%.5g");
  DlgExchangeDoubleFmt(3005, s.ScatterEnd, "%.5g");
  DlgExchangeDoubleFmt(3006, s.ScatterBy, "%.5g");
  DlgExchangeCheck(3016, s.ScatterTrack);
  DlgExchangeDoubleFmt(3018, s.ScatterTrackRange, "%.4g");
  DlgExchangeDoubleFmt(3000, s.ScatterTrackBy, "%.4g");
  return 1;
}

int ScatterometryDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  ScanSettingsRec& s = ScanSettings;
  exchange_direction = 0;
  DlgExchangeCheck(3001, s.Scatter);
  s.ScatterDet = DlgIsChecked(3012) ? 1 : 0;
  s.ScatterSamp = DlgIsChecked(3017) ? 1 : 0;
  DlgExchangeDouble(3004, s.ScatterStart);
  DlgExchangeDouble(3005, s.ScatterEnd);
  DlgExchangeDouble(3006, s.ScatterBy);
  // A zero step would never advance, so the sweep becomes a single point: start 10, end 50, step 0
  // is stored as 10 to 10 by 1.
  if (s.ScatterBy == 0) s.ScatterBy = 1, s.ScatterEnd = s.ScatterStart;
  DlgExchangeCheck(3016, s.ScatterTrack);
  // Tracking forces the sample sweep, so this must follow the reading of the radio buttons, whose
  // choice it overrides.
  if (s.ScatterTrack != 0) s.ScatterDet = 0, s.ScatterSamp = 1;
  DlgExchangeDouble(3018, s.ScatterTrackRange);
  // The range is kept as a magnitude: a typed -2 is stored as 2.
  s.ScatterTrackRange = std::fabs(s.ScatterTrackRange);
  DlgExchangeDouble(3000, s.ScatterTrackBy);
  result = 1;
  return 0;
}

int AdvancedScanDlgRun(HWND owner) { return RunNested<AdvancedScanDlg_Class>(owner); }
int AdvancedRTScanDlgRun(HWND owner) { return RunNested<AdvancedRTScanDlg_Class>(owner); }
int ScatterometryDlgRun(HWND owner) { return RunNested<ScatterometryDlg_Class>(owner); }
