/*
 * Shows the current angle base's two stage positions, takes corrected ones back and runs jog,
 * set-angle and home commands from the buttons. Opening seeds the members from the base. One
 * exchange routine then carries them both ways, and its read direction also declares them to the
 * base through SetPosition. Whether the base is the linear drive is asked afresh in each method
 * and decides which controls show and which moves run. Typed text is checked before OK and before
 * the linear drive's moves, and a flag drops commands that arrive while another runs.
 */
#include "hardware/multichannel/instrument/angle_setup_dlg.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/dialog_helpers.h"
#include "core/str_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/motion/stages/rqv500.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

constexpr int kLabel = 3001, kSample = 3030, kDetector = 3000, kDetectorLabel = 3002,
              kSetAngle = 3013, kSampleUp = 3031, kSampleDown = 3032, kDetectorUp = 3033,
              kDetectorDown = 3034, kHomeOrFind = 3035;
constexpr int kJogRadios[6] = {3041, 3042, 3043, 3044, 3045, 3046};
constexpr const char* kAngleFormat = "%.5g";

// Null on every other kind of base, and also when there is no current base, so callers test the
// result to choose the branch.
RQV500Angle_Class* LinearDrive() { return dynamic_cast<RQV500Angle_Class*>(CurrentAngleBase()); }

// A finite number and nothing else around it but blanks.
bool ReadsAsNumber(const std::string& text) {
  const char* s = text.c_str();
  // strtod sets errno only on failure, so a stale ERANGE would otherwise reject a good number.
  // Leading blanks it skips itself: " 70 " reads, while "", "70x", "inf" and "1e999" do not.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (end == s) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0' && errno != ERANGE && std::isfinite(v);
}

// Keeps the dialog from taking a command while another runs.
struct AngleSetupGuard {
  explicit AngleSetupGuard(int& flag) : flag_(flag) { flag_ = 1; }
  // Clearing in the destructor frees the dialog on every way out of the handler, the early breaks
  // included.
  ~AngleSetupGuard() { flag_ = 0; }
  AngleSetupGuard(const AngleSetupGuard&) = delete;
  AngleSetupGuard& operator=(const AngleSetupGuard&) = delete;
  int& flag_;
};

}  // namespace

AngleSetupDlg_Class& AngleSetupDlg() {
  static AngleSetupDlg_Class dialog;
  return dialog;
}

int AngleSetupDlg_Class::DialogWM_INITDIALOG_Local() {
  jogIndex = 0;
  AngleBase_Class* base = CurrentAngleBase();
  sampleAngle = base->AxisPosGet(0);
  detectorAngle = base->AxisPosGet(1);
  // Only the sample value is replaced here; detectorAngle still comes from axis 1 and goes back to
  // SetPosition although its edit is hidden on the linear drive.
  if (LinearDrive() != nullptr) sampleAngle = base->AngleGet();
  return 0;
}

int AngleSetupDlg_Class::BaseDialog_ExchangeAll() {
  AngleBase_Class* base = CurrentAngleBase();
  const bool linear = LinearDrive() != nullptr;
  if (exchange_direction != 0) {
    if (linear) {
      DlgSetText(kLabel, "&Current Angle:");
      DlgSetText(kHomeOrFind, "&Find Sensors");
      DlgEnableItem(kHomeOrFind, 1);
      for (int id : {kDetector, kDetectorLabel, kDetectorUp, kDetectorDown}) DlgShowItem(id, 0);
      for (int i = 0; i < 6; ++i) {
        DlgShowItem(kJogRadios[i], 1);
        DlgSetText(kJogRadios[i], StrPrintf("%i", jogIncrements[i]));
      }
      DlgShowItem(kSetAngle, 1);
    } else {
      DlgSetText(kLabel, base->horizontal != 0 ? "&Source Stage:" : "&Sample Stage:");
      DlgEnableItem(kHomeOrFind, base->homeAvailable != 0 ? 1 : 0);
      for (int id : kJogRadios) DlgShowItem(id, 0);
      DlgShowItem(kSetAngle, 0);
    }
    DlgSetDoubleFmt(kSample, sampleAngle, kAngleFormat);
    DlgSetDoubleFmt(kDetector, detectorAngle, kAngleFormat);
    // Read back from the controls after the put, so the later comparison is against exactly what
    // they hold.
    DlgGetText(kSample, putText[0]);
    DlgGetText(kDetector, putText[1]);
    DlgPutRadio(kJogRadios, 6, jogIndex);
    return 0;
  }
  // An edit left as it was put keeps the value behind it: its text is
  // rounded to five digits, which on a goniometer arm past 100 degrees is
  // several steps.
  const int ids[2] = {kSample, kDetector};
  double* values[2] = {&sampleAngle, &detectorAngle};
  for (int i = 0; i < 2; ++i) {
    std::string text;
    DlgGetText(ids[i], text);
    // With 123.456 the edit shows "123.46"; left alone, the text equals putText and 123.456 goes
    // back to the base. Unreadable text also keeps the former value.
    if (text != putText[i] && ReadsAsNumber(text)) DlgGetDouble(ids[i], *values[i]);
  }
  base->SetPosition(sampleAngle, detectorAngle);
  DlgGetRadio(kJogRadios, 6, jogIndex);
  // jogIndex subscripts jogIncrements, so anything outside 0 to 5 falls back to the smallest
  // increment.
  if (jogIndex < 0 || jogIndex > 5) jogIndex = 0;
  return 0;
}

bool AngleSetupDlg_Class::AnglesRead() {
  // A number that does not read would declare the stage at 0: nothing is
  // handed to the base and the dialog stays open.
  const bool linear = LinearDrive() != nullptr;
  for (int id : {kSample, kDetector}) {
    // The linear drive hides this edit, so the operator could not correct a complaint about it.
    if (linear && id == kDetector) continue;
    std::string text;
    DlgGetText(id, text);
    if (!ReadsAsNumber(text)) {
      DlgErrorBox(StrPrintf("\"%s\" is not an angle.", text.c_str()).c_str(), 0, nullptr);
      platform::SetFocus(platform::GetDlgItem(window, id));
      return false;
    }
  }
  return true;
}

int AngleSetupDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  if (!AnglesRead()) {
    // Result 0 with a return of 1 refuses the OK; the base class's handling is reached only with
    // readable angles.
    result = 0;
    return 1;
  }
  return BaseDialog_Class::BaseDialog_OkLocal(result);
}

int AngleSetupDlg_Class::DialogProcess(int id, int) {
  if (inHandler != 0) return 0;
  AngleSetupGuard guard(inHandler);
  AngleBase_Class* base = CurrentAngleBase();
  RQV500Angle_Class* linear = LinearDrive();
  switch (id) {
    case kSetAngle:
      if (linear == nullptr || !AnglesRead()) break;
      BaseDialog_GetData();
      linear->SetAngle(sampleAngle);
      break;
    case kSampleUp:
    case kSampleDown:
      if (linear != nullptr) {
        if (!AnglesRead()) break;
        BaseDialog_GetData();
        const int step = jogIncrements[jogIndex];
        // Up counts negative on the linear drive: with the third radio chosen, up moves -100 steps
        // and down +100. The goniometer branch has the opposite sign and goes one step at a time.
        linear->MoveSteps(id == kSampleUp ? -step : step);
      } else {
        base->MoveSteps(id == kSampleUp ? 1 : -1, 0);
      }
      break;
    case kDetectorUp: base->MoveSteps(0, 1); break;
    case kDetectorDown: base->MoveSteps(0, -1); break;
    case kHomeOrFind:
      if (linear != nullptr) {
        linear->FindLimits();
        sampleAngle = 90.0;
        // The put renews putText along with the edits, so an OK without further typing declares
        // exactly 90.
        BaseDialog_PutData();
      } else {
        // The declared angles are handed over first; the home then finds
        // where the stages really stand.
        if (DialogIDOK(0) == 0) break;
        HardwareAction action("", 0, 1);
        HardwareStatusText("Homing Goniometer ...");
        base->BaseHome();
      }
      break;
    default: break;
  }
  return 0;
}

int InstrumentAngleSetup() { return static_cast<int>(DialogDisplay(&AngleSetupDlg())); }
