// The sample tilt stage: configuration, the rotation between sample and
// motor coordinates, moves, homing, the records and the status line.
#include "hardware/motion/translator/sample_tilt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/record_bytes.h"
#include "hardware/motion/translator/translator.h"
#include "platform/message_box.h"
#include "remote/dde_args.h"

namespace {

// RegisterRecords hands out callbacks that hold the addresses of these objects, so they must stay
// in place while their records are registered.
SampleTilt_Class g_tilts[3];
SampleTilt_Class* g_activeTilt = nullptr;

constexpr double kTiltDegPerRad = 180.0 / 3.14159265358979323846;

bool TiltOffline() { return OfflineMode.load() != 0; }

// Numbers missing from the entry leave their variables alone, so callers set defaults first and
// read the overriding entry last. With "1500 0.002" for motor1, k1 and the start delay change and
// the other three stay. Blank text, for which sscanf returns -1, counts as 0 numbers read.
template <typename... T>
int ScanTilt(const std::string& section, const char* key, const char* format, T*... out) {
  const std::string t = HardwareCnfGetS(section, key, "");
  if (t.empty()) return 0;
  const int n = std::sscanf(t.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

double TiltClamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

SampleTilt_Class::SampleTilt_Class() { motor.name = "SampleTilt"; }

SampleTilt_Class& SampleTiltObject(int n) { return g_tilts[n >= 1 && n <= 3 ? n - 1 : 0]; }
SampleTilt_Class* ActiveSampleTilt() { return g_activeTilt; }

// No stage counts as success, in line with MoveXY, which also returns 1 for a stage that is not
// present.
int SampleTiltMoveToAlign(SampleTilt_Class* stage) {
  return stage != nullptr ? stage->MoveXY(stage->alignX, stage->alignY, 0) : 1;
}
void ActiveSampleTiltSet(SampleTilt_Class* stage) { g_activeTilt = stage; }

// ---- coordinates ----

void SampleTilt_Class::SampleToMotor(double X, double Y, double rot, double* x, double* y) {
  // Turns by +rot degrees: at 90 the sample point (1, 0) becomes motor (0, 1).
  const double c = std::cos(rot / kTiltDegPerRad), s = std::sin(rot / kTiltDegPerRad);
  *x = X * c - Y * s;
  *y = X * s + Y * c;
}

// The exact inverse of SampleToMotor, turning by -rot: at 90 motor (0, 1) gives sample (1, 0)
// again. The two must be called with the same rotation, or a position read back differs from the
// one asked for.
void SampleTilt_Class::MotorToSample(double x, double y, double rot, double* X, double* Y) {
  const double c = std::cos(rot / kTiltDegPerRad), s = std::sin(rot / kTiltDegPerRad);
  *X = x * c + y * s;
  *Y = y * c - x * s;
}

// With coupling the sample axes turn with the translator's theta: rotation 10, coupling -1 and
// theta 30 give -20. The result can therefore change while the tilt motors stand still. Without an
// r-theta or theta-only translator the fixed rotation applies.
double SampleTilt_Class::TotalRotation() const {
  if (coupling == 0) return rotation;
  Translator_Class* t = ActiveTranslator();
  if (t == nullptr || (t->isRTheta() == 0 && t->isThetaOnly() == 0)) return rotation;
  return rotation + coupling * t->mGetPos(2);
}

// Both motor axes are needed for either sample axis once there is a rotation; an axis other than 2
// gives X.
double SampleTilt_Class::GetPosRotated(int axis) const {
  double X = 0, Y = 0;
  MotorToSample(CurPos(1), CurPos(2), TotalRotation(), &X, &Y);
  return axis == 2 ? Y : X;
}

// ---- configuration ----

int SampleTilt_Class::Config(const std::string& given, int keepState) {
  present = configured = homed = atHome = 0;
  // With keepState the position state survives, so a stage whose position was valid can still move
  // after its settings are read again. The homed flags are cleared either way.
  if (keepState == 0) positionState = kTiltPosConfigured;
  motor.Motor_Class_Reset();
  // An empty name keeps the section of an earlier call; if there was none, the stage stays not
  // configured and the result is -1.
  if (!given.empty()) section = given;
  if (section.empty()) return -1;
  const std::string& sec = section;
  Motor_Class& m = motor;
  rotation = 0, coupling = 0;
  ScanTilt(sec, "rotation", "%lf %d", &rotation, &coupling);
  if (!std::isfinite(rotation)) rotation = 0;
  k1 = 1000;
  m.startdelay = 0.003, m.rampfactor = 10, m.rampsize = 2000, m.backlash = 40;
  ScanTilt(sec, "motor1", "%lf %lf %lf %d %d", &k1, &m.startdelay, &m.rampfactor, &m.rampsize,
           &m.backlash);
  // Axis 2 takes the step factor of axis 1 unless motor2 gives its own. The ramp and backlash
  // values have one copy for both axes, so those in motor2 replace those of motor1.
  k2 = k1;
  ScanTilt(sec, "motor2", "%lf %lf %lf %d %d", &k2, &m.startdelay, &m.rampfactor, &m.rampsize,
           &m.backlash);
  m.rampsize = std::clamp(m.rampsize, 1, 5000);
  // Written as !(k1 > 0) so that NaN is caught as well as zero and negative values. The factors
  // are divisors in FindRange and must stay positive and finite.
  if (!(k1 > 0) || !std::isfinite(k1)) k1 = 1000;
  if (!(k2 > 0) || !std::isfinite(k2)) k2 = 1000;
  m.PulsePer1 = k1, m.PulsePer2 = k2;
  ScanTilt(sec, "override", "%d %d %d %d", &m.overridebit1, &m.overridestate1, &m.overridebit2,
           &m.overridestate2);
  if (const std::string t = HardwareCnfGetS(sec, "overridemessage", ""); !t.empty())
    m.overridemessage = t;
  m.switchSet.IoBitSetConfig(0, sec.c_str(), "SwitchConfig");
  min1 = min2 = -2, max1 = max2 = 2;
  ScanTilt(sec, "range1", "%lf %lf", &min1, &max1);
  ScanTilt(sec, "range2", "%lf %lf", &min2, &max2);
  // The active state is one value for both axes: a state given in limits2 replaces the one from
  // limits1.
  int lo1 = -1, up1 = -1, lo2 = -1, up2 = -1, state = 1;
  ScanTilt(sec, "limits1", "%d %d %d", &lo1, &up1, &state);
  ScanTilt(sec, "limits2", "%d %d %d", &lo2, &up2, &state);
  m.limlower1 = lo1, m.limupper1 = up1, m.limlower2 = lo2, m.limupper2 = up2;
  // Without home entries the lower limit switches double as home switches, with the same active
  // state. A state given in home1 or home2 goes to the limit switches as well, since limstate is
  // taken from hstate below.
  int hb1 = lo1, hb2 = lo2, hstate = state;
  double limBack = 0.5, ignored = 0;
  ScanTilt(sec, "home1", "%d %d %lf %lf", &hb1, &hstate, &limBack, &ignored);
  ScanTilt(sec, "home2", "%d %d %lf %lf", &hb2, &hstate, &limBack, &ignored);
  ScanTilt(sec, "backoff", "%lf %lf", &limBack, &ignored);
  m.limstate = m.limstatecnf = hstate;
  m.homestate = m.homestatecoarse = m.homestatecoarsecnf = hstate;
  m.homecoarsebit1 = m.homecoarsebit1cnf = hb1;
  m.homecoarsebit2 = m.homecoarsebit2cnf = hb2;
  // The back-off is given in stage units and kept in steps, as a magnitude: 0.5 at 1000 steps per
  // unit gives 500. Axis 1's factor serves both axes.
  m.limback = m.limbackcnf = static_cast<int>(std::fabs(limBack) * k1);
  m.homeback = 0;
  ScanTilt(sec, "wholestep", "%lf", &m.wstep1);
  ScanTilt(sec, "wholestep1", "%lf", &m.wstep1);
  // Axis 2 follows axis 1 unless wholestep2 says otherwise; wholesteps is read last and overrides
  // both.
  m.wstep2 = m.wstep1;
  ScanTilt(sec, "wholestep2", "%lf", &m.wstep2);
  ScanTilt(sec, "wholesteps", "%lf %lf", &m.wstep1, &m.wstep2);
  int d1 = 92, v1 = 93, c1 = -1, d2 = 92, v2 = 93, c2 = -1;
  ScanTilt(sec, "motports1", "%d %d %d", &d1, &v1, &c1);
  ScanTilt(sec, "motports2", "%d %d %d", &d2, &v2, &c2);
  // Only the value -1, which is also the default, gives 16; other values give 1.
  m.dirbit1 = d1, m.movbit1 = v1, m.dir1 = c1 == -1 ? 16 : 1;
  m.dirbit2 = d2, m.movbit2 = v2, m.dir2 = c2 == -1 ? 16 : 1;
  // Home is assumed to lie at the lower end of each range, so this must come after the ranges are
  // read.
  home1 = min1, home2 = min2;
  ScanTilt(sec, "homepos", "%lf %lf", &home1, &home2);
  m.homedir1 = m.homedir2 = -1.0;
  m.homePosition1 = home1, m.homePosition2 = home2;
  homeOnInit = 0;
  ScanTilt(sec, "HomeOnInit", "%d", &homeOnInit);
  m.name = sec;
  // Defaults alone do not make a stage: its section must hold a motor1 or a range1 entry.
  configured =
      !HardwareCnfGetS(sec, "motor1", "").empty() || !HardwareCnfGetS(sec, "range1", "").empty()
          ? 1
          : 0;
  const std::vector<std::string> merged = {"SampleTilt", sec};
  searchMode = -1;
  if (const std::string t = HardwareCnfGetMergedS(merged, "mode", ""); !t.empty())
    std::sscanf(t.c_str(), "%d", &searchMode);
  fineStepX = 0.001;
  double fineY = 0.001;
  if (const std::string t = HardwareCnfGetMergedS(merged, "searchfine", ""); !t.empty())
    std::sscanf(t.c_str(), "%lf %lf", &fineStepX, &fineY);
  // The fine range starts out equal to the fine step, so it must be set after searchfine is read.
  fineRangeX = fineStepX;
  allowSetupJogs = 0;
  if (const std::string t = HardwareCnfGetMergedS(merged, "allowsetupjogs", ""); !t.empty())
    std::sscanf(t.c_str(), "%d", &allowSetupJogs);
  return 0;
}

int SampleTilt_Class::Init() {
  // Present follows configured here, also when offline; DetectPresent refines it later from the
  // switch inputs.
  present = configured;
  if (!configured) return 0;
  // The stop switches are handed over before the motor is initialised; ReInit keeps the same
  // order.
  motor.SetStopSwitchesDbl(motor.limupper1, motor.limlower1, motor.homecoarsebit1, motor.limupper2,
                           motor.limlower2, motor.homecoarsebit2, 5);
  if (!TiltOffline())
    motor.InitDbl(motor.dirbit1, motor.movbit1, motor.dir1, motor.dirbit2, motor.movbit2,
                  motor.dir2);
  return present;
}

int SampleTilt_Class::ReInit() {
  // A negative refdbl means that the motor pair has no controller reference, so there is nothing
  // to register again.
  if (!configured || TiltOffline() || motor.refdbl < 0) return 0;
  motor.SetStopSwitchesDbl(motor.limupper1, motor.limlower1, motor.homecoarsebit1, motor.limupper2,
                           motor.limlower2, motor.homecoarsebit2, 5);
  return motor.ReInitDbl(motor.dirbit1, motor.movbit1, motor.dir1, motor.dirbit2, motor.movbit2,
                         motor.dir2);
}

int SampleTilt_Class::DetectPresent() {
  if (!configured) return present = 0;
  // Without a valid switch set there is nothing to read, and a configured stage is taken to be
  // present.
  present = motor.switchSet.IoBitSetValid() ? motor.switchSet.IoBitSetRead(0, 0, 1) : 1;
  return present;
}

// ---- moves ----

int SampleTilt_Class::Fail(const std::string& text) {
  // Common end of a failed move. The state is made invalid before SaveCal, so the record carries
  // it too, and MoveMotor then refuses moves until the stage is homed.
  ShowErrorBoxLoggedS(text);
  homed = 0;
  positionState = kTiltPosInvalid;
  SaveCal();
  return 0;
}

int SampleTilt_Class::LinkLost(const char* what) {
  // Unlike Fail, this saves nothing, because the step count in memory may not match where the
  // stage stopped. Moves stay refused until the position is valid again. The result of 0 lets
  // callers return it directly.
  positionState = kTiltPosNoFile;
  homed = atHome = 0;
  ShowErrorBoxS(StrPrintf(
      "SampleTilt: no reply from the controller during the %s; the stage's position is not "
      "known.",
      what));
  return 0;
}

int SampleTilt_Class::MoveXY(double X, double Y, int noLimitCheck) {
  // An absent stage counts as moved, so a sequence that includes a tilt move goes on without one.
  if (!present) return 1;
  if (notinitall()) return 0;
  // NaN has to be stopped here: its comparisons are false, so TiltClamp would pass it on to the
  // conversion into steps.
  if (!std::isfinite(X) || !std::isfinite(Y)) {
    ShowErrorBox("SampleTilt: the position is not a number.");
    return 0;
  }
  double x = 0, y = 0;
  SampleToMotor(X, Y, TotalRotation(), &x, &y);
  // The limits belong to the motor axes, so the clamp comes after the rotation. A target out of
  // range is shortened without a message: 3 in a range of -2 to 2 becomes 2. A range whose minimum
  // exceeds its maximum is not applied.
  if (min1 <= max1) x = TiltClamp(x, min1, max1);
  if (min2 <= max2) y = TiltClamp(y, min2, max2);
  if (!TiltOffline() && (motor.MasterOverrideActive(1) || motor.OwnOverrideActive(1))) return 0;
  return MoveMotor(x, y, noLimitCheck);
}

int SampleTilt_Class::MoveMotor(double x, double y, int noLimitCheck) {
  if (notinitall()) return 0;
  if (!present) return 1;
  // homing_ is above zero while Home or FindRange runs, which lifts this check for the moves they
  // make.
  if (positionState != kTiltPosValid && homing_ == 0) {
    ShowErrorBox("SampleTilt position is not known: home the stage first.");
    return 0;
  }
  const int t1 = StepRound(x * k1), t2 = StepRound(y * k2);
  // Compared in whole steps, so a request that rounds to the present count succeeds without
  // starting the motors.
  if (t1 == curPos1 && t2 == curPos2) return 1;
  const int old1 = curPos1, old2 = curPos2;
  if (!TiltOffline()) {
    const int before = motor.StatusDbl();
    if (motor.linkFailed) return LinkLost("move");
    // Each mask must match in full: 0x05 needs bits 0 and 2, 0x28 needs bits 3 and 5. A single
    // active switch does not block the move, so the stage can still be driven off it.
    if ((before & 0x05) == 0x05 || (before & 0x28) == 0x28)
      return Fail("SampleTilt error:  Both limit switches are activated");
  }
  // The target is stored before the move, and the old counts give the relative distance: from 500
  // to 800 the motor gets 300. They also undo the change when the move is refused.
  curPos1 = t1, curPos2 = t2;
  atHome = 0;
  if (TiltOffline()) {
    SaveCal();
    return 1;
  }
  const int s = motor.MoveDbl(t1 - old1, t2 - old2, kMoveNormal);
  // A refused move did not run, so the old counts are still right and the position stays valid.
  if (motor.moveRefused) {
    curPos1 = old1, curPos2 = old2;
    return 0;
  }
  if (motor.linkFailed) return LinkLost("move");
  if (noLimitCheck == 0 && (s & kStatusLimits) != 0) {
    if ((s & 0x05) == 0x05 || (s & 0x28) == 0x28)
      return Fail("SampleTilt error, multiple limit switches active");
    // A limit switch tells where the stage is, so the count is set to that end of the range: -2 at
    // 1000 steps per unit gives -2000. Fail still marks the position invalid, so homing is
    // required afterwards.
    if (s & kStatusLow1) curPos1 = StepRound(min1 * k1);
    if (s & kStatusLow2) curPos2 = StepRound(min2 * k2);
    if (s & kStatusHigh1) curPos1 = StepRound(max1 * k1);
    if (s & kStatusHigh2) curPos2 = StepRound(max2 * k2);
    return Fail("SampleTilt limit switch error");
  }
  SaveCal();
  return 1;
}

// ---- homing ----

int SampleTilt_Class::Home(int moveToMin) {
  if (notinitall()) return 0;
  // Counts homing_ down again on each of the many returns below; a forgotten decrement would leave
  // the position check in MoveMotor switched off.
  struct HomingScope {
    int& flag;
    explicit HomingScope(int& f) : flag(f) { ++flag; }
    ~HomingScope() { --flag; }
  } scope(homing_);
  int result = 1;
  if (!TiltOffline()) {
    if (!present) return 0;
    if (motor.MasterOverrideActive(1) || motor.OwnOverrideActive(1)) return 0;
    // The position is unknown from here until the end of the routine, so an early return leaves
    // the stage refusing moves. The override checks come before this and keep a valid position.
    positionState = kTiltPosNoFile;
    homed = atHome = 0;
    // One and a half times the way from home to the maximum, enough to reach the switch from
    // anywhere in the range: home -2, maximum 2 and 1000 steps per unit give 6000 steps.
    const int d1 = static_cast<int>(1.5 * std::fabs(max1 - home1) * k1);
    const int d2 = static_cast<int>(1.5 * std::fabs(max2 - home2) * k2);
    const int wait = static_cast<int>(motor.settleWaitMs);
    int s = motor.MoveDbl(-d1, -d2, kMoveLongSearch);
    if (motor.linkFailed) return LinkLost("home");
    auto bothHomes = [](int st) { return (st & kStatusHomes) == kStatusHomes; };
    // Both axes together, then each alone: true when both homes were met.
    auto approach = [&](int mode, int warning, int errorNumber) {
      // s holds the status of the caller's last move, so nothing more is done when that move
      // already met both homes. False can also mean a lost link, so callers test linkFailed before
      // they treat it as a homing error.
      if (bothHomes(s)) return true;
      WaitWithMessages(wait);
      s = motor.MoveDbl(-d1, -d2, mode);
      if (motor.linkFailed || bothHomes(s)) return bothHomes(s);
      LogMessageS(StrPrintf("SampleTilt Home warning #%d (not home, status=%xh).", warning, s));
      WaitWithMessages(wait);
      const int s1 = motor.MoveDbl(-d1, 0, mode);
      if (motor.linkFailed) return false;
      WaitWithMessages(wait);
      const int s2 = motor.MoveDbl(0, -d2, mode);
      if (motor.linkFailed) return false;
      // Each axis was moved alone, so its home bit is looked for in the status of its own move.
      if ((s1 & kStatusHome1) && (s2 & kStatusHome2)) return true;
      ShowErrorBoxLoggedS(
          StrPrintf("SampleTilt Home Error #%d (not home, status1=%xh, "
                    "status2=%xh).",
                    errorNumber, s1, s2));
      return false;
    };
    // With no home switch on axis 1, none of the checks below run and the end of the first long
    // move is taken as home.
    if (motor.homecoarsebit1 >= 0) {
      const bool first = approach(kMoveLongSearch, 1, 1);
      if (motor.linkFailed) return LinkLost("home");
      if (!first) return 0;
      const int back = motor.limback;
      int backs = 0;
      auto stuck = [&](int bit) { return InputBitMatchesStrict(bit, motor.homestate) != 0; };
      do {
        // Both axes back off together, up to three times, until switch 1 lets go. backs counts the
        // moves so that they can be undone on an error.
        motor.MoveDbl(back, back, kMoveNormal);
        if (motor.linkFailed) return LinkLost("home");
        ++backs;
        if (!stuck(motor.homecoarsebit1)) break;
        WaitWithMessages(wait);
      } while (backs < 3);
      if (stuck(motor.homecoarsebit1)) {
        // The loop ends with switch 1 still active only after all three back-offs, so this returns
        // exactly that way: 3 times 500 steps is 1500.
        motor.MoveDbl(-3 * back, -3 * back, kMoveNormal);
        ShowErrorBoxLogged("SampleTilt Home error #2a  (switch #1 should not have been active).");
        return 0;
      }
      // Switch 2 may need more room than switch 1: up to two further back-offs, five in all. Axis
      // 1 moves along, which is why the return below uses the one count for both axes.
      for (int more = 0; more < 2 && stuck(motor.homecoarsebit2); ++more) {
        WaitWithMessages(wait);
        motor.MoveDbl(back, back, kMoveNormal);
        if (motor.linkFailed) return LinkLost("home");
        ++backs;
      }
      if (stuck(motor.homecoarsebit2)) {
        motor.MoveDbl(-backs * back, -backs * back, kMoveNormal);
        ShowErrorBoxLogged("SampleTilt Home error #2b  (switch #2 should not have been active).");
        return 0;
      }
      // With both switches released, the stage comes onto them again in the home-approach mode;
      // where this second approach ends is what counts as home.
      s = motor.MoveDbl(-d1, -d2, kMoveHomeApproach);
      if (motor.linkFailed) return LinkLost("home");
      const bool second = approach(kMoveHomeApproach, 3, 3);
      if (motor.linkFailed) return LinkLost("home");
      if (!second) return 0;
    }
  }
  // Offline runs come straight here: homing succeeds at once and sets the counts to the home
  // position.
  homed = atHome = 1;
  positionState = kTiltPosValid;
  curPos1 = StepRound(home1 * k1), curPos2 = StepRound(home2 * k2);
  // The state must be valid by now for later moves to be accepted. With the default home at the
  // range minimum the target equals the count, and nothing moves.
  if (moveToMin) result = MoveMotor(min1, min2, 0);
  SaveCal();
  return result;
}

int SampleTilt_Class::FindRange() {
  // Without a home switch there is nothing to measure against; the configured range stands and the
  // call succeeds.
  if (motor.homecoarsebit1 < 0) return 1;
  // The travel measured: up by more than the range, then back down onto
  // the home switches; what was left of the way back gives each maximum.
  auto finish = [&] {
    // The stage is on its home switches here, so the counts are set to home. Passing that position
    // through MoveXY brings it inside the range if home lies outside it.
    curPos1 = StepRound(home1 * k1), curPos2 = StepRound(home2 * k2);
    positionState = kTiltPosValid;
    double x = 0, y = 0;
    MotorToSample(CurPos(1), CurPos(2), TotalRotation(), &x, &y);
    const int r = MoveXY(x, y, 0);
    SaveCal();
    return r;
  };
  // Offline nothing is measured: the maxima stay as they are and the position becomes home.
  if (TiltOffline()) return finish();
  if (!present) return 0;
  if (notinitall()) return 0;
  struct FindScope {
    int& flag;
    explicit FindScope(int& f) : flag(f) { ++flag; }
    ~FindScope() { --flag; }
  } scope(homing_);
  atHome = 0;
  const int d1 = static_cast<int>(1.5 * std::fabs(max1 - home1) * k1);
  const int d2 = static_cast<int>(1.5 * std::fabs(max2 - home2) * k2);
  motor.MoveDbl(d1, d2, kMoveNormal);
  if (motor.linkFailed) return LinkLost("range search");
  // p1 and p2 say where the stage is assumed to be after the error: at the maxima when a home
  // switch is still active after the upward move, at home when the way back did not end on both
  // switches.
  auto fail = [&](const std::string& text, double p1, double p2) {
    ShowErrorBoxLoggedS(text);
    curPos1 = StepRound(p1 * k1), curPos2 = StepRound(p2 * k2);
    SaveCal();
    return 0;
  };
  if (InputBitMatchesStrict(motor.homecoarsebit1, motor.homestate) != 0)
    return fail("SampleTilt FindRange error #1a (switch #1 should not be active).", max1, max2);
  if (InputBitMatchesStrict(motor.homecoarsebit2, motor.homestate) != 0)
    return fail("SampleTilt FindRange error #1b (switch #2 should not be active).", max1, max2);
  const int st = motor.MoveDbl(-d1, -d2, kMoveLongSearch);
  if (motor.linkFailed) return LinkLost("range search");
  // The range is captured by reference, so calling this before and after the maxima change logs
  // the old and the new values.
  auto logLines = [&] {
    LogDiagnoseS(StrPrintf(
        "SampleTilt findrange steps1=%d, RSteps1=%d, RSteps=%d, status=%d, min,max=%.3f,%.3f", d1,
        motor.remaining1, motor.remaining2, st, min1, max1));
    LogDiagnoseS(StrPrintf(
        "SampleTilt findrange steps2=%d, RSteps2=%d, RSteps=%d, status=%d, min,max=%.3f,%.3f", d2,
        motor.remaining2, motor.remaining2, st, min2, max2));
  };
  logLines();
  // Both switches must have stopped the motors; otherwise the steps left over do not measure the
  // travel.
  if ((st & kStatusHomes) != kStatusHomes)
    return fail(StrPrintf("SampleTilt FindRange error #2 (not home, status=%xh).", st), home1,
                home2);
  // Steps asked for less steps left over is the distance travelled: 6000 asked with 1900 left is
  // 4100 steps, or 4.1 at 1000 per unit, so a home of -2 gives a maximum of 2.1.
  max1 = home1 + (d1 - std::abs(motor.remaining1)) / k1;
  max2 = home2 + (d2 - std::abs(motor.remaining2)) / k2;
  logLines();
  return finish();
}

int SampleTilt_Class::NewAlignPos(int ask) {
  if (ask) {
    const int answer = platform::MessageBox(
        nullptr, "\nKeep changed Tilt stage position as new sample alignment position?\n",
        "New Alignment Position?",
        platform::kMbYesNo | platform::kMbIconWarning | platform::kMbSystemModal);
    // Declining leaves the old alignment position untouched.
    if (answer != IDYES) return 0;
  }
  // The position is kept in sample and in motor coordinates together with the rotation at this
  // moment, because the sample values alone lose their meaning once a coupled translator turns.
  alignX = GetPosRotated(1), alignY = GetPosRotated(2);
  alignMotorX = CurPos(1), alignMotorY = CurPos(2);
  alignRotation = TotalRotation();
  return 1;
}

int SampleTilt_Class::SetZeroHere() {
  // Must run before the counts are cleared. The home switch does not move, so its coordinate
  // shifts with the scale: at 0.5 with home at -2 it becomes -2.5.
  home1 -= CurPos(1);
  home2 -= CurPos(2);
  curPos1 = curPos2 = 0;
  // Read before the new value is written, so that the log can show both.
  const std::string previous = HardwareCnfGetS(section, "homepos", "");
  const std::string now = StrPrintf("%.3f %.3f", home1, home2);
  HardwareCnfPutS(section, "homepos", now);
  LogMessageS(
      StrPrintf("[%s] homepos=%s (previous=%s)", section.c_str(), now.c_str(), previous.c_str()));
  return 1;
}

// ---- records ----

namespace {

// Layout of the first record: two 4-byte counts, then doubles at 8 and 16, 24 bytes in all.
// TiltTakeA must mirror it, and the buffers and the registered size must agree.
void TiltPutA(const SampleTilt_Class& t, unsigned char* a) {
  RecordPut32(a, t.curPos1);
  RecordPut32(a + 4, t.curPos2);
  RecordPutDouble(a + 8, t.alignX);
  RecordPutDouble(a + 16, t.alignY);
}

void TiltPutB(const SampleTilt_Class& t, unsigned char* b) {
  RecordPutDouble(b, t.alignMotorX);
  RecordPutDouble(b + 8, t.alignMotorY);
  RecordPutDouble(b + 16, t.alignRotation);
  // The file distinguishes only valid from not valid; the other states come back as
  // kTiltPosInvalid.
  RecordPut32(b + 24, t.positionState == kTiltPosValid ? 1 : 0);
}

void TiltTakeA(SampleTilt_Class& t, const unsigned char* a) {
  t.curPos1 = RecordGet32(a);
  t.curPos2 = RecordGet32(a + 4);
  t.alignX = RecordGetDouble(a + 8);
  t.alignY = RecordGetDouble(a + 16);
}

void TiltTakeB(SampleTilt_Class& t, const unsigned char* b) {
  t.alignMotorX = RecordGetDouble(b);
  t.alignMotorY = RecordGetDouble(b + 8);
  t.alignRotation = RecordGetDouble(b + 16);
  t.positionState = RecordGet32(b + 24) != 0 ? kTiltPosValid : kTiltPosInvalid;
}

void TiltClampRecord(SampleTilt_Class& t) {
  // Comes before the clamps, which would let NaN through.
  for (double* v : {&t.alignX, &t.alignY, &t.alignMotorX, &t.alignMotorY, &t.alignRotation})
    if (!std::isfinite(*v)) *v = 0;
  if (t.min1 <= t.max1) {
    t.alignX = TiltClamp(t.alignX, t.min1, t.max1);
    t.alignMotorX = TiltClamp(t.alignMotorX, t.min1, t.max1);
    // std::clamp requires its lower bound not to exceed the upper one, which the test of the range
    // ensures.
    t.curPos1 = std::clamp(t.curPos1, StepRound(t.min1 * t.k1), StepRound(t.max1 * t.k1));
  }
  if (t.min2 <= t.max2) {
    t.alignY = TiltClamp(t.alignY, t.min2, t.max2);
    t.alignMotorY = TiltClamp(t.alignMotorY, t.min2, t.max2);
    t.curPos2 = std::clamp(t.curPos2, StepRound(t.min2 * t.k2), StepRound(t.max2 * t.k2));
  }
  // Angles up to 1000 degrees are kept as stored; larger ones are wrapped into -180 to 180, so
  // 1090 becomes 10.
  if (std::fabs(t.alignRotation) > 1000) {
    const double r = t.alignRotation / kTiltDegPerRad;
    t.alignRotation = std::atan2(std::sin(r), std::cos(r)) * kTiltDegPerRad;
  }
}

}  // namespace

int SampleTilt_Class::SavePos(std::FILE* given) {
  std::FILE* f = given;
  // A file passed in stays open and belongs to the caller; one opened here is closed below. When
  // it cannot be opened, nothing is written and the result is still 0.
  if (f == nullptr && MotorCnfOpen(&f, 0) != 0) return 0;
  unsigned char a[24], b[28];
  TiltPutA(*this, a);
  TiltPutB(*this, b);
  if (std::fseek(f, recordA, SEEK_SET) == 0) std::fwrite(a, 1, sizeof a, f);
  if (std::fseek(f, recordB, SEEK_SET) == 0) std::fwrite(b, 1, sizeof b, f);
  if (given == nullptr) std::fclose(f);
  return 0;
}

int SampleTilt_Class::GetPos(std::FILE* given) {
  // Cleared first, so that a missing file or a short record leaves zeros and a state in which
  // MoveMotor refuses to move.
  alignX = alignY = alignMotorX = alignMotorY = alignRotation = 0;
  curPos1 = curPos2 = 0;
  positionState = kTiltPosNoFile;
  std::FILE* f = given;
  if (f == nullptr) MotorCnfOpenRead(&f);
  if (f != nullptr) {
    unsigned char a[24], b[28];
    // Both records are read in full before either is used, so the stage does not end up with
    // counts from the file and a state that was not read.
    if (std::fseek(f, recordA, SEEK_SET) == 0 && std::fread(a, 1, sizeof a, f) == sizeof a &&
        std::fseek(f, recordB, SEEK_SET) == 0 && std::fread(b, 1, sizeof b, f) == sizeof b) {
      TiltTakeA(*this, a);
      TiltTakeB(*this, b);
    }
    if (given == nullptr) std::fclose(f);
  }
  // Applies to the cleared values too: with a range of 1 to 3 and 1000 steps per unit, a count of
  // 0 becomes 1000.
  TiltClampRecord(*this);
  return 0;
}

void SampleTilt_Class::RegisterRecords() {
  // ResetSampleTilts rebuilds the same keys to remove the records, so recordA must not change
  // while they are registered.
  const std::string key = "SampleTilt:" + std::to_string(recordA);
  MotorFileRegister(
      key + "A", recordA, 24, false, [this](unsigned char* a) { TiltPutA(*this, a); },
      [this](const unsigned char* a) {
        TiltTakeA(*this, a);
        // The two records arrive one at a time, so each is followed by the full check, which
        // covers the fields of both.
        TiltClampRecord(*this);
      });
  MotorFileRegister(
      key + "B", recordB, 28, false, [this](unsigned char* b) { TiltPutB(*this, b); },
      [this](const unsigned char* b) {
        TiltTakeB(*this, b);
        TiltClampRecord(*this);
      });
}

void SampleTilt_Class::SetFromCommand() {
  if (DDE_mode.load() == 0) return;
  double v = 0;
  int i = 0;
  // The common factor comes first so that the one for a single axis can override it. Zero and
  // negative values are ignored, because the factors are used as divisors.
  if (DDE_GetDouble(v, "stepconvert=") && v > 0) k1 = k2 = v;
  if (DDE_GetDouble(v, "stepconvert1=") && v > 0) k1 = v;
  if (DDE_GetDouble(v, "stepconvert2=") && v > 0) k2 = v;
  DDE_GetDouble(motor.startdelay, "startdelay=");
  DDE_GetDouble(motor.rampfactor, "rampfactor=");
  // Read into i first, so that the value is limited to the same 1 to 5000 as in Config before it
  // reaches the motor.
  if (DDE_GetInt(i, "rampsize=")) motor.rampsize = std::clamp(i, 1, 5000);
  DDE_GetInt(motor.backlash, "backlash=");
  DDE_GetDouble(home1, "xhome=");
  DDE_GetDouble(min1, "xmin=");
  DDE_GetDouble(max1, "xmax=");
  DDE_GetDouble(home2, "yhome=");
  DDE_GetDouble(min2, "ymin=");
  DDE_GetDouble(max2, "ymax=");
  // Two names are accepted for each alignment value; when both are given, the later one wins.
  DDE_GetDouble(alignX, "lastalignx=");
  DDE_GetDouble(alignX, "xalign=");
  DDE_GetDouble(alignY, "lastaligny=");
  DDE_GetDouble(alignY, "yalign=");
}

void SampleTilt_StatusText(std::string& text) {
  SampleTilt_Class* t = ActiveSampleTilt();
  // Without a present stage the caller's text is left as it is, with no empty line added.
  if (t == nullptr || !t->present) return;
  text += StrPrintf("%s  X = %.3f  Y = %.3f", t->displayName.c_str(), t->GetPosRotated(1),
                    t->GetPosRotated(2));
  if (t->positionState != kTiltPosValid) text += " (position not known: home the stage)";
  text += "\n";
}

void ResetSampleTilts() {
  const int offsets[3][2] = {{524, 572}, {1200, 1224}, {1300, 1324}};
  const char* names[3] = {"SampleTilt", "SampleTiltB", "SampleTiltC"};
  for (int n = 0; n < 3; ++n) {
    SampleTilt_Class& t = g_tilts[n];
    // The records are removed before recordA is set again below, because their keys are built from
    // it.
    MotorFileUnregister("SampleTilt:" + std::to_string(t.recordA) + "A");
    MotorFileUnregister("SampleTilt:" + std::to_string(t.recordA) + "B");
    t.motor.Motor_Class_Reset();
    // -1 marks the references as not registered, which makes ReInit return without touching the
    // motor.
    t.motor.refnum = t.motor.refsng = t.motor.refdbl = -1;
    t.motor.initsng = t.motor.initdbl = 0;
    t.motor.name = names[n];
    t.section.clear();
    t.recordA = offsets[n][0], t.recordB = offsets[n][1];
    t.present = t.configured = t.homed = t.atHome = 0;
    t.positionState = kTiltPosConfigured;
    t.curPos1 = t.curPos2 = 0;
    t.rotation = 0, t.coupling = 0;
    t.alignX = t.alignY = t.alignMotorX = t.alignMotorY = t.alignRotation = 0;
  }
  g_activeTilt = nullptr;
}
