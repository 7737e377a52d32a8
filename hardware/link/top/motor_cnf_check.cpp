#include "hardware/link/top/motor_cnf_check.h"

#include <cstdio>

#include "core/message_boxes.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/motor_file.h"

void MotorCnfCheck(int) {
  HardwareWindowErase();
  MotorFileSaveAllowed = 1;
  std::FILE* f = nullptr;
  if (MotorCnfOpen(&f, 1) == 0 && f != nullptr) {
    std::fclose(f);
    DruxSaveCal(1);
  } else {
    ShowErrorBoxLogged(
        "Unable to create file 'Motor_s.cnf'.\nSome calibration and motor position "
        "information\n will be lost the next time ZOLTA32 is shut down.");
  }
  // (The translator, the polarizer, the stages, the angle base and the
  // monochromator are homed here once they are driven.)
  HardwareWindowErase();
  DruxSaveCal(1);
}
