// Rebuilds the motor position file when the initialisation found it
// missing, unreadable or too old, and homes what it protects.
#pragma once

// flag: as the initialisation passes it (1).
void MotorCnfCheck(int flag);
