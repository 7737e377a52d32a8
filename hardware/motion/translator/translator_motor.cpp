/*
 * Adapts a two-axis stored-position motor to the geometry of a sample translator. BasicMotorConfig
 * resets the defaults, reads the geometry, runs the base class configuration and then adjusts its
 * results; the flags left in geom steer the transforms, the destination check, moves, switch sets,
 * homing and range finding. The virtual overrides lead into the Translator methods, which hand the
 * final move or measurement to the base class by qualified name. The theta-only home instead
 * drives the motor directly in steps and takes its zero from the home sensor.
 */
#include "hardware/motion/translator/translator_motor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/str_utils.h"

namespace {

constexpr double kTranslatorMotorDeg = 180.0 / 3.14159265358979323846;

bool SameNoCase(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// Returns how many fields were converted, with a missing key or a failed scan giving 0. Fields not
// converted keep their previous value, so callers set defaults first: "3" read with "%d %d"
// changes only the first output.
template <typename... T>
int ScanTranslatorKey(const std::string& section, const char* key, const char* format, T*... out) {
  const std::string t = HardwareCnfGetS(section, key, "");
  if (t.empty()) return 0;
  const int n = std::sscanf(t.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

// atan2(sin t, cos t): an angle folded into (-180, 180].
double FoldDegrees(double t) {
  // For example 270 has sine -1 and cosine 0, which comes back as -90.
  const double r = t / kTranslatorMotorDeg;
  return std::atan2(std::sin(r), std::cos(r)) * kTranslatorMotorDeg;
}

}  // namespace

int TranslatorGeometryFromText(const std::string& v) {
  if (v.empty() || SameNoCase(v, "0") || SameNoCase(v, "none") || SameNoCase(v, "no"))
    return kGeomNone;
  if (SameNoCase(v, "r-theta") || SameNoCase(v, "rtheta")) return kGeomRTheta;
  if (SameNoCase(v, "r-thetalimited") || SameNoCase(v, "rthetalimited")) return kGeomRThetaLimited;
  if (SameNoCase(v, "y-only") || SameNoCase(v, "yonly")) return kGeomYOnly;
  if (SameNoCase(v, "x-only") || SameNoCase(v, "xonly")) return kGeomXOnly;
  if (SameNoCase(v, "theta-only") || SameNoCase(v, "thetaonly")) return kGeomThetaOnly;
  if (SameNoCase(v, "thetalimited-only") || SameNoCase(v, "thetalimitedonly"))
    return kGeomThetaOnlyLimited;
  // Unrecognized text means a plain x-y stage, so a value such as "yes" is enough to enable one.
  return kGeomXY;
}

// ---- the transforms ----

double TranslatorGeometryFlags::ThetaMotor(double x, double y) const {
  // The origin has no direction of its own, so the configured alignment angle decides where theta
  // goes.
  if (x == 0 && y == 0) return align;
  if (arcTangent) return std::atan2(y, x) * kTranslatorMotorDeg;
  // Measured from the y axis; the added offset is 180, 90, 0 and -90 degrees for variants 1 to 4.
  // In variant 1 the point (0, 10) gives 0 + 180 = 180.
  return std::atan2(x, y) * kTranslatorMotorDeg + 270.0 - 90.0 * rTheta;
}

double TranslatorGeometryFlags::RadiusMotor(double x, double y) const {
  const double r = std::sqrt(x * x + y * y);
  // In variant 1 the point (0, 10) becomes radius -10 at 180 degrees, and MotorToAxis turns that
  // back into (0, 10).
  return rTheta >= 3 ? r : -r;
}

void TranslatorGeometryFlags::AxisToMotor(double x, double y, double* m1, double* m2) const {
  // The single-axis flags are tested before rTheta, and MotorToAxis uses the same order; keep the
  // two in step. A theta-only angle travels in the y slot unchanged.
  if (yOnly || thetaOnly) {
    *m1 = 0, *m2 = y;
  } else if (xOnly) {
    *m1 = x, *m2 = 0;
  } else if (rTheta != 0) {
    *m1 = RadiusMotor(x, y);
    *m2 = ThetaMotor(x, y);
  } else {
    *m1 = x, *m2 = y;
  }
}

void TranslatorGeometryFlags::MotorToAxis(double m1, double m2, double* x, double* y) const {
  if (yOnly || thetaOnly) {
    *x = 0, *y = m2;
  } else if (xOnly) {
    *x = m1, *y = 0;
  } else if (rTheta != 0) {
    const double t = m2 / kTranslatorMotorDeg;
    // With arcTangent the angle counts from the x axis, so x takes the cosine; otherwise it counts
    // from the y axis and x takes the sine.
    if (arcTangent) {
      *x = m1 * std::cos(t), *y = m1 * std::sin(t);
    } else {
      *x = m1 * std::sin(t), *y = m1 * std::cos(t);
    }
  } else {
    *x = m1, *y = m2;
  }
}

// ---- the motor ----

BasicMotorTranslator_Class::BasicMotorTranslator_Class() { BasicMotorTranslator_Class_Reset(); }

// User-side theta counts from the x axis whatever the variant, unlike ThetaMotor: r = 10, t = 30
// gives X = 8.66 here and Y = 5 in YFromRTheta.
double BasicMotorTranslator_Class::XFromRTheta(double r, double t) {
  return r * std::cos(t / kTranslatorMotorDeg);
}
double BasicMotorTranslator_Class::YFromRTheta(double r, double t) {
  return r * std::sin(t / kTranslatorMotorDeg);
}
double BasicMotorTranslator_Class::RFromXY(double x, double y) { return std::sqrt(x * x + y * y); }

double BasicMotorTranslator_Class::ThetaFromXY(double x, double y) {
  // Without arcTangent, align counts from the y axis, so 90 - align restates it from the x axis:
  // align 200 becomes -110.
  if (x == 0 && y == 0) return geom.arcTangent ? geom.align : FoldDegrees(90.0 - geom.align);
  double t = std::atan2(y, x) * kTranslatorMotorDeg;
  // Shifts by at most one turn each way towards the axis 2 range: with a range of 0 to 360, -90
  // becomes 270. An angle that fits on neither side is not rejected here.
  if (geom.rTheta != 0 || geom.thetaOnly) {
    if (t > totalrange2hi) t -= 360.0;
    if (t < totalrange2lo) t += 360.0;
  }
  return t;
}

void BasicMotorTranslator_Class::MotorStatusString(std::string& out) {
  BasicMotorAUSP_Class::MotorStatusString(out);
  out += StrPrintf(
      "\nBMTranslator, isRTheta()=%d, isRThetaArcTangent=%d, isThetaOnly()=%d, "
      "isThetaLimited()=%d, isYaxisOnly()=%d, isXaxisOnly()=%d",
      geom.rTheta, geom.arcTangent, geom.thetaOnly, geom.thetaLimited, geom.yOnly, geom.xOnly);
}

void BasicMotorTranslator_Class::BasicMotorTranslator_Class_Reset() {
  // The base reset runs first so that the translator's own defaults below are the last ones
  // written.
  BasicMotorAUSP_Class_Reset();
  geom = TranslatorGeometryFlags{};
  largeStage = 0;
  PulsePer1 = PulsePer2 = 10000;
  rampsize = 2000;
  startdelay = 0.00075;
  rampfactor = 3.0;
  backlash = 0;
  dirbit1 = 32, movbit1 = 33, dirbit2 = 34, movbit2 = 35;
  dir1 = dir2 = -1;  // the configured direction code, made 16 by the configuration
  homedir1 = homedir2 = -1.0;
  range1lo = range2lo = -10, range1hi = range2hi = 10;
  limlower1 = 42, limupper1 = 40, limlower2 = 45, limupper2 = 43;
  limstate = limstatecnf = 1;
  homestate = homestatecoarse = homestatecoarsecnf = 1;
  HomeMode = 2;
  defaultLimitBackoff = defaultHomeBackoff = 0.5;
  wstep1 = wstep2 = 0;
  LogMessageS(StrPrintf("%s: BasicMotorTranslator_Class_Reset() done", name.c_str()));
}

void BasicMotorTranslator_Class::BasicMotorTranslator_Class_ConfigA() {
  const std::string hw = HardwareCnfGetS("Hardware", name, "no");
  std::string v = hw;
  const std::string type = HardwareCnfGetS(name, "Type", "");
  if (!type.empty()) v = type;
  // Either key can make the stage present. Type wins for the geometry unless empty, and a present
  // stage whose Type says "no" falls back to x-y. An absent one returns with geom still at its
  // reset values.
  const bool present =
      TranslatorGeometryFromText(hw) != kGeomNone || TranslatorGeometryFromText(v) != kGeomNone;
  if (!present) return;
  geom.type = TranslatorGeometryFromText(v);
  if (geom.type == kGeomNone) geom.type = kGeomXY;
  switch (geom.type) {
    case kGeomRTheta:
      geom.rTheta = 1;
      // Each key found overwrites the one before, so the last in the list wins; text that does not
      // start with a number leaves the defaults.
      for (const char* k : {"rtheta", "r-theta"})
        ScanTranslatorKey("Hardware", k, "%d %d", &geom.rTheta, &geom.arcTangent);
      break;
    case kGeomRThetaLimited:
      geom.thetaLimited = 1, geom.rTheta = 3, geom.arcTangent = 1;
      for (const char* k : {"rtheta", "rthetalimited", "r-theta", "r-thetalimited"})
        ScanTranslatorKey("Hardware", k, "%d %d", &geom.rTheta, &geom.arcTangent);
      break;
    case kGeomYOnly: geom.yOnly = 1; break;
    case kGeomXOnly: geom.xOnly = 1; break;
    case kGeomThetaOnlyLimited: geom.thetaLimited = 1; [[fallthrough]];
    case kGeomThetaOnly: geom.thetaOnly = 1; break;
    default: break;
  }
  // Read after the switch, so this key can override the limited flag the geometry type implied.
  // Later choices test the flag, not geom.type.
  ScanTranslatorKey(name, "thetalimited", "%d", &geom.thetaLimited);
  ScanTranslatorKey(name, "RTheta_align", "%lf", &geom.align);
  ScanTranslatorKey(name, "Theta_cycle", "%lf", &geom.cycle);
}

void BasicMotorTranslator_Class::BasicMotorTranslator_Class_ConfigB() {
  ScanTranslatorKey(name, "ParkValidate", "%d %d %d %d", &validatebit1, &validatestate1,
                    &validatebit2, &validatestate2);
  if (geom.SingleAxis2()) {
    // The idle axis 1 mirrors axis 2, so the backoffs are recomputed with axis 2's scale: 0.5
    // units at 10000 pulses per unit is 5000 steps. The absolute values keep them positive for a
    // negative scale.
    const double s2 = std::fabs(PulsePer2);
    limback = limbackcnf = static_cast<int>(std::fabs(limitBackoffUnits1) * s2);
    homebackcoarse = homebackcoarsecnf = static_cast<int>(std::fabs(coarseBackoffUnits1) * s2);
    homebackfine = homebackfinecnf = static_cast<int>(std::fabs(fineBackoffUnits1) * s2);
    PulsePer1 = PulsePer2;
    dirbit1 = dirbit2, movbit1 = movbit2, dir1 = dir2;
    homePosition1 = 0, HomePreMove1 = 0, HomeFinish1 = 0;
  } else if (geom.xOnly) {
    movbit2 = movbit1, dir2 = dir1, PulsePer2 = PulsePer1;
    homePosition2 = 0, HomePreMove2 = 0, HomeFinish2 = 0;
  }
  largeStage = 0;
  ScanTranslatorKey("Hardware", "FPD_Flag", "%d", &largeStage);
  ScanTranslatorKey(name, "largestage", "%d", &largeStage);
  const double g = limback - 32;
  // Widens the range by the limit backoff less 32 steps, converted to units. With limback 5000,
  // 10000 pulses per unit and a range of -10 to 10, the margin is 0.4968 and the limits are
  // ±10.4968. A zero scale gives no margin instead of a division by zero.
  const double g1 = PulsePer1 != 0 ? g / PulsePer1 : 0, g2 = PulsePer2 != 0 ? g / PulsePer2 : 0;
  limitrange1lo = totalrange1lo = homerange1lo = range1lo - g1;
  limitrange1hi = totalrange1hi = homerange1hi = range1hi + g1;
  limitrange2lo = totalrange2lo = homerange2lo = range2lo - g2;
  limitrange2hi = totalrange2hi = homerange2hi = range2hi + g2;
}

void BasicMotorTranslator_Class::BasicMotorConfig() {
  BasicMotorTranslator_Class_Reset();
  BasicMotorTranslator_Class_ConfigA();
  // ConfigA must have run, since its flags decide the count. On a one-axis stage the second pass
  // repeats the base configuration after ConfigB has copied the working axis's settings to the
  // idle one.
  const int passes = (geom.xOnly || geom.yOnly || geom.thetaOnly) ? 2 : 1;
  for (int i = 0; i < passes; ++i) {
    // The configuration turns the configured direction codes (-1 or other)
    // into the controller's (16 or 1); a second pass starts from the
    // configured ones again.
    if (i > 0) dir1 = dir1 == 16 ? -1 : dir1, dir2 = dir2 == 16 ? -1 : dir2;
    Motor_Class_Config();
    BasicMotor_Class_Config();
    BasicMotorAU_Class_Config();
    BasicMotorAUSP_Class_Config();
    BasicMotorTranslator_Class_ConfigB();
  }
}

// ---- validity and moves ----

bool BasicMotorTranslator_Class::TranslatorIsValidAxis(double m1, double m2) {
  const double lo1 = totalrange1lo, hi1 = totalrange1hi, lo2 = totalrange2lo, hi2 = totalrange2hi;
  // A free theta accepts any angle. A limited one is moved by whole turns to the first value at or
  // above the lower limit: for a range of 0 to 270, 450 becomes 90 and passes, while -30 becomes
  // 330 and fails.
  auto thetaValid = [&](double t) {
    if (!geom.thetaLimited) return true;
    t = FoldDegrees(t);
    for (int i = 0; i < 100 && t > hi2; ++i) t -= 360.0;
    for (int i = 0; i < 100 && t < lo2; ++i) t += 360.0;
    return t <= hi2;
  };
  if (geom.yOnly) return lo2 <= m2 && m2 <= hi2;
  if (geom.xOnly) return lo1 <= m1 && m1 <= hi1;
  if (geom.thetaOnly) return thetaValid(m2);
  if (geom.rTheta != 0) return lo1 <= m1 && m1 <= hi1 && thetaValid(m2);
  return lo1 <= m1 && m1 <= hi1 && lo2 <= m2 && m2 <= hi2;
}

int BasicMotorTranslator_Class::TranslatorMoveTo(double m1, double m2, int flag) {
  if (!Usable()) return 0;
  if (geom.yOnly) {
    // The idle axis has its count zeroed to agree with its target of 0. The base move is called by
    // qualified name because the override of BasicmMove leads back here and would recurse without
    // end.
    stepcount1 = 0;
    return BasicMotorAUSP_Class::BasicmMove(0, m2, flag);
  }
  if (geom.xOnly) {
    stepcount2 = 0;
    return BasicMotorAUSP_Class::BasicmMove(m1, 0, flag);
  }
  if (geom.thetaOnly || geom.rTheta != 0) {
    const double lo2 = totalrange2lo;
    double hi2 = totalrange2hi;
    if (std::fabs(hi2) > 10000) hi2 = FoldDegrees(hi2);
    // A zero or negative cycle would leave the loops below without progress towards the range, so
    // a full turn is used instead.
    const double cyc = geom.cycle > 0 ? geom.cycle : 360.0;
    double c = mGetPos(2);
    if (geom.thetaLimited) {
      for (int i = 0; i < 1000 && m2 > hi2; ++i) m2 -= cyc;
      for (int i = 0; i < 1000 && m2 < lo2; ++i) m2 += cyc;
      if (flag == 0) {
        // Takes the neighbouring turn when it is nearer and still in range. With limits ±200, a
        // current angle of 170 and a target of -170, the target becomes 190: a move of 20 degrees,
        // not 340.
        if (std::fabs(m2 + cyc - c) < std::fabs(m2 - c) && m2 + cyc <= hi2) m2 += cyc;
        if (std::fabs(m2 - cyc - c) < std::fabs(m2 - c) && m2 - cyc >= lo2) m2 -= cyc;
      }
    } else {
      // A free theta shifts the step count by whole turns instead of the target; nothing moves
      // here. At 350 with target 10, the count drops one turn, the position reads -10, and the
      // move is 20 degrees forward.
      const int turn = StepRound(cyc * PulsePer2);
      for (int i = 0; i < 1000 && std::fabs(m2 - (c + cyc)) < std::fabs(m2 - c); ++i) {
        stepcount2 += turn;
        c = mGetPos(2);
      }
      for (int i = 0; i < 1000 && std::fabs(m2 - (c - cyc)) < std::fabs(m2 - c); ++i) {
        stepcount2 -= turn;
        c = mGetPos(2);
      }
    }
    if (geom.thetaOnly) {
      stepcount1 = 0;
      return BasicMotorAUSP_Class::BasicmMove(0, m2, flag);
    }
  }
  return BasicMotorAUSP_Class::BasicmMove(m1, m2, flag);
}

int BasicMotorTranslator_Class::TranslatorCheckStopSwitches(int coarse) {
  // Besides sending the switch set, this overwrites homestate and homeback from the coarse or fine
  // members. Changes to those members reach the controller only when this is called again.
  int h1 = coarse ? homecoarsebit1 : homefinebit1;
  int h2 = coarse ? homecoarsebit2 : homefinebit2;
  homestate = coarse ? homestatecoarse : homestatefine;
  homeback = coarse ? homebackcoarse : homebackfine;
  const int count = coarse ? scounthomc : scounthomf;
  int lo1 = limlower1, up1 = limupper1, lo2 = limlower2, up2 = limupper2;
  if (geom.yOnly) {
    // A limit bit of -1 marks a switch that the geometry does not use, and the idle axis borrows
    // the working axis's home bit.
    lo1 = up1 = -1, h1 = h2;
  } else if (geom.xOnly) {
    lo2 = up2 = -1, h2 = h1;
  } else if (geom.thetaOnly) {
    lo1 = up1 = -1, h1 = h2;
    if (!geom.thetaLimited) lo2 = up2 = -1;
  } else if (geom.rTheta != 0 && !geom.thetaLimited) {
    lo2 = up2 = -1;
  }
  SetStopSwitchesDbl(up1, lo1, h1, up2, lo2, h2, count > scountlim ? count : scountlim);
  return 0;
}

int BasicMotorTranslator_Class::TranslatorHomeDispatch() {
  if (geom.xOnly) return HomeXonly();
  if (geom.yOnly) return HomeYonly();
  if (geom.thetaOnly) return geom.thetaLimited ? HomeThetaLimitedOnly() : BM2_thetaonly();
  if (geom.rTheta != 0) return geom.thetaLimited ? HomeRThetaLimited() : HomeRTheta();
  return HomeXY();
}

int BasicMotorTranslator_Class::TranslatorSetRange() {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  // Qualified because the BasicMotorSetRange override calls TranslatorSetRange again. The measured
  // ends land in locals; only the return code is passed on.
  auto measure = [&](int a, int b) {
    return BasicMotorAUSP_Class::BasicMotorSetRange(a, b, 0, 0, &x1, &x2, &y1, &y2);
  };
  if (geom.xOnly) return measure(1, 0);
  if (geom.thetaOnly) return geom.thetaLimited ? measure(0, 1) : 0;
  if (geom.yOnly) return measure(0, 1);
  // An r-theta stage whose theta turns freely has no switches on theta:
  // only its radius is measured.
  if (geom.rTheta != 0 && !geom.thetaLimited) return measure(1, 0);
  return measure(1, 1);
}

// The geometry, not the arguments, picks the axes to measure, and the four output pointers are
// left unwritten.
int BasicMotorTranslator_Class::BasicMotorSetRange(int, int, double, double, double*, double*,
                                                   double*, double*) {
  return TranslatorSetRange();
}

// ---- home of a theta-only stage ----

int BasicMotorTranslator_Class::BM2_thetaonly() {
  posoffset1 = posoffset2 = 0;
  LastMotorErrorClear();
  const double dir = homedir2 > 0 ? 1.0 : -1.0;
  // Both settings are altered during the search, so the configured values are saved here. Failures
  // set error and skip the later stages instead of returning, so control always reaches the
  // restore at the end.
  const int cfgBack = homebackcoarsecnf, cfgState = homestatecoarsecnf;
  int error = 0;
  auto onLimit = [&](int s) { return (s & kStatusLimits) != 0; };
  int s = StatusDbl();
  if (linkFailed) error = -1;
  if (error == 0 && onLimit(s)) {
    s = MoveDbl(0, static_cast<int>(-dir * homeback * 5), kMoveNormal);
    if (onLimit(s) && !linkFailed)
      s = MoveDbl(0, static_cast<int>(-dir * homeback * 10), kMoveNormal);
    if (linkFailed) {
      error = -1;
    } else if (onLimit(s)) {
      LastMotorErrorSet(-22, "Unable to clear limit switch before homing procedure. BM2_thetaonly",
                        s);
      error = -22;
    }
  }
  if (error == 0) {
    // A tenth more than a full turn, so one search passes the sensor from any starting angle: 360
    // degrees at 100 pulses per degree gives 39600 steps.
    const int span = static_cast<int>(geom.cycle * PulsePer2 * 1.1);
    // homebackcoarse must be zeroed too, because TranslatorCheckStopSwitches copies it into
    // homeback.
    homeback = homebackcoarse = 0;
    TranslatorCheckStopSwitches(1);
    s = StatusDbl();
    if ((s & kStatusHome2) != 0) {
      // Already on the sensor: the expected state is inverted so that the backward search looks
      // for the sensor's release, then set back.
      homestatecoarse = cfgState ? 0 : 1;
      TranslatorCheckStopSwitches(1);
      s = MoveDbl(0, static_cast<int>(-dir * span), kMoveSensorSearch);
      homestatecoarse = cfgState;
      TranslatorCheckStopSwitches(1);
    } else {
      MoveDbl(0, static_cast<int>(dir * span), kMoveSensorSearch);
      // Backs off past the ramp length so that the final approach starts clear of the sensor: with
      // rampsize 2000 and backoff 5000, 7000 steps.
      if (!linkFailed) s = MoveDbl(0, static_cast<int>(-dir * (rampsize + cfgBack)), kMoveNormal);
      if (!linkFailed && (s & kStatusHome2) != 0)
        s = MoveDbl(0, static_cast<int>(-dir * 2 * cfgBack), kMoveNormal);
    }
    if (linkFailed) {
      error = -1;
    } else if ((s & kStatusHome2) != 0) {
      LastMotorErrorSet(
          -10,
          StrPrintf("%s Home error.  Unable to clear home sensor. Return status=0x%x. "
                    "BM2_thetaonly.",
                    name.c_str(), s),
          s);
      error = -10;
    }
  }
  if (error == 0) {
    homeback = homebackcoarse = cfgBack;
    homestate = homestatecoarse = cfgState;
    TranslatorCheckStopSwitches(1);
    // Allows twice the distance backed off, 14000 steps in that example, so the approach can run
    // beyond the place where the sensor was met.
    s = MoveDbl(0, static_cast<int>(2 * dir * (rampsize + cfgBack)), kMoveHomeApproach);
    if (linkFailed) {
      error = -1;
    } else if ((s & kStatusHome2) != 0) {
      stepcount1 = HomeSteps1(), stepcount2 = HomeSteps2();
    } else {
      LastMotorErrorSet(-13,
                        StrPrintf("%s Home error.  Did not find home sensor. Return status=0x%x. "
                                  "BM2_thetaonly.",
                                  name.c_str(), s),
                        s);
      error = -13;
    }
  }
  // Done on success and failure alike, so later moves do not inherit the search settings.
  homeback = homebackcoarse = cfgBack;
  homestate = homestatecoarse = cfgState;
  TranslatorCheckStopSwitches(1);
  if (error == -1)
    LastMotorErrorSet(-1, name + ": no reply from the controller during the home.", 0);
  // A failed home leaves no usable position, so both counts go to zero.
  if (error != 0) stepcount1 = stepcount2 = 0;
  return error;
}
