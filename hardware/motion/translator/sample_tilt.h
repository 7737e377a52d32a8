// The sample tilt stage: one two-axis stepper that tilts the sample about
// two axes. Its motor axes need not lie along the sample's X and Y: the
// stage has a rotation, optionally coupled to the theta axis of an r-theta
// translator, and sample coordinates are rotated into motor coordinates
// and back. Three objects exist, one per sample positioner set.
//
// Integer results: 1 done (or nothing to do), 0 refused or failed, each
// reported once. A stage that is not present moves nowhere and answers 1.
// After a failed move or a lost link the position is unknown and every
// move is refused until a home.
#pragma once
#include <cstdio>
#include <string>

#include "hardware/motion/motor.h"

inline constexpr int kTiltPosValid = 0, kTiltPosConfigured = 3, kTiltPosNoFile = 5,
                     kTiltPosInvalid = 9;

class SampleTilt_Class {
 public:
  SampleTilt_Class();
  SampleTilt_Class(const SampleTilt_Class&) = delete;
  SampleTilt_Class& operator=(const SampleTilt_Class&) = delete;

  // Configuration from hardware.cnf: 0, or -1 without any section name.
  int Config(const std::string& section, int keepState);
  int Init();
  int ReInit();
  int DetectPresent();

  int MoveXY(double x, double y, int noLimitCheck);
  int MoveMotor(double x, double y, int noLimitCheck);
  int Home(int moveToMin);
  // Measures the travel above the home switches: the new maxima are kept
  // in memory only; the stage ends at its home position.
  int FindRange();
  // The current position in sample coordinates (1 = X, 2 = Y).
  double GetPosRotated(int axis) const;
  double CurPos(int axis) const { return axis == 2 ? curPos2 / k2 : curPos1 / k1; }
  double TotalRotation() const;
  int NewAlignPos(int ask);
  int SetZeroHere();

  int SavePos(std::FILE* file);
  int GetPos(std::FILE* file);
  void RegisterRecords();
  void SetFromCommand();

  // Sample (X, Y) into motor (x, y) at a rotation in degrees, and back.
  static void SampleToMotor(double X, double Y, double rotation, double* x, double* y);
  static void MotorToSample(double x, double y, double rotation, double* X, double* Y);

  Motor_Class motor;
  std::string displayName = "Sample Tilter";
  std::string section;
  int recordA = 524, recordB = 572;
  int present = 0, configured = 0, homed = 0, atHome = 0;
  int positionState = kTiltPosConfigured;
  int homeOnInit = 0;
  double k1 = 1000, k2 = 1000;
  int curPos1 = 0, curPos2 = 0;
  double min1 = -2, max1 = 2, min2 = -2, max2 = 2;
  double home1 = -2, home2 = -2;
  double rotation = 0;
  int coupling = 0;
  // Alignment position: sample X, Y; motor x, y; total rotation then.
  double alignX = 0, alignY = 0, alignMotorX = 0, alignMotorY = 0, alignRotation = 0;
  int searchMode = -1;
  double fineStepX = 0.001, fineRangeX = 0.001;
  // "allowsetupjogs": the keys 1 and 2 step the angle during a tilt
  // alignment.
  int allowSetupJogs = 0;

 private:
  int Fail(const std::string& text);
  int LinkLost(const char* what);
  int homing_ = 0;
};

SampleTilt_Class& SampleTiltObject(int n);  // n = 1, 2, 3
SampleTilt_Class* ActiveSampleTilt();
void ActiveSampleTiltSet(SampleTilt_Class* stage);
// The stage to its stored alignment position; 1 at once without a stage.
int SampleTiltMoveToAlign(SampleTilt_Class* stage);
// "Sample Tilter  X = ...  Y = ..." (nothing when not present).
void SampleTilt_StatusText(std::string& text);

// "movetilter" and the menu's tilt move (f, s): the active stage.
void MoveTilter(double menuX, double menuY);
void DDE_MoveTilter();

void ResetSampleTilts();
