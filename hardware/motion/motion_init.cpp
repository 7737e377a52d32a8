/*
 * Offers the four angle bases for selection, configures the chosen one and enters just its record.
 * The bases must be registered before BaseTypeSelect runs, and old records must go before the new
 * one is entered.
 */
#include "hardware/motion/motion_init.h"

#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/motor_file.h"
#include "hardware/motion/gonio.h"
#include "hardware/motion/manual_bases.h"

int MotionHardwareInit() {
  AngleBaseRegister("gonio", &Gonio());
  AngleBaseRegister("gonio2", &GonioB());
  AngleBaseRegister("manual", &ManualAngle());
  AngleBaseRegister("prul", &PrulAngle());
  // Only the current base's record belongs in the motor position file.
  MotorFileUnregister(Gonio().tag);
  MotorFileUnregister(GonioB().tag);
  MotorFileUnregister("ManualAngle");
  MotorFileUnregister("PRUL");
  AngleBase_Class* base = nullptr;
  BaseTypeSelect(&base);
  base->Config();
  if (base == &ManualAngle()) {
    ManualAngle().RegisterRecord();
    return 0;
  }
  if (base == &PrulAngle()) {
    PrulAngle().RegisterRecord();
    return 0;
  }
  // The cast gives null for a base outside the goniometer family; it stays configured but gets no
  // record.
  auto* gonio = dynamic_cast<GonioBase_Class*>(base);
  if (gonio == nullptr) return -1;
  gonio->RegisterRecord();
  return 0;
}
