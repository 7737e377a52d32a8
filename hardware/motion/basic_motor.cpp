/*
 * Keeps a software position for one or two stepper axes on top of the plain motor moves, and homes
 * them against limit and home switches. The step counters are the shared state: MoveSngLow and
 * MoveDblLow add the steps they pass on, a limit hit can reset a counter to a known place, and a
 * successful home sets them to the home position. Configuration has to come first, because
 * positions in units are converted with the PulsePer scales. Move and home routines answer with a
 * code, 0 for success, and many also record the last motor error.
 */
#include "hardware/motion/basic_motor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"

namespace {

bool Offline() { return OfflineMode.load() != 0; }

bool HasLimit(int status) { return (status & kStatusLimits) != 0; }

std::string Key(const std::string& section, const char* key) {
  return HardwareCnfGetS(section, key, "");
}

}  // namespace

BasicMotor_Class::BasicMotor_Class() { BasicMotor_Class_Reset(); }

BasicMotor_Class::~BasicMotor_Class() { LastMotorErrorClear(); }

void BasicMotor_Class::BasicMotor_Class_Reset() {
  Motor_Class_Reset();
  stepcount1 = stepcount2 = 0;
  posoffset1 = posoffset2 = 0;
  teststatus = 0;
  for (double* lo : {&range1lo, &range2lo, &totalrange1lo, &totalrange2lo, &limitrange1lo,
                     &limitrange2lo, &homerange1lo, &homerange2lo})
    *lo = -360;
  for (double* hi : {&range1hi, &range2hi, &totalrange1hi, &totalrange2hi, &limitrange1hi,
                     &limitrange2hi, &homerange1hi, &homerange2hi})
    *hi = 360;
  // Marks these positions as not given; GonioHome makes its final move only when both HomeFinish
  // values have been replaced.
  HomeFinish1 = HomeFinish2 = HomePreMove1 = HomePreMove2 = kUnsetPosition;
  basicCounters[0] = basicCounters[1] = 0;
}

// Later keys override earlier ones, and sscanf changes only the numbers it finds, so a "range"
// entry with one number alters just the low end. Without a name nothing is read.
void BasicMotor_Class::BasicMotor_Class_Config() {
  if (name.empty()) return;
  auto two = [&](const char* key, double* a, double* b) {
    const std::string t = Key(name, key);
    if (!t.empty()) std::sscanf(t.c_str(), "%lf %lf", a, b);
  };
  auto one = [&](const char* key, double* a) {
    const std::string t = Key(name, key);
    if (!t.empty()) std::sscanf(t.c_str(), "%lf", a);
  };
  two("range", &range1lo, &range1hi);
  two("range1", &range1lo, &range1hi);
  two("range2", &range2lo, &range2hi);
  // The wider ranges start equal to the working range; the home range is computed again below,
  // once the home position is known.
  totalrange1lo = limitrange1lo = homerange1lo = range1lo;
  totalrange1hi = limitrange1hi = homerange1hi = range1hi;
  totalrange2lo = limitrange2lo = homerange2lo = range2lo;
  totalrange2hi = limitrange2hi = homerange2hi = range2hi;
  // Unless a key gives one, home is the end of the range that the home direction points to: with
  // homedir1 >= 0 and a range of -5 to 90 it is 90.
  homePosition1 = homedir1 >= 0 ? range1hi : range1lo;
  homePosition2 = homedir2 >= 0 ? range2hi : range2lo;
  two("HomePos", &homePosition1, &homePosition2);
  one("HomePos1", &homePosition1);
  one("HomePos2", &homePosition2);
  two("HomePosition", &homePosition1, &homePosition2);
  one("HomePosition1", &homePosition1);
  one("HomePosition2", &homePosition2);
  HomeFinish1 = HomePreMove1 = homePosition1;
  HomeFinish2 = HomePreMove2 = homePosition2;
  two("HomePreMove", &HomePreMove1, &HomePreMove2);
  two("HomeFinish", &HomeFinish1, &HomeFinish2);
  // Sets the axis 2 pre-move 64 steps short, against the home direction: at 100 steps per unit and
  // homedir2 = 1 it is 0.64 lower. This comes after the key is read, so a configured value is
  // shifted too.
  if (PulsePer2 != 0) HomePreMove2 -= 64 / PulsePer2 * homedir2;
  // Home may lie outside the working range: -5 to 90 with home at 95 gives a home range of -5 to
  // 95.
  homerange1lo = std::min(range1lo, homePosition1);
  homerange1hi = std::max(homePosition1, range1hi);
  homerange2lo = std::min(range2lo, homePosition2);
  homerange2hi = std::max(homePosition2, range2hi);
}

// The order matters: the reset would wipe anything read before it, and the last step already uses
// PulsePer2 and the home directions.
void BasicMotor_Class::BasicMotorConfig() {
  BasicMotor_Class_Reset();
  Motor_Class_Config();
  BasicMotor_Class_Config();
}

// A move of the other kind goes there first, so that the counters change once.
int BasicMotor_Class::MoveSngLow(int steps, int mode) {
  // A motor registered for two axes makes the move with 0 steps on axis 2. While refnum is 0 or
  // more, initsng and initdbl must not both be set, or this method and MoveDblLow would call each
  // other without end.
  if (initdbl && refnum >= 0) return MoveDblLow(steps, 0, mode);
  // A stopped axis gets 0 steps before the counter is touched, so the count does not include
  // motion that was never requested from the base class.
  if (StopAxis1Active()) steps = 0;
  stepcount1 += steps;
  return Motor_Class::MoveSngLow(steps, mode);
}

int BasicMotor_Class::MoveDblLow(int steps1, int steps2, int mode) {
  if (initsng && refnum >= 0) return MoveSngLow(steps1, mode);
  if (StopAxis1Active()) steps1 = 0;
  if (StopAxis2Active()) steps2 = 0;
  // Counted in full before the move starts. When a limit switch cuts the move short,
  // MoveResultCheck corrects the counters afterwards through PositionFromLimits.
  stepcount1 += steps1;
  stepcount2 += steps2;
  return Motor_Class::MoveDblLow(steps1, steps2, mode);
}

// An axis number other than 1 means axis 2. A scale of 0 gives position 0 instead of a division by
// zero.
double BasicMotor_Class::BasicGetPos(int axis) {
  if (axis == 1) return PulsePer1 != 0 ? stepcount1 / PulsePer1 : 0;
  return PulsePer2 != 0 ? stepcount2 / PulsePer2 : 0;
}

void BasicMotor_Class::SaveCurrentPosition() {
  if (name.empty()) return;
  HardwareCnfPutS(name, "currentposition", StrPrintf("%.4f %.4f", BasicGetPos(1), BasicGetPos(2)));
}

// A missing entry sets both counters to 0. Rounding to the nearest step recovers the count from
// the four saved decimals: 1234 steps at 100 per unit are saved as 12.3400 and come back as 1234.
void BasicMotor_Class::LoadCurrentPosition() {
  double p1 = 0, p2 = 0;
  const std::string t = Key(name, "currentposition");
  if (!t.empty()) std::sscanf(t.c_str(), "%lf %lf", &p1, &p2);
  stepcount1 = StepRound(PulsePer1 * p1);
  stepcount2 = StepRound(PulsePer2 * p2);
}

// The home position belongs to the extent because it may lie outside the three ranges.
double BasicMotor_Class::ExtentMin1() {
  return std::min({homePosition1, limitrange1lo, range1lo, totalrange1lo});
}
double BasicMotor_Class::ExtentMax1() {
  return std::max({homePosition1, limitrange1hi, range1hi, totalrange1hi});
}
double BasicMotor_Class::ExtentMin2() {
  return std::min({homePosition2, limitrange2lo, range2lo, totalrange2lo});
}
double BasicMotor_Class::ExtentMax2() {
  return std::max({homePosition2, limitrange2hi, range2hi, totalrange2hi});
}

// The whole extent plus the coarse back-off in steps, and a margin that doubles with each
// increment of scounthomc above 1. At 100 steps per unit, an extent of 0 to 90, homebackcoarse 200
// and scounthomc 3, it is 9200 + 8 + 1 = 9209. The max keeps the shift count from going negative,
// which would be undefined.
int BasicMotor_Class::HomeSearchSteps1() {
  const double mx = std::max({homePosition1, limitrange1hi, totalrange1hi, range1hi});
  const double mn = std::min({homePosition1, limitrange1lo, totalrange1lo, range1lo});
  const double back = PulsePer1 != 0 ? homebackcoarse / PulsePer1 : 0;
  return StepRound(PulsePer1 * (mx + back - mn)) + 2 * (1 << std::max(scounthomc - 1, 0)) + 1;
}

int BasicMotor_Class::HomeSearchSteps2() {
  const double mx = std::max({homePosition2, limitrange2hi, totalrange2hi, range2hi});
  const double mn = std::min({homePosition2, limitrange2lo, totalrange2lo, range2lo});
  const double back = PulsePer2 != 0 ? homebackcoarse / PulsePer2 : 0;
  return StepRound(PulsePer2 * (mx + back - mn)) + 2 * (1 << std::max(scounthomc - 1, 0)) + 1;
}

int BasicMotor_Class::BasicMoveTo(double x1, double x2) {
  LastMotorErrorClear();
  return BasicmMove(x1, x2, 0);
}

// The subtraction cancels what the low-level move added to the counters, so the motor turns while
// its position reads as before.
int BasicMotor_Class::MoveKeepPosition(int steps1, int steps2) {
  if (!PresentOrUnknown()) return 0;
  if (TwoAxis()) {
    MoveDbl(steps1, steps2, kMoveNormal);
    stepcount1 -= steps1;
    stepcount2 -= steps2;
  } else {
    MoveSng(steps1, kMoveNormal);
    stepcount1 -= steps1;
  }
  return 1;
}

// Declares where the axes stand without moving them. The offsets are cleared because the given
// values already are the full position.
int BasicMotor_Class::BasicSetPos(double x1, double x2) {
  stepcount1 = StepRound(PulsePer1 * x1);
  stepcount2 = StepRound(PulsePer2 * x2);
  posoffset1 = posoffset2 = 0;
  return 1;
}

int BasicMotor_Class::BasicSetHomePos(double x1, double x2) {
  // Home shifts by the same amount as the position is corrected: counted at 10 and declared as 12,
  // a home of 90 becomes 92. BasicSetPos has to come last, because it overwrites the counters read
  // here.
  homePosition1 += x1 - BasicGetPos(1);
  homePosition2 += x2 - BasicGetPos(2);
  HardwareCnfPutS(name, "homeposition", StrPrintf("%.4f %.4f", homePosition1, homePosition2));
  return BasicSetPos(x1, x2);
}

int BasicMotor_Class::HomeWithErrorClear() {
  LastMotorErrorClear();
  return HomeByMode();
}

int BasicMotor_Class::HomeAuto() { return TwoAxis() ? BasicMotorHome() : HomeSng(); }

int BasicMotor_Class::BMotorHome2() {
  LastMotorErrorSet(-112, "BMotorHome2 not implemented", 0);
  return -112;
}

// Fails only when both switches of an axis are active at once, which no single end position
// explains; one active limit passes. A result of 0 is recorded as well, and so replaces an earlier
// error.
int BasicMotor_Class::LimitCheck(const std::string& text) {
  if (!PresentOrUnknown()) return 0;
  const int status = StatusDbl();
  const char* n = name.c_str();
  int code = 0;
  std::string message;
  // Tested first, since this state also matches the two single-axis patterns below.
  if ((status & kStatusLimits) == kStatusLimits) {
    code = -4;
    message = StrPrintf("%s error:  All limit switches are activated. status=0x%x. %s", n, status,
                        text.c_str());
  } else if ((status & 0x05) == 0x05) {
    code = -1;
    message = StrPrintf("%s error:  Both Axis #1 limit switches are activated. status=0x%x. %s", n,
                        status, text.c_str());
  } else if ((status & 0x28) == 0x28) {
    code = -2;
    message = StrPrintf("%s error:  Both Axis #2 limit switches are activated. status=0x%x. %s.", n,
                        status, text.c_str());
  }
  LastMotorErrorSet(code, message, status);
  return code;
}

int BasicMotor_Class::MoveResultCheck(const std::string& text, int status, int steps1, int steps2) {
  if (!PresentOrUnknown()) return 0;
  if (!HasLimit(status)) {
    LastMotorErrorSet(0, "", status);
    return 0;
  }
  // Done before the message is built, so the position printed is the one derived from the
  // switches.
  PositionFromLimits(status, steps1, steps2);
  int code = 0;
  std::string reason;
  if ((status & kStatusLimits) == kStatusLimits) {
    code = -4, reason = StrPrintf("%s error:  All limit switches are activated.", name.c_str());
  } else if ((status & 0x05) == 0x05) {
    code = -1, reason = "Both Axis #1 limit switches are activated.";
  } else if ((status & 0x28) == 0x28) {
    code = -2, reason = "Both Axis #2 limit switches are activated.";
  } else if (status & kStatusLow1) {
    // A single active limit is an error here, unlike in LimitCheck, because the move ended on it.
    // The first match wins, so axis 1 is reported ahead of axis 2.
    code = -101, reason = "Axis #1 low limit switch hit.";
  } else if (status & kStatusHigh1) {
    code = -102, reason = "Axis #1 high limit switch hit.";
  } else if (status & kStatusLow2) {
    code = -201, reason = "Axis #2 low limit switch hit.";
  } else {
    code = -202, reason = "Axis #2 high limit switch hit.";
  }
  LastMotorErrorSet(code,
                    StrPrintf("%s error:  %s status=0x%x. pos=%g,%g. %s", name.c_str(),
                              reason.c_str(), status, BasicGetPos(1), BasicGetPos(2), text.c_str()),
                    status);
  return code;
}

// An active limit switch outranks the counted steps: the counter becomes the matching end of the
// limit range, so 95 at 100 steps per unit gives 9500. The corrected position is then written to
// the configuration.
void BasicMotor_Class::PositionFromLimits(int status, int steps1, int steps2) {
  if (!HasLimit(status)) return;
  const bool lo1 = status & kStatusLow1, hi1 = status & kStatusHigh1;
  // With both switches on, the direction of travel decides which end is assumed; with no travel
  // the counter stays.
  if (lo1 && hi1) {
    if (steps1 != 0)
      stepcount1 = StepRound(PulsePer1 * (steps1 > 0 ? limitrange1hi : limitrange1lo));
  } else if (lo1) {
    stepcount1 = StepRound(PulsePer1 * limitrange1lo);
  } else if (hi1) {
    stepcount1 = StepRound(PulsePer1 * limitrange1hi);
  }
  const bool lo2 = status & kStatusLow2, hi2 = status & kStatusHigh2;
  if (lo2 && hi2) {
    if (steps2 != 0)
      stepcount2 = StepRound(PulsePer2 * (steps2 > 0 ? limitrange2hi : limitrange2lo));
  } else if (lo2) {
    stepcount2 = StepRound(PulsePer2 * limitrange2lo);
  } else if (hi2) {
    stepcount2 = StepRound(PulsePer2 * limitrange2hi);
  }
  SaveCurrentPosition();
}

// Targets are absolute steps, made relative with the counters. The code shows the stage that
// failed: -1 found before the move becomes -1201, after it -1301, and a low limit hit on axis 1
// (-101) becomes -3101. noCheck skips only the last test, and with it the correction of the
// counters from the limits.
int BasicMotor_Class::BasicpmMove(int target1, int target2, int noCheck) {
  if (Offline()) {
    posoffset1 = posoffset2 = 0;
    stepcount1 = target1, stepcount2 = target2;
    return 0;
  }
  if (!PresentOrUnknown()) return 0;
  const int before = StatusAny();
  if (HasLimit(before) && LimitCheck("Before Basic mMove.") != 0)
    return LastMotorError().code - 1200;
  const int d1 = target1 - stepcount1;
  int d2 = 0, status = 0;
  if (TwoAxis()) {
    d2 = target2 - stepcount2;
    status = MoveDbl(d1, d2, kMoveNormal);
  } else {
    status = MoveSng(d1, kMoveNormal);
  }
  if (LimitCheck("Post Basic pmMove.") != 0) return LastMotorError().code - 1300;
  if (!noCheck && MoveResultCheck("Post Basic pmMove.", status, d1, d2) != 0)
    return LastMotorError().code - 3000;
  return 0;
}

int BasicMotor_Class::BasicmMove(double x1, double x2, int noCheck) {
  // Cleared before the conversion below uses them. Otherwise an offset is taken off first: x1 = 10
  // with posoffset1 = 0.5 at 100 steps per unit aims at step 950.
  if (Offline()) posoffset1 = posoffset2 = 0;
  if (!PresentOrUnknown()) return 0;
  return BasicpmMove(StepRound((x1 - posoffset1) * PulsePer1),
                     StepRound((x2 - posoffset2) * PulsePer2), noCheck);
}

int BasicMotor_Class::HomeByMode() {
  if (Offline()) {
    // Offline there is no sensor to find, so homing just sets the counters to the home position.
    stepcount1 = HomeSteps1(), stepcount2 = HomeSteps2();
    posoffset1 = posoffset2 = 0;
    return 0;
  }
  if (!PresentOrUnknown()) return 0;
  switch (HomeMode) {
    case 0: return HomeAuto();
    // Mode 1 needs two axes; a one-axis motor gets the same -1410 as an unknown mode.
    case 1: return TwoAxis() ? HomeAuto() : -1410;
    case 2: return BMotorHome2();
    default: return -1410;
  }
}

// Homes one axis on its sensor, approaching from the positive side. It frees an active limit,
// moves until the sensor is off, then approaches in the negative direction and sets the counters
// once the sensor answers. The last motor error steers the sequence, so it is cleared at the
// start, and the switch settings are put back at the end whether or not the home succeeded.
int BasicMotor_Class::HomeSng() {
  posoffset1 = posoffset2 = 0;
  LastMotorErrorClear();
  const char* n = name.c_str();
  int status = StatusSng();
  if (HasLimit(status)) {
    // Two tries in the positive direction, the second twice as long. They need homeback before it
    // is set to 0 below.
    status = MoveSng(5 * homeback, kMoveNormal);
    if (HasLimit(status)) status = MoveSng(10 * homeback, kMoveNormal);
    if (HasLimit(status))
      LastMotorErrorSet(-22, "Unable to clear limit switch before homing procedure.", status);
  }
  if (LastMotorError().code == 0) {
    homebackcoarse = homeback = 0;
    SwitchSetSelect(1);
    // The full limit range bounds the search: -360 to 360 at 100 steps per unit allows 72000
    // steps.
    const int f = static_cast<int>((limitrange1hi - limitrange1lo) * PulsePer1);
    status = StatusSng();
    if (status & kStatusHome1) {
      // The axis already stands on the sensor. With the active state inverted, the search looks
      // for the place where the sensor goes off; the configured state has to be back before the
      // approach.
      homestatecoarse = homestatecoarsecnf ? 0 : 1;
      SwitchSetSelect(1);
      MoveSng(f, kMoveSensorSearch);
      homestatecoarse = homestatecoarsecnf;
      SwitchSetSelect(1);
    } else {
      MoveSng(-f, kMoveSensorSearch);
      // Moves off the sensor that the search ran onto; a further two back-off lengths follow if
      // the first move was not enough.
      status = MoveSng(rampsize + homebackcoarsecnf, kMoveNormal);
      if (status & kStatusHome1) MoveSng(2 * homebackcoarsecnf, kMoveNormal);
    }
    status = StatusSng();
    if (status & kStatusHome1) {
      LastMotorErrorSet(
          -10,
          StrPrintf("%s Home error.  Unable to clear home sensor. Return status = 0x%x.", n,
                    status),
          status);
    } else {
      // Twice the normal back-off, so the approach has travel to spare beyond the distance just
      // cleared.
      status = MoveSng(-2 * (homebackcoarsecnf + rampsize), kMoveHomeApproach);
      if (status & kStatusHome1) {
        stepcount1 = HomeSteps1(), stepcount2 = HomeSteps2();
      } else {
        LastMotorErrorSet(
            -13,
            StrPrintf("%s Home error.  Did not find home sensor. Return status = 0x%x.", n, status),
            status);
      }
    }
  }
  homebackcoarse = homeback = homebackcoarsecnf;
  homestatecoarse = homestate = homestatecoarsecnf;
  SwitchSetSelect(1);
  if (LastMotorError().code != 0) {
    // After a failed home the old counts no longer mean anything, so both restart at 0.
    stepcount1 = stepcount2 = 0;
    return LastMotorError().code;
  }
  return 0;
}

// Homes two axes in two rounds: first with the coarse home inputs in the place of the limit
// switches, then on the fine sensors with the real limits in force. The sequence sits in a lambda
// so that its early returns still pass through the code below that restores the switches and the
// registration.
int BasicMotor_Class::BasicMotorHome() {
  int result = 0;
  const int c1 = homecoarsebit1, c2 = homecoarsebit2;
  const int d1 = -static_cast<int>((limitrange1hi - limitrange1lo) * PulsePer1);
  const int d2 = -static_cast<int>((limitrange2hi - limitrange2lo) * PulsePer2);
  auto run = [&]() -> int {
    if (LimitCheck("BasicMotorHome.") != 0) return LastMotorError().code - 1400;
    int status = TwoAxis() ? StatusDbl() : MoveSng(0, kMoveNormal);
    if (HasLimit(status)) {
      // At most two moves of one step per axis to get off a limit; the second is made only if the
      // first did not help.
      status = MoveDbl(-1, -1, kMoveNormal);
      if (HasLimit(status) && HasLimit(MoveDbl(-1, -1, kMoveNormal))) return -1122;
    }
    limstate = homestate;
    // Each coarse input fills all three stop places of its axis, and limstate takes the home level
    // to match. In the moves that follow, a limit bit therefore stands for a coarse sensor.
    SetStopSwitchesDbl(c1, c1, c1, c2, c2, c2, 3);
    InitDbl(dirbit1, movbit1, dir1, dirbit2, movbit2, dir2);
    status = MoveDbl(1, 1, kMoveNormal);
    for (int pair = 0; pair < 2 && HasLimit(status); ++pair) {
      MoveDbl(1, 1, kMoveNormal);
      status = MoveDbl(1, 1, kMoveNormal);
    }
    if (HasLimit(status)) return -1022;
    MoveDbl(d1, d2, kMoveNormal);
    // After the joint move, each axis is driven alone and has to report a switch, so that one axis
    // stopping early cannot hide the other.
    if (!HasLimit(MoveDbl(d1, 0, kMoveNormal))) return -101;
    if (!HasLimit(MoveDbl(0, d2, kMoveNormal))) return -201;
    if (HasLimit(MoveDbl(0, 0, kMoveNormal))) return -102;
    // The coarse round borrowed limstate, so the configured level must return before the real
    // limit inputs are registered.
    limstate = limstatecnf;
    SetStopSwitchesDbl(limupper1, limlower1, homefinebit1, limupper2, limlower2, homefinebit2, 3);
    InitDbl(dirbit1, movbit1, dir1, dirbit2, movbit2, dir2);
    // An approach can only find the edge of a sensor that is off when it starts.
    if (StatusDbl() & kStatusHomes) return -110;
    if (!(MoveDbl(d1, 0, kMoveHomeApproach) & kStatusHomes)) return -111;
    if (!(MoveDbl(0, d2, kMoveHomeApproach) & kStatusHomes)) return -211;
    stepcount1 = HomeSteps1(), stepcount2 = HomeSteps2();
    posoffset1 = posoffset2 = 0;
    return 0;
  };
  result = run();
  limstate = limstatecnf;
  homeback = homebackcoarsecnf;
  SetStopSwitchesDbl(limupper1, limlower1, c1, limupper2, limlower2, c2, 3);
  InitDbl(dirbit1, movbit1, dir1, dirbit2, movbit2, dir2);
  return result;
}

// Makes the last leg run in the direction of the lash sign. A move against it overshoots by the
// lash and comes back: with locallash1 = 50 and -200 steps the legs are -250 and +50, net -200.
// The status returned is that of the last leg, so a switch met on the first leg shows only if it
// is still active.
int BasicMotor_Class::LocalMoveLash(int steps1, int steps2, int mode) {
  if (present == 0 || !(initsng || initdbl)) return 0;
  if (!TwoAxis()) steps2 = 0;
  int e1 = 0, e2 = 0;
  if (steps1 * locallash1 < 0) e1 = locallash1, steps1 -= e1;
  if (steps2 * locallash2 < 0) e2 = locallash2, steps2 -= e2;
  MotorMovingFlag = 1;
  localpos1 += steps1, localpos2 += steps2;
  int status = MoveDblLow(steps1, steps2, mode);
  if (e1 != 0 || e2 != 0) {
    localpos1 += e1, localpos2 += e2;
    status = MoveDblLow(e1, e2, mode);
  }
  MotorMovingFlag = 0;
  return status;
}

void BasicMotor_Class::MotorStatusString(std::string& out) {
  Motor_Class::MotorStatusString(out);
  const char* n = name.c_str();
  out += StrPrintf("\n%s: Position=(%d,%d) (%g,%g)", n, stepcount1, stepcount2, BasicGetPos(1),
                   BasicGetPos(2));
  out += StrPrintf("\n%s: Range=(%g,%g)(%g,%g), TotalRange=(%g,%g)(%g,%g)", n, range1lo, range1hi,
                   range2lo, range2hi, totalrange1lo, totalrange1hi, totalrange2lo, totalrange2hi);
  out += StrPrintf("\n%s: LimitRange=(%g,%g)(%g,%g), HomeRange=(%g,%g)(%g,%g)", n, limitrange1lo,
                   limitrange1hi, limitrange2lo, limitrange2hi, homerange1lo, homerange1hi,
                   homerange2lo, homerange2hi);
  out += StrPrintf("\n%s: BasicHomeStep=(%d,%d)", n, HomeSteps1(), HomeSteps2());
}

// Homes in stages: the axes search their coarse sensors one after the other, back off, run onto
// them again with the limits armed, and finally step clear of the fine sensors. The code returned
// identifies the stage that failed. On success and failure alike, the switches end up set for the
// fine sensors, and only then are the counters assigned.
int BasicMotor_Class::GonioHome() {
  const int keepRamp = rampsize, keepHomeState = homestate;
  const double keepFactor = rampfactor;
  const int c1 = homecoarsebit1cnf, c2 = homecoarsebit2cnf;
  const int f1 = homefinebit1cnf, f2 = homefinebit2cnf;
  auto reinit = [&] { ReInitDbl(dirbit1, movbit1, dir1, dirbit2, movbit2, dir2); };
  auto restoreRamp = [&] {
    rampsize = keepRamp, rampfactor = keepFactor, homestate = keepHomeState;
  };
  auto limitsOnly = [&] {
    SetStopSwitchesDbl(limupper1, limlower1, -1, limupper2, limlower2, -1, 3);
    reinit();
  };
  auto steps = [](double v) { return static_cast<int>(v); };
  std::string text;
  // Steps 1 to 8; a result that skips the final query still restores the
  // switches (step 9) unless it comes from step 1.
  auto run = [&](bool* restoreSwitches) -> int {
    int status = TwoAxis() ? StatusDbl() : MoveSng(0, kMoveNormal);
    if (HasLimit(status)) {
      if ((status & kStatusLimits) == kStatusLimits) return -1404;
      if ((status & 0x05) == 0x05) return -1401;
      if ((status & 0x28) == 0x28) return -1402;
      if (HasLimit(MoveDbl(-1, -1, kMoveNormal)) && HasLimit(MoveDbl(-1, -1, kMoveNormal)))
        return -1122;
    }
    *restoreSwitches = true;
    homestate = homestatecoarsecnf;
    // The limit places get -1, so the searches below work with the coarse sensors alone.
    if (TwoAxis())
      SetStopSwitchesDbl(-1, -1, c1, -1, -1, c2, 3);
    else
      SetStopSwitchesSng(-1, -1, c1, 3);
    reinit();
    MoveDbl(steps(homedir1 * 120 * PulsePer1), 0, kMoveSensorSearch);
    MoveDbl(0, steps(homedir2 * 190 * PulsePer2), kMoveSensorSearch);
    // Backs off half a unit plus the ramp, against the home direction: at 100 steps per unit and
    // rampsize 50 that is 100 steps. If any status bit remains, another half unit follows.
    status = MoveDbl(-steps(homedir1 * (0.5 * PulsePer1 + rampsize)),
                     -steps(homedir2 * (0.5 * PulsePer2 + rampsize)), kMoveNormal);
    if (status != 0)
      status = MoveDbl(-steps(homedir1 * 0.5 * PulsePer1), -steps(homedir2 * 0.5 * PulsePer2),
                       kMoveNormal);
    if (status != 0) {
      ShowErrorBoxLoggedS(
          StrPrintf("CoarseHomeSensors were active after initial home.  status=%x", status));
      restoreRamp();
      return -1201;
    }
    SetStopSwitchesDbl(limupper1, limlower1, c1, limupper2, limlower2, c2, 3);
    reinit();
    const int r =
        MoveDbl(steps(homedir1 * 20 * PulsePer1), steps(homedir2 * 20 * PulsePer2), kMoveLash2);
    // The run of 20 units has to end with a limit bit on both axes; 0x05 covers axis 1 and 0x28
    // axis 2.
    if (!(r & 0x05) || !(r & 0x28)) {
      ShowErrorBoxLoggedS(StrPrintf("CoarseHomeSensors were not found.  status=%x", r));
      restoreRamp();
      return -1202;
    }
    // The coarse stage set homestate to its own level, so the former value must return before the
    // fine sensors are armed.
    restoreRamp();
    SetStopSwitchesDbl(-1, -1, f1, -1, -1, f2, 3);
    reinit();
    const struct {
      int bit;
      double dir, spu;
      const char *warn, *fail;
      int code;
    } axes[2] = {
        {kStatusHome1, homedir1, PulsePer1,
         "FineHomeSensor#1 was active after Course Home and AOI position may not be "
         "correct.\nA=%x(%x), B=%x(%x), W=%.3f\nPlease contact Brindel Company for "
         "assistance.\n\n",
         "Could not deactivate FineHomeSensor#1.  Sensor may be broken.\n\nGoniometer home "
         "Failed.",
         -1220},
        {kStatusHome2, homedir2, PulsePer2,
         "FineHomeSensor#2 was active after Course Home and AOI position may not be "
         "correct.\nA=%x(%x), B=%x(%x), W=%.3f\nPlease contact Brindel Company for "
         "assistance.\n\n",
         "Could not deactivate FineHomeSensor#2.  Sensor may be broken.\n\nGoniometer home "
         "Failed!",
         -1221}};
    for (int a = 0; a < 2; ++a) {
      // At 100 steps per unit this is 5 steps away from home, and the 12 tries cover at most 60
      // steps, or 0.6 unit.
      const int step = -steps(axes[a].dir * 0.05 * axes[a].spu);
      int before = StatusDbl(), moved = 0;
      for (int i = 0; i < 12; ++i) {
        const int after = a == 0 ? MoveDbl(step, 0, kMoveNormal) : MoveDbl(0, step, kMoveNormal);
        const int was = before & axes[a].bit, is = after & axes[a].bit;
        moved += step;
        if (is)
          text = StrPrintf(axes[a].warn, was, before, is, after,
                           axes[a].spu != 0 ? moved / axes[a].spu : 0.0);
        before = after;
        // Two clear readings in a row are needed, so one clear reading between active ones does
        // not end the loop. A sensor that is off from the start costs a single step.
        if (!was && !is) break;
      }
      if (before & axes[a].bit) {
        ShowErrorBoxLogged(axes[a].fail);
        return axes[a].code;
      }
    }
    // Leaves only the limits armed for the status query below; the flag is then cleared so that
    // this is not repeated after the lambda.
    limitsOnly();
    *restoreSwitches = false;
    // r is still the status of the run of 20 units. The warning collected while stepping off is
    // logged only if a home bit was absent from it.
    if (!(r & kStatusHome1) || !(r & kStatusHome2)) {
      if (!text.empty()) LogMessageS(text);
      ShowErrorBoxLogged("Goniometer home error");
      return -1222;
    }
    status = StatusDbl();
    if ((status & kStatusLimits) == kStatusLimits) return -1414;
    if ((status & 0x05) == 0x05) return -1411;
    if ((status & 0x28) == 0x28) return -1412;
    return 0;
  };
  bool restoreSwitches = false;
  const int result = run(&restoreSwitches);
  if (restoreSwitches) limitsOnly();
  limstate = limstatecnf;
  homeback = homebackfinecnf;
  SetStopSwitchesDbl(limupper1, limlower1, f1, limupper2, limlower2, f2, 3);
  InitDbl(dirbit1, movbit1, dir1, dirbit2, movbit2, dir2);
  posoffset1 = posoffset2 = 0;
  if (result != 0) {
    stepcount1 = stepcount2 = 0;
    return result;
  }
  stepcount1 = HomeSteps1(), stepcount2 = HomeSteps2();
  // Both values must be set, or the axes stay at the home position.
  if (HomeFinish1 != kUnsetPosition && HomeFinish2 != kUnsetPosition)
    BasicMoveTo(HomeFinish1, HomeFinish2);
  return 0;
}

// Locates where a sensor signal between 0 and 1 crosses 0.5. Smoothing makes the first crossing a
// reliable rough place, and a weighted mean of positions refines it. It returns -1 for too few
// samples or n below 1 and -2 for lists of different length; edgestd stays -1 when no sample
// carries weight.
int BasicMotor_Class::SensorEdgeEstimate(double* edge, double* edgestd, int edgetype,
                                         const std::vector<double>& x,
                                         const std::vector<double>& values, int n, int a) {
  *edge = 0, *edgestd = -1;
  const int N = static_cast<int>(x.size());
  if (N < 2 * n) return -1;
  if (values.size() != x.size()) return -2;
  if (n < 1) return -1;
  // N is at least 2 * n by now, as clamp requires its low bound not to exceed the high one.
  a = std::clamp(a, 2 * n, N);
  // The weight peaks at 0.5 and is 0 on both plateaus, so flat signal adds nothing: 0.3 stays 0.3
  // and 0.8 becomes 0.2.
  auto fold = [](double w) { return w > 0.5 ? 1 - w : w; };
  // Base spread over the first n samples.
  double sw = 0, su = 0, su2 = 0;
  for (int i = 0; i < n; ++i) {
    const double w = fold(static_cast<double>(i) / n), u = x[i] - x[0];
    sw += w, su += w * u, su2 += w * u * u;
  }
  // Averaging turns even a sharp step into a ramp n samples long. The variance of such a ramp is
  // subtracted later, leaving the spread of the edge itself.
  const double basevar = sw > 0 ? su2 / sw - (su / sw) * (su / sw) : 0;
  std::vector<double> sm(values);
  for (int i = n; i < N; ++i) {
    double sum = 0;
    for (int k = i - n + 1; k <= i; ++k) sum += values[k];
    sm[i] = sum / n;
  }
  const double sign = edgetype >= 0 ? 1 : -1;
  int m = 0;
  for (int i = n; i < N; ++i) {
    // The sign lets one test serve both edge types: for a falling edge it reads sm[i] < 0.5.
    // Without a crossing m stays 0.
    if (sign * sm[i] > sign * 0.5) {
      m = i;
      break;
    }
  }
  int k0 = m > a / 2 ? m : 0;
  if (k0 + a > N) k0 = N - a;
  double v = 0, vu = 0, vu2 = 0;
  for (int k = k0; k < k0 + a; ++k) {
    const double u = x[k] - x[m], w = fold(sm[k]);
    v += w, vu += w * u, vu2 += w * u * u;
  }
  const int c = k0 + a / 2;
  // The trailing mean lags behind the signal, so half of this distance is taken off: with n = 5
  // and a spacing of 1 it is 3 / 2 = 1.5. Both indices are held inside the data.
  const int hi = std::min(c + n - 1, N - 1), lo = std::min(c + 1, N - 1);
  *edge = x[m] - (x[hi] - x[lo]) / 2;
  if (v > 0) {
    *edge += vu / v;
    const double edgevar = vu2 / v - (vu / v) * (vu / v);
    *edgestd = std::sqrt(std::fabs(edgevar - basevar));
  }
  return 0;
}

// Brackets the edge on one or two axes with doubling steps, then halves the bracket until it is no
// wider than tol. An axis with direction 0 or a negative bit is not searched. The motor's local
// positions hold the outcome; the code is 0 when found, -1 for a failed link, and 1, 2, 4 or 8
// when a bound was reached first.
int BasicMotor_Class::SensorEdgeBisect(int tol, int jmax, int lo1, int hi1, int lo2, int hi2,
                                       int etype, BasicMotor_Class* motor, int dir1, int dir2,
                                       int /*scount*/, int bit1, int bit2) {
  BasicMotor_Class& m = *motor;
  int dir[2] = {bit1 < 0 ? 0 : std::clamp(dir1, -1, 1), bit2 < 0 ? 0 : std::clamp(dir2, -1, 1)};
  tol = std::max(tol, 1);
  jmax = std::max(jmax, 2 * tol);
  const int lash = std::abs(m.backlash) + std::abs(m.backlash2);
  // The lash carries the sign of the direction, so LocalMoveLash ends its moves in that direction
  // and play does not shift the edge.
  m.locallash1 = dir[0] * lash, m.locallash2 = dir[1] * lash;
  auto done = [&](int code) {
    m.locallash1 = m.locallash2 = 0;
    return code;
  };
  const int mask[2] = {kStatusHome1, kStatusHome2};
  const int lo[2] = {lo1, lo2}, hi[2] = {hi1, hi2};
  auto pos = [&](int a) { return a == 0 ? m.localpos1 : m.localpos2; };
  auto moveTo = [&](const int(&target)[2]) {
    return m.LocalMoveLash(target[0] - m.localpos1, target[1] - m.localpos2, kMoveNormal);
  };
  const int s0 = m.StatusDbl();
  if (m.linkFailed) return done(-1);
  bool start[2], found[2];
  int sign[2], step[2] = {tol, tol}, low[2], high[2];
  for (int a = 0; a < 2; ++a) {
    start[a] = (s0 & mask[a]) != 0;
    // Towards the edge: with etype <= 0 along the direction while the
    // input is on, against it while off; with etype > 0 the reverse.
    sign[a] = ((etype <= 0) == start[a]) ? dir[a] : -dir[a];
    found[a] = dir[a] == 0;
    low[a] = high[a] = pos(a);
  }
  // Bracketing: steps that double until the input changes.
  while (!found[0] || !found[1]) {
    // Both axes are tested while either one is searching, so an axis left out must also lie
    // strictly between its bounds.
    if (m.localpos1 <= lo1) return done(1);
    if (m.localpos1 >= hi1) return done(2);
    if (m.localpos2 <= lo2) return done(4);
    if (m.localpos2 >= hi2) return done(8);
    int target[2] = {pos(0), pos(1)}, from[2] = {pos(0), pos(1)};
    for (int a = 0; a < 2; ++a) {
      if (found[a]) continue;
      // With tol 2 and jmax 16 the steps are 2, 4, 8, 16 and 16 again.
      step[a] = std::clamp(step[a], tol, jmax);
      target[a] = std::clamp(pos(a) + sign[a] * step[a], lo[a], hi[a]);
    }
    const int status = moveTo(target);
    if (m.linkFailed) return done(-1);
    for (int a = 0; a < 2; ++a) {
      if (found[a]) continue;
      if (((status & mask[a]) != 0) != start[a]) {
        // The input changed during this move, so the edge lies between its two ends.
        low[a] = std::min(from[a], target[a]), high[a] = std::max(from[a], target[a]);
        found[a] = true;
      } else {
        step[a] *= 2;
      }
    }
  }
  // Bisection: the low end keeps the input state below the edge.
  bool lowOn[2];
  for (int a = 0; a < 2; ++a) lowOn[a] = etype > 0 ? dir[a] < 0 : dir[a] > 0;
  for (;;) {
    int target[2] = {pos(0), pos(1)};
    bool wide[2];
    for (int a = 0; a < 2; ++a) {
      wide[a] = dir[a] != 0 && high[a] - low[a] > tol;
      // A width above tol is at least 2, so the midpoint lies strictly inside and the bracket
      // shrinks: a width of 8 with tol 1 takes three moves.
      if (wide[a]) target[a] = (low[a] + high[a]) / 2;
    }
    if (!wide[0] && !wide[1]) break;
    const int status = moveTo(target);
    if (m.linkFailed) return done(-1);
    for (int a = 0; a < 2; ++a) {
      if (!wide[a]) continue;
      if (((status & mask[a]) != 0) != lowOn[a])
        high[a] = target[a];
      else
        low[a] = target[a];
    }
  }
  int target[2] = {pos(0), pos(1)};
  // Finishes on the side from which the direction leads to the edge, where the input is still on
  // for etype <= 0 and still off for etype > 0.
  for (int a = 0; a < 2; ++a)
    if (dir[a] != 0) target[a] = dir[a] < 0 ? high[a] : low[a];
  moveTo(target);
  if (m.linkFailed) return done(-1);
  return done(0);
}

// ---- homing test tools ----

int BasicMotor_Class::HomeRepeatTest(int axis, int count, double* min, double* max, double* mean,
                                     double* stdev) {
  *min = *max = *mean = *stdev = 0;
  // Only axis 1 can be tested; otherwise the results stay 0 and nothing moves.
  if (axis != 1 || PulsePer1 == 0) return 0;
  const int keep1 = stepcount1, keep2 = stepcount2;
  auto registerAxis = [&] {
    SetStopSwitchesSng(limupper1, limlower1, homecoarsebit1, 3);
    InitSng(dirbit1, movbit1, dir1);
  };
  homeback = 0;
  registerAxis();
  const int l = static_cast<int>(10 * PulsePer1);
  int first = 0;
  double sum = 0, sumD = 0, sumD2 = 0;
  *min = 99999, *max = -99999;
  for (int i = 0; i <= count; ++i) {
    MoveSng(-l, kMoveHomeApproach);
    const int r = remaining1;
    MoveSng(-l, kMoveNormal);
    // Brings the axis to one step above its start: with l = 1000 and r = 300 left over, the moves
    // are -700, -1000 and +1701.
    MoveSng(2 * l - r + 1, kMoveNormal);
    if (i == 0) {
      // The first pass only supplies the reference from which the later deviations are measured.
      first = r;
      continue;
    }
    const double d = (r - first) / PulsePer1;
    sum += r / PulsePer1, sumD += d, sumD2 += d * d;
    *min = std::min(*min, d), *max = std::max(*max, d);
    *mean = sum / i;
    *stdev = std::sqrt(std::fabs(sumD2 / i - (sumD / i) * (sumD / i)));
  }
  limstate = limstatecnf;
  homeback = homebackfinecnf;
  registerAxis();
  // The test moves changed the counters, so the values from before it are put back.
  stepcount1 = keep1, stepcount2 = keep2;
  return 1;
}

int BasicMotor_Class::HomeOvershootTest(int count, double x) {
  const int l = static_cast<int>(PulsePer1 * x);
  double m = 0;
  for (int i = 0; i <= count; ++i) {
    MoveSng(-l, kMoveHomeApproach);
    const int r = remaining1;
    MoveSng(l - r + 1, kMoveNormal);
    // Running mean of the steps left over, without the first pass: 300 and then 304 give 302.
    if (i >= 1) m += (r - m) / i;
  }
  // Goes to the average stopping place in a normal move, so the status shows which switches are
  // active there: l = 1000 and a mean of 300 give -700 steps.
  teststatus = MoveSng(static_cast<int>(m) - l, kMoveNormal);
  return teststatus;
}
