#include "hardware/motion/motion_init.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "core/profile_files.h"
#include "hardware/motion/gonio.h"
#include "hardware/motion/motor.h"

int MotionHardwareInit() {
  MotorsUnInitAll();
  MasterOverrideConfig();
  ComputerSpeedGet();
  const std::string type = HardwareCnfGet("Hardware", "BaseType", "gonio");
  int opmode = 0;
  std::sscanf(HardwareCnfGet("Angle", "opmode", "0").c_str(), "%d", &opmode);
  if (strcasecmp(type.c_str(), "gonio") != 0) {
    CurrentGonioBaseSet(nullptr);
    return -1;
  }
  GonioBase_Class& base = opmode == 2 ? static_cast<GonioBase_Class&>(GonioB())
                                      : static_cast<GonioBase_Class&>(Gonio());
  base.Config();
  base.RegisterRecord();
  CurrentGonioBaseSet(&base);
  return 0;
}
