// The motion part of the hardware initialisation: the goniometer bases
// registered under their type names, the angle base chosen from the
// configuration ([Hardware] BaseType, [Angle] opmode) and configured, and a
// goniometer's record entered into the motor position file's table.
#pragma once

// 0; -1 when the chosen base is not a goniometer (it is still configured).
int MotionHardwareInit();
