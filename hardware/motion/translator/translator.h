// The sample translator: the stage that moves the sample in its own plane
// (an x-y stage, a rotary r-theta stage, or one working axis: x, y or
// theta). Every caller reaches it through Translator_Class and the active
// translator. Two kinds implement it:
//   Translator1_Class: the single-stage translator with its own two-axis
//     motor and step counters, configured from the section "Translation";
//   Translate2_Class: a translator on the stored-position motor family
//     (TranslatorMotor_Class), one per sample positioner set.
// Coordinates: motor units (counter / steps per unit: cm for x, y and r,
// degrees for theta), stage coordinates (x, y in cm) and user coordinates
// (stage plus the user offsets of the joystick's offset mode).
//
// Moves and homes give 1 for success, 0 for a refusal or failure, which is
// reported once (an error box; during a remote command the reply). A
// translator that is not present moves nowhere and answers 1. A position
// the program does not know (no stored record) refuses every move until a
// home; a lost link is an error and leaves the position unknown.
#pragma once
#include <cstdio>
#include <string>

#include "hardware/motion/motor.h"
#include "hardware/motion/translator/translator_motor.h"

// Position states.
inline constexpr int kTransReferenced = 0, kTransNotReferenced = 3, kTransNoRecord = 5,
                     kTransRecordUnreferenced = 9;

class Translator_Class {
 public:
  Translator_Class() = default;
  virtual ~Translator_Class() = default;
  Translator_Class(const Translator_Class&) = delete;
  Translator_Class& operator=(const Translator_Class&) = delete;

  int Configure(const std::string& name, int keep);
  virtual int IsPresent() = 0;
  virtual int PresentCheck() = 0;
  virtual int isLargeStage() = 0;
  virtual void AppendStatus(std::string& text) = 0;
  virtual void ApplyArgs(const std::string& args) = 0;
  virtual int GeometryType() = 0;
  virtual int isRTheta() = 0;
  virtual int isThetaOnly() = 0;
  virtual int isYaxisOnly() = 0;
  virtual int isThetaLimited() = 0;
  virtual int isXaxisOnly() = 0;
  virtual int HomeAndFinish(int finish) = 0;
  virtual int HomeSensorsConfigured() = 0;
  // Inputs that confirm the stage's position (its park-validation
  // switches) are configured.
  virtual int ValidationSwitchesConfigured() = 0;
  virtual int mMoveTo(double a1, double a2, int noCheck) = 0;
  virtual int uMoveTo(double x, double y, int noCheck) = 0;
  virtual int aMoveTo(double x, double y, int noCheck) = 0;
  virtual int uMove(double x, double y, int noCheck) = 0;
  virtual int aMove(double x, double y, int noCheck) = 0;
  virtual int OverrideInactive() = 0;
  virtual double StepSize1() = 0;
  virtual double StepSize2() = 0;
  virtual double uGetPos(int axis) = 0;
  virtual double aGetPos(int axis) = 0;
  virtual double mGetPos(int axis) = 0;
  virtual int uIsValid(double x, double y) = 0;
  virtual int aIsValid(double x, double y) = 0;
  virtual double XFromRTheta(double r, double t) = 0;
  virtual double YFromRTheta(double r, double t) = 0;
  virtual double RFromXY(double x, double y) = 0;
  virtual double ThetaFromXY(double x, double y) = 0;
  virtual void SetUserOffset(double o1, double o2) = 0;
  virtual void GetUserOffset(double* o1, double* o2) = 0;
  // Named positions (index as in NamedPositionIndex); MoveToParkValidated
  // checks the park inputs.
  virtual int MoveToNamed(int index, int flag) = 0;
  virtual int MoveToParkValidated() = 0;
  // Whether the stage stands where the angle base may turn past it: at its
  // park position (its park switches where configured; where neither is
  // configured nothing marks a place unsafe). Not present: 1.
  virtual int PositionSafe() = 0;
  // To the park position, validated by the park switches where configured:
  // 1 when the stage ends safe.
  int MoveToSafe() { return MoveToParkValidated() != 0 && PositionSafe() != 0 ? 1 : 0; }
  virtual int HasIdlePos() = 0;
  virtual int SetJoystickPos(double x, double y) = 0;
  virtual void mGetRange(double* min1, double* max1, double* min2, double* max2) = 0;
  virtual void mGetTravel(double* min1, double* max1, double* min2, double* max2) = 0;
  virtual int SetRange() = 0;
  // Reads the record back from the motor position file (null: opened here).
  virtual int GetPosition(std::FILE* file) = 0;
  virtual int SavePosition(std::FILE* file) = 0;
  virtual Motor_Class* GetMotor() = 0;
  virtual int ConfigLocal(const std::string& name, int keep) = 0;
  // Registers the translator's record with the motor position file.
  virtual void RegisterRecord() = 0;

  int PresentConfigured();
  std::string MotorName();
  const std::string& Name() const { return name; }

  int recordOffset = 700;
  std::string name = "Translator";
  int positionState = kTransNotReferenced;
  double zBeforeHome[2] = {0, 0};
  double standbyPos[2] = {0, 0};
  int standbyFlag = 0;
  int moveDialogFlag = 0;
  double jogUnit[2] = {0, 0};
  int alignJoystick[2] = {0, 0};
  int positionerInstallMode = 0;
};

// 1 when (at1, at2) lies within half a step of the park position on each
// axis it names.
int TransAtPark(double park1, double park2, double at1, double at2, double step1, double step2);

// One stored position of the single-stage translator.
struct TransPos {
  double x = kUnsetPosition, y = kUnsetPosition;
  int home = 0;
};

class Translator1_Class : public Translator_Class {
 public:
  Translator1_Class();

  int IsPresent() override { return present; }
  int PresentCheck() override;
  int isLargeStage() override { return largeStage; }
  void AppendStatus(std::string& text) override;
  void ApplyArgs(const std::string& args) override;
  int GeometryType() override { return configured; }
  int isRTheta() override { return rTheta; }
  int isThetaOnly() override { return thetaOnly; }
  int isYaxisOnly() override { return yOnly; }
  int isThetaLimited() override { return thetaLimited; }
  int isXaxisOnly() override { return xOnly; }
  int HomeAndFinish(int finish) override;
  int HomeSensorsConfigured() override {
    return motor.homecoarsebit1 >= 0 || motor.homecoarsebit2 >= 0;
  }
  int ValidationSwitchesConfigured() override {
    return ParkValidate[0] >= 0 || ParkValidate[1] >= 0;
  }
  int mMoveTo(double a1, double a2, int noCheck) override;
  int uMoveTo(double x, double y, int noCheck) override {
    return aMoveTo(x - offset[0], y - offset[1], noCheck);
  }
  int aMoveTo(double x, double y, int noCheck) override;
  int uMove(double x, double y, int noCheck) override;
  int aMove(double x, double y, int noCheck) override;
  int OverrideInactive() override;
  double StepSize1() override { return k1 != 0 ? 1 / k1 : 0; }
  double StepSize2() override { return k2 != 0 ? 1 / k2 : 0; }
  double uGetPos(int axis) override { return aGetPos(axis) + offset[axis == 1 ? 0 : 1]; }
  double aGetPos(int axis) override;
  double mGetPos(int axis) override { return axis == 1 ? CurPos1 / k1 : CurPos2 / k2; }
  int uIsValid(double x, double y) override { return aIsValid(x - offset[0], y - offset[1]); }
  int aIsValid(double x, double y) override;
  double XFromRTheta(double r, double t) override;
  double YFromRTheta(double r, double t) override;
  double RFromXY(double x, double y) override;
  double ThetaFromXY(double x, double y) override;
  void SetUserOffset(double o1, double o2) override { offset[0] = o1, offset[1] = o2; }
  void GetUserOffset(double* o1, double* o2) override { *o1 = offset[0], *o2 = offset[1]; }
  int MoveToNamed(int index, int flag) override;
  int MoveToParkValidated() override;
  int PositionSafe() override;
  int HasIdlePos() override { return IdlePos.x > kUnsetPosition || IdlePos.y > kUnsetPosition; }
  int SetJoystickPos(double x, double y) override {
    JoystickPos.x = x, JoystickPos.y = y;
    return 0;
  }
  void mGetRange(double* min1, double* max1, double* min2, double* max2) override {
    *min1 = Min1, *max1 = Max1, *min2 = Min2, *max2 = Max2;
  }
  void mGetTravel(double* min1, double* max1, double* min2, double* max2) override {
    *min1 = MinValid1, *max1 = MaxValid1, *min2 = MinValid2, *max2 = MaxValid2;
  }
  int SetRange() override;
  int GetPosition(std::FILE* file) override;
  int SavePosition(std::FILE* file) override;
  Motor_Class* GetMotor() override { return &motor; }
  int ConfigLocal(const std::string& name, int keep) override {
    return TranslationConfig(name, keep);
  }
  void RegisterRecord() override;

  int TranslationConfig(const std::string& name, int keep);
  int TranslatorHome();
  // The r-theta motor angle and radius of a stage point.
  double ThetaMotor(double x, double y) const;
  double RadiusMotor(double x, double y) const;
  int ThetaTurnSteps() const { return static_cast<int>(k2 * 360 + 0.5); }
  // The record's bytes (CurPos1, CurPos2, referenced flag) and their reading.
  void RecordPut(unsigned char* bytes) const;
  void RecordTake(const unsigned char* bytes);

  TransPos ParkPos, IdlePos, ExitPos, AlignPos, WaitPos, MountPos, InitPos, JoystickPos;
  int ParkValidate[4] = {-1, -1, 1, 1};  // bit1, bit2, state1, state2
  double LoadPos[2] = {0, 0};
  int LoadPosHome = 0;
  TransPos LoadPosB;
  int LoadPosBBits[4] = {-1, 1, -1, 1};  // bit1, state1, bit2, state2
  double HomeFinish[2] = {kUnsetPosition, kUnsetPosition};
  int configured = 0;
  int CurPos1 = 0, CurPos2 = 0;
  Motor_Class motor;
  double k1 = 10000, k2 = 10000;
  int present = 0;
  double Max1 = 1, Max2 = 1, Min1 = -1, Min2 = -1;
  int rTheta = 0, arcTangent = 0;
  int thetaOnly = 0, yOnly = 0, thetaLimited = 0, xOnly = 0;
  double RThetaAlign = 0;
  double MinValid1 = -1, MaxValid1 = 1, MinValid2 = -1, MaxValid2 = 1;
  double offset[2] = {0, 0};
  int largeStage = 0;

 private:
  // The level-2 move after its checks; linkLost when the controller did
  // not answer.
  int Level2Limits(int s, const char* when);
  int MoveToTransPos(const TransPos& p, int home);
  int LinkLost(const char* what);
  int Refuse(const std::string& text);

  // Non-zero while a home or a limit search moves a stage whose position
  // is not known yet.
  int homing_ = 0;
};

class Translate2_Class;

// The motor of a Translate2_Class stage: its save hook writes the motor
// position file, its home parks the angle base first when asked and clears
// the stage's user offsets and standby flag.
class TranslatorMotor_Class : public BasicMotorTranslator_Class {
 public:
  explicit TranslatorMotor_Class(Translate2_Class* s) : stage(s) {}
  void SaveCurrentPosition() override;
  int HomeNeedsSafeCheck() override;
  int MakeHomeSafe() override;
  void StatusRefresh() override;

  Translate2_Class* stage;
};

class Translate2_Class : public Translator_Class {
 public:
  Translate2_Class(const char* motorName, const char* alias, int offset);

  int IsPresent() override {
    return (motor.present == -1 || motor.present != 0) && (motor.initsng || motor.initdbl);
  }
  int PresentCheck() override { return motor.PresentCheck(); }
  int isLargeStage() override { return motor.isLargeStage(); }
  void AppendStatus(std::string& text) override { motor.MotorStatusString(text); }
  void ApplyArgs(const std::string&) override {}
  int GeometryType() override { return motor.GeometryType(); }
  int isRTheta() override { return motor.isRTheta(); }
  int isThetaOnly() override { return motor.isThetaOnly(); }
  int isYaxisOnly() override { return motor.isYaxisOnly(); }
  int isThetaLimited() override { return motor.isThetaLimited(); }
  int isXaxisOnly() override { return motor.isXaxisOnly(); }
  int HomeAndFinish(int finish) override;
  int HomeSensorsConfigured() override { return motor.HomeSensorsConfigured(); }
  int ValidationSwitchesConfigured() override {
    return motor.validatebit1 >= 0 || motor.validatebit2 >= 0;
  }
  int mMoveTo(double a1, double a2, int noCheck) override {
    if (PositionUnknown(a1, a2)) return 0;
    return Forwarded(motor.TranslatorMoveTo(a1, a2, noCheck));
  }
  int uMoveTo(double x, double y, int noCheck) override;
  int aMoveTo(double x, double y, int noCheck) override;
  int uMove(double x, double y, int noCheck) override {
    if (PositionUnknown(x, y)) return 0;
    return Forwarded(motor.uMove(x, y, noCheck));
  }
  int aMove(double x, double y, int noCheck) override {
    if (PositionUnknown(x, y)) return 0;
    return Forwarded(motor.aMove(x, y, noCheck));
  }
  int OverrideInactive() override { return motor.OverrideInactive(); }
  double StepSize1() override { return motor.StepSize1(); }
  double StepSize2() override { return motor.StepSize2(); }
  double uGetPos(int axis) override { return motor.uGetPos(axis); }
  double aGetPos(int axis) override { return motor.aGetPos(axis); }
  double mGetPos(int axis) override { return motor.mGetPos(axis); }
  int uIsValid(double x, double y) override { return motor.uIsValid(x, y) ? 1 : 0; }
  int aIsValid(double x, double y) override { return motor.aIsValid(x, y) ? 1 : 0; }
  double XFromRTheta(double r, double t) override { return motor.XFromRTheta(r, t); }
  double YFromRTheta(double r, double t) override { return motor.YFromRTheta(r, t); }
  double RFromXY(double x, double y) override { return motor.RFromXY(x, y); }
  double ThetaFromXY(double x, double y) override { return motor.ThetaFromXY(x, y); }
  void SetUserOffset(double o1, double o2) override { motor.SetUserOffset(o1, o2); }
  void GetUserOffset(double* o1, double* o2) override { motor.GetUserOffset(o1, o2); }
  int MoveToNamed(int index, int flag) override;
  int MoveToParkValidated() override;
  int PositionSafe() override;
  int HasIdlePos() override { return motor.IsNamedPosDefined(kIdlePos) ? 1 : 0; }
  int SetJoystickPos(double x, double y) override { return motor.SetJoystickPos(x, y); }
  void mGetRange(double* min1, double* max1, double* min2, double* max2) override {
    *min1 = motor.range1lo, *max1 = motor.range1hi, *min2 = motor.range2lo, *max2 = motor.range2hi;
  }
  void mGetTravel(double* min1, double* max1, double* min2, double* max2) override {
    *min1 = motor.totalrange1lo, *max1 = motor.totalrange1hi, *min2 = motor.totalrange2lo,
    *max2 = motor.totalrange2hi;
  }
  int SetRange() override;
  int GetPosition(std::FILE* file) override;
  int SavePosition(std::FILE* file) override;
  Motor_Class* GetMotor() override { return &motor; }
  int ConfigLocal(const std::string& name, int keep) override;
  void RegisterRecord() override;

  TranslatorMotor_Class motor;

 private:
  // A forwarded motor result: 0 success gives 1, a failure shows the last
  // motor error and gives 0. The save hook runs after the move. A move cut
  // by a lost link leaves the position unknown.
  int Forwarded(int motorResult);
  // True, with the refusal shown, while the stage's position is not known
  // (no stored record, a failed home or a lost link): only a home moves it.
  bool PositionUnknown(double x, double y);
};

// The global objects: the single-stage translator and the three per-set
// translators (1..3). The active translator is one of them.
Translator1_Class& SingleTranslator();
Translate2_Class& SetTranslator(int n);
Translator_Class* ActiveTranslator();
void ActiveTranslatorSet(Translator_Class* t);
// Presets the measurement method's translator-scan ranges for a single-axis
// geometry (y, x or theta only); other geometries leave them alone.
void TranslatorScanDefaults(Translator_Class& t);
// The status lines of the active translator for the hardware status.
void Translator_StatusText(std::string& text);

// Back to the start (tests): fresh objects, no active translator.
void ResetTranslators();
