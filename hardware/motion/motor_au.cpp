/*
 * Converts positions between user, axis and motor coordinates, and moves, homes and calibrates a
 * motor on top of those conversions. User and axis values differ by the user offset, and
 * AxisToMotor and MotorToAxis link axis values to motor units. The checked moves test overrides
 * and range before they convert and hand the target to the basic move routines, while the MoveTo
 * and clamped forms leave that refusal step out. Homing zeroes the user offset and re-establishes
 * the step counts that later positions are computed from. The named positions and the range search
 * rest on the configuration, which has to be reset and read from the base class upward.
 */
#include "hardware/motion/motor_au.h"

#include <algorithm>
#include <tuple>
#include <cmath>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/link/digital_io.h"

namespace {

bool MotorAuOffline() { return OfflineMode.load() != 0; }
bool Defined(double v) { return v != kUnsetPosition; }

}  // namespace

// ---- coordinates ----

BasicMotorAU_Class::BasicMotorAU_Class() { SetUserOffset(0, 0); }

// User is axis plus offset: with userOffset1 = 2, axis 8 reads as user 10. UserToAxis has to stay
// the exact inverse, because targets go in through one and positions are reported through the
// other.
void BasicMotorAU_Class::AxisToUser(double a1, double a2, double* u1, double* u2) {
  *u1 = a1 + userOffset1, *u2 = a2 + userOffset2;
}
void BasicMotorAU_Class::UserToAxis(double u1, double u2, double* a1, double* a2) {
  *a1 = u1 - userOffset1, *a2 = u2 - userOffset2;
}
void BasicMotorAU_Class::UserToMotor(double u1, double u2, double* m1, double* m2) {
  double a1 = 0, a2 = 0;
  UserToAxis(u1, u2, &a1, &a2);
  AxisToMotor(a1, a2, m1, m2);
}
void BasicMotorAU_Class::MotorToUser(double m1, double m2, double* u1, double* u2) {
  double a1 = 0, a2 = 0;
  MotorToAxis(m1, m2, &a1, &a2);
  AxisToUser(a1, a2, u1, u2);
}

// Both motor positions go into the conversion even though one axis is returned, since MotorToAxis
// takes the pair and a result may depend on both.
double BasicMotorAU_Class::aGetPos(int axis) {
  double a1 = 0, a2 = 0;
  MotorToAxis(mGetPos(1), mGetPos(2), &a1, &a2);
  return axis == 1 ? a1 : a2;
}

double BasicMotorAU_Class::uGetPos(int axis) {
  double u1 = 0, u2 = 0;
  MotorToUser(mGetPos(1), mGetPos(2), &u1, &u2);
  return axis == 1 ? u1 : u2;
}

bool BasicMotorAU_Class::pIsValid(int s1, int s2) {
  if (s1 < StepRound(totalrange1lo * PulsePer1) || s1 > StepRound(totalrange1hi * PulsePer1))
    return false;
  if (initdbl &&
      (s2 < StepRound(totalrange2lo * PulsePer2) || s2 > StepRound(totalrange2hi * PulsePer2)))
    return false;
  return true;
}

bool BasicMotorAU_Class::mIsValid(double m1, double m2) {
  return pIsValid(StepRound(m1 * PulsePer1), StepRound(m2 * PulsePer2));
}
bool BasicMotorAU_Class::aIsValid(double a1, double a2) {
  double m1 = 0, m2 = 0;
  AxisToMotor(a1, a2, &m1, &m2);
  return mIsValid(m1, m2);
}
bool BasicMotorAU_Class::uIsValid(double u1, double u2) {
  double m1 = 0, m2 = 0;
  UserToMotor(u1, u2, &m1, &m2);
  return mIsValid(m1, m2);
}

// Does no range or override test of its own; uMove makes those first. An unusable motor gives 0,
// the same value as success, so callers cannot tell from the result that nothing moved.
int BasicMotorAU_Class::uMoveTo(double d1, double d2, int flag) {
  if (!Usable()) return 0;
  double m1 = 0, m2 = 0;
  UserToMotor(d1, d2, &m1, &m2);
  return BasicmMove(m1, m2, flag);
}

int BasicMotorAU_Class::aMoveTo(double d1, double d2, int flag) {
  if (!Usable()) return 0;
  double m1 = 0, m2 = 0;
  AxisToMotor(d1, d2, &m1, &m2);
  return BasicmMove(m1, m2, flag);
}

// Returns 0 when the move may go on, otherwise the code it has just stored as the last motor
// error. Overrides are tested first, so a blocked motor reports -11 even if the destination is
// invalid too. The caller works out the validity beforehand, in its own coordinates, and passes
// the code that belongs to them.
int BasicMotorAU_Class::Refusal(const char* prefix, int invalidCode, bool valid) {
  if (MasterOverrideActive(0) || OwnOverrideActive(0)) {
    LastMotorErrorSet(-11, StrPrintf("Conditional %s stopped by override condition.", prefix), 0);
    return LastMotorError().code;
  }
  if (!valid) {
    LastMotorErrorSet(invalidCode,
                      StrPrintf("Conditional %s stopped by invalid destination.", prefix), 0);
    return LastMotorError().code;
  }
  return 0;
}

int BasicMotorAU_Class::pmMove(double d1, double d2, int flag) {
  if (!Usable()) return 0;
  // The arguments are step counts carried as doubles, and the cast drops any fraction: 99.9
  // becomes step 99. The range test and the move use the same truncated values.
  const int s1 = static_cast<int>(d1), s2 = static_cast<int>(d2);
  if (const int r = Refusal("pmMove", -54, pIsValid(s1, s2))) return r;
  return BasicpmMove(s1, s2, flag);
}
int BasicMotorAU_Class::mMove(double d1, double d2, int flag) {
  if (!Usable()) return 0;
  if (const int r = Refusal("mMove", -51, mIsValid(d1, d2))) return r;
  return BasicmMove(d1, d2, flag);
}
int BasicMotorAU_Class::aMove(double d1, double d2, int flag) {
  if (!Usable()) return 0;
  if (const int r = Refusal("aMove", -52, aIsValid(d1, d2))) return r;
  return aMoveTo(d1, d2, flag);
}
int BasicMotorAU_Class::uMove(double d1, double d2, int flag) {
  if (!Usable()) return 0;
  if (const int r = Refusal("uMove", -53, uIsValid(d1, d2))) return r;
  return uMoveTo(d1, d2, flag);
}

// Brings a target outside the total range to the nearest end instead of refusing it, and does not
// call Refusal, so no override is tested at this level. std::clamp requires each low limit to be
// no greater than its high limit. On a single-axis motor m2 passes through unchanged.
int BasicMotorAU_Class::mMoveClamped(double m1, double m2, int flag) {
  if (!Usable()) return 0;
  if (!mIsValid(m1, m2)) {
    m1 = std::clamp(m1, totalrange1lo, totalrange1hi);
    if (initdbl) m2 = std::clamp(m2, totalrange2lo, totalrange2hi);
  }
  return BasicmMove(m1, m2, flag);
}
// The conversion comes first because the limits are in motor units; clamping user values against
// them would be wrong as soon as an offset or an axis mapping applies.
int BasicMotorAU_Class::uMoveClamped(double d1, double d2, int flag) {
  double m1 = 0, m2 = 0;
  UserToMotor(d1, d2, &m1, &m2);
  return mMoveClamped(m1, m2, flag);
}
int BasicMotorAU_Class::aMoveClamped(double d1, double d2, int flag) {
  double m1 = 0, m2 = 0;
  AxisToMotor(d1, d2, &m1, &m2);
  return mMoveClamped(m1, m2, flag);
}

// Clears the previous error so that whatever is recorded afterwards belongs to this move. It goes
// through aMoveTo, so the tests in Refusal are not made.
int BasicMotorAU_Class::BasicMoveTo(double d1, double d2) {
  LastMotorErrorClear();
  return aMoveTo(d1, d2, 0);
}

// ---- configuration ----

void BasicMotorAU_Class::BasicMotorAU_Class_Config() {
  // The finish position defaults to the home position expressed in axis coordinates, so
  // homePosition1 and homePosition2 must be set before this runs. An entry in the file then
  // replaces it; if the entry holds one number only, the second keeps its default.
  MotorToAxis(homePosition1, homePosition2, &HomeFinish1, &HomeFinish2);
  for (auto [key, a, b] : {std::tuple{"HomePreMove", &HomePreMove1, &HomePreMove2},
                           std::tuple{"HomeFinish", &HomeFinish1, &HomeFinish2}}) {
    const std::string t = HardwareCnfGetS(name, key, "");
    if (!t.empty()) std::sscanf(t.c_str(), "%lf %lf", a, b);
  }
  if (PulsePer2 != 0) HomePreMove2 -= 64 * homedir2 / PulsePer2;
}

// The reset must come first: the readers leave a field alone when its key is absent, so it would
// otherwise keep the value of an earlier configuration.
void BasicMotorAU_Class::BasicMotorConfig() {
  BasicMotor_Class_Reset();
  Motor_Class_Config();
  BasicMotor_Class_Config();
  BasicMotorAU_Class_Config();
}

void BasicMotorAU_Class::MotorStatusString(std::string& out) {
  BasicMotor_Class::MotorStatusString(out);
  out += StrPrintf(
      "\n%s: UserOffset=(%g,%g), Home1:pre,pos,fin=%.3f(m),%.3f(m),%.3f(a), "
      "Home2:pre,pos,fin=%.3f(m),%.3f(m),%.3f(a)",
      name.c_str(), userOffset1, userOffset2, HomePreMove1, homePosition1, HomeFinish1,
      HomePreMove2, homePosition2, HomeFinish2);
}

// ---- homing ----

int BasicMotorAU_Class::HomeAndFinish(int finish) {
  LastMotorErrorClear();
  if (!Usable()) return 0;
  void* context = HomeEnter();
  const int r = HomeByMode();
  if (r != 0) return r;
  // HomeFinish is in axis coordinates, hence aMove, which also applies the override and range
  // tests. If either coordinate is undefined, the motor stays where homing left it.
  if (finish && Defined(HomeFinish1) && Defined(HomeFinish2)) {
    const int m = aMove(HomeFinish1, HomeFinish2, 0);
    if (m != 0) return m;
  }
  if (context) HomeLeave(context);
  return 0;
}

int BasicMotorAU_Class::Home2() {
  if (SystemNotReady()) return -1;
  // Homing works without a user offset, and the offset is cleared before the checks below, so it
  // stays cleared even when homing is then refused.
  SetUserOffset(0, 0);
  StatusRefresh();
  // Offline there is nothing to search for, so the motor is simply declared to be at its home step
  // counts and homing succeeds.
  if (MotorAuOffline()) {
    stepcount1 = HomeSteps1(), stepcount2 = HomeSteps2();
    posoffset1 = posoffset2 = 0;
    return 0;
  }
  if (!Usable()) return 0;
  const char* n = name.c_str();
  if (MasterOverrideActive(1)) {
    LastMotorErrorSet(-12, StrPrintf("%s error: All-Motors override is active", n), 0);
    return -11;
  }
  if (HomeNeedsSafeCheck()) {
    // MakeHomeSafe gets one chance to clear the obstruction; the condition is then read again, and
    // homing is refused if it still holds.
    if (!OverrideInactive()) MakeHomeSafe();
    if (!OverrideInactive()) {
      LastMotorErrorSet(-13,
                        StrPrintf("%s error:  The current position of other system components does "
                                  "not \nallow a safe home procedure.",
                                  n),
                        0);
      return -13;
    }
  } else if (OwnOverrideActive(1)) {
    LastMotorErrorSet(-14, StrPrintf("%s error: Motor override is active", n), 0);
    return -12;
  }
  if (LimitCheck(" Before Home2().") != 0) return LastMotorError().code - 1500;
  // A motor already resting on a limit is first moved off it, away from the homing direction. With
  // limback 100 and homedir1 -1 the move on axis 1 is +100 steps.
  if (StatusDbl() & kStatusLimits)
    MoveDbl(-static_cast<int>(limback * homedir1), -static_cast<int>(limback * homedir2),
            kMoveLash2);
  StatusRefresh();
  if (HomeDispatch() != 0) return LastMotorError().code;
  const int status = StatusDbl();
  // A limit still active after the search means home cannot be trusted, so the position is derived
  // from the active limits and the procedure fails instead of storing the home counts.
  if (status & kStatusLimits) {
    PositionFromLimits(status, -static_cast<int>(limback * homedir1),
                       -static_cast<int>(limback * homedir2));
    const std::string text = StrPrintf(
        "%s Home error.  Did not clear limit sensor after homing. Return status = 0x%x", n, status);
    LogMessageS(text);
    LastMotorErrorSet(-21, text, status);
    return LastMotorError().code;
  }
  StatusRefresh();
  // Only here, with the search successful and the limits clear, do the counts take the home
  // values; saving has to follow so that the new position is the one kept.
  stepcount1 = HomeSteps1(), stepcount2 = HomeSteps2();
  SaveCurrentPosition();
  return 0;
}

// axes: 3 both (HomeXY), 1 axis 1 only, 2 axis 2 only.
int BasicMotorAU_Class::HomeSearch(int axes, const char* tag, int failCode) {
  const char* n = name.c_str();
  const bool one = axes != 3;
  // Searching one axis alone makes sense only on a two-axis motor. The code is the caller's
  // failCode less 3, so HomeXonly gives -33 here and -30 when the sensor is not found.
  if (one && !initdbl) {
    LastMotorErrorSet(
        failCode - 3,
        StrPrintf("%s Home error.  Home procedure invalid for single-axis motor.  %s.", n, tag), 0);
    return LastMotorError().code;
  }
  // The pre-move never runs against the homing direction.
  const bool pre1 = (axes & 1) && Defined(HomePreMove1);
  const bool pre2 = (axes & 2) && Defined(HomePreMove2);
  if ((axes == 3 && pre1 && pre2) || (axes == 1 && pre1) || (axes == 2 && pre2)) {
    double t1 = mGetPos(1), t2 = mGetPos(2);
    // The pre-move is used only if it lies in the homing direction. With homedir1 -1 and
    // HomePreMove1 5, a motor at 8 goes to 5, but one at 3 stays, since (5 - 3) * -1 is negative.
    if (axes & 1 && (HomePreMove1 - t1) * homedir1 >= 0) t1 = HomePreMove1;
    if (axes & 2 && (HomePreMove2 - t2) * homedir2 >= 0) t2 = HomePreMove2;
    BasicmMove(t1, t2, 1);
  }
  // The search distance is the limit range plus two backoffs, lengthened by 20 percent so that the
  // end is reached from anywhere in the range. For a range of 0 to 10, a backoff of 0.5, 200 steps
  // per unit and homedir1 -1 this is 11 * 200 * 1.2 = 2640 steps, sent as -2640.
  const int d1 =
      static_cast<int>(std::fabs(2 * LimitBackoffUnits1() + (limitrange1hi - limitrange1lo)) *
                       homedir1 * PulsePer1 * 1.2);
  const int d2 =
      static_cast<int>(std::fabs(2 * LimitBackoffUnits2() + (limitrange2hi - limitrange2lo)) *
                       homedir2 * PulsePer2 * 1.2);
  const int s1 = axes & 1 ? d1 : 0, s2 = axes & 2 ? d2 : 0;
  // Without home sensors the motor runs the full distance towards the end of travel and 0 is
  // returned whatever the move reported; Home2 checks the limits afterwards.
  if (!HomeSensorsConfigured()) {
    if (initdbl)
      MoveDbl(s1, s2, kMoveLash2);
    else
      MoveSng(s1, kMoveLash2);
    return 0;
  }
  const int status = initdbl ? MoveDbl(s1, s2, kMoveHomeApproach) : MoveSng(s1, kMoveHomeApproach);
  // Every axis searched must show its home bit. For both axes the mask is 0x12, so a status of
  // 0x02 fails because axis 2 did not arrive.
  const int need = axes == 1 || !initdbl ? kStatusHome1 : (axes == 2 ? kStatusHome2 : kStatusHomes);
  if ((status & need) == need) return 0;
  LastMotorErrorSet(failCode,
                    StrPrintf("%s Home error.  Did not find home sensor. Return status = 0x%x. %s.",
                              n, status, tag),
                    status);
  return LastMotorError().code;
}

int BasicMotorAU_Class::HomeXY() { return HomeSearch(3, "HomeXY", -20); }
int BasicMotorAU_Class::HomeXonly() { return HomeSearch(1, "HomeXonly", -30); }
int BasicMotorAU_Class::HomeYonly() { return HomeSearch(2, "HomeYonly", -40); }

// ---- named positions ----

BasicMotorAUSP_Class::BasicMotorAUSP_Class() { BasicMotorAUSP_Class_Reset(); }

void BasicMotorAUSP_Class::BasicMotorAUSP_Class_Reset() {
  BasicMotor_Class_Reset();
  for (NamedPosition& r : named) r = NamedPosition{};
}

// Reads the entry for the key, then the one with suffix A, which wins where both give a value, and
// finally suffix B for the alternative set. Missing entries and missing trailing numbers leave the
// fields as they were, which is what lets the caller preload defaults.
void BasicMotorAUSP_Class::NamedPosRead(NamedPosition& r, const std::string& section,
                                        const char* key) {
  // Names are cut to 19 characters, so SampleHolderUnInstallPos is reported as
  // SampleHolderUnInsta.
  r.name = std::string(key).substr(0, 19);
  for (const std::string& k : {std::string(key), std::string(key) + "A"}) {
    const std::string t = HardwareCnfGetS(section, k, "");
    if (!t.empty()) std::sscanf(t.c_str(), "%lf %lf %d", &r.a1, &r.a2, &r.aHome);
  }
  const std::string t = HardwareCnfGetS(section, std::string(key) + "B", "");
  if (!t.empty())
    std::sscanf(t.c_str(), "%lf %lf %d %d %d %d %d", &r.b1, &r.b2, &r.bHome, &r.bBit1, &r.bState1,
                &r.bBit2, &r.bState2);
}

void BasicMotorAUSP_Class::BasicMotorAUSP_Class_Config() {
  // Preloads one position from another before its own entry is read. A flags value of 0 or 1
  // overwrites both home flags, and -1 keeps the copied ones. The source must already be complete,
  // so the order of the calls below matters.
  auto copy = [&](int to, int from, int flags) {
    named[to] = named[from];
    if (flags >= 0) named[to].aHome = named[to].bHome = flags;
  };
  const std::string& s = name;
  NamedPosRead(named[kParkPos], s, "ParkPos");
  NamedPosRead(named[kLoadPos], s, "LoadPos");
  copy(kMountPos, kParkPos, 0);
  NamedPosRead(named[kMountPos], s, "WaitPos");
  // The WaitPos entry serves here as a fallback for the mount coordinates only; any home flags it
  // brought in are dropped before MountPos is read.
  named[kMountPos].aHome = named[kMountPos].bHome = 0;
  NamedPosRead(named[kMountPos], s, "MountPos");
  copy(kUnMountPos, kMountPos, 0);
  NamedPosRead(named[kUnMountPos], s, "UnMountPos");
  copy(kWaitPos, kLoadPos, 0);
  NamedPosRead(named[kWaitPos], s, "WaitPos");
  copy(kAlignPos, kLoadPos, 0);
  NamedPosRead(named[kAlignPos], s, "AlignPos");
  copy(kJoystickPos, kAlignPos, 0);
  NamedPosRead(named[kJoystickPos], s, "JoystickPos");
  NamedPosRead(named[kInitPos], s, "InitPos");
  NamedPosRead(named[kIdlePos], s, "IdlePos");
  copy(kExitPos, kIdlePos, 0);
  NamedPosRead(named[kExitPos], s, "ExitPos");
  copy(kValidateOnPos, kParkPos, 0);
  NamedPosRead(named[kValidateOnPos], s, "ValidatePos");
  NamedPosRead(named[kValidateOnPos], s, "ValidateOnPos");
  copy(kValidateOffPos, kValidateOnPos, 0);
  // Unless configured, the off position lies 2.0 below the on position on each coordinate: 30
  // becomes 28. Coordinates at or below -99999 count as unset and must not be shifted, or they
  // would look like real targets.
  for (double* v : {&named[kValidateOffPos].a1, &named[kValidateOffPos].a2,
                    &named[kValidateOffPos].b1, &named[kValidateOffPos].b2})
    if (*v > -99999) *v -= 2.0;
  NamedPosRead(named[kValidateOffPos], s, "ValidateOffPos");
  copy(kMotorUnInstallPos, kExitPos, -1);
  NamedPosRead(named[kMotorUnInstallPos], s, "MotorUnInstallPos");
  // The install position inherits the uninstall coordinates but homes first by default, unless its
  // own entry says otherwise.
  copy(kMotorInstallPos, kMotorUnInstallPos, 1);
  NamedPosRead(named[kMotorInstallPos], s, "MotorInstallPos");
  copy(kSampleHolderUnInstallPos, kUnMountPos, 0);
  NamedPosRead(named[kSampleHolderUnInstallPos], s, "SampleHolderUnInstallPos");
  copy(kSampleHolderInstallPos, kMountPos, -1);
  NamedPosRead(named[kSampleHolderInstallPos], s, "SampleHolderInstallPos");
}

// Repeats the whole sequence with the reset that also empties the named positions. A
// reconfiguration therefore discards coordinates set through SetNamedPos and returns to those in
// the file.
void BasicMotorAUSP_Class::BasicMotorConfig() {
  BasicMotorAUSP_Class_Reset();
  Motor_Class_Config();
  BasicMotor_Class_Config();
  BasicMotorAU_Class_Config();
  BasicMotorAUSP_Class_Config();
}

// A position counts as defined if set A has a coordinate or a home flag, or if set B has one and
// also a condition bit above 0 to select it.
bool BasicMotorAUSP_Class::IsNamedPosDefined(int index) {
  if (index < 1 || index > 16) return false;
  const NamedPosition& r = named[index];
  if (r.name.empty()) return false;
  return (r.a1 > kUnsetPosition || r.a2 > kUnsetPosition || r.aHome) ||
         ((r.bBit1 > 0 || r.bBit2 > 0) &&
          (r.b1 > kUnsetPosition || r.b2 > kUnsetPosition || r.bHome));
}

// Changes the coordinates of set A only. Set B and the home flags stay, so MoveToNamedPos may
// still choose B when its input bits match.
int BasicMotorAUSP_Class::SetNamedPos(int index, double a1, double a2) {
  if (index < 1 || index > 16) return -1;
  named[index].a1 = a1, named[index].a2 = a2;
  return 0;
}

int BasicMotorAUSP_Class::MoveToNamedPos(int index) {
  if (index < 1 || index > 16 || !Usable()) return 0;
  const NamedPosition& r = named[index];
  // Set B replaces set A only while both of its input conditions match; the choice is made once,
  // before any homing.
  const bool useB =
      InputBitMatchesStrict(r.bBit1, r.bState1) && InputBitMatches(r.bBit2, r.bState2);
  const double p1 = useB ? r.b1 : r.a1, p2 = useB ? r.b2 : r.a2;
  if (p1 <= kUnsetPosition && p2 <= kUnsetPosition) return 0;
  if (useB ? r.bHome : r.aHome) {
    const int h = HomeByMode();
    if (h != 0) return h;
  }
  // A coordinate left unset keeps its axis where it is. The present position is read after the
  // homing above, so it is the homed position and not the earlier one.
  const double t1 = p1 > -99999 ? p1 : aGetPos(1);
  const double t2 = p2 > -99999 ? p2 : aGetPos(2);
  return aMove(t1, t2, 0);
}

// Runs each requested axis into both of its limits, then shifts the ranges so that the starting
// point becomes the given user position, stores them in the configuration and reloads it.
int BasicMotorAUSP_Class::BasicMotorSetRange(int measureX, int measureY, double user1, double user2,
                                             double* x1, double* x2, double* y1, double* y2) {
  double new1 = 0, new2 = 0;
  // This must precede SetUserOffset(0, 0) below, because the conversion uses the offset still in
  // force.
  UserToMotor(user1, user2, &new1, &new2);
  const double now1 = mGetPos(1), now2 = mGetPos(2);
  *x1 = range1lo, *x2 = range1hi, *y1 = range2lo, *y2 = range2hi;
  const double lo1 = range1lo, hi1 = range1hi, lo2 = range2lo, hi2 = range2hi;
  StatusRefresh();
  SetUserOffset(0, 0);
  int earlyHit = 0, result = 0;
  auto clearRemaining = [&] {
    remaining1 = remaining2 = 0;
    firstStopFull = 0;
    for (int& v : firstStop) v = 0;
  };
  // One axis: both ends found from the present position; false when a
  // limit was not found (its code is the result) or a move back failed.
  auto measure = [&](int axis, double lo, double hi, double& low, double& high) {
    const double spu = axis == 1 ? PulsePer1 : PulsePer2;
    const double b = axis == 1 ? LimitBackoffUnits1() : LimitBackoffUnits2();
    const double s = spu != 0 ? 1 / spu : 0;
    const double now = axis == 1 ? now1 : now2;
    const double w = hi - lo;
    auto left = [&] { return axis == 1 ? remaining1 : remaining2; };
    auto premove = [&](double q) {
      return axis == 1 ? BasicmMove(q, now2, 0) : BasicmMove(now1, q, 0);
    };
    for (int end = 0; end < 2; ++end) {
      const int sign = end == 0 ? -1 : 1;
      // Covers 80 percent of the way to the expected end with an ordinary move, leaving the rest
      // to the limit search. From 5 in a range of 0 to 10 the two targets are 1 and 9.
      double q = end == 0 ? now - (now - lo) * 0.8 : now + (hi - now) * 0.8;
      if (premove(q) != 0) {
        // The pre-move ended short, so q is corrected from the steps left over and the backoff.
        // The bit records which end it was: 1 and 2 for axis 1 lower and upper, 4 and 8 for axis
        // 2.
        q += -sign * (b + (left() - 1) * s);
        earlyHit |= (axis == 1 ? 1 : 4) << end;
      }
      const int steps = sign * static_cast<int>(w * spu);
      const int status =
          axis == 1 ? MoveDblLow(steps, 0, kMoveLash2) : MoveDblLow(0, steps, kMoveLash2);
      const int need = axis == 1 ? (end == 0 ? kStatusLow1 : kStatusHigh1)
                                 : (end == 0 ? kStatusLow2 : kStatusHigh2);
      if (!(status & need)) {
        const int code = axis == 1 ? (end == 0 ? -2001 : -2002) : (end == 0 ? -2003 : -2004);
        const char* which =
            axis == 1 ? (end == 0 ? "x lower" : "x upper") : (end == 0 ? "y lower" : "y upper");
        LastMotorErrorSet(
            code, StrPrintf("Error %s: Did not find %s limit in SetRange.", name.c_str(), which),
            status);
        result = code;
        return false;
      }
      // The position after the limit stop and its backoff, from the steps not made. Searching down
      // from q = 1 with w = 10, b = 0.5, s = 0.005 and 1801 steps left gives 1 - (10 - 0.5 - 9) =
      // 0.5. The step count takes this value so that the move back starts from the right place.
      const double found = q + sign * (w - b - (left() - 1) * s);
      (end == 0 ? low : high) = found;
      (axis == 1 ? stepcount1 : stepcount2) = StepRound(spu * found);
      const int back = BasicmMove(now1, now2, 0);
      if (back != 0) {
        result = back;
        clearRemaining();
        return false;
      }
    }
    return true;
  };
  if (measureX) {
    if (!measure(1, lo1, hi1, *x1, *x2)) return result;
  } else {
    // With the new position equal to the present one, the shift below is zero and an unmeasured
    // axis keeps its range.
    new1 = now1;
  }
  if (measureY) {
    if (!measure(2, lo2, hi2, *y1, *y2)) return result;
  } else {
    new2 = now2;
  }
  // The shift that follows moves both ends by the same amount: if the start was 5 and is to be 7,
  // a measured range of 0.5 to 9.5 becomes 2.5 to 11.5.
  LastMotorErrorClear();
  *x1 += new1 - now1, *x2 += new1 - now1;
  *y1 += new2 - now2, *y2 += new2 - now2;
  stepcount1 = StepRound(new1 * PulsePer1);
  stepcount2 = StepRound(new2 * PulsePer2);
  // The ranges must be in the file before BasicMotorConfig runs, since it reads the configuration
  // again and would bring back the old values.
  HardwareCnfPutS(name, "range1", StrPrintf("%.4f %.4f", *x1, *x2));
  HardwareCnfPutS(name, "range2", StrPrintf("%.4f %.4f", *y1, *y2));
  BasicMotorConfig();
  // Only a warning: the new range is already stored and in use when -2301 is returned.
  if (earlyHit) {
    LastMotorErrorSet(
        -2301,
        StrPrintf("Warning: %s: Range finding algorithm: earlyhit=0x%x", name.c_str(), earlyHit),
        0);
    result = -2301;
  }
  clearRemaining();
  return result;
}

void BasicMotorAUSP_Class::MotorStatusString(std::string& out) {
  BasicMotorAU_Class::MotorStatusString(out);
  for (int i = 0; i < 18; ++i) {
    // The loop runs past the valid indexes at both ends; IsNamedPosDefined rejects 0 and 17.
    if (!IsNamedPosDefined(i)) continue;
    const NamedPosition& r = named[i];
    out += StrPrintf("\n%s::%s: Axyh=(%g,%g,%d), Bxyh=(%g,%g,%d), Bbit=%d,%d, Bstate=%d,%d",
                     name.c_str(), r.name.c_str(), r.a1, r.a2, r.aHome, r.b1, r.b2, r.bHome,
                     r.bBit1, r.bBit2, r.bState1, r.bState2);
  }
}
