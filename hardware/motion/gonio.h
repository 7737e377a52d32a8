// The goniometer bases: the sample stage (axis 1) and the detector arm
// (axis 2) on motorised rotary axes of one two-axis motor, their step
// bookkeeping in degrees, the move, home, park and sensor-map procedures
// and the safety interlocks. Gonio and GonioB behave alike except for their
// record in the motor position file (600, 608) and their trace tag.
//
// The angle-base fields the goniometer reads (safety ranges, home and park
// angles, the limited-range mode, the remote-move flag) are held here until
// the angle base of the hardware services carries them.
#pragma once
#include <string>

#include "hardware/motion/motor.h"

// MoveAngle's results: success, an error (reported), and a refusal
// (reported; nothing moved) that callers can tell from success.
inline constexpr int kAngleMoved = 0, kAngleError = 1, kAngleRefused = 2;

struct AngleRangeSet {
  double min1 = -50, max1 = 120, min2 = 30, max2 = 200;
  int inputA = -1, stateA = 0, inputB = -1, stateB = 0;
};

class GonioBase_Class {
 public:
  GonioBase_Class(const char* tag, int recordOffset);
  virtual ~GonioBase_Class();
  GonioBase_Class(const GonioBase_Class&) = delete;
  GonioBase_Class& operator=(const GonioBase_Class&) = delete;

  int MoveAngle(double angle, int transmission, int ignoreLimitError);
  int AngleAllowed(double angle, int transmission);
  double GetAngle() const;
  double GetAxisAngle(int axis) const;
  int Config();
  int MoveSteps(int steps1, int steps2);
  int Home();
  int GetPosition(const unsigned char* record);
  void PutPosition(unsigned char* record) const;
  int SetPosition(double a1, double a2);
  void StatusText(std::string& text);
  int OverrideActive();
  int Park(int validate);
  int HomeChange();
  int WholeStepAlign();
  int MoveAbs(double a1, double a2);
  int LimitSwitchCheck(int showMessage);
  int MoveRel(double d1, double d2) { return MoveAbs(GetAxisAngle(0) + d1, GetAxisAngle(1) + d2); }

  // Enters the record into the motor position file's table.
  void RegisterRecord();

  std::string tag;
  int recordOffset;
  Motor_Class motor;
  double sampleHome = 0, detectorHome = 0;
  int sampleSteps = 0, detectorSteps = 0;
  double stepsPerDegree1 = 400, stepsPerDegree2 = 400;
  int sharedHomeSensor = 0, sharedLimitInput = 0;
  int homeRamp = 1400;
  double homeRampFactor = 5;
  int reversedScale = 0;
  int configured = 0;
  // Angle-base fields.
  AngleRangeSet range1, range2;
  int rangeSelector = 0;
  double clampTolerance = 0.1, clampMargin = 0;
  double homeAngle = 90.0;
  double parkAngle1 = -999999, parkAngle2 = -999999;
  int parkBit1 = -1, parkState1 = 1, parkBit2 = -1, parkState2 = 1;
  int horizontal = 0;
  double probeDetectorAngle = 40.0;
  int largeSample = 0;
  double homeZStagePos = -999999;
  double detOffsets[4] = {0, 0, 0, 0};
  int homeOnInit = 0;
  double homeOnInitAngle = -999999;
  int homeAfterInit = 0;
  int needsHome = 0;
  int clamped = 0, outsideSafeRange = 0, noPositionCheck = 0;
  double detectorOffset = 0, sampleAngleOffset = 0, detectorAngleOffset = 0;
  int transmissionMove = 0;
  int limitedRange = 0, limitedBit = -1, limitedState = 0, limitedNoRemainder = 0;
  double limitedLower = 0, limitedUpper = 0;
  int remoteMove = 0;
  // Coarse and fine home inputs of each axis, the limit and home states.
  int limLower1 = 21, limUpper1 = 21, limLower2 = 21, limUpper2 = 21;
  int coarseHome1 = 21, coarseHome2 = 21, fineHome1 = 22, fineHome2 = 23;

 private:
  bool HomeDefined() const { return sampleHome != 0 || detectorHome != 0; }
  int AngleRangeSelect(double angle, double compare);
  int SampleAngleCheck(double* angle);
  int DetectorAngleCheck(double* angle);
  void NormalStopSwitches();
  int HomeProcedure();
  // After a move that stopped at a limit or lost the link: the counters as
  // far as the controller got, the position invalid until a home.
  void PositionLost(int delta1, int delta2);
};

class Gonio_Class : public GonioBase_Class {
 public:
  Gonio_Class() : GonioBase_Class("Gonio", 600) {}
};

class GonioB_Class : public GonioBase_Class {
 public:
  GonioB_Class() : GonioBase_Class("GonioB", 608) {}
};

// The global goniometer objects and the goniometer base the item moves use
// (null: none).
Gonio_Class& Gonio();
GonioB_Class& GonioB();
GonioBase_Class* CurrentGonioBase();
void CurrentGonioBaseSet(GonioBase_Class* base);
// The angle every angle-base move requested last.
extern double LastRequestedAngle;
