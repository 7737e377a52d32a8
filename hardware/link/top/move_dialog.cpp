#include "hardware/link/top/move_dialog.h"

#include <string>

#include "core/dialog_helpers.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/move_mono.h"
#include "hardware/motion/item_moves.h"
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
              kWhiteLight = 202;
constexpr unsigned kPolarizer = 0, kMono = 1, kIncidence = 2;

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
    default: break;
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
      MoveDlgValue1 = ItemGetDouble(dialog, kValue1);
      MoveDlgValue2 = ItemGetDouble(dialog, kValue2);
      platform::EndDialog(dialog, IDOK);
      break;
    case IDCANCEL: platform::EndDialog(dialog, 0); break;
    case kWhiteLight:
      MoveDlgValue1 = 0;  // wavelength 0 is white light
      platform::EndDialog(dialog, IDOK);
      break;
    case kMoveDialogHome: Home(dialog); break;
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
  };
  static constexpr Item kItems[] = {{8008, "MONO_MONO_DLG", kMono, MoveMono},
                                    {8009, "HARD_INCIDENCE_DLG", kIncidence, MoveAOI},
                                    {8010, "HARD_POLARIZER_DLG", kPolarizer, MovePolarizer}};
  for (const Item& item : kItems) {
    if (item.id != id) continue;
    if (notinitall()) {
      ShowErrorBox("Hardware not initialized");
      return true;
    }
    if (platform::DialogBoxParam(item.dialog, HardwareMainWindow.load(), MoveDlgProc,
                                 static_cast<LPARAM>(item.type)) == IDOK)
      item.move(MoveDlgValue1);
    HardwareStatusShow();
    return true;
  }
  return false;
}
