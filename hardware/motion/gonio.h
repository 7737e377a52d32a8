// The goniometer bases: angle bases whose sample stage (axis 1) and
// detector arm (axis 2) turn on motorised rotary axes of one two-axis
// motor, with their step bookkeeping in degrees, the move, home, park and
// sensor-map procedures and the safety interlocks. Gonio and GonioB behave
// alike except for their record in the motor position file (600, 608) and
// their trace tag. The safety ranges, clamps, probe sets and the fields
// every base keeps are the angle base's; the configuration makes one of
// them the current base (registered as "gonio" and "gonio2").
#pragma once
#include <string>

#include "hardware/link/angle_base.h"
#include "hardware/motion/motor.h"

// MoveAngle's results: success, an error (reported), and a refusal
// (reported; nothing moved) that callers can tell from success.
inline constexpr int kAngleMoved = 0, kAngleError = 1, kAngleRefused = 2;

class GonioBase_Class : public AngleBase_Class {
 public:
  GonioBase_Class(const char* tag, int recordOffset);
  ~GonioBase_Class() override;

  // The angle base's operations, as the goniometer gives them.
  int ProbeMountModeAllowed() override { return 1; }
  int AngleSet(double angle, int transmission, int ignoreLimitError) override {
    return MoveAngle(angle, transmission, ignoreLimitError);
  }
  // The scatter moves (MoveScatterDet, MoveScatterSample); the base
  // position given is kept as the stored angle. The prism refractometer
  // turns the arm with ScatterDet in the transmission geometry: the arm at
  // 180 plus the (negative) deviation, clamped to its range.
  int ScatterDet(double scatter, double sampleAngle, double basePosition,
                 int transmission) override;
  int ScatterSample(double scatter, double sampleAngle, double basePosition,
                    int transmission) override;
  double AngleGet() override { return GetAngle(); }
  double AxisPosGet(int axis) override { return GetAxisAngle(axis); }
  int Config() override;
  int BaseHome() override { return Home(); }
  void BaseStatusText(std::string& text) override { StatusText(text); }
  int SensorMap(int mode, double from, double to, double step) override;
  int OverrideActive() override;
  int Park(int validate) override;

  int MoveAngle(double angle, int transmission, int ignoreLimitError);
  int AngleAllowed(double angle, int transmission);
  double GetAngle() const;
  double GetAxisAngle(int axis) const;
  // Sample at angle and detector at the specular position of angle plus
  // detOffset; sample at angle plus sampleOffset, detector specular.
  int MoveScatterDet(double detOffset, double angle, int transmission);
  int MoveScatterSample(double sampleOffset, double angle, int transmission);
  // As MoveAngle with the sample at angle + sampleOffset and the detector
  // at the specular position of angle + detOffset / 2.
  int MoveTotal(double angle, double sampleOffset, double detOffset, int transmission,
                int ignoreLimitError);
  int MoveSteps(int steps1, int steps2) override;
  int Home();
  int GetPosition(const unsigned char* record);
  void PutPosition(unsigned char* record) const;
  int SetPosition(double a1, double a2) override;
  void StatusText(std::string& text);
  int HomeChange();
  int WholeStepAlign();
  int MoveAbs(double a1, double a2);
  int LimitSwitchCheck(int showMessage);
  int MoveRel(double d1, double d2) { return MoveAbs(GetAxisAngle(0) + d1, GetAxisAngle(1) + d2); }

  // Enters the record into the motor position file's table.
  void RegisterRecord();

  std::string tag;
  Motor_Class motor;
  double sampleHome = 0, detectorHome = 0;
  int sampleSteps = 0, detectorSteps = 0;
  double stepsPerDegree1 = 400, stepsPerDegree2 = 400;
  int sharedHomeSensor = 0, sharedLimitInput = 0;
  int homeRamp = 1400;
  double homeRampFactor = 5;
  int reversedScale = 0;
  int configured = 0;
  // Coarse and fine home inputs of each axis, the limit and home states.
  int limLower1 = 21, limUpper1 = 21, limLower2 = 21, limUpper2 = 21;
  int coarseHome1 = 21, coarseHome2 = 21, fineHome1 = 22, fineHome2 = 23;

 private:
  bool HomeDefined() const { return sampleHome != 0 || detectorHome != 0; }
  // The move of MoveAngle with the sample at angle + sampleOffset and the
  // detector at the specular position of detAngle plus detOffset.
  int MoveAxes(double angle, double sampleOffset, double detAngle, double detOffset,
               int transmission, int ignoreLimitError);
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

// The global goniometer objects.
Gonio_Class& Gonio();
GonioB_Class& GonioB();
