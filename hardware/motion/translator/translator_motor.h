// The two-axis motor of a sample translator on the stored-position motor
// family. Its geometry, read from hardware.cnf, changes what the two motor
// axes mean: a plain x-y stage, an r-theta stage (axis 1 a radius, axis 2 a
// rotation, possibly bounded by switches) or a stage with one working axis
// (x, y or theta). Callers keep working in x-y axis and user coordinates:
// the transforms, the destination check, the absolute move, the home, the
// stop-switch sets and the range finding follow the geometry.
#pragma once
#include <string>

#include "hardware/motion/motor_au.h"

// Geometry types.
enum TranslatorGeometry {
  kGeomNone = 0,
  kGeomXY = 1,
  kGeomRTheta = 2,
  kGeomRThetaLimited = 3,
  kGeomYOnly = 4,
  kGeomXOnly = 5,
  kGeomThetaOnly = 6,
  kGeomThetaOnlyLimited = 7
};

// The geometry type named by a [Hardware] value (compared without case):
// "r-theta"/"rtheta" 2, "r-thetalimited"/"rthetalimited" 3, "y-only"/"yonly"
// 4, "x-only"/"xonly" 5, "theta-only"/"thetaonly" 6,
// "thetalimited-only"/"thetalimitedonly" 7, "0"/"none"/"no" 0, anything
// else 1.
int TranslatorGeometryFromText(const std::string& text);

// The geometry's flags and the pure coordinate transforms, shared by both
// translator kinds.
struct TranslatorGeometryFlags {
  int type = kGeomNone;
  int rTheta = 0;  // r-theta variant 1..4, 0 when not r-theta
  int arcTangent = 0;
  int thetaOnly = 0, yOnly = 0, xOnly = 0, thetaLimited = 0;
  double align = 0;      // degrees: the theta the origin maps to
  double cycle = 360.0;  // degrees of one theta turn

  bool SingleAxis2() const { return thetaOnly || yOnly; }
  // Axis (x, y) to motor (radius or x, theta or y).
  void AxisToMotor(double x, double y, double* m1, double* m2) const;
  void MotorToAxis(double m1, double m2, double* x, double* y) const;
  // The motor angle of an r-theta point, degrees (not folded).
  double ThetaMotor(double x, double y) const;
  // The motor radius of an r-theta point: negative for variants 1 and 2.
  double RadiusMotor(double x, double y) const;
};

class BasicMotorTranslator_Class : public BasicMotorAUSP_Class {
 public:
  BasicMotorTranslator_Class();

  // Slot order of the added operations.
  virtual int GeometryType() { return geom.type; }
  virtual int isRTheta() { return geom.rTheta; }
  virtual int isThetaOnly() { return geom.thetaOnly; }
  virtual int isYaxisOnly() { return geom.yOnly; }
  virtual int isThetaLimited() { return geom.thetaLimited; }
  virtual int isXaxisOnly() { return geom.xOnly; }
  virtual double XFromRTheta(double r, double t);
  virtual double YFromRTheta(double r, double t);
  virtual double RFromXY(double x, double y);
  virtual double ThetaFromXY(double x, double y);
  virtual int isLargeStage() { return largeStage; }
  virtual int SetJoystickPos(double a1, double a2) { return SetNamedPos(kJoystickPos, a1, a2); }
  virtual int IsIdlePosDefined() { return IsNamedPosDefined(kIdlePos) ? 1 : 0; }
  virtual int BM2_thetaonly();
  virtual int HomeThetaLimitedOnly() { return HomeYonly(); }
  virtual int HomeRTheta() { return HomeXY(); }
  virtual int HomeRThetaLimited() { return HomeXY(); }

  // Overrides.
  int SwitchSetSelectDbl(int type) override { return TranslatorCheckStopSwitches(type); }
  void MotorStatusString(std::string& out) override;
  void BasicMotorConfig() override;
  int BasicMoveTo(double d1, double d2) override { return uMove(d1, d2, 0); }
  int BasicmMove(double x1, double x2, int noCheck) override {
    return TranslatorMoveTo(x1, x2, noCheck);
  }
  void AxisToMotor(double a1, double a2, double* m1, double* m2) override {
    geom.AxisToMotor(a1, a2, m1, m2);
  }
  void MotorToAxis(double m1, double m2, double* a1, double* a2) override {
    geom.MotorToAxis(m1, m2, a1, a2);
  }
  bool mIsValid(double m1, double m2) override { return TranslatorIsValidAxis(m1, m2); }
  int HomeNeedsSafeCheck() override { return largeStage; }
  int HomeDispatch() override { return TranslatorHomeDispatch(); }
  int BasicMotorSetRange(int measureX, int measureY, double user1, double user2, double* x1,
                         double* x2, double* y1, double* y2) override;

  bool TranslatorIsValidAxis(double m1, double m2);
  int TranslatorMoveTo(double m1, double m2, int flag);
  int TranslatorCheckStopSwitches(int coarse);
  int TranslatorHomeDispatch();
  int TranslatorSetRange();

  void BasicMotorTranslator_Class_Reset();
  void BasicMotorTranslator_Class_ConfigA();
  void BasicMotorTranslator_Class_ConfigB();

  TranslatorGeometryFlags geom;
  int largeStage = 0;
  // The section that named this motor's geometry ([Hardware] key).
  std::string geometryKey;
};
