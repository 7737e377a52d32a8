/*
 * Runs a two-axis goniometer, with the sample on axis 1 and the detector on axis 2, from step
 * counters kept in the program. Config has to come first, because it sets the steps-per-degree
 * scales that turn angles into counts. The angle moves all pass through MoveAxes, which writes the
 * target into the counters, sends the difference to the motor and corrects the counters if the
 * move fails. Home finds the sensors with HomeProcedure, loads the counters from the configured
 * home and then moves to homeAngle through the same path. Park and SensorMap use MoveAbs, which
 * goes to plain angles without the range clamps. After a failed move or home, needsHome blocks
 * MoveAxes until a home succeeds.
 */
#include "hardware/motion/gonio.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/motor_file.h"
#include "hardware/motion/record_bytes.h"
#include "remote/dde_args.h"

namespace {

bool GonioOffline() { return OfflineMode.load() != 0; }
void RepaintRequest() { HardwareStatusText(HardwareStatusTextGet()); }
// One limit bit is enough here, while HomeBits below needs all the bits of its mask, so a home
// found on one axis alone does not pass.
bool GonioHasLimit(int status) { return (status & kStatusLimits) != 0; }
bool HomeBits(int status) { return (status & kStatusHomes) == kStatusHomes; }

std::string Key(const char* section, const char* key) { return HardwareCnfGet(section, key, ""); }

// Missing or short text leaves the remaining outputs untouched, so a caller sets its defaults
// first and then scans. With two numbers in the text and five outputs, the last three keep their
// defaults. The end-of-input result of sscanf is turned into 0.
template <typename... T>
int Scan(const std::string& text, const char* format, T*... out) {
  if (text.empty()) return 0;
  const int n = std::sscanf(text.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

// The arguments are, in order, the sensor bit and whole status before a step, the same pair after
// it, and the distance moved so far in degrees.
constexpr const char* kFine1Text =
    "FineHomeSensor#1 was active after Course Home and AOI position may not be correct.\nA=%x(%x), "
    "B=%x(%x), W=%.3f\nPlease contact Brindel Company for assistance.\n\n";
constexpr const char* kFine2Text =
    "FineHomeSensor#2 was active after Course Home and AOI position may not be correct.\nA=%x(%x), "
    "B=%x(%x), W=%.3f\nPlease contact Brindel Company for assistance.\n\n";

}  // namespace

// The object is built on the first call and shared by all later callers.
Gonio_Class& Gonio() {
  static Gonio_Class gonio;
  return gonio;
}
GonioB_Class& GonioB() {
  static GonioB_Class gonio;
  return gonio;
}
GonioBase_Class::GonioBase_Class(const char* t, int offset) : tag(t) {
  recordOffset = offset;
  motor.name = "Gonio";
  // A goniometer mounts samples unless hardware.cnf says otherwise.
  sampleMountModeDefault = 1;
}

// The current angle base is a plain pointer, so it is cleared here to keep it from outliving the
// object.
GonioBase_Class::~GonioBase_Class() {
  if (CurrentAngleBase() == this) CurrentAngleBaseSet(nullptr);
}

// The eight bytes are the two 32-bit counters. Both callbacks capture this, so they are valid only
// while the object lives.
void GonioBase_Class::RegisterRecord() {
  MotorFileRegister(
      tag, recordOffset, 8, false, [this](unsigned char* b) { PutPosition(b); },
      [this](const unsigned char* b) { GetPosition(b); });
}

// ---- configuration ----

int GonioBase_Class::Config() {
  // The pattern throughout is default first, then the configuration text over it. A later key that
  // sets the same field wins, so the order of the reads is part of the behaviour.
  Motor_Class& m = motor;
  m.Motor_Class_Reset();
  m.name = "Gonio";
  stepsPerDegree1 = stepsPerDegree2 = 400;
  m.startdelay = 0.005, m.rampfactor = 5, m.rampsize = 1400, m.backlash = 0;
  m.limback = m.limbackcnf = 400;
  Scan(Key("Motors", "Sample"), "%lf %lf %lf %d %d", &stepsPerDegree1, &m.startdelay, &m.rampfactor,
       &m.rampsize, &m.backlash);
  // Only the step scale is separate for the detector. The ramp, delay and backlash fields are the
  // ones the Sample line filled, so values given here replace those.
  Scan(Key("Motors", "Detector"), "%lf %lf %lf %d %d", &stepsPerDegree2, &m.startdelay,
       &m.rampfactor, &m.rampsize, &m.backlash);
  m.PulsePer1 = stepsPerDegree1, m.PulsePer2 = stepsPerDegree2;
  // The lower bound of 1 also keeps the division for homeRampFactor away from zero.
  m.rampsize = m.rampsize < 1 ? 1 : (m.rampsize > 5000 ? 5000 : m.rampsize);
  homeRamp = m.rampsize;
  Scan(Key("Angle", "homeramp"), "%d", &homeRamp);
  homeRamp = homeRamp < 1 ? 1 : (homeRamp > m.rampsize ? m.rampsize : homeRamp);
  // The factor shrinks with the ramp length: a factor of 5 over 1400 steps becomes 2.5 for a home
  // ramp of 700.
  homeRampFactor = homeRamp * m.rampfactor / m.rampsize;
  // One degree of the axis with more steps per degree, in steps: scales of 400 and 800 give 800.
  // It replaces the 400 set above.
  m.limback = m.limbackcnf =
      static_cast<int>(stepsPerDegree1 > stepsPerDegree2 ? stepsPerDegree1 : stepsPerDegree2);
  // With no limits configured, all four inputs are the same one, which makes sharedLimitInput true
  // below.
  limLower1 = limUpper1 = limLower2 = limUpper2 = 21;
  m.limstate = 0;
  Scan(Key("Angle", "limits1"), "%d %d %d", &limLower1, &limUpper1, &m.limstate);
  // Both axes share one limit state, so a third value here overrides the one from limits1.
  Scan(Key("Angle", "limits2"), "%d %d %d", &limLower2, &limUpper2, &m.limstate);
  m.limstatecnf = m.limstate;
  m.limlower1 = limLower1, m.limupper1 = limUpper1, m.limlower2 = limLower2,
  m.limupper2 = limUpper2;
  Scan(Key("Angle", "allstopflag"), "%d", &m.allstopflag);
  fineHome1 = 22, fineHome2 = 23, m.homestate = 0;
  Scan(Key("Angle", "home1"), "%d %d", &fineHome1, &m.homestate);
  Scan(Key("Angle", "home2"), "%d %d", &fineHome2, &m.homestate);
  m.homestatefine = m.homestatefinecnf = m.homestate;
  m.homefinebit1 = m.homefinebit1cnf = fineHome1;
  m.homefinebit2 = m.homefinebit2cnf = fineHome2;
  Scan(Key("Angle", "fullstep1"), "%d", &m.fullstepbit1);
  Scan(Key("Angle", "fullstep2"), "%d", &m.fullstepbit2);
  // The pair key is read after the two single keys and so overrides them; fullstepacts does the
  // same for the active states.
  Scan(Key("Angle", "fullsteps"), "%d %d", &m.fullstepbit1, &m.fullstepbit2);
  Scan(Key("Angle", "fullstepact1"), "%d", &m.fullstepact1);
  Scan(Key("Angle", "fullstepact2"), "%d", &m.fullstepact2);
  Scan(Key("Angle", "fullstepacts"), "%d %d", &m.fullstepact1, &m.fullstepact2);
  Scan(Key("Angle", "ParkAng"), "%lf %lf", &parkAngle1, &parkAngle2);
  Scan(Key("Angle", "ParkValidate"), "%d %d %d %d", &parkBit1, &parkState1, &parkBit2, &parkState2);
  m.wstep1 = 10;
  Scan(Key("Angle", "wholestep"), "%lf", &m.wstep1);
  Scan(Key("Angle", "wholestep1"), "%lf", &m.wstep1);
  // Axis 2 inherits the value of axis 1 unless wholestep2 or wholesteps gives its own.
  m.wstep2 = m.wstep1;
  Scan(Key("Angle", "wholestep2"), "%lf", &m.wstep2);
  Scan(Key("Angle", "wholesteps"), "%lf %lf", &m.wstep1, &m.wstep2);
  m.dirbit1 = 0, m.movbit1 = 1, m.dir1 = 1, m.dirbit2 = 2, m.movbit2 = 3, m.dir2 = 1;
  Scan(Key("Angle", "motports1"), "%d %d %d", &m.dirbit1, &m.movbit1, &m.dir1);
  Scan(Key("Angle", "motports2"), "%d %d %d", &m.dirbit2, &m.movbit2, &m.dir2);
  // The configuration writes a reversed direction as -1 and the motor call takes it as 16; other
  // values become 1.
  m.dir1 = m.dir1 == -1 ? 16 : 1;
  m.dir2 = m.dir2 == -1 ? 16 : 1;
  m.homedir1 = m.homedir2 = 1;
  Scan(Key("Angle", "HomingDir"), "%lf %lf", &m.homedir1, &m.homedir2);
  // Reduced to plus or minus 1 because HomeProcedure multiplies its travel distances by it.
  m.homedir1 = m.homedir1 >= 0 ? 1.0 : -1.0;
  m.homedir2 = m.homedir2 >= 0 ? 1.0 : -1.0;
  // The coarse home input is the limit switch that homing runs towards, so the limits and the
  // directions must both be settled before this point.
  coarseHome1 = m.homedir1 > 0 ? limUpper1 : limLower1;
  coarseHome2 = m.homedir2 > 0 ? limUpper2 : limLower2;
  m.homecoarsebit1 = m.homecoarsebit1cnf = coarseHome1;
  m.homecoarsebit2 = m.homecoarsebit2cnf = coarseHome2;
  // These two flags choose the branches of HomeProcedure. Axes that share an input cannot be told
  // apart by it and have to be searched one at a time.
  sharedHomeSensor = fineHome1 == fineHome2;
  sharedLimitInput = limLower1 == limUpper1 && limLower2 == limUpper2 && limLower1 == limLower2;
  homeAngle = 90.0;
  Scan(Key("Angle", "HomeAngle"), "%lf", &homeAngle);
  // The coarse home inputs are limit inputs: they share the limit state.
  m.homestatecoarse = m.homestatecoarsecnf = m.limstate;
  m.SetStopSwitchesDbl(limUpper1, limLower1, -1, limUpper2, limLower2, -1, 3);
  if (!GonioOffline() && SysInitFlagsHave(kSysInitLinkBits))
    m.InitDbl(m.dirbit1, m.movbit1, m.dir1, m.dirbit2, m.movbit2, m.dir2);
  // A sampleHome of 0 stands for no automatic home: Home refuses it when online and SensorMap
  // returns at once.
  sampleHome = detectorHome = 0;
  Scan(Key("Hardware", "GoniometerHome"), "%lf %lf", &sampleHome, &detectorHome);
  // Only a base whose home is defined is offered a home (a lost motor
  // position file, for one).
  homeAvailable = HomeDefined() ? 1 : 0;
  char base[32] = "Vert";
  double unused = 0;
  // The width of 31 leaves room for the terminator in the 32-byte buffer. Any word other than
  // Horz, in either case, means a vertical base.
  Scan(Key("Hardware", "Base"), "%31s %lf", base, &unused);
  horizontal = strcasecmp(base, "Horz") == 0;
  range1 = AngleRange{};
  range1.bitA = range1.bitB = -1, range1.stateA = range1.stateB = 0;
  if (horizontal)
    range1.min1 = 10, range1.max1 = 100, range1.min2 = 10, range1.max2 = 100;
  else
    range1.min1 = -50, range1.max1 = 120, range1.min2 = 30, range1.max2 = 200;
  // The copy is taken before the keys are read, so range2 starts from the built-in defaults and
  // not from limits configured for range1.
  range2 = range1;
  // Later keys win over earlier ones, and a key with fewer than four numbers changes just the
  // leading ones.
  for (auto [sec, key] : {std::pair{"Hardware", "GoniometerSafetyLimits"},
                          std::pair{"Angle", "GoniometerSafetyLimits"},
                          std::pair{"Angle", "GoniometerSafetyLimits1"}})
    Scan(Key(sec, key), "%lf %lf %lf %lf", &range1.min1, &range1.max1, &range1.min2, &range1.max2);
  Scan(Key("Angle", "GoniometerSafetyLimits2"), "%lf %lf %lf %lf", &range2.min1, &range2.max1,
       &range2.min2, &range2.max2);
  for (auto [sec, key] : {std::pair{"Hardware", "GoniometerSafetySwitchConfig"},
                          std::pair{"Angle", "GoniometerSafetySwitchConfig"},
                          std::pair{"Angle", "GoniometerSafetySwitchConfig1"}})
    Scan(Key(sec, key), "%d %d %d %d", &range1.bitA, &range1.stateA, &range1.bitB, &range1.stateB);
  Scan(Key("Angle", "GoniometerSafetySwitchConfig2"), "%d %d %d %d", &range2.bitA, &range2.stateA,
       &range2.bitB, &range2.stateB);
  Scan(Key("Angle", "override"), "%d %d %d %d", &m.overridebit1, &m.overridestate1, &m.overridebit2,
       &m.overridestate2);
  m.overridemessage = Key("Angle", "overridemessage");
  // The sample-stage override is the goniometer's own test (sample axis only).
  m.ownOverrideEnable = 0;
  Scan(Key("Angle", "homeafterinit"), "%d", &homeAfterInit);
  Scan(Key("Angle", "reversedscale"), "%d", &reversedScale);
  // Reads [Hardware] Focusing, whose third value is the detector angle
  // when probes are fitted.
  FocusingProbesConfig();
  // Read after the focusing probes, so a second number here has the last word on probeAngle.
  Scan(Key("Hardware", "LargeSample"), "%d %lf", &largeSample, &probeAngle);
  largeSampleSet.IoBitSetConfig(1, "Hardware", "LargeSampleConfig");
  Scan(Key("Angle", "HomeZStagePos"), "%lf", &homeZStagePos);
  const char* offsets[4] = {"AuxRTDetOffset", "AuxMainDetOffset", "MainDetOffset",
                            "RefRTDetOffset"};
  for (int i = 0; i < 4; ++i) Scan(Key("Hardware", offsets[i]), "%lf", &detOffsets[i]);
  Scan(Key("Angle", "HomeOnInit"), "%d %lf", &homeOnInit, &homeOnInitAngle);
  sampleAngleOffset = detectorAngleOffset = 0;
  configured = 1;
  return 1;
}

// ---- position file record ----

int GonioBase_Class::GetPosition(const unsigned char* r) {
  // A stored count of more than a full turn is treated as unusable and becomes 0, each axis by
  // itself. At 400 steps per degree the bound is 144000. The scales must already be configured.
  // fabs works in double, so the most negative 32-bit value has a proper magnitude too.
  sampleSteps = detectorSteps = 0;
  const std::int32_t s1 = RecordGet32(r), s2 = RecordGet32(r + 4);
  sampleSteps = std::fabs(s1) > 360 * stepsPerDegree1 ? 0 : s1;
  detectorSteps = std::fabs(s2) > 360 * stepsPerDegree2 ? 0 : s2;
  return 0;
}

void GonioBase_Class::PutPosition(unsigned char* r) const {
  RecordPut32(r, sampleSteps);
  RecordPut32(r + 4, detectorSteps);
}

// Redefines where the axes are taken to stand; nothing is moved or saved, and needsHome stays as
// it was.
int GonioBase_Class::SetPosition(double a1, double a2) {
  sampleSteps = StepRound(a1 * stepsPerDegree1);
  detectorSteps = StepRound(a2 * stepsPerDegree2);
  return 1;
}

double GonioBase_Class::GetAngle() const { return GetAxisAngle(0); }

double GonioBase_Class::GetAxisAngle(int axis) const {
  // A zero scale on either axis gives 0 for both, which avoids the division.
  if (stepsPerDegree1 == 0 || stepsPerDegree2 == 0) return 0;
  return axis == 0 ? sampleSteps / stepsPerDegree1 : detectorSteps / stepsPerDegree2;
}

// ---- checks ----

int GonioBase_Class::OverrideActive() {
  // A negative first bit switches the override off altogether, whatever the second bit holds.
  if (GonioOffline() || motor.overridebit1 < 0) return 0;
  // The override counts as active only if each of three readings in a row finds at least one of
  // the two inputs in its active state, so a short pulse does not block the sample stage.
  for (int i = 0; i < 3; ++i) {
    if (!InputBitMatchesStrict(motor.overridebit1, motor.overridestate1) &&
        !InputBitMatchesStrict(motor.overridebit2, motor.overridestate2))
      return 0;
  }
  return 1;
}

int GonioBase_Class::AngleAllowed(double angle, int transmission) {
  (void)transmission;
  if (!limitedRange || GonioOffline()) return 1;
  // With a switch configured, the limited range applies only while that input is in its state;
  // with no switch it applies whenever limitedRange is set.
  if (limitedBit >= 0 && !InputBitMatchesStrict(limitedBit, limitedState)) return 1;
  // The present angle has to lie in the window as well as the target. With a window of 0 to 40,
  // going from 50 to 30 is not allowed.
  const double cur = GetAngle();
  return angle >= limitedLower && angle <= limitedUpper && cur >= limitedLower &&
                 cur <= limitedUpper
             ? 1
             : 0;
}

int GonioBase_Class::LimitSwitchCheck(int showMessage) {
  if (GonioOffline()) return 0;
  // An axis is reported only when both of its limit bits are on: 0x05 for axis 1, 0x28 for axis 2.
  // A single active limit returns 0, which leaves the way open for a move off the switch.
  const int status = motor.StatusDbl();
  const bool same1 = limLower1 == limUpper1, same2 = limLower2 == limUpper2;
  const bool sameAll = same1 && same2 && limLower1 == limLower2;
  // When one input serves both limits, a single switch sets both bits, so the message speaks of
  // backoff instead of two active switches. showMessage silences that case only; the return value
  // is 1 either way.
  auto report = [&](bool same, const char* sameText, const char* otherText) {
    if (same) {
      if (showMessage) ShowErrorBoxLogged(sameText);
    } else {
      ShowErrorBoxLogged(otherText);
    }
    return 1;
  };
  // The test for all limits comes first because that status would also satisfy the two single-axis
  // tests below.
  if ((status & kStatusLimits) == kStatusLimits)
    return report(sameAll,
                  "Goniometer error:  Axis #1 and/or Axis #2 has an activated limit, but "
                  "configuration does not permit automatic backoff from limit.",
                  "Goniometer error:  All limit switches are activated.");
  if ((status & 0x05) == 0x05)
    return report(same1,
                  "Goniometer error:  Axis #1 has an activated limit, but configuration does not "
                  "permit automatic backoff from limit.",
                  "Goniometer error:  Both Axis #1 limit switches are activated.");
  if ((status & 0x28) == 0x28)
    return report(same2,
                  "Goniometer error:  Axis #2 has an activated limit, but configuration does not "
                  "permit automatic backoff from limit.",
                  "Goniometer error:  Both Axis #2 limit switches are activated.");
  return 0;
}

void GonioBase_Class::PositionLost(int delta1, int delta2) {
  // Where the controller stopped: the steps it did not make are taken back.
  if (!motor.linkFailed) {
    // The counter must already hold the target when this runs. For a target of 4000 with 120 steps
    // left, a move from 3500 ends at 3880 and one from 4500 ends at 4120. After a lost link the
    // remaining counts are not used, and the counters stay at the target until the next home.
    sampleSteps -= delta1 >= 0 ? motor.remaining1 : -motor.remaining1;
    detectorSteps -= delta2 >= 0 ? motor.remaining2 : -motor.remaining2;
  }
  needsHome = 1;
}

// ---- moves ----

int GonioBase_Class::MoveAngle(double angle, int transmission, int ignoreLimitError) {
  return MoveAxes(angle, 0, angle, 0, transmission, ignoreLimitError);
}

int GonioBase_Class::ScatterDet(double scatter, double sampleAngle, double basePosition,
                                int transmission) {
  const int r = MoveScatterDet(scatter, sampleAngle, transmission);
  // The base position is remembered only when the move succeeded, so a refused or failed move
  // leaves the earlier one in place.
  if (r == kAngleMoved) storedAngle = basePosition;
  return r;
}

int GonioBase_Class::ScatterSample(double scatter, double sampleAngle, double basePosition,
                                   int transmission) {
  const int r = MoveScatterSample(scatter, sampleAngle, transmission);
  if (r == kAngleMoved) storedAngle = basePosition;
  return r;
}

int GonioBase_Class::MoveScatterDet(double detOffset, double angle, int transmission) {
  return MoveAxes(angle, 0, angle, detOffset, transmission, 0);
}

int GonioBase_Class::MoveScatterSample(double sampleOffset, double angle, int transmission) {
  return MoveAxes(angle, sampleOffset, angle, 0, transmission, 0);
}

int GonioBase_Class::MoveTotal(double angle, double sampleOffset, double detOffset,
                               int transmission, int ignoreLimitError) {
  // A vertical base doubles the detector angle in MoveAxes, so half the offset goes in to get the
  // whole one out: angle 20 and offset 4 give 2 * 22 = 44, which is 2 * 20 + 4.
  return MoveAxes(angle, sampleOffset, angle + detOffset / 2, 0, transmission, ignoreLimitError);
}

int GonioBase_Class::MoveAxes(double angle, double sampleOffset, double detAngle, double detOffset,
                              int transmission, int ignoreLimitError) {
  const bool remote = DDE_mode.load() != 0 && remoteMove;
  if (remote) DDE_GetInt(motor.backlash, "backlash=");
  // Both flags describe the present move. They are cleared here so that the keptOutside tests
  // below do not see the result of an earlier one.
  clamped = keptOutside = 0;
  if (!SysInitFlagsHave(0x3FFF)) return kAngleRefused;
  // This request changes the stored home and moves nothing, so the caller gets the refused result
  // even when the change was made.
  if (remote && DDE_HasKey("homechange")) {
    HomeChange();
    return kAngleRefused;
  }
  // A target that is not a number would pass every range comparison, and
  // one beyond the 32-bit step counters would wrap: refused before anything
  // is sent.
  const double sampleTarget = (angle + sampleOffset + sampleAngleOffset) * stepsPerDegree1;
  const double detectorTarget = (detAngle + detOffset + detectorAngleOffset) * stepsPerDegree2;
  // A comparison with NaN is false, so the negated form refuses it. The factor of 2 covers a
  // vertical base, where the detector travels to twice its angle.
  if (!(std::fabs(sampleTarget) < 1e9) || !(std::fabs(2 * detectorTarget) < 1e9)) {
    ShowErrorBoxLogged("The goniometer target is not a finite angle; nothing was moved.");
    return kAngleRefused;
  }
  // Offline there is no real position to lose, so the moves go on.
  if (needsHome && !GonioOffline()) {
    ShowErrorBoxLogged(
        "Goniometer position is not known after a limit switch stop or a lost link.  Home the "
        "goniometer before moving it.");
    return kAngleRefused;
  }
  if (LimitSwitchCheck(1)) return kAngleRefused;
  // Read once here but applied later, when it is known whether the sample stage would have to
  // move; a move of the detector alone is still carried out.
  const int overrideOn = OverrideActive();
  LastRequestedAngle = angle;
  if (transmission && FocusingProbeGuard(0, 2.0)) {
    ShowErrorBox("Goniometer error:  Focusing + Transmission is not allowed.");
    return kAngleRefused;
  }
  transmissionMove = transmission;
  // No monochromator detector is selected here: a horizontal base sends
  // transmission straight through.
  if (transmission && horizontal) angle = detAngle = 90;
  // Taken after the transmission rule above, so on a horizontal base it is already 90 for a
  // transmission move. The later changes to angle concern the sample axis alone.
  const double a = detAngle;
  detectorOffset = 0;
  angle += sampleOffset + sampleAngleOffset;
  AngleClampAxis1(angle);
  if (keptOutside) {
    ShowErrorBoxLogged(
        "Current Goniometer setting is outside safe range.  Cannot move stages.  #1A");
    return kAngleError;
  }
  // Has to come before sampleSteps takes the target, because AngleAllowed reads the present angle
  // from that counter.
  const int movable = AngleAllowed(angle, transmission);
  const int target1 = StepRound(angle * stepsPerDegree1);
  int delta1 = target1 - sampleSteps;
  if (overrideOn && delta1 != 0) {
    ShowErrorBoxLoggedS(StrPrintf(
        "Can not move sample stage.\nOverride Active: bits=%d,%d, states=%d,%d\n",
        motor.overridebit1, motor.overridebit2, motor.overridestate1, motor.overridestate2));
    RepaintRequest();
    return kAngleRefused;
  }
  const int oldSample = sampleSteps, oldDetector = detectorSteps;
  // From here on the counter holds the target and not the real position, so each exit without a
  // completed move has to restore or correct it.
  sampleSteps = target1;
  bool limitedApplied = false;
  if (!movable && delta1 != 0) {
    // The motor makes only the part below one degree and the user sets the rest by hand: at 400
    // steps per degree, 4150 becomes 150 and -4150 becomes -150. sampleSteps keeps the full
    // target, since that is where the stage stands afterwards.
    delta1 = limitedNoRemainder ? 0 : delta1 % static_cast<int>(stepsPerDegree1);
    limitedApplied = true;
    ShowInfoBoxFlag(StrPrintf("The goniometer is currently in 'limited range' mode.\nAfter the "
                              "detector arm is done moving, you will need to manually set the "
                              "sample stage to %.3f\xB0",
                              target1 / stepsPerDegree1)
                        .c_str(),
                    1);
  }
  // Stays 0 when none of the branches below picks a detector target, and the detector then does
  // not move.
  int delta2 = 0;
  auto detectorTo = [&](double d) {
    const int target2 = StepRound(d * stepsPerDegree2);
    delta2 = target2 - detectorSteps;
    detectorSteps = target2;
  };
  // A plain angle of 0 does not send the detector to 0. In that case a horizontal base only brings
  // it up to 30, and a vertical base moves it only for probes or a large sample.
  if (a != 0 || transmission || detectorAngleOffset != 0 || detOffset != 0) {
    // On a vertical base the detector goes to twice the angle, plus 180 on a reversed scale: 30
    // gives 60 or 240. Transmission replaces this with a fixed straight-through position, and the
    // offsets are added afterwards in both cases.
    double d = horizontal ? a : 2 * a + (reversedScale ? 180 : 0);
    if (transmission) d = horizontal ? 90 : (reversedScale ? 360 : 180);
    d += detOffset + detectorOffset + detectorAngleOffset;
    AngleClampAxis2(d);
    if (keptOutside) {
      // Only the sample counter needs restoring, because detectorTo has not run yet.
      sampleSteps = oldSample;
      ShowErrorBoxLogged(
          "Current Goniometer setting is outside safe range.  Cannot move stages.  #1B");
      return kAngleError;
    }
    detectorTo(d);
  } else if (horizontal) {
    if (GetAxisAngle(1) < 30) detectorTo(30);
  } else if (FocusingProbeGuard(0, 2.0) || LargeSamplePresent()) {
    detectorTo(probeAngle);
  }
  if (!GonioOffline()) {
    const int status = motor.MoveDbl(delta1, delta2, kMoveNormal);
    // A refused move made no steps, so both old counts are still right and no new home is needed.
    if (motor.moveRefused) {
      sampleSteps = oldSample, detectorSteps = oldDetector;
      return kAngleRefused;
    }
    // Checked before the limit bits, because without an answer from the controller the status says
    // nothing about the switches. The counters are saved after the correction in both failure
    // branches.
    if (motor.linkFailed) {
      PositionLost(delta1, delta2);
      SaveCal();
      ShowErrorBoxLogged(
          "Goniometer move failed: the controller did not answer.  The goniometer must be homed.");
      return kAngleError;
    }
    if (!ignoreLimitError && GonioHasLimit(status)) {
      PositionLost(delta1, delta2);
      SaveCal();
      ShowErrorBoxLogged("Goniometer limit switch error. #1");
      clamped = 0;
      LimitSwitchCheck(1);
      return kAngleError;
    }
    if (limitedApplied)
      ShowInfoBoxFlag(
          StrPrintf("Manually set the sample stage to %.3f\xB0", sampleSteps / stepsPerDegree1)
              .c_str(),
          1);
  }
  // Reached offline too, so simulated positions are saved like real ones.
  SaveCal();
  return kAngleMoved;
}

int GonioBase_Class::MoveSteps(int steps1, int steps2) {
  // Takes relative steps and leaves the counters alone; the caller must already have changed them
  // by the same amounts, since SaveCal stores them on success. The result is 1 on both outcomes,
  // and a failure shows in needsHome.
  const int status = motor.MoveDbl(steps1, steps2, kMoveLash2);
  if (GonioHasLimit(status) || motor.linkFailed) {
    needsHome = 1;
    ShowErrorBoxLogged("Goniometer limit switch error. #2");
    if (LimitSwitchCheck(1)) return 1;
  } else {
    SaveCal();
  }
  return 1;
}

int GonioBase_Class::MoveAbs(double a1, double a2) {
  // A limit or link failure is reported as 1 here, the reverse of Park. Unlike MoveAxes, this path
  // does not clamp to the ranges, test needsHome or save the counters.
  if (LimitSwitchCheck(1)) return 1;
  const int overrideOn = OverrideActive();
  const int t1 = StepRound(a1 * stepsPerDegree1), t2 = StepRound(a2 * stepsPerDegree2);
  const int delta1 = t1 - sampleSteps, delta2 = t2 - detectorSteps;
  if (overrideOn && delta1 != 0) {
    ShowErrorBoxLoggedS(StrPrintf(
        "Can not move sample stage.\nOverride Active: bits=%d,%d, states=%d,%d", motor.overridebit1,
        motor.overridebit2, motor.overridestate1, motor.overridestate2));
    RepaintRequest();
    return 0;
  }
  // The counters take the target first because PositionLost subtracts the unmade steps from it.
  sampleSteps = t1, detectorSteps = t2;
  if (GonioOffline()) return 0;
  const int status = motor.MoveDbl(delta1, delta2, kMoveNormal);
  if (GonioHasLimit(status) || motor.linkFailed) {
    PositionLost(delta1, delta2);
    ShowErrorBoxLogged("Goniometer limit switch error. (Move Absolute)");
    LimitSwitchCheck(1);
    return 1;
  }
  return 0;
}

int GonioBase_Class::Park(int validate) {
  if (!configured) return 1;
  // A park angle of -999999 leaves that axis at its present angle.
  const double t1 = parkAngle1 == -999999 ? GetAxisAngle(0) : parkAngle1;
  const double t2 = parkAngle2 == -999999 ? GetAxisAngle(1) : parkAngle2;
  if (MoveAbs(t1, t2) != 0) return 0;
  if (!validate || (parkBit1 < 0 && parkBit2 < 0)) return 1;
  if (!InputBitMatches(parkBit1, parkState1) || !InputBitMatches(parkBit2, parkState2)) {
    ShowErrorBoxLogged("Gonio Park error #1  (park switch should have been active).");
    return 0;
  }
  // Two degrees away the park switches must have released. This catches a switch that is stuck on,
  // which the first check alone would accept. The axes then go back to the park position.
  MoveAbs(t1 + 2, t2 + 2);
  if (InputBitMatchesStrict(parkBit1, parkState1) || InputBitMatchesStrict(parkBit2, parkState2)) {
    ShowErrorBoxLogged("Gonio Park error #2  (park switch should have not been active).");
    return 0;
  }
  return MoveAbs(t1, t2) == 0 ? 1 : 0;
}

int GonioBase_Class::WholeStepAlign() {
  if (GonioOffline() || LimitSwitchCheck(1) || OverrideActive()) return 0;
  double w = motor.wstep1;
  if (w < 0) w = 0;
  if (w > stepsPerDegree1) w = stepsPerDegree1;
  motor.wstep1 = w;
  // A whole step of 0 turns alignment off and also keeps zero out of the remainders below.
  if (w == 0) return 1;
  const double f = horizontal || stepsPerDegree1 > stepsPerDegree2 ? 4 : 8;
  // Finds the distance to the nearest multiple of 4 * w. With w = 10 and a count of 1035 the
  // remainder is 35; that is at least 20, so it becomes -5, and the stage moves 5 steps up to
  // 1040. Negative counts give negative remainders and use the second branch.
  int m = sampleSteps % static_cast<int>(4 * w);
  if (m >= 2 * w)
    m -= static_cast<int>(4 * w);
  else if (m <= -2 * w)
    m += static_cast<int>(4 * w);
  // The same rounding for the detector on a grid of f * w. With f = 8 and w = 10, a count of 130
  // leaves 50, which becomes -30, so the axis moves to 160.
  int h = detectorSteps % static_cast<int>(f * w);
  if (h >= w * f / 2)
    h -= static_cast<int>(f * w);
  else if (h <= -w * f / 2)
    h += static_cast<int>(f * w);
  // Changed before the move because MoveSteps does not touch the counters and saves them as they
  // are.
  sampleSteps -= m;
  detectorSteps -= h;
  return MoveSteps(-m, -h);
}

int GonioBase_Class::HomeChange() {
  if (!remoteMove || !HomeDefined() || !SysInitFlagsHave(0x3FFF)) return 0;
  // An old or new position missing from the request defaults to the present counter, so sending
  // only the new value means that the axis really stands there now.
  int old1 = sampleSteps, old2 = detectorSteps, new1 = sampleSteps, new2 = detectorSteps;
  double v = 0;
  const bool has1 = DDE_GetDouble(v, "posnew1=");
  if (has1) new1 = static_cast<int>(v * stepsPerDegree1 + 0.5);
  const bool has2 = DDE_GetDouble(v, "posnew2=");
  if (has2) new2 = static_cast<int>(v * stepsPerDegree2 + 0.5);
  if (DDE_GetDouble(v, "posold1=")) old1 = static_cast<int>(v * stepsPerDegree1 + 0.5);
  if (DDE_GetDouble(v, "posold2=")) old2 = static_cast<int>(v * stepsPerDegree2 + 0.5);
  if (!has1 && !has2) return 0;
  const std::string previous = Key("Hardware", "GoniometerHome");
  // The home shifts by the difference between the new and the old reading. At 400 steps per
  // degree, a home of 90, posnew1 of 20.1 and posold1 of 20 give (36000 + 8040 - 8000) / 400 =
  // 90.1. The counters themselves do not change until the next home.
  if (has1) sampleHome = (StepRound(sampleHome * stepsPerDegree1) + new1 - old1) / stepsPerDegree1;
  if (has2)
    detectorHome = (StepRound(detectorHome * stepsPerDegree2) + new2 - old2) / stepsPerDegree2;
  const std::string value = StrPrintf("%.4f %.4f", sampleHome, detectorHome);
  HardwareCnfPut("Hardware", "GoniometerHome", value.c_str());
  const std::string line =
      StrPrintf("[Hardware] GoniometerHome=%s (previous=%s)", value.c_str(), previous.c_str());
  LogMessageS(line);
  DDE_Return = line;
  return 1;
}

// ---- homing ----

void GonioBase_Class::NormalStopSwitches() {
  // Puts the limit inputs back as stop switches with no home input. HomeProcedure and SensorMap
  // must end with this, or later moves would run without limit stops. The controller is
  // initialised again after each change of switches.
  motor.SetStopSwitchesDbl(limUpper1, limLower1, -1, limUpper2, limLower2, -1, 3);
  motor.ReInitDbl(motor.dirbit1, motor.movbit1, motor.dir1, motor.dirbit2, motor.movbit2,
                  motor.dir2);
}

// Homes in two phases: a coarse one towards the limit switch on the homing side, then a fine one
// in the opposite direction onto the home sensor. It does not set the counters; Home does that
// when the result is 1.
int GonioBase_Class::HomeProcedure() {
  Motor_Class& m = motor;
  const double d1 = m.homedir1, d2 = m.homedir2;
  const double s1 = stepsPerDegree1, s2 = stepsPerDegree2;
  auto reinit = [&] { m.ReInitDbl(m.dirbit1, m.movbit1, m.dir1, m.dirbit2, m.movbit2, m.dir2); };
  auto steps = [](double v) { return static_cast<int>(v); };
  // A lost link or a "hardcancel" ends the procedure between its moves.
  auto lost = [&] { return m.linkFailed != 0 || HardCancelFlag.load() != 0; };
  // Coarse phase with the home ramp and the coarse home inputs as limits.
  const int keepRamp = m.rampsize, keepHomeState = m.homestate;
  const double keepFactor = m.rampfactor;
  // The coarse inputs are limit switches, so the home state has to be the limit state while they
  // serve as home inputs. The restore below undoes this together with the ramp.
  m.rampfactor = homeRampFactor, m.rampsize = homeRamp, m.homestate = m.limstate;
  auto restore = [&] {
    m.rampfactor = keepFactor, m.rampsize = keepRamp, m.homestate = keepHomeState;
  };
  std::string text;
  // The limit slots are empty for the first search, and the coarse inputs take the home slots.
  m.SetStopSwitchesDbl(-1, -1, coarseHome1, -1, -1, coarseHome2, 3);
  reinit();
  // Backs off half a degree plus the ramp length, against the homing direction. At 400 steps per
  // degree with a ramp of 1400 that is 200 + 1400 = 1600 steps, or 4 degrees.
  const int back1 = -steps(d1 * (0.5 * s1 + homeRamp)), back2 = -steps(d2 * (0.5 * s2 + homeRamp));
  // With one input for both axes, a stop does not tell which axis reached its switch. Both are
  // driven and backed off together first, then each is searched and backed off alone.
  if (sharedLimitInput) {
    m.MoveDbl(steps(d1 * s1 * 120), steps(d2 * s2 * 120), kMoveSensorSearch);
    m.MoveDbl(back1, back2, kMoveNormal);
    m.MoveDbl(steps(d1 * s1 * 120), 0, kMoveSensorSearch);
    m.MoveDbl(back1, 0, kMoveNormal);
    m.MoveDbl(0, steps(d2 * s2 * 190), kMoveSensorSearch);
    m.MoveDbl(0, back2, kMoveNormal);
  } else {
    // Separate inputs allow each axis to be searched in turn, followed by a single back-off for
    // both.
    m.MoveDbl(steps(d1 * s1 * 120), 0, kMoveSensorSearch);
    m.MoveDbl(0, steps(d2 * s2 * 190), kMoveSensorSearch);
    m.MoveDbl(back1, back2, kMoveNormal);
  }
  if (lost()) {
    restore();
    NormalStopSwitches();
    ShowErrorBoxLogged(m.linkFailed ? "Goniometer home failed: the controller did not answer."
                                    : "Goniometer home cancelled.");
    return 0;
  }
  int status = m.StatusDbl();
  // After the back-off the coarse inputs should be released. If something is still active, the
  // axes go back another half degree before this counts as an error.
  if (status != 0) status = m.MoveDbl(-steps(d1 * 0.5 * s1), -steps(d2 * 0.5 * s2), kMoveNormal);
  if (status != 0 && !lost()) status = m.StatusDbl();
  if (status != 0 || lost()) {
    restore();
    NormalStopSwitches();
    ShowErrorBoxLoggedS(
        StrPrintf(sharedLimitInput ? "CoarseHomeSensor was active after initial home.  status=%x"
                                   : "CoarseHomeSensors were active after initial home.  status=%x",
                  status));
    return 0;
  }
  if (sharedLimitInput) {
    restore();
    NormalStopSwitches();
    // With a shared input the second approach uses the ordinary limit stops, one axis at a time,
    // so the axis being moved is known to be the one that tripped it. Either limit bit of that
    // axis is accepted, because the homing direction decides which end is reached.
    status = m.MoveDbl(steps(d1 * s1 * 120), 0, kMoveLash2);
    if (!(status & 0x05)) {
      ShowErrorBoxLoggedS(StrPrintf("CoarseHomeSensor not found for axis #1.  status=%x", status));
      return 0;
    }
    status = m.MoveDbl(0, steps(d2 * s2 * 190), kMoveLash2);
    if (!(status & 0x28)) {
      ShowErrorBoxLoggedS(StrPrintf("CoarseHomeSensor not found for axis #2.  status=%x", status));
      return 0;
    }
  } else {
    // The second approach takes both axes together with the limits active again. They stand just a
    // few degrees off the switches, so 20 degrees of travel is allowed instead of the long search
    // distances.
    m.SetStopSwitchesDbl(limUpper1, limLower1, coarseHome1, limUpper2, limLower2, coarseHome2, 3);
    reinit();
    status = m.MoveDbl(steps(d1 * s1 * 20), steps(d2 * s2 * 20), kMoveLash2);
    // The slow home ramp was needed up to here; the fine phase runs with the normal ramp.
    restore();
    if (!(status & 0x05) || !(status & 0x28)) {
      NormalStopSwitches();
      ShowErrorBoxLoggedS(StrPrintf("CoarseHomeSensors were not found.  status=%x", status));
      return 0;
    }
  }
  // Fine phase on the home sensors.
  m.homestate = m.homestatefinecnf;
  m.SetStopSwitchesDbl(-1, -1, fineHome1, -1, -1, fineHome2, 3);
  reinit();
  int final = 0;
  if (sharedHomeSensor) {
    // The minus sign makes the axis leave the coarse switch and travel back towards its fine
    // sensor.
    status = m.MoveDbl(-steps(20 * d1 * s1), 0, kMoveHomeApproach);
    if (!(status & kStatusHome1)) {
      NormalStopSwitches();
      ShowErrorBoxLogged("Goniometer home error on stage #1");
      return 0;
    }
    // Axis 1 moves half a degree off the shared sensor to free the input for axis 2. When axis 2
    // has been found and moved off as well, the last move brings both back by the same half
    // degree, so that the final status can show both home bits.
    m.MoveDbl(steps(0.5 * d1 * s1), 0, kMoveLash2);
    status = m.MoveDbl(0, -steps(20 * d2 * s2), kMoveHomeApproach);
    if (!(status & kStatusHome2)) {
      NormalStopSwitches();
      ShowErrorBoxLogged("Goniometer home error on stage #2");
      return 0;
    }
    m.MoveDbl(0, steps(0.5 * d2 * s2), kMoveLash2);
    final = m.MoveDbl(-steps(0.5 * d1 * s1), -steps(0.5 * d2 * s2), kMoveLash2);
  } else if (sharedLimitInput) {
    final = m.MoveDbl(-steps(20 * d1 * s1), -steps(20 * d2 * s2), kMoveHomeApproach);
  } else {
    // Steps the axis 0.05 degrees at a time, at most 12 times or 0.6 degrees, until its fine
    // sensor is off both before and after a step. A sensor that is off from the start costs one
    // step; one released by the first step is confirmed by a second. This gives the final approach
    // a clear start off the sensor.
    auto clear = [&](int axis, int bit, const char* warn, const char* fail) {
      const int step = -steps((axis == 1 ? d1 * s1 : d2 * s2) * 0.05);
      int before = m.StatusDbl(), moved = 0;
      for (int i = 0; i < 12 && !lost(); ++i) {
        const int after =
            axis == 1 ? m.MoveDbl(step, 0, kMoveNormal) : m.MoveDbl(0, step, kMoveNormal);
        const bool was = before & bit, is = after & bit;
        if (!was && !is) {
          before = after;
          break;
        }
        moved += step;
        // Only steps that end with the sensor still active add a warning, so a sensor released by
        // the first step leaves no text.
        if (is) text += StrPrintf(warn, was, before, is, after, moved / (axis == 1 ? s1 : s2));
        before = after;
      }
      if (before & bit) {
        NormalStopSwitches();
        ShowErrorBoxLogged(fail);
        return false;
      }
      return true;
    };
    if (!clear(1, kStatusHome1, kFine1Text,
               "Could not deactivate FineHomeSensor#1.  Sensor may be broken.\n\nGoniometer home "
               "Failed."))
      return 0;
    if (!clear(2, kStatusHome2, kFine2Text,
               "Could not deactivate FineHomeSensor#2.  Sensor may be broken.\n\nGoniometer home "
               "Failed!"))
      return 0;
    final = m.MoveDbl(-steps(20 * d1 * s1), -steps(20 * d2 * s2), kMoveHomeApproach);
  }
  // The configured state goes back before the switches are set, as the home inputs are no longer
  // in use after this.
  m.homestate = keepHomeState;
  NormalStopSwitches();
  // The home counts only if the last move reports both sensors. Collected warnings are just logged
  // on failure, since the error box is shown anyway; after a success they are shown to the user.
  if (!HomeBits(final) || lost()) {
    if (!text.empty()) LogMessageS(text);
    ShowErrorBoxLogged("Goniometer home error");
    return 0;
  }
  if (!text.empty()) ShowErrorBoxLoggedS(text);
  return 1;
}

int GonioBase_Class::Home() {
  const bool remote = DDE_mode.load() != 0 && remoteMove;
  // Clears a cancel left from earlier, which would otherwise end HomeProcedure after its first
  // moves.
  HardCancelFlag = 0;
  if (!GonioOffline()) {
    if (limitedRange) {
      ShowErrorBoxLogged("Can not home 'limited range' goniometer");
      return 0;
    }
    if (!HomeDefined()) {
      if (DDE_mode.load() != 0)
        DDE_Return += " Warning: Can not home goniometers.  Home parameters are not defined.";
      return 0;
    }
    if (motor.MasterOverrideActive(1)) return 0;
    if (LimitSwitchCheck(1)) return 0;
    if (OverrideActive()) {
      ShowErrorBoxLoggedS(StrPrintf(
          "Can not home sample goniometers.\nOverride Active: bits=%d,%d, states=%d,%d",
          motor.overridebit1, motor.overridebit2, motor.overridestate1, motor.overridestate2));
      RepaintRequest();
      return 0;
    }
    if (remote) {
      // This request only toggles the home log and returns 1 without moving anything.
      if (DDE_HasKey("loghome")) {
        MotorHomeLog = !MotorHomeLog;
        return 1;
      }
      DDE_GetInt(motor.backlash, "backlash=");
    }
    if (sampleHome == 0) {
      if (DDE_mode.load() == 0)
        ShowErrorBoxLogged(
            "Current hardware configuration does not support automatic homing of goniometers");
      return 0;
    }
    if (!HomeProcedure()) {
      // The axes have moved by an amount the counters do not know, so angle moves stay blocked
      // until a home succeeds.
      needsHome = 1;
      return 0;
    }
  }
  // The axes now stand on the fine sensors, so the counters take the configured home angles.
  // Offline this happens without a search.
  sampleSteps = StepRound(sampleHome * stepsPerDegree1);
  detectorSteps = StepRound(detectorHome * stepsPerDegree2);
  // Must be cleared before the move below, which MoveAxes would refuse otherwise.
  needsHome = 0;
  // Set for this one move and cleared before the result is looked at, so a failed move does not
  // leave it on.
  noRangeCheck = 1;
  const int moved = MoveAngle(homeAngle, 0, 0);
  noRangeCheck = 0;
  if (moved != kAngleMoved) return 0;
  if (LimitSwitchCheck(1)) return 0;
  needsHome = 0;
  return 1;
}

void GonioBase_Class::StatusText(std::string& text) {
  text += StrPrintf("Angle of Incidence = %.2f\xB0", GetAxisAngle(0));
  text += "\n\n";
  FocusingProbesReport(text);
}

// ---- sensor map ----

int GonioBase_Class::SensorMap(int mode, double from, double to, double step) {
  // Mode 700 scans both axes together, 701 the sample and 702 the detector. A result of 0 means
  // the mode was not taken up; later returns are 1, also after an error.
  if (sampleHome == 0 || mode < 700 || mode > 702) return 0;
  if (!(step > 0) || !std::isfinite(from) || !std::isfinite(to)) {
    ShowErrorBox("Sensor map: the step must be positive and the limits numbers.");
    return 1;
  }
  // Read before homing, which moves both axes, so that the map can return to the starting
  // position.
  const double angle = GetAngle(), keep1 = GetAxisAngle(0), keep2 = GetAxisAngle(1);
  const std::string stars(44, '*');
  HardwareStatusText("Homing Stages ...                             ");
  HardwareAction action("Goniometer Sensor Map", 1, 0);
  LogMessageS(stars);
  LogMessageS(StrPrintf("SensorMap#%d from %.3f to %.3f by %.4f", mode, from, to, step));
  if (!(DDE_mode.load() != 0 && DDE_HasKey("nohome")) && Home() == 0)
    LogMessage("Error: Unable to Home Stages.  Continuing with map.");
  // Allows 5 degrees beyond the configured range. The combined mode applies both ranges in turn:
  // with the vertical defaults, a request from -100 to 300 becomes -55 to 125 and then 25 to 125.
  auto clampTo = [&](double lo, double hi) {
    from = std::clamp(from, lo - 5, hi + 5);
    to = std::clamp(to, lo - 5, hi + 5);
  };
  if (mode != 702) clampTo(range1.min1, range1.max1);
  if (mode != 701) clampTo(range1.min2, range1.max2);
  LogMessage(mode == 700   ? "***********Combined Sensor Map************************"
             : mode == 701 ? "************Sample Sensor Map************************"
                           : "***********Detector Sensor Map************************");
  LogMessageS(StrPrintf("scanning from %.3f to %.3f by %.4f", from, to, step));
  const int inputs[4] = {coarseHome1, coarseHome2, fineHome1, fineHome2};
  LogMessageS(StrPrintf("   x   \t%d\t%d\t%d\t%d", inputs[0], inputs[1], inputs[2], inputs[3]));
  // The scan runs with the limit slots empty and the coarse inputs in the home slots, until
  // NormalStopSwitches puts the limits back at the end.
  motor.SetStopSwitchesDbl(-1, -1, coarseHome1, -1, -1, coarseHome2, 3);
  motor.ReInitDbl(motor.dirbit1, motor.movbit1, motor.dir1, motor.dirbit2, motor.movbit2,
                  motor.dir2);
  HardCancelFlag = 0;
  // Counted steps, so that rounding never adds or loses a column.
  for (long i = 0;; ++i) {
    const double x = from + static_cast<double>(i) * step;
    // The tolerance of a tenth of a step keeps the last point despite rounding: from 0 to 1 by
    // 0.1, the point at 1.0 is below 1.01 and is taken, while 1.1 is not.
    if (!(x < to + 0.1 * step)) break;
    const int failed = mode == 700   ? MoveAbs(x, x)
                       : mode == 701 ? MoveAbs(x, keep2)
                                     : MoveAbs(keep1, x);
    if (failed != 0) break;
    const std::string line =
        StrPrintf("%8.3f\t%d\t%d\t%d\t%d", x, ReadInputBit(inputs[0]), ReadInputBit(inputs[1]),
                  ReadInputBit(inputs[2]), ReadInputBit(inputs[3]));
    LogMessageS(line);
    HardwareStatusText((line + "                              ").c_str());
    if (HardCancelFlag.load() != 0) {
      if (DDE_mode.load() != 0) ShowErrorBox("Escape key pressed");
      LogMessage("Escape key pressed");
      break;
    }
  }
  LogMessageS(stars);
  // Also reached after a cancel or a failed move, so the scan still tries to go back to where it
  // began.
  MoveAbs(keep1, keep2);
  NormalStopSwitches();
  // With the limits active again, this move brings the detector to the position that belongs to
  // the sample angle and saves the counters, which MoveAbs does not do.
  MoveAngle(angle, 0, 0);
  action.End();
  return 1;
}
