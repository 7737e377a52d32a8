#include "hardware/motion/motion_init.h"

#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/motor_file.h"
#include "hardware/motion/gonio.h"

int MotionHardwareInit() {
  AngleBaseRegister("gonio", &Gonio());
  AngleBaseRegister("gonio2", &GonioB());
  // Only the current base's record belongs in the motor position file.
  MotorFileUnregister(Gonio().tag);
  MotorFileUnregister(GonioB().tag);
  AngleBase_Class* base = nullptr;
  BaseTypeSelect(&base);
  base->Config();
  auto* gonio = dynamic_cast<GonioBase_Class*>(base);
  if (gonio == nullptr) return -1;
  gonio->RegisterRecord();
  return 0;
}
