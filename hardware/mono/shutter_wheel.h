// The shutter wheel: an optional attenuator wheel, a one-axis stepper with
// a home sensor and up to 16 labelled positions, each an angle (a
// neutral-density step, say). One global object; configured from
// [ShutterWheel] of hardware.cnf, homed, moved to its open, closed or
// previous position by the measurement code and by the remote
// "moveshutter". Disabled, every operation does nothing and succeeds.
#pragma once
#include <cstdint>
#include <string>

#include "hardware/motion/motor.h"

class ShutterWheel_Class : public Motor_Class {
 public:
  ShutterWheel_Class();

  // Reads the configuration and registers the motor: 0 disabled, 1
  // configured.
  int ShutterWheelConfig();
  // Finds the home sensor, sets the step position from the home angle and
  // goes to the default start position: 1 homed (or disabled), 0 failed.
  int ShutterWheelHome();
  // To an angle (degrees): 1, 0 when the move failed.
  int ShutterWheelMoveAngle(double angle);
  // To a position index (clamped to the positions there are): 1, or 0.
  int ShutterWheelMoveTo(int index);
  int ShutterWheelOpen();
  int ShutterWheelClose();
  int ShutterWheelRestore();
  std::string ShutterWheelStatusText();
  // The remote settings ("enable=", "stepconvert=", ..., "defaultexitpos="):
  // every value is checked first; a bad one is an error and changes
  // nothing. 1 applied, 0 refused.
  int ShutterWheelSettingsDDE();
  // The settings, then "shutterwhome=" homes, "shutterwfpos=" moves to an
  // index, else "shutterwang=" to an angle. 1 done, 0 refused or failed.
  int ShutterWheelDDE();

  int enable = 0;
  double stepsPerDegree = 1.333333;
  int switchCount = 3;
  std::int32_t stepPosition = 0;
  int currentIndex = 0, previousIndex = 0;
  int numPositions = 6;
  double positionAngles[16] = {};
  std::string positionLabels[16];
  int defaultStart = 0, defaultOpen = 5, defaultClose = 0, defaultExit = 0;
  double homeAngle = 0;
  std::string statusText;
  // The ports and direction word of its registration, and the home input.
  int ports[2] = {42, 43}, dirWord = 1;
  int homeBit = 48, homeActive = 1;
  double directionSign = 1;

 private:
  // Motor scale, home-finish steps and stop switches from the settings,
  // as the configuration and the remote settings set them.
  void ApplyMotorSettings();
};

// The one wheel.
ShutterWheel_Class& ShutterWheel();

// "moveshutter": "shutterw=" opens (not 0) or closes (0) the wheel, else
// the wheel's own keys position it; the three shutters ("shutter0=" to
// "shutter2=", "all=") come with the multichannel acquisition. The reply
// is the wheel's status text.
void DDE_MoveShutter();
