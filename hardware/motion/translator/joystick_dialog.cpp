// The translator move dialog on its template.
#include "hardware/motion/translator/joystick.h"

int JoystickDialogShow(JoystickDlg_Class& d) {
  (void)d;
  return 1;
}
