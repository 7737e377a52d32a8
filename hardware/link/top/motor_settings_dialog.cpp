/*
 * Runs the modal dialog in which the operator corrects the stored positions of the monochromator
 * dial and the goniometer arms. Init fills the boxes and disables those the hardware cannot use,
 * and that enabled state later tells Ok which fields to read and apply. Ok checks the fields
 * before it changes a setting, then closes the dialog and moves the slits. Jogging and homing act
 * at once on the goniometer. CurrentMotorSettings wraps this with the initialisation check before
 * and the saving after.
 */
#include "hardware/link/top/motor_settings_dialog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/dialog_helpers.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/gonio.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

constexpr int kDial = 205, kSampleLabel = 206, kSample = 207, kDetector = 209, kSlit = 80,
              kSlitLabel = 2352, kGratingUv = 241, kGratingNir = 242, kOk = 200, kCancel = 201,
              kHome = 610;
constexpr int kJogs[4] = {600, 601, 602, 603};
// The detector boxes and their bits.
constexpr struct { int id, bit; } kDetectors[] = {{3005, 1}, {3002, 2}, {3004, 4}, {3000, 8}};

// Keeps the dialog from taking a second command while one runs.
int g_busy = 0;

// Sets the busy flag for the length of a block and clears it on each way out, including the early
// return in Ok when a field is unreadable.
struct MotorSettingsDialogBusyScope {
  MotorSettingsDialogBusyScope() { g_busy = 1; }
  ~MotorSettingsDialogBusyScope() { g_busy = 0; }
  MotorSettingsDialogBusyScope(const MotorSettingsDialogBusyScope&) = delete;
  MotorSettingsDialogBusyScope& operator=(const MotorSettingsDialogBusyScope&) = delete;
};

void Enable(HWND dialog, int id, bool on) {
  platform::EnableWindow(platform::GetDlgItem(dialog, id), on);
}
bool Enabled(HWND dialog, int id) {
  return platform::IsWindowEnabled(platform::GetDlgItem(dialog, id));
}

// Gives null when the current base is of another kind, so callers must test the result before they
// move anything.
GonioBase_Class* Goniometer() { return dynamic_cast<GonioBase_Class*>(CurrentAngleBase()); }

bool ManualBase() {
  AngleBase_Class* base = CurrentAngleBase();
  return base->manualPosition != 0 || Goniometer() == nullptr;
}

// A finite number and nothing else.
bool ReadNumber(HWND dialog, int id, double* out, std::string* text) {
  *text = ItemReadText(dialog, id, 64);
  const char* s = text->c_str();
  while (*s == ' ') ++s;
  // strtod sets errno on a range error but does not clear it, so an older ERANGE would reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (end == s) return false;
  while (*end == ' ') ++end;
  // Trailing text such as "12.5 mm" fails on the end pointer, "1e999" on ERANGE, and "nan" or
  // "inf", which strtod accepts, on the finite test.
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

void Init(HWND dialog) {
  CenterWindow(dialog);
  Mono_Class* mono = CurMono;
  if (mono != nullptr && mono->ManualDial) {
    ItemSetDoubleDigits(dialog, kDial, mono->MDV(), 5);
    platform::CheckDlgButton(dialog, mono->curgrating == 0 ? kGratingUv : kGratingNir, 1);
  } else {
    // Without a manual dial the box and both grating buttons are disabled, which also makes
    // FieldsReadable skip the dial.
    for (int id : {kDial, kGratingUv, kGratingNir}) Enable(dialog, id, false);
  }
  AngleBase_Class* base = CurrentAngleBase();
  ItemSetText(dialog, kSampleLabel, base->horizontal ? "&Source Stage:" : "&Sample Stage:");
  ItemSetDoubleDigits(dialog, kSample, base->AxisPosGet(0), 5);
  ItemSetDoubleDigits(dialog, kDetector, base->AxisPosGet(1), 5);
  if (ManualBase()) {
    for (int id : {kSample, kDetector}) Enable(dialog, id, false);
    for (int id : kJogs) Enable(dialog, id, false);
  }
  if (mono != nullptr && mono->HasSlits) {
    ItemSetDoubleDigits(dialog, kSlit, mono->SlitSet, 4);
  } else {
    Enable(dialog, kSlit, false);
    Enable(dialog, kSlitLabel, false);
  }
  const int have = mono != nullptr ? mono->HaveList : 0;
  // Detectors that are no longer fitted are dropped from the stored selection itself, not just
  // from what is shown.
  if (mono != nullptr) mono->ActiveList &= have;
  const int active = mono != nullptr ? mono->ActiveList : 0;
  int mask = have;
  const bool probes = base->FocusingProbesPresent(1, 0.0) != 0;
  // A fitted probe set narrows what may be selected: with detectors 7 present and focusDet 5 the
  // mask is 5, so the box of bit 2 is disabled. Its check mark still follows ActiveList.
  if (probes && base->currentProbeSet != nullptr) mask &= base->currentProbeSet->focusDet;
  for (const auto& d : kDetectors) {
    platform::CheckDlgButton(dialog, d.id, (active & d.bit) != 0 && (have & d.bit) != 0);
    Enable(dialog, d.id, (mask & d.bit) != 0);
  }
  // Homing is not offered while focusing probes are present, even where the base supports it.
  Enable(dialog, kHome, base->homeAvailable != 0 && !probes);
}

// The fields in use must each read as a finite number; else the dialog
// stays open with the reason and nothing is set.
bool FieldsReadable(HWND dialog, double* dial, double* sample, double* detector, double* slit) {
  const struct {
    int id;
    double* out;
    const char* label;
  } kFields[] = {{kDial, dial, "Monochromator"},
                 {kSample, sample, "Sample stage"},
                 {kDetector, detector, "Detector stage"},
                 {kSlit, slit, "Slit width"}};
  for (const auto& f : kFields) {
    // A disabled box is not parsed and its output keeps the 0 that Ok gave it, so Ok must repeat
    // the matching condition before it uses the value.
    if (!Enabled(dialog, f.id)) continue;
    std::string text;
    if (!ReadNumber(dialog, f.id, f.out, &text)) {
      ShowErrorBoxS(
          StrPrintf("%s: \"%s\" is not a number; nothing was set.", f.label, text.c_str()));
      return false;
    }
  }
  return true;
}

void Ok(HWND dialog) {
  MotorSettingsDialogBusyScope busy;
  Mono_Class* mono = CurMono;
  double dial = 0, sample = 0, detector = 0, slit = 0;
  // Everything is read before the first assignment below, so one bad field leaves the dial, the
  // arms, the detectors and the slits as they were.
  if (!FieldsReadable(dialog, &dial, &sample, &detector, &slit)) return;
  if (mono != nullptr && mono->ManualDial) {
    mono->curgrating = platform::IsDlgButtonChecked(dialog, kGratingUv) ? 0 : 1;
    mono->MDVSet(static_cast<float>(dial));
  }
  // The box is enabled just when Init found a goniometer that is not under manual positioning.
  if (Enabled(dialog, kSample))
    if (GonioBase_Class* gonio = Goniometer()) gonio->SetPosition(sample, detector);
  if (mono != nullptr) {
    int active = 0;
    for (const auto& d : kDetectors)
      if (platform::IsDlgButtonChecked(dialog, d.id)) active |= d.bit;
    active &= mono->HaveList;
    // The selection is not left empty: with nothing usable checked it falls back to the detector
    // of bit 1.
    mono->ActiveList = active == 0 ? 1 : active;
    // The multichannel family measures on its own detectors.
    if (InstrumentFamily.load() == 0) {
      // With CalList 1 and ActiveList 5 this gives 1, which is neither 0 nor 5, so the second
      // message appears. Both messages only inform; the selection stands.
      const int calibrated = mono->CalList & mono->ActiveList;
      if (calibrated == 0)
        ShowInfoBox(
            "No calibrated detector is currently selected.\nEllipsometric data acquisition is not "
            "possible in the current configuration.\n");
      else if (calibrated != mono->ActiveList)
        ShowInfoBox(
            "One or more of the currently selected detectors has not been calibrated.\nOnly "
            "calibrated detectors will be used for ellipsometric measurements.\n");
    }
    if (mono->HasSlits) {
      // std::clamp needs a lower bound no greater than the upper one. Taking the larger of
      // SlitFloor and SlitMax ensures that: a floor of 10 with a maximum of 0 gives 10 and 10.
      mono->SlitSet = std::clamp(slit, mono->SlitFloor, std::max(mono->SlitFloor, mono->SlitMax));
      if (mono->MidSlitIndependent == 0) mono->MidSlitSet = mono->SlitSet;
    }
  }
  platform::EndDialog(dialog, IDOK);
  if (mono != nullptr && mono->HasSlits) {
    HardwareAction action("", 0, 1);
    HardwareStatusText("Moving Monochromator Slits ...");
    // The monochromator is woken before the two slit moves are sent to it.
    mono->MonoSleepDeactivate();
    mono->MonoSlitWidthSet(mono->SlitSet);
    mono->MonoMidSlitWidthSet(mono->MidSlitSet);
  }
}

void Jog(int id) {
  GonioBase_Class* gonio = Goniometer();
  if (gonio == nullptr) return;
  MotorSettingsDialogBusyScope busy;
  // The ids are those of kJogs: 600 and 602 step the first axis forward and back, 601 and 603 the
  // second.
  switch (id) {
    case 600: gonio->MoveSteps(1, 0); break;
    case 602: gonio->MoveSteps(-1, 0); break;
    case 601: gonio->MoveSteps(0, 1); break;
    case 603: gonio->MoveSteps(0, -1); break;
    default: break;
  }
}

void HomeGoniometer(HWND dialog) {
  MotorSettingsDialogBusyScope busy;
  platform::EndDialog(dialog, IDOK);
  HardwareAction action("", 0, 1);
  HardwareStatusText("Homing Goniometer ...");
  CurrentAngleBase()->BaseHome();
}

}  // namespace

INT_PTR MotorSettingsDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    Init(dialog);
    return 1;
  }
  // Commands that arrive while another one runs are dropped, not queued. This matters because
  // message boxes and moves can let further messages through to this procedure.
  if (msg != WM_COMMAND || g_busy) return 0;
  const int id = LOWORD(wp);
  switch (id) {
    case IDCANCEL:
    case kCancel: platform::EndDialog(dialog, 0); break;
    case kOk: Ok(dialog); break;
    case kHome: HomeGoniometer(dialog); break;
    default:
      if (std::find(std::begin(kJogs), std::end(kJogs), id) != std::end(kJogs)) Jog(id);
      break;
  }
  return 1;
}

void CurrentMotorSettings() {
  if (notinitall()) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  platform::DialogBoxParam("DRUX_MOTOR_DLG", HardwareMainWindow.load(), MotorSettingsDlgProc, 0);
  // Runs after Cancel as well, since jogs made before it have already moved the arms.
  SaveCal();
  HardwareStatusShow();
}
