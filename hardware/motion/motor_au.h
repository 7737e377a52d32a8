// The motor layers above the positions: four coordinate systems and moves
// that check their destination (BasicMotorAU_Class), sixteen named stored
// positions and the range finding (BasicMotorAUSP_Class), and the
// stored-position motor kept in the motor position file with its
// one-sensor home (BasicMotorAUSPWV_Class).
//
// Prefixes: p steps, m motor units, a axis coordinates (the identity of
// motor units here), u user coordinates (axis plus a per-axis offset).
#pragma once
#include <cstdio>
#include <string>

#include "hardware/motion/basic_motor.h"

class BasicMotorAU_Class : public BasicMotor_Class {
 public:
  BasicMotorAU_Class();

  void BasicMotorConfig() override;
  int BasicMoveTo(double d1, double d2) override;
  int BMotorHome2() override { return Home2(); }
  void MotorStatusString(std::string& out) override;

  virtual void SetUserOffset(double o1, double o2) { userOffset1 = o1, userOffset2 = o2; }
  virtual void GetUserOffset(double* o1, double* o2) { *o1 = userOffset1, *o2 = userOffset2; }
  virtual double StepSize1() { return PulsePer1 != 0 ? 1 / PulsePer1 : 0; }
  virtual double StepSize2() { return PulsePer2 != 0 ? 1 / PulsePer2 : 0; }
  virtual void AxisToUser(double a1, double a2, double* u1, double* u2);
  virtual void UserToAxis(double u1, double u2, double* a1, double* a2);
  virtual void AxisToMotor(double a1, double a2, double* m1, double* m2) { *m1 = a1, *m2 = a2; }
  virtual void MotorToAxis(double m1, double m2, double* a1, double* a2) { *a1 = m1, *a2 = m2; }
  virtual int pGetPos(int axis) { return axis == 1 ? stepcount1 : stepcount2; }
  virtual double mGetPos(int axis) { return BasicGetPos(axis); }
  virtual double aGetPos(int axis);
  virtual double uGetPos(int axis);
  virtual bool pIsValid(int s1, int s2);
  virtual bool mIsValid(double m1, double m2);
  virtual bool aIsValid(double a1, double a2);
  virtual bool uIsValid(double u1, double u2);
  virtual int uMoveTo(double d1, double d2, int flag);
  virtual int aMoveTo(double d1, double d2, int flag);
  virtual int pmMove(double d1, double d2, int flag);
  virtual int mMove(double d1, double d2, int flag);
  virtual int aMove(double d1, double d2, int flag);
  virtual int uMove(double d1, double d2, int flag);
  virtual int mMoveClamped(double m1, double m2, int flag);
  virtual int uMoveClamped(double d1, double d2, int flag);
  virtual int aMoveClamped(double d1, double d2, int flag);
  virtual int HomeNeedsSafeCheck() { return 1; }
  virtual int MakeHomeSafe() { return 0; }
  virtual void* HomeEnter() { return nullptr; }
  virtual void HomeLeave(void* context) { (void)context; }
  virtual void StatusRefresh() {}
  virtual int HomeAndFinish(int finish);
  virtual int HomeDispatch() { return HomeXY(); }
  virtual int HomeXY();
  virtual int HomeXonly();
  virtual int HomeYonly();

  void UserToMotor(double u1, double u2, double* m1, double* m2);
  void MotorToUser(double m1, double m2, double* u1, double* u2);
  void BasicMotorAU_Class_Config();
  int Home2();
  bool Usable() const { return PresentOrUnknown(); }

  double userOffset1 = 0, userOffset2 = 0;

 private:
  // A conditional move's refusal: the override, then the destination's
  // validity; 0 when it may go.
  int Refusal(const char* prefix, int invalidCode, bool valid);
  int HomeSearch(int axes, const char* tag, int failCode);
};

// One named position: A, and B chosen by two input conditions.
struct NamedPosition {
  std::string name;
  double a1 = kUnsetPosition, a2 = kUnsetPosition;
  int aHome = 0;
  double b1 = kUnsetPosition, b2 = kUnsetPosition;
  int bHome = 0;
  int bBit1 = -1, bState1 = 0, bBit2 = -1, bState2 = 0;
};

enum NamedPositionIndex {
  kParkPos = 1,
  kIdlePos,
  kExitPos,
  kAlignPos,
  kWaitPos,
  kMountPos,
  kInitPos,
  kJoystickPos,
  kLoadPos,
  kValidateOnPos,
  kValidateOffPos,
  kUnMountPos,
  kMotorInstallPos,
  kMotorUnInstallPos,
  kSampleHolderInstallPos,
  kSampleHolderUnInstallPos
};

class BasicMotorAUSP_Class : public BasicMotorAU_Class {
 public:
  BasicMotorAUSP_Class();

  void BasicMotorConfig() override;
  void MotorStatusString(std::string& out) override;

  virtual bool IsNamedPosDefined(int index);
  virtual int SetNamedPos(int index, double a1, double a2);
  virtual int MoveToNamedPos(int index);
  virtual int BasicMotorSetRange(int measureX, int measureY, double user1, double user2, double* x1,
                                 double* x2, double* y1, double* y2);

  void BasicMotorAUSP_Class_Reset();
  void BasicMotorAUSP_Class_Config();
  static void NamedPosRead(NamedPosition& record, const std::string& section, const char* key);

  NamedPosition named[18];
};

class BasicMotorAUSPWV_Class : public BasicMotorAUSP_Class {
 public:
  // Offsets of records A, B, C, D in the motor position file (-1: none).
  BasicMotorAUSPWV_Class(const char* name, int offA, int offB, int offC, int offD);

  void BasicMotorConfig() override;
  int BasicMoveTo(double d1, double d2) override { return uMoveTo(d1, d2, 0); }
  int HomeAndFinish(int finish) override {
    (void)finish;
    return Home(0);
  }
  void MotorStatusString(std::string& out) override;
  virtual int BasicMotorResetLocal() { return 0; }
  virtual int BasicMotorConfigLocal() { return 0; }

  // With no file given, each opens the motor position file itself (a
  // writer never creates it). SavePos 0; GetPos 0 with a valid position, else -1.
  int SavePos(std::FILE* file);
  int GetPos(std::FILE* file);
  int MoveBounded(double u1, double u2, int flag);
  int AUSPWVMove(double u1, double u2, int flag);
  int Home(int ignored);
  int HMCS();
  void MotorUnavailableText(std::string text, int code);
  void BasicMotorAUSPWV_Class_Init();
  void BasicMotorAUSPWV_Class_Reset();
  void BasicMotorAUSPWV_Class_Config();

  int mode = 0;
  double lastAlign1 = 0, lastAlign2 = 0;
  int offA = -1, offB = -1, offC = -1, offD = -1;
  int atHome = 0;
  int faultFlags = 0;
  double calmap1[7] = {}, calmap2[7] = {}, workmap1[7] = {}, workmap2[7] = {};
  double calverD[3] = {-1, 0, 0};
  int calverI[14] = {};
  int homeBackAway1 = 0, homeBackAway2 = 0;
};
