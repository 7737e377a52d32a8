// The linear-drive goniometer base ("rqv-500"): one stepper with a lead
// screw pushes a linkage (a 55.397 mm crank and a 164.497 mm rod) that sets
// the angle of incidence. The class converts angles to drive distances and
// back, corrects the angle by a polynomial fitted to measured offsets,
// homes the drive on a coarse and a fine sensor with the Z stage parked,
// and lets the operator re-declare the angle the drive stands at.
//
// The angle is known only when it is declared: after a home, a valid record
// or SetAngle. Before the initialisation, and after a raw jog (MoveSteps)
// that moves the drive without bookkeeping, the base reports the angle as
// not declared, and callers that record an angle must refuse it.
// Moves answer 0 when done, 1 when refused or failed (with the message).
#pragma once
#include <string>

#include "fit/poly_fit.h"
#include "hardware/link/angle_base.h"
#include "hardware/motion/motor.h"

class RQV500Angle_Class : public AngleBase_Class {
 public:
  RQV500Angle_Class();

  void ProbeSetInit(FocusProbeSwitch& set) override;
  int AngleSet(double angle, int transmission, int flag) override {
    return MoveAngle(angle, transmission, flag);
  }
  double AngleGet() override { return GetAngle(); }
  double AxisPosGet(int) override { return GetAngle(); }
  int Config() override;
  int BaseHome() override { return Home() ? 1 : 0; }
  void BaseStatusText(std::string& text) override;
  int Park(int validate) override;

  int LimitModeSet(int ignoreUpper, int ignoreLower) override;
  int LockCountsSet(int lockDrive, int lockZ) override;
  int LockActive() override { return lockActive; }
  int RtBaselinePrepare() override;
  int RtBaselineEnd() override;

  int MoveAngle(double angle, int transmission, int flag);
  double GetAngle();
  // 1 while the drive's angle is known (see above).
  int AngleDeclared() const override;
  int MoveSteps(int steps);
  // The angle dialog's jog: the one drive by the sample steps.
  int MoveSteps(int steps, int) override { return MoveSteps(steps); }
  int Home();
  int SetAngle(double angle);
  int Move_mm(double mm);
  // Measures the drive's lower limit, fine home and upper limit from the
  // 90-degree position and writes them to hardware.cnf; 1 when done.
  int FindLimits();
  int LimitsLinkLost();

  double Correction(double angle) const;
  double AngleToDis(double angle) const;
  double DisToAngle(double mm);
  int DisToSteps(double mm) const { return StepRound(mm * stepsPerMm); }
  double DriveDistance() const { return driveSteps / stepsPerMm + homeDis; }
  // The angle correction from [ManualAngle] adjust; 0 with an error shown.
  int CorrectionInit();
  void RegisterRecord();

  Motor_Class motor;
  PolyFit angleCorrection;
  double stepsPerMm = 1259.84251969;
  double homeDis = 0;
  int driveSteps = 0;
  double maxAngle = 110.0, minAngle = 0.0;
  double lowerDis = 0, upperDis = 0;
  int limitsSet = 0;
  int fineHomeBit = 10, fineHomeState = 0;
  int noPositionCheck = 0;
  int limitMode = 0;   // a limit input is switched off: no safety-range check
  int lockActive = 0;  // a stop count holds the drive or the Z stage
  int declared = 0;
  double lastRequested = 0;
};

RQV500Angle_Class& RQV500Angle();
// Registers the base under "rqv-500"; the initialisation calls it before
// the base is chosen.
void RQV500AngleRegister();
