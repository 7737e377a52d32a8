// The Z stage: the axis that moves the sample along its surface normal so
// that the surface lies in the measurement beam (the alignment position).
// One stepper axis (axis 1, in mm) with a second coordinate carried beside
// it for bookkeeping only. Three objects exist, one per sample positioner
// set; the set-up names and configures them and makes one active.
//
// Integer results: 1 done (or nothing to do), 0 refused or failed; every
// refusal or failure is reported once (an error box, the reply during a
// remote command). A stage that is not present moves nowhere and answers 1.
// The position is known only after a valid record or a home: a failed move
// or a lost link leaves it unknown, and every move is refused until a home.
#pragma once
#include <cstdio>
#include <string>

#include "hardware/motion/motor.h"

// Position states.
inline constexpr int kZPosValid = 0, kZPosConfigured = 3, kZPosNoFile = 5, kZPosInvalid = 9;

// A named position: axis 1, axis 2 (-999999 = undefined) and its flag.
struct ZStagePos {
  double z = -999999.0, y = -999999.0;
  int flag = 0;
};

class ZStage_Class {
 public:
  ZStage_Class();
  ZStage_Class(const ZStage_Class&) = delete;
  ZStage_Class& operator=(const ZStage_Class&) = delete;

  // Configuration from hardware.cnf: 0, or -1 without any section name.
  int Config(const std::string& section, int keepState);
  int Init();
  int ReInit();
  int DetectPresent();
  int IsPresenceSwitchDefined() const { return motor.switchSet.IoBitSetValid(); }

  int Move(double z, double y, int noLimitCheck);
  int MoveChecked(double z, double y, int noLimitCheck);
  int MoveSteps(double z, double y, int noLimitCheck);
  int Home();
  int Park(int validate);
  int FindRange();
  // The limit search of "setrange=": the lower and the upper limit found
  // with raw moves of 0.7 x min1 become range1 and the home position in
  // hardware.cnf; the stage ends at 0. 0 with the probes fitted.
  int FindLimits(int n);
  // The ends of the range allowed now (the thickness or the probes may
  // have changed it since the last move).
  int MoveToMin() { return MoveKeepY(AllowedNow(0)); }
  int MoveToMax() { return MoveKeepY(AllowedNow(1)); }
  int MoveToAlign() { return MoveKeepY(alignPos[0]); }
  int MoveToSThru();
  int ShimForward(const char* message, int urgent);
  int ShimBack(const char* message, int urgent);
  // Where ShimBack takes a motorised stage: the straight-through position,
  // else the lower end of the range.
  double BackOffPos() const { return sThruPos.z > -99999 ? sThruPos.z : min1; }
  int SetForAngle(double angle);
  int NewAlignPos(int ask, int keepGiven);

  double CurPos(int axis) const { return axis == 2 ? curPos2 / k2 : curPos1 / k1; }
  void AllowedRange(double* min1, double* max1, double* min2, double* max2);
  double AllowedMin();
  double AllowedMax();
  bool InAllowedRange(double z) const;
  bool InConfigRange(double z) const;
  void SetRangeMode(int mode);
  // Chooses the range mode from the probes and the thickness setting.
  void ChooseRangeMode(int freshProbeReading);

  // The two records of the motor position file (null: opened here).
  int SavePos(std::FILE* file);
  int GetPos(std::FILE* file);
  void RegisterRecords();
  // Takes debug values from the running remote command's arguments.
  void SetFromCommand();
  // Estimated thickness from the zero-thickness and alignment positions.
  void ThicknessUpdate();

  Motor_Class motor;
  std::string displayName = "Z-Stage";
  std::string section;
  int recordA = 500, recordB = 850;
  int present = 0, configured = 0, homed = 0, newSample = 0, parking = 0;
  int positionState = kZPosConfigured;
  int homeOnInit = 0;
  double k1 = 1000, k2 = 1000;
  int curPos1 = 0, curPos2 = 0;
  double min1 = 0, max1 = 15, min2 = 0, max2 = 15;
  double allowed[4] = {0, 15, 0, 15};
  int rangeMode = 0, modeChanged = 0;
  // The probe window of modes 1 and 2: lower and upper of axis 1 and 2.
  double window[4] = {0, 15, 0, 15};
  double home1 = 0, home2 = 0;
  double park1 = -999999.0, park2 = -999999.0;
  int homeBeforePark = 0;
  int parkBit1 = -1, parkState1 = 1, parkBit2 = -1, parkState2 = 1;
  double parkDistance = 7;
  ZStagePos loadPos, mountPos, waitPos, alignNamed, idlePos, exitPos, initPos, sThruPos;
  double alignPos[2] = {0, 0};
  // The height for transmission measurements, mm, which the scan dialogs
  // exchange (unset: none chosen).
  double transPos = -999999.0;
  double lastAlign = -0.5, thickness = 0.5, zeroThickness = 0;
  double zLoadPos = -999999.0, zLoadPosProbe = -999999.0;
  // Settings of the automatic alignment that the range modes read.
  int searchMode = -1, askEstimatedHeight = 0;
  // When a new sample's load homes the stage: 0 always, 1 only when it has
  // not been homed since start-up, 2 never.
  int searchHomeMode = 0;
  double focusSpan = 3, focusMargin = 1, cameraSpan = 0, cameraMargin = 3;
  double fineStep1 = 0.02, fineRange1 = 0.02;
  int lastOpFailed = 0;  // set by the last failed move, for the callers' replies
  // The Z alignment's own settings: the angle of incidence it runs at (0:
  // where the base stands), whether a failed move there stops it, the
  // wavelength range (Angstrom) and revolutions of its intensity, and its
  // intensity mode (nonzero: the modulation's amplitude).
  double alignAoi = 0;
  int alignAngleCheck = 0;
  double alignWvl[2] = {0, 1e9};
  int alignRevs = 1;
  int alignIntensityMode = 0;

 private:
  int MoveKeepY(double z);
  double AllowedNow(int end);
  int LinkLost(const char* what);
  // The allowed range before the mode's choice.
  void ComputeAllowed();
  int homing_ = 0;
};

ZStage_Class& ZStageObject(int n);  // n = 1, 2, 3
// The active stage (never null once the set-up ran; null before).
ZStage_Class* ActiveZStage();
void ActiveZStageSet(ZStage_Class* stage);
// "Z-Stage  Z = ..." (nothing when not present).
void ZStage_StatusText(std::string& text);

// "movezstage" and the menu's move (f, s): the active stage.
void MoveZStage(double menuZ, double menuY);
void DDE_MoveZStage();

// Back to the start (tests).
void ResetZStages();
