// Marks every registered motor uninitialised before the controller's motor
// side is reset.
#pragma once

// No motor is registered in this version: nothing to mark.
void MotorsUnInitAll();
