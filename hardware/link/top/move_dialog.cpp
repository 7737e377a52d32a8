#include "hardware/link/top/move_dialog.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/dialog_helpers.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/move_mono.h"
#include "hardware/motion/item_moves.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_polarizer.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

unsigned MoveDlgType = 0;
double MoveDlgValue1 = 0, MoveDlgValue2 = 0;
double MoveDlgTransX = 0, MoveDlgTransY = 0;

namespace {

constexpr int kValue1 = 203, kValue2 = 3874, kUnit = 31118, kMoveDialogHome = 304,
              kWhiteLight = 202, kAlignPosition = 3301;
constexpr unsigned kPolarizer = 0, kMono = 1, kIncidence = 2, kZStage = 11, kTilt = 12;

// The base's probe guard: the stages must not be homed while it holds.
bool MoveDialogProbeGuard() {
  AngleBase_Class* base = CurrentAngleBase();
  return base != nullptr && base->FocusingProbeGuard(0, 0.0) != 0;
}

// A finite number and nothing else; the text read for the message.
bool MoveDialogNumber(HWND dialog, int id, double* out, std::string* text) {
  *text = ItemReadText(dialog, id, 64);
  const char* p = text->c_str();
  while (*p == ' ') ++p;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  if (end == p) return false;
  while (*end == ' ') ++end;
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Both values of an OK: the second only where the dialog has it. A value
// that does not read as a number keeps the dialog open with a message, so
// that nothing moves to a position nobody typed.
bool MoveDialogValuesRead(HWND dialog) {
  double v1 = 0, v2 = 0;
  std::string text;
  if (!MoveDialogNumber(dialog, kValue1, &v1, &text)) {
    ShowErrorBoxS(StrPrintf("\"%s\" is not a number; nothing was moved.", text.c_str()));
    return false;
  }
  if (platform::GetDlgItem(dialog, kValue2) != nullptr &&
      !MoveDialogNumber(dialog, kValue2, &v2, &text)) {
    ShowErrorBoxS(StrPrintf("\"%s\" is not a number; nothing was moved.", text.c_str()));
    return false;
  }
  MoveDlgValue1 = v1, MoveDlgValue2 = v2;
  return true;
}

void ShowItem(HWND dialog, int id, bool show) {
  platform::ShowWindow(platform::GetDlgItem(dialog, id),
                       show ? platform::SW_SHOW : platform::SW_HIDE);
}

void InitShown(HWND dialog) {
  switch (MoveDlgType) {
    case kPolarizer: {
      PSG_Class* psg = CurrentPsg();
      if (psg != nullptr) ItemSetDoubleFmt(dialog, kValue1, psg->PolAzimuth(), "%.3f");
      ShowItem(dialog, kMoveDialogHome, psg != nullptr && psg->PolHomeBit >= 0);
      break;
    }
    case kMono:
      if (CurMono != nullptr)
        ItemSetDoubleDigits(dialog, kValue1, AngstromToSpectral(CurMono->MonoWvlGet()), 5);
      ItemSetText(dialog, kUnit, SpectralUnitSymbol());
      break;
    case kIncidence: {
      AngleBase_Class* base = CurrentAngleBase();
      if (base == nullptr) break;
      ItemSetDoubleFmt(dialog, kValue1, base->AngleGet(), "%.3f");
      ShowItem(dialog, kMoveDialogHome, base->homeAvailable != 0);
      platform::EnableWindow(platform::GetDlgItem(dialog, kMoveDialogHome),
                             base->FocusingProbeGuard(0, 0.0) == 0);
      break;
    }
    case kZStage: {
      ZStage_Class* z = ActiveZStage();
      if (z == nullptr) break;
      ItemSetDoubleFmt(dialog, kValue1, z->CurPos(1), "%.3f");
      ItemSetDoubleFmt(dialog, kValue2, z->CurPos(2), "%.3f");
      platform::EnableWindow(platform::GetDlgItem(dialog, kMoveDialogHome),
                             !(z->motor.homedir1 > 0 && MoveDialogProbeGuard()));
      break;
    }
    case kTilt: {
      SampleTilt_Class* t = ActiveSampleTilt();
      if (t == nullptr) break;
      ItemSetDoubleFmt(dialog, kValue1, t->GetPosRotated(1), "%.3f");
      ItemSetDoubleFmt(dialog, kValue2, t->GetPosRotated(2), "%.3f");
      platform::EnableWindow(platform::GetDlgItem(dialog, kMoveDialogHome),
                             !MoveDialogProbeGuard());
      break;
    }
    default: break;
  }
}

// The alignment-position button ends the dialog; the move runs as its own
// action.
void AlignPosition(HWND dialog) {
  platform::EndDialog(dialog, 0);
  HardwareAction action("", 0, 1);
  if (MoveDlgType == kZStage) {
    HardwareStatusText("Moving Z-Stage ...");
    if (ZStage_Class* z = ActiveZStage()) z->Move(z->alignPos[0], z->alignPos[1], 0);
  } else if (MoveDlgType == kTilt) {
    HardwareStatusText("Moving SampleTilt ...");
    if (SampleTilt_Class* t = ActiveSampleTilt()) t->MoveXY(t->alignX, t->alignY, 0);
  }
}

// Home ends the dialog first; the homing then runs as its own action.
void Home(HWND dialog) {
  platform::EndDialog(dialog, 0);
  HardwareAction action("", 0, 1);
  if (MoveDlgType == kPolarizer) {
    HardwareStatusText("Homing Polarizer ...");
    if (PSG_Class* psg = CurrentPsg()) psg->PolHomeDo();
  } else if (MoveDlgType == kIncidence) {
    HardwareStatusText("Homing Goniometers ...");
    if (AngleBase_Class* base = CurrentAngleBase()) base->BaseHome();
  } else if (MoveDlgType == kZStage) {
    HardwareStatusText("Homing Z-Stage ...");
    if (ZStage_Class* z = ActiveZStage()) z->Home();
  } else if (MoveDlgType == kTilt) {
    HardwareStatusText("Homing SampleTilt ...");
    if (SampleTilt_Class* t = ActiveSampleTilt()) t->Home(1);
  }
}

}  // namespace

INT_PTR MoveDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    CenterWindow(dialog);
    MoveDlgType = static_cast<unsigned>(lp);
    InitShown(dialog);
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  switch (LOWORD(wp)) {
    case IDOK:
      if (!MoveDialogValuesRead(dialog)) {
        platform::SetFocus(platform::GetDlgItem(dialog, kValue1));
        break;
      }
      platform::EndDialog(dialog, IDOK);
      break;
    case IDCANCEL: platform::EndDialog(dialog, 0); break;
    case kWhiteLight:
      MoveDlgValue1 = 0;  // wavelength 0 is white light
      platform::EndDialog(dialog, IDOK);
      break;
    case kMoveDialogHome: Home(dialog); break;
    case kAlignPosition: AlignPosition(dialog); break;
    default: break;
  }
  return 1;
}

bool MoveMenuCommand(int id) {
  struct Item {
    int id;
    const char* dialog;
    unsigned type;
    void (*move)(double);
    void (*move2)(double, double);
    const char* absent;  // the reason when the item's device is not fitted
  };
  static constexpr Item kItems[] = {
      {8008, "MONO_MONO_DLG", kMono, MoveMono, nullptr, nullptr},
      {8009, "HARD_INCIDENCE_DLG", kIncidence, MoveAOI, nullptr, nullptr},
      {8010, "HARD_POLARIZER_DLG", kPolarizer, MovePolarizer, nullptr, nullptr},
      {8041, "HARD_ZSTAGE_DLG", kZStage, nullptr, MoveZStage, "Move Z-Stage: no Z stage is fitted"},
      {8042, "HARD_TILT_DLG", kTilt, nullptr, MoveTilter,
       "Move Tilter: no sample tilt stage is fitted"}};
  for (const Item& item : kItems) {
    if (item.id != id) continue;
    if (notinitall()) {
      ShowErrorBox("Hardware not initialized");
      return true;
    }
    const bool present =
        item.type == kZStage
            ? ActiveZStage() != nullptr && ActiveZStage()->present
            : (item.type == kTilt ? ActiveSampleTilt() != nullptr && ActiveSampleTilt()->present
                                  : true);
    if (!present) {
      HardwareStatusText(item.absent, 0);
      return true;
    }
    if (platform::DialogBoxParam(item.dialog, HardwareMainWindow.load(), MoveDlgProc,
                                 static_cast<LPARAM>(item.type)) == IDOK) {
      if (item.move2 != nullptr)
        item.move2(MoveDlgValue1, MoveDlgValue2);
      else
        item.move(MoveDlgValue1);
    }
    HardwareStatusShow();
    return true;
  }
  return false;
}
