// A motor with positions: a step counter per axis kept by the program,
// conversions between steps and motor units, the configured ranges and home
// positions, the limit checks before and after a move and the homing
// procedures of one- and two-axis motors.
#pragma once
#include <string>
#include <vector>

// kUnsetPosition: the value of a position that is not configured, the one
// the angle bases use.
#include "hardware/link/angle_base.h"
#include "hardware/motion/motor.h"

class BasicMotor_Class : public Motor_Class {
 public:
  BasicMotor_Class();
  ~BasicMotor_Class() override;

  void MotorStatusString(std::string& out) override;
  int MoveSngLow(int steps, int mode) override;
  int MoveDblLow(int steps1, int steps2, int mode) override;

  virtual void BasicMotorConfig();
  virtual double BasicGetPos(int axis);
  virtual void SaveCurrentPosition();
  virtual void LoadCurrentPosition();
  virtual int HomeSearchSteps1();
  virtual int HomeSearchSteps2();
  virtual double ExtentMin1();
  virtual double ExtentMax1();
  virtual double ExtentMin2();
  virtual double ExtentMax2();
  virtual int HomeSteps1() { return StepRound(homePosition1 * PulsePer1); }
  virtual int HomeSteps2() { return StepRound(homePosition2 * PulsePer2); }
  virtual int BasicMoveTo(double x1, double x2);
  virtual int MoveKeepPosition(int steps1, int steps2);
  virtual int BasicSetPos(double x1, double x2);
  virtual int BasicSetHomePos(double x1, double x2);
  virtual int HomeWithErrorClear();
  virtual int HomeAuto();
  virtual int LimitCheck(const std::string& text);
  virtual int MoveResultCheck(const std::string& text, int status, int steps1, int steps2);
  virtual void PositionFromLimits(int status, int steps1, int steps2);
  virtual int BasicpmMove(int target1, int target2, int noCheck);
  virtual int BasicmMove(double x1, double x2, int noCheck);
  virtual int HomeSng();
  virtual int BasicMotorHome();
  virtual int HomeByMode();
  virtual int BMotorHome2();
  // The two-stage (coarse, then fine) home of a goniometer motor.
  virtual int GonioHome();
  // Homing test tools of axis 1. HomeRepeatTest: count + 1 approaches of
  // the coarse home switch from 10 units away; the spread of where each
  // stopped against the first (units): min, max, the mean stop and its
  // standard deviation; 1, or 0 for an axis it cannot test.
  virtual int HomeRepeatTest(int axis, int count, double* min, double* max, double* mean,
                             double* stdev);
  // count + 1 home-switch searches of x units, each followed by a move
  // back, then a move to the mean stop; that move's status.
  virtual int HomeOvershootTest(int count, double x);
  // An edge estimate from a sampled profile (values normalised so that the
  // edge lies at 0.5): 0; -1 too few samples, -2 arrays of unequal length.
  static int SensorEdgeEstimate(double* edge, double* edgestd, int edgetype,
                                const std::vector<double>& positions,
                                const std::vector<double>& values, int n, int a);
  // Brackets and bisects, in local step coordinates, where the home input
  // of each searched axis (axis 1 status bit 0x02, axis 2 0x10) changes
  // state, and ends on the edge: on the low side of the bracket for a
  // positive direction, on the high side for a negative one. etype > 0 with
  // a positive direction (or etype <= 0 with a negative one) is an edge
  // whose input is off below it and on above it; the other pairs the
  // reverse. An axis with a negative bit or direction 0 is not searched.
  // Steps start at tol and double up to jmax until the input changes;
  // bisection stops at a bracket of tol. 0; 1/2 axis 1 reached lo1/hi1,
  // 4/8 axis 2 reached lo2/hi2 before its input changed; -1 the link
  // failed. scount is the caller's stop-switch mode (the registration
  // carries it; the search itself reads only the move replies).
  static int SensorEdgeBisect(int tol, int jmax, int lo1, int hi1, int lo2, int hi2, int etype,
                              BasicMotor_Class* motor, int dir1, int dir2, int scount, int bit1,
                              int bit2);

  void BasicMotor_Class_Reset();
  void BasicMotor_Class_Config();
  // A relative move in local step coordinates with a one-shot lash.
  int LocalMoveLash(int steps1, int steps2, int mode);

  int teststatus = 0;
  int stepcount1 = 0, stepcount2 = 0;
  double posoffset1 = 0, posoffset2 = 0;
  double range1lo = -360, range1hi = 360, range2lo = -360, range2hi = 360;
  double totalrange1lo = -360, totalrange1hi = 360, totalrange2lo = -360, totalrange2hi = 360;
  double limitrange1lo = -360, limitrange1hi = 360, limitrange2lo = -360, limitrange2hi = 360;
  double homerange1lo = -360, homerange1hi = 360, homerange2lo = -360, homerange2hi = 360;
  double HomeFinish1 = kUnsetPosition, HomeFinish2 = kUnsetPosition;
  double HomePreMove1 = kUnsetPosition, HomePreMove2 = kUnsetPosition;
  int basicCounters[2] = {0, 0};

 protected:
  bool TwoAxis() const { return initdbl != 0; }
  int StatusAny() { return TwoAxis() ? StatusDbl() : StatusSng(); }
};
