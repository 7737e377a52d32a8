// Two angle-of-incidence bases beside the goniometer:
//   ManualAngle_Class ("manual"): set by hand with an angle micrometer. The
//     program computes the micrometer reading for a requested angle from
//     the base's geometry (type 120 or 130), tells the operator where to
//     set it and keeps the angle it was told; type 999 is the fixed-angle
//     system, which accepts only its one angle.
//   PrulAngle_Class ("prul"): the multiple-angle base, a single-axis stage
//     that carries the sample to one of up to four discrete incidence
//     positions or parks it.
// Moves answer 0 when done or refused with their message (an error box,
// the reply during a remote command), as the bases' table asks; a refused
// move changes no angle.
#pragma once
#include <string>

#include "fit/poly_fit.h"
#include "hardware/link/angle_base.h"
#include "hardware/motion/motor.h"

class ManualAngle_Class : public AngleBase_Class {
 public:
  ManualAngle_Class();

  void ProbeSetInit(FocusProbeSwitch& set) override;
  int AngleSet(double angle, int transmission, int) override {
    return MoveAngle(angle, transmission);
  }
  double AngleGet() override { return currentAngle; }
  // The sample stage stands at the angle the operator set.
  double AxisPosGet(int axis) override { return axis == 0 ? currentAngle : storedAngle; }
  // The operator tells where the micrometer was set; the fixed-angle system
  // keeps its one angle. 1.
  int SetPosition(double a1, double a2) override;
  int Config() override;
  void BaseStatusText(std::string& text) override;

  int MoveAngle(double angle, int transmission);
  // To discrete position `index` (below 0: the park position), whatever
  // angles the positions share; 0, or 1 refused, as MoveAngle.
  int MoveToIndex(int index);
  int AngleAllowed(double angle, int transmission) const;
  // The micrometer reading of an angle (degrees) by the base type, after
  // the angle correction.
  double MicrometerFor(double angle) const;
  // The angle correction at a nominal angle (0 from 89 degrees on).
  double Correction(double angle) const;
  void RegisterRecord();

  int baseType = 120;
  double fixedAngle = 65.0;
  int isFixed = 0;
  double currentAngle = 90.0;
  double micrometerMm = 0.0;
  int firstMove = 1;
  double lastRequested = 90.0;
  // From [ManualAngle] adjust, as the linear-drive base's.
  PolyFit angleCorrection;
};

// The window-effect record of one PRUL position: three switches and eight
// values, kept for the window-effect handling of the measurements.
struct PrulWindowEffects {
  int flags[3] = {1, 0, 1};
  double values[8] = {};
};

// One record of the automated Z-height alignment on the PRUL base, which
// steers the Z stage by the spot's position on the array's alignment
// channels: the signal (X when useX, else Y, in percent), the intensity
// below which the spot counts as lost, the largest Z step (mm), the step
// per unit of signal (mm), the revolutions per reading and the signal
// accepted as aligned.
struct PrulAutoAlign {
  int useX = 0;
  double maxMove = 3.0, minIntensity = 2.0, moveScale = 0.01;
  int revs = 4;
  double tolerance = 1;
};

class PrulAngle_Class : public AngleBase_Class {
 public:
  PrulAngle_Class();

  void ProbeSetInit(FocusProbeSwitch& set) override;
  int AngleSet(double angle, int transmission, int) override {
    return MoveAngle(angle, transmission);
  }
  double AngleGet() override;
  int Config() override;
  int BaseHome() override { return Home(); }
  void BaseStatusText(std::string& text) override;
  int FocusingProbesPresent(int, double) override { return currentIndex == 3 ? 1 : 0; }
  void SetupStore(int index) override;
  void SetupRestore(int index, int restoreCount, int restorePolarizer, int moveAngle,
                    int moveTranslator) override;
  // The alignments run above the base (the tilt aligner's quad, the
  // array's crosshair and Z alignments), started through the hardware port.
  int AlignDo(int mode, int flag, int& out) override;
  int AlignDetectors(int useAlt, int b, int c, int d, int e, int f) override;

  int MoveAngle(double angle, int transmission);
  // To discrete position `index` (below 0: the park position), whatever
  // angles the positions share; 0, or 1 refused, as MoveAngle.
  int MoveToIndex(int index);
  int AngleAllowed(double angle, int transmission) const;
  int Home();
  void RegisterRecord();

  Motor_Class motor;
  double stepsPerUnit = 2000;
  int positionCount = 4;
  double nominalAngles[4] = {45, 60, 75, 61};
  double actualAngles[4] = {45.01, 60.01, 75.01, 61.01};
  double nominalPositions[4] = {0, 0.412, 0.925, 2.125};
  double homePos = 2.5, parkPos = 2.5;
  std::string descriptions[4] = {"45\xC2\xB0", "60\xC2\xB0", "75\xC2\xB0", "Focusing (60\xC2\xB0)"};
  int currentIndex = -1;
  // The discrete angles the scans visit (their dialogs' check boxes).
  int selected[4] = {1, 0, 0, 0};
  // The discrete angles at which a scan first aligns the sample's height
  // automatically (off unless set).
  int heightAlign[4] = {0, 0, 0, 0};
  int savedIndex[5] = {-1, -1, -1, -1, -1};
  int mode = 1;
  double lastRequested = 0;
  int fineHomeBit = -1, homeState = 0;
  // [PRUL] WinEff0 .. WinEff3, one per position.
  PrulWindowEffects windowEffects[4];
  // [PRUL] AutoAlignFrontDet, AutoAlignBackDet, AutoAlignFocus.
  static constexpr PrulAutoAlign kAutoAlignDefaults[3] = {
      {0, 3.0, 2.0, 0.01, 4, 1}, {1, 3.0, 1.0, 0.006, 1, 1}, {1, 0.4, 2.0, 0.0008, 1, 10}};
  PrulAutoAlign autoAlign[3] = {kAutoAlignDefaults[0], kAutoAlignDefaults[1],
                                kAutoAlignDefaults[2]};
};

ManualAngle_Class& ManualAngle();
PrulAngle_Class& PrulAngle();
