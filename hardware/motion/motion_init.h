// The motion part of the hardware initialisation: every motor unregistered,
// the master override and the controller timing read, then the angle base
// chosen ([Hardware] BaseType, "gonio" by default), configured and
// registered, and its record entered into the motor position file's table.
#pragma once

// 0; -1 when the base type names no base built here.
int MotionHardwareInit();
