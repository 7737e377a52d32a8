/*
 * Lets the user pick one of the base's discrete angles from a combo box, or home the base. The
 * pick travels through index, which is preselected on opening and read back on closing; nothing
 * here moves the base to it.
 */
#include "hardware/multichannel/instrument/prul_angle_dlg.h"

#include "hardware/link/hardware_window.h"
#include "hardware/motion/manual_bases.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

constexpr int kPrulAngles = 3000, kPrulHome = 304, kPrulEdit = 203;

}  // namespace

PrulAngleDlg_Class& PrulAngleDlg() {
  static PrulAngleDlg_Class dialog;
  return dialog;
}

int PrulAngleDlg_Class::DialogExchange_Local() {
  PrulAngle_Class& base = PrulAngle();
  const HWND combo = platform::GetDlgItem(window, kPrulAngles);
  if (exchange_direction != 0) {
    DlgShowEnableItem(kPrulAngles, 1);
    DlgShowEnableItem(kPrulHome, 1);
    DlgShowItem(kPrulEdit, 0);
    platform::SendMessage(combo, CB_RESETCONTENT, 0, 0);
    // The list is capped at four descriptions even when positionCount is larger. Entries keep the
    // order of the base's positions as they are added.
    for (int k = 0; k < base.positionCount && k < 4; ++k)
      platform::SendMessage(combo, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(base.descriptions[k].c_str()));
    platform::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  } else {
    // CB_GETCURSEL gives -1 when nothing is selected, so index stays negative for no choice.
    index = static_cast<int>(platform::SendMessage(combo, CB_GETCURSEL, 0, 0));
  }
  return 0;
}

int PrulAngleDlg_Class::DialogProcess(int control, int) {
  if (control != kPrulHome) return 0;
  // Closed first: the home runs as a hardware action of its own, and the
  // choice is not a move.
  DialogIDCANCEL();
  HardwareAction action("", 0, 1);
  HardwareStatusText("Homing Angle Stage ...");
  PrulAngle().BaseHome();
  return 0;
}
