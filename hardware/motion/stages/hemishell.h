// The hemispherical-shell positioner: up to four independent single-axis
// motors ("HemiShellAxis1".."HemiShellAxis4", each its own section of
// hardware.cnf), created only when [Hardware] HemiShell is 1, and the
// remote command "hemishellmove" that homes, moves, re-zeroes and ranges
// one axis at a time.
#pragma once
#include <array>
#include <memory>

#include "hardware/motion/motor_au.h"

using HemiShellAxes = std::array<std::unique_ptr<BasicMotorAUSP_Class>, 4>;

// The axes the initialisation creates (empty until then).
HemiShellAxes& HemiShellAxesHeld();

std::unique_ptr<BasicMotorAUSP_Class> HemiShellAxisCtor(const char* name);
// Creates the axes once (a later initialisation reuses them), then
// configures, registers and restores each.
void HemiShellAxesInit(HemiShellAxes& axes);
// "hemishellmove": axis= (1..4), then the first of home, pos= (with
// templimit=), set=, setrange, posonly; the reply replaces the reply text.
void HemiShellMoveCmd(HemiShellAxes& axes);
void DDE_HemiShellMove();

// Back to the start (tests).
void ResetHemiShell();
