// The angle-of-incidence base: the part of the instrument that sets the
// angle of incidence (a goniometer, a manual base, a fixed-angle base) and
// what every base shares: the named base positions, up to three
// focusing-probe sets recognised by switch bits, two switchable angle
// ranges with their clamps, five stored measurement set-ups, the alignment
// entries and the reflection/transmission baseline move. The concrete bases
// of the motion code derive from it and override the movement operations.
//
// Exactly one base is current. At start-up it is the manual base of this
// file; the configuration (BaseTypeSelect) switches to a base the motion
// code registered under its type name.
#pragma once
#include <atomic>
#include <string>

#include "hardware/link/io_bit_set.h"

inline constexpr double kUnsetPosition = -999999.0;

// One focusing-probe set: its presence switches, the detectors usable and
// whether transmission is allowed while it is fitted, and the two
// auto-alignment allowances, each with a value below and one at or above
// the switch angle.
struct FocusProbeSwitch {
  int setNumber = 1;
  // Prepared by the owning base before the configuration is read.
  int defaultAllow1 = 0, defaultAllow2 = 0;
  double defaultInstallAngle = 20.0;
  IoBitSet switchSet;
  int focusDet = 255;
  // 1: transmission allowed with this set fitted; such a set is exempt from
  // the probe guard.
  int focusTransmission = 0;
  int allow1 = 0, allow2 = 0;
  int allowHigh1 = 0, allowHigh2 = 0;
  int allowLow1 = 0, allowLow2 = 0;
  double switchAngle = -999.0;
  double installAngle = 20.0;

  FocusProbeSwitch();
  // Reads the set from [section] (set 1 also from [Hardware] FocusConfig
  // and Focusing); 0.
  int Config(const char* section);
};

// A base position: both axes (kUnsetPosition: not configured) and whether
// the base homes before it moves there.
struct BasePosition {
  double axis1 = kUnsetPosition;
  double axis2 = kUnsetPosition;
  int homeFirst = 0;
};

// One of the two switchable angle ranges: active while both condition bits
// read their states; axis-1 (sample) and axis-2 (detector) limits.
struct AngleRange {
  int bitA = -1, stateA = 1;
  int bitB = -1, stateB = 1;
  double max1 = 90.0, min1 = -90.0;
  double max2 = 180.0, min2 = -180.0;
};

// The angle limits an attachment configuration hands the base.
struct AngleLimitSettings {
  int rangeLimits = 0;
  int limitA = -1, limitB = 0;
  double angleMax = 120.0, angleMin = -45.0;
  int inverted = 0;
};

// A stored measurement set-up.
struct BaseSetup {
  double translatorX = 0.0, translatorY = 0.0;
  double angle = 75.0;
  double polarizer = 45.0;
  int revolutions = 10;
};

class AngleBase_Class {
 public:
  AngleBase_Class();
  virtual ~AngleBase_Class() = default;
  AngleBase_Class(const AngleBase_Class&) = delete;
  AngleBase_Class& operator=(const AngleBase_Class&) = delete;

  // ---- the table of operations, in its order ----
  virtual void ProbeSetInit(FocusProbeSwitch& set);
  virtual int AngleRangeSelect(double angle, double reference);
  virtual int AngleClampAxis1(double& angle);
  virtual int AngleClampAxis2(double& angle);
  virtual int BaseCheckA() { return 1; }
  virtual int AngleSet(double angle, int mode, int flags);
  // The scatter moves: the detector scatter degrees off the specular
  // position of sampleAngle (ScatterDet), or the sample turned scatter
  // degrees off sampleAngle with the detector specular (ScatterSample); in
  // the transmission geometry when transmission is set. basePosition is the
  // base's position the run started from. Not 0: failed (reported).
  virtual int ScatterDet(double scatter, double sampleAngle, double basePosition, int transmission);
  virtual int ScatterSample(double scatter, double sampleAngle, double basePosition,
                            int transmission);
  virtual int BaseCheckB() { return 1; }
  virtual double AngleGet() { return storedAngle; }
  // 0 while the base cannot tell its angle (a drive jogged without
  // bookkeeping); a measurement then refuses rather than record a wrong one.
  virtual int AngleDeclared() const { return 1; }
  virtual double AxisPosGet(int axis);
  // Declares where the sample (a1) and detector (a2) stages stand, as the
  // operator reads them; nothing moves. A base without stage counters takes
  // the sample angle as its angle. 1.
  virtual int SetPosition(double a1, double a2);
  // A raw jog of the two stages by steps, without bookkeeping; a base with
  // no motor does nothing. 1.
  virtual int MoveSteps(int, int) { return 1; }
  // The base's own configuration, run once the base is current.
  virtual int Config() { return 1; }
  virtual void BasePositionsConfig();
  virtual int BaseQueryB() { return 1; }
  virtual int BaseHome() { return 1; }
  virtual int BaseQueryC() { return 1; }
  virtual int BaseQueryD() { return 1; }
  virtual int BaseQueryE(int, int, int, int) { return 1; }
  virtual void BaseStatusText(std::string& text);
  virtual int BaseQueryF() { return 0; }
  virtual int FocusingProbesPresent(int cacheOnly, double maxAgeMs);
  virtual int FocusingProbeGuard(int cacheOnly, double maxAgeMs);
  virtual int FocusedLoadTest(int cacheOnly, double maxAgeMs);
  virtual int BaseSwitchGet(int cacheOnly, double maxAgeMs);
  virtual int ProbeValue1Get();
  virtual int ProbeValue2Get();
  // A map of the home and limit inputs over an angle range (mode, from, to,
  // step); 0 where the base has none.
  virtual int SensorMap(int, double, double, double) { return 0; }
  // 1 while a sample-stage override input forbids moving the sample.
  virtual int OverrideActive() { return 0; }
  // Moves to the park position, checking the park switches with validate.
  virtual int Park(int) { return 1; }
  // Whether a non-zero mount mode of the plain (no-probe) and the probe
  // sample-load settings offers their load command.
  virtual int SampleMountModeAllowed();
  virtual int ProbeMountModeAllowed();
  // The automatic sample alignment after a plain load: 0 success; done is
  // 1 when an alignment ran.
  virtual int AlignSample(int& done);
  virtual int FocusAlign(int& out);
  // The step after a load's automatic alignment (flag: the load's
  // align-iterate bits): the multichannel family refreshes the probe
  // reading; 0.
  virtual int AlignFollowUp(int flag);
  virtual int AlignDo(int mode, int flag, int& out);
  virtual int AlignSimple(int mode, int setup, int option);
  virtual int AlignDetectors(int o1, int o2, int o3, int o4, int o5, int o6);
  virtual int AlignStored(int ignored, int setup);
  virtual void SetupStore(int index);
  virtual void SetupRestore(int index, int restoreCount, int restorePolarizer, int moveAngle,
                            int moveTranslator);
  virtual std::string RangeMessage();
  virtual int MoveTo(double angle, int mode, int flags);
  virtual int MoveTo2(double angle, int mode, int flags);
  virtual int MoveForMeasure(double angle, int mode, int flags);
  virtual int MoveForBaseline(double angle, int mode, int flags);
  virtual int MoveForLoad(double angle, int mode, int flags);
  virtual int MoveForTiltAlign(double angle, int mode, int flags);
  virtual double AngleForPurposeA() { return AngleGet(); }
  virtual double AngleShown() { return AngleGet(); }
  virtual double AngleForAlign() { return AngleGet(); }
  virtual double AngleForProbes() { return AngleGet(); }
  virtual double AngleForPurposeB() { return AngleGet(); }
  virtual double AngleForSwitchConfig() { return AngleShown(); }
  virtual int MoveWithZ(double angle);
  virtual int BaselinePosition();
  virtual int BaseQueryJ() { return 0; }
  virtual int SetupValueGet() { return setupValue; }
  virtual int BaseQueryK() { return 0; }
  // The special stop switches, stop counts and straight-through baseline
  // of a linear drive; other bases have none: their baseline preparation is
  // the move to 90 degrees, and they never lock.
  virtual int LimitModeSet(int, int) { return 1; }
  virtual int LockCountsSet(int, int) { return 1; }
  virtual int LockActive() { return 0; }
  virtual int RtBaselinePrepare() { return BaselinePosition(); }
  virtual int RtBaselineEnd() { return 0; }
  // Enters (1) or leaves (0) the focusing-probe work. Entering it marks the
  // base prepared for that work; 1.
  virtual int ProbeMode(int on, int);
  // Where the sample translator may move without meeting the base: the
  // base's park position (1 moved, 0 failed).
  virtual int TranslationSafePosition() { return Park(0); }

  // ---- non-virtual operations ----
  void ProbeSetsRegister();
  void ProbeSetSelect(int cacheOnly, double maxAgeMs, int debounce);
  int ProbeSetPresent(int cacheOnly, double maxAgeMs, int debounce);
  int ProbeSetOutput(int write);
  int MoveToLoadPos();
  int MoveToTiltAlignPos();
  void FocusingProbesReport(std::string& text);
  double AngleRangeMin() const;
  double AngleRangeMax() const;
  // Whether the sample axis may be asked for angle: a finite angle inside
  // the safety range the switches select for it (any finite angle when no
  // range is active). False with the refusal text (no final stop), which
  // names the range.
  bool SampleAngleAllowed(double angle, std::string* why);
  // The limits SampleAngleAllowed holds the sample axis to: the range the
  // switches select (true), or a full turn either way (false).
  bool SampleAngleLimits(double* lo, double* hi);
  void FocusingProbesConfig();
  // Prepared for probe work and its position still known since: a later
  // probe alignment need not home it again.
  bool ProbeWorkPrepared() const { return probePrepared != 0 && needsHome == 0; }
  // largeSample while the large-sample switches read their states, else 0.
  int LargeSamplePresent();

  // ---- fields ----
  double outsideTolerance = 0.1;
  double clampTolerance = 0.0;
  int noRangeCheck = 0;
  int noMotor = 0;
  int probesFitted = 0;
  int probeCommand = 0;  // 8026, 8068 or 8069
  int probeModeOn = 0, probePrepared = 0;
  IoBitSet baseSwitch;
  int baseSwitchValue = 0;
  FocusProbeSwitch* currentProbeSet = nullptr;
  FocusProbeSwitch probeSet1, probeSet2, probeSet3;
  double probeAngle = 40.0;
  double storedAngle = 0.0;
  AngleRange range1, range2;
  int rangeSelector = 0;
  int clamped = 0;
  int keptOutside = 0;
  BasePosition loadA, loadB, mount, wait, tiltAlign, zAlign, idle, exit, init;
  int loadBBit1 = -1, loadBState1 = 1, loadBBit2 = -1, loadBState2 = 1;
  int positionsConfigured = 0;
  int camera = 0;  // bit value 2: a tilt-alignment camera is fitted
  int homeAvailable = 0;
  int manualPosition = 0;  // positions are entered by the operator
  BaseSetup setups[5];
  // The base's record offset in the motor position file, and the value
  // SetupValueGet reports.
  int recordOffset = 36;
  int setupValue = 0;
  AngleLimitSettings angleLimits;

  // What a motorised base reads from its configuration and keeps between
  // its moves.
  double homeAngle = 90.0;  // moved to after a home
  double parkAngle1 = kUnsetPosition, parkAngle2 = kUnsetPosition;
  int parkBit1 = -1, parkState1 = 1, parkBit2 = -1, parkState2 = 1;
  int horizontal = 0;
  int largeSample = 0;
  IoBitSet largeSampleSet;
  double homeZStagePos = kUnsetPosition;
  // AuxRT, AuxMain, Main and RefRT detector offsets.
  double detOffsets[4] = {0, 0, 0, 0};
  int homeOnInit = 0;
  double homeOnInitAngle = kUnsetPosition;
  int homeAfterInit = 0;
  int needsHome = 0;  // the position is unknown until a home
  double detectorOffset = 0, sampleAngleOffset = 0, detectorAngleOffset = 0;
  int transmissionMove = 0;
  int limitedRange = 0, limitedBit = -1, limitedState = 0, limitedNoRemainder = 0;
  double limitedLower = 0, limitedUpper = 0;
  int remoteMove = 0;  // set while the remote "moveaoi" runs
  // The sample-load settings' mount mode when hardware.cnf names none.
  int sampleMountModeDefault = 0;
};

// The current base (never null) and the start-up manual base.
AngleBase_Class* CurrentAngleBase();
void CurrentAngleBaseSet(AngleBase_Class* base);
AngleBase_Class& ManualAngleBase();
// The bases the configuration can choose, under their type names ("gonio",
// "gonio2", "manual"); registered by their owners. Null when none.
void AngleBaseRegister(const std::string& type, AngleBase_Class* base);
AngleBase_Class* AngleBaseRegistered(const std::string& type);

// The angle of incidence every angle-base move requested last; the
// multichannel family's motor file keeps it when no instrument class is in
// use.
extern double LastRequestedAngle;

// The focusing-probe presence all bases share.
extern std::atomic<int> FocusingProbesCache;

// Back to the start: the manual base current, no registered base (tests).
void ResetAngleBases();
