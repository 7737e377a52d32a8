// The motor-wide settings the hardware initialisation reads: the master
// override of all motors and the controller timing constant.
#pragma once
#include <array>

// [motors] override: two (bit, state) pairs, each preset -1 1.
std::array<int, 4>& MasterOverride();
// Reads [motors] override and overridemessage.
void MasterOverrideConfig();
// Nothing offline; else the timing constant [Motors] Computerspeed5. A
// constant of 0 or less is left for the motors' own measurement, which is
// not in this version (logged once per initialisation).
void ComputerSpeedGet();
// The constant last read (0 when none).
double ComputerSpeed();
