// The single-stage translator: configuration, coordinates, moves, homing,
// the limit search, the stored positions and the record in the motor
// position file.
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/link_state.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/record_bytes.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/translator.h"
#include "remote/dde_args.h"

namespace {

// Degrees per radian. Angles are kept in degrees, so they are divided by this before a sine or
// cosine and multiplied by it after an arc tangent.
constexpr double kTranslator1Deg = 180.0 / 3.14159265358979323846;

bool Translator1Offline() { return OfflineMode.load() != 0; }

// Returns how many fields were converted, and leaves the remaining outputs as they were.
// TranslationConfig relies on this: it puts defaults in the variables first, then reads several
// keys into the same ones, so a later key overrides an earlier one field by field. Empty text
// gives 0, and so does the negative result of sscanf.
template <typename... T>
int ScanTrans1(const std::string& section, const char* key, const char* def, const char* format,
               T*... out) {
  const std::string t = HardwareCnfGetS(section, key, def);
  if (t.empty()) return 0;
  const int n = std::sscanf(t.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

// Half away from zero, then truncated.
int Trans1Steps(double units, double k) {
  // The half is added to the magnitude and the sign put back afterwards, so both directions round
  // alike. With k = 10000, 0.00126 gives 13 and -0.00126 gives -13; adding 0.5 to the signed value
  // would give -12 for the second.
  const double v = std::fabs(units) * k + 0.5;
  return static_cast<int>(units < 0 ? -v : v);
}

// Brings an angle of any size into the range -180 to 180 degrees by way of its sine and cosine:
// 270 becomes -90 and 1500 becomes 60.
double Trans1Fold(double t) {
  const double r = t / kTranslator1Deg;
  return std::atan2(std::sin(r), std::cos(r)) * kTranslator1Deg;
}

// The limit words of a status: which pairs are active.
bool AllFour(int s) { return (s & kStatusLimits) == kStatusLimits; }
// Bits 0 and 2 must both be set, so 0x04 alone is false and 0x05 or 0x07 is true. A stage cannot
// stand at both ends of one axis, so the callers take this as a reason to refuse the move.
bool BothAxis1(int s) { return (s & 0x05) == 0x05; }
bool BothAxis2(int s) { return (s & 0x28) == 0x28; }

// A status word as six binary digits, highest bit first.
std::string StatusBits(int s) {
  // A status of 0x05 gives "000101"; bits above the sixth are dropped.
  std::string t;
  for (int b = 5; b >= 0; --b) t += (s >> b) & 1 ? '1' : '0';
  return t;
}

}  // namespace

Translator1_Class::Translator1_Class() {
  motor.name = "Translation";
  motor.alias = "trans";
}

// ---- configuration ----

int Translator1_Class::TranslationConfig(const std::string& sec, int keep) {
  // With keep at zero the stage counts as not referenced after the configuration is read; any
  // other value preserves the state it had. The step counters are left alone in both cases.
  if (keep == 0) positionState = kTransNotReferenced;
  // All the kind flags are cleared first, because a repeated call may find another kind of stage.
  // A kind that is neither "no" nor one of the names below leaves them zero, which the rest of the
  // class treats as a plain two-axis stage.
  thetaOnly = yOnly = thetaLimited = xOnly = rTheta = arcTangent = 0;
  const std::string kind = HardwareCnfGet("Hardware", "Translation", "no");
  auto is = [&](const char* v) { return ::strcasecmp(kind.c_str(), v) == 0; };
  if (is("no")) {
    configured = present = 0;
  } else {
    if (is("r-theta")) {
      rTheta = 1;
      ScanTrans1("Hardware", "r-theta", "1", "%d %d", &rTheta, &arcTangent);
    } else if (is("r-thetalimited")) {
      // The limited kind starts from 3 and 1, then lets the general "r-theta" key and after it the
      // more specific "r-thetalimited" key replace those two numbers.
      rTheta = 3, arcTangent = 1;
      ScanTrans1("Hardware", "r-theta", "3", "%d %d", &rTheta, &arcTangent);
      ScanTrans1("Hardware", "r-thetalimited", "", "%d %d", &rTheta, &arcTangent);
      thetaLimited = 1;
    } else if (is("y-only")) {
      yOnly = 1;
    } else if (is("x-only")) {
      xOnly = 1;
    } else if (is("theta-only")) {
      thetaOnly = 1;
    } else if (is("thetalimited-only")) {
      thetaOnly = thetaLimited = 1;
    }
    configured = 1;
    Motor_Class& m = motor;
    // The motor is reset and the defaults are set before any key is read, since a missing key
    // leaves its variable unchanged.
    m.Motor_Class_Reset();
    k1 = k2 = 10000;
    m.startdelay = 0.00075, m.rampfactor = 3.0, m.rampsize = 2000, m.backlash = 0;
    m.homedir1 = m.homedir2 = -1.0;
    LoadPos[0] = LoadPos[1] = 0;
    for (TransPos* p : {&ParkPos, &IdlePos, &ExitPos, &AlignPos, &WaitPos, &MountPos, &InitPos,
                        &JoystickPos, &LoadPosB})
      *p = TransPos{};
    LoadPosHome = 0;
    HomeFinish[0] = HomeFinish[1] = kUnsetPosition;
    LoadPosBBits[0] = LoadPosBBits[2] = -1, LoadPosBBits[1] = LoadPosBBits[3] = 1;
    // Slots 0 and 1 hold the park switch bits, with -1 for none, and slots 2 and 3 the states that
    // count as active.
    ParkValidate[0] = ParkValidate[1] = -1, ParkValidate[2] = ParkValidate[3] = 1;
    // One state serves both limit keys and then the home keys, so the last number read wins. The
    // limit state is copied to the motor before the home keys are read and is not affected by
    // them.
    int state = 1;
    int lo1 = -1, up1 = -1, lo2 = -1, up2 = -1, home1 = -1, home2 = -1;
    // 4.
    ScanTrans1(sec, "override", "", "%d %d %d %d", &m.overridebit1, &m.overridestate1,
               &m.overridebit2, &m.overridestate2);
    if (const std::string t = HardwareCnfGetS(sec, "overridemessage", ""); !t.empty())
      m.overridemessage = t;
    m.switchSet.IoBitSetConfig(0, sec.c_str(), "SwitchConfig");
    for (auto [key, groups] :
         {std::pair{"StopAxis1", m.stopAxis1}, std::pair{"StopAxis2", m.stopAxis2}}) {
      const std::string text = HardwareCnfGetS(sec, key, "");
      const char* p = text.c_str();
      // Up to 24 numbers fill three groups of four bit and state pairs. Number 13, counting from
      // 0, goes to group 13 / 8 = 1, pair (13 % 8) / 2 = 2, and being odd it is the state. The %n
      // count moves the pointer past each number, and the first text that is not a number ends the
      // list.
      for (int i = 0; i < 24 && !text.empty(); ++i) {
        int v = 0, used = 0;
        if (std::sscanf(p, "%d%n", &v, &used) != 1) break;
        p += used;
        StopPair& pair = groups[i / 8][(i % 8) / 2];
        (i % 2 == 0 ? pair.bit : pair.state) = v;
      }
    }
    // Only the scale belongs to one axis here. Start delay, ramp factor, ramp size and backlash
    // are shared, so the values given under "trans2" replace those from "trans1".
    ScanTrans1("Motors", "trans1", "", "%lf %lf %lf %d %d", &k1, &m.startdelay, &m.rampfactor,
               &m.rampsize, &m.backlash);
    ScanTrans1("Motors", "trans2", "", "%lf %lf %lf %d %d", &k2, &m.startdelay, &m.rampfactor,
               &m.rampsize, &m.backlash);
    // The scales are divisors when steps are turned into units, so a configured zero falls back to
    // the default.
    if (k1 == 0) k1 = 10000;
    if (k2 == 0) k2 = 10000;
    m.PulsePer1 = k1, m.PulsePer2 = k2;
    // 5.
    Min1 = Min2 = -10, Max1 = Max2 = 10;
    ScanTrans1(sec, "range1", "-10 10", "%lf %lf", &Min1, &Max1);
    ScanTrans1(sec, "range2", "-10 10", "%lf %lf", &Min2, &Max2);
    ScanTrans1(sec, "thetalimited", "", "%d", &thetaLimited);
    // 6.
    if (thetaLimited) {
      ScanTrans1(sec, "limits1", "42 40", "%d %d %d", &lo1, &up1, &state);
      ScanTrans1(sec, "limits2", "45 43", "%d %d %d", &lo2, &up2, &state);
    } else if (xOnly) {
      // The second axis does not exist on this kind, so lo2 and up2 stay at -1.
      ScanTrans1(sec, "limits1", "42 40", "%d %d %d", &lo1, &up1, &state);
    } else {
      ScanTrans1(sec, "limits1", "42 40 1", "%d %d %d", &lo1, &up1, &state);
      ScanTrans1(sec, "limits2", "45 43 1", "%d %d %d", &lo2, &up2, &state);
    }
    m.limlower1 = lo1, m.limupper1 = up1, m.limlower2 = lo2, m.limupper2 = up2;
    m.limstate = m.limstatecnf = state;
    // 7.
    ScanTrans1(sec, "allstopflag", "0", "%d", &m.allstopflag);
    ScanTrans1(sec, "wholestep", "0", "%lf", &m.wstep1);
    ScanTrans1(sec, "wholestep1", "", "%lf", &m.wstep1);
    // Axis 2 takes over the axis 1 value at this point, after "wholestep" and "wholestep1" and
    // before its own key. A single general key therefore sets both axes, and the more specific
    // keys that follow can still part them.
    m.wstep2 = m.wstep1;
    ScanTrans1(sec, "wholestep2", "", "%lf", &m.wstep2);
    ScanTrans1(sec, "wholesteps", "", "%lf %lf", &m.wstep1, &m.wstep2);
    ScanTrans1(sec, "RTheta_align", "0", "%lf", &RThetaAlign);
    ScanTrans1(sec, "fullstep1", "", "%d", &m.fullstepbit1);
    ScanTrans1(sec, "fullstep2", "", "%d", &m.fullstepbit2);
    ScanTrans1(sec, "fullsteps", "", "%d %d", &m.fullstepbit1, &m.fullstepbit2);
    ScanTrans1(sec, "fullstepact1", "", "%d", &m.fullstepact1);
    ScanTrans1(sec, "fullstepact2", "", "%d", &m.fullstepact2);
    ScanTrans1(sec, "fullstepacts", "", "%d %d", &m.fullstepact1, &m.fullstepact2);
    // 8.
    auto pos3 = [&](const char* key, TransPos& p) {
      ScanTrans1(sec, key, "", "%lf %lf %d", &p.x, &p.y, &p.home);
    };
    pos3("ParkPos", ParkPos);
    // The text lists bit, state, bit, state, while the array keeps the two bits first and then the
    // two states; hence the index order 0, 2, 1, 3.
    ScanTrans1(sec, "ParkValidate", "", "%d %d %d %d", &ParkValidate[0], &ParkValidate[2],
               &ParkValidate[1], &ParkValidate[3]);
    // "LoadPos" and "LoadPosA" fill the same position, and the second wins where both are given.
    ScanTrans1(sec, "LoadPos", "", "%lf %lf %d", &LoadPos[0], &LoadPos[1], &LoadPosHome);
    ScanTrans1(sec, "LoadPosA", "", "%lf %lf %d", &LoadPos[0], &LoadPos[1], &LoadPosHome);
    ScanTrans1(sec, "LoadPosB", "", "%lf %lf %d %d %d %d %d", &LoadPosB.x, &LoadPosB.y,
               &LoadPosB.home, &LoadPosBBits[0], &LoadPosBBits[1], &LoadPosBBits[2],
               &LoadPosBBits[3]);
    // The mount position falls back in steps: park position, then the first two numbers of
    // "WaitPos", then its own key. Only the coordinates are inherited; the home flag stays at its
    // default unless "MountPos" gives one.
    MountPos.x = ParkPos.x, MountPos.y = ParkPos.y;
    ScanTrans1(sec, "WaitPos", "", "%lf %lf", &MountPos.x, &MountPos.y);
    pos3("MountPos", MountPos);
    WaitPos.x = LoadPos[0], WaitPos.y = LoadPos[1];
    pos3("WaitPos", WaitPos);
    AlignPos.x = LoadPos[0], AlignPos.y = LoadPos[1];
    pos3("AlignPos", AlignPos);
    // This copies the whole align position, its home flag included, unlike the wait, align and
    // exit positions, which inherit coordinates only.
    JoystickPos = AlignPos;
    pos3("JoystickPos", JoystickPos);
    pos3("InitPos", InitPos);
    pos3("IdlePos", IdlePos);
    ExitPos.x = IdlePos.x, ExitPos.y = IdlePos.y;
    pos3("ExitPos", ExitPos);
    // 9.
    ScanTrans1(sec, "HomingDir", "", "%lf %lf", &m.homedir1, &m.homedir2);
    // The direction is reduced to -1 or 1 whatever size was given; 0 counts as 1.
    m.homedir1 = m.homedir1 < 0 ? -1.0 : 1.0;
    m.homedir2 = m.homedir2 < 0 ? -1.0 : 1.0;
    // Without a home key, the limit switch at the end the stage homes towards doubles as the home
    // switch. With limits "42 40" and direction -1 that is 42.
    home1 = m.homedir1 > 0 ? up1 : lo1;
    home2 = m.homedir2 > 0 ? up2 : lo2;
    HomeFinish[0] = m.homedir1 > 0 ? Max1 : Min1;
    HomeFinish[1] = m.homedir2 > 0 ? Max2 : Min2;
    ScanTrans1(sec, "HomeFinish", "", "%lf %lf", &HomeFinish[0], &HomeFinish[1]);
    ScanTrans1(sec, "homes", "", "%d %d %d", &home1, &home2, &state);
    ScanTrans1(sec, "home1", "", "%d %d", &home1, &state);
    ScanTrans1(sec, "home2", "", "%d %d", &home2, &state);
    // 10.
    double b1 = 0.5, b2 = 0.5;
    ScanTrans1(sec, "backoff", "", "%lf %lf", &b1, &b2);
    const double kb = (yOnly || thetaOnly) ? k2 : k1;
    m.limback = static_cast<int>(std::fabs(b1) * kb);
    m.homeback = static_cast<int>(std::fabs(b2) * kb);
    m.limbackcnf = m.limback;
    m.homebackcoarse = m.homebackcoarsecnf = m.homebackfine = m.homebackfinecnf = m.homeback;
    m.homecoarsebit1 = m.homecoarsebit1cnf = home1;
    m.homecoarsebit2 = m.homecoarsebit2cnf = home2;
    m.homefinebit1 = m.homefinebit2 = -1;
    m.homestate = m.homestatecoarse = m.homestatecoarsecnf = state;
    // 11.
    int s1u = up1, s1l = lo1, s1h = home1, s2u = up2, s2l = lo2, s2h = home2;
    if (yOnly) {
      s1u = s1l = -1, s1h = home2;
    } else if (xOnly) {
      s2u = s2l = -1, s2h = home1;
    } else if (thetaOnly) {
      s1u = s1l = -1, s1h = home2;
      // A theta axis without limits can turn endlessly and has no end switches to stop on.
      if (!thetaLimited) s2u = s2l = -1;
    } else if (rTheta != 0 && !thetaLimited) {
      s2u = s2l = -1;
    }
    m.SetStopSwitchesDbl(s1u, s1l, s1h, s2u, s2l, s2h, 3);
    // 12.
    int d1 = 32, v1 = 33, c1 = -1, d2 = 34, v2 = 35, c2 = -1;
    ScanTrans1(sec, "motports1", "32 33 -1", "%d %d %d", &d1, &v1, &c1);
    ScanTrans1(sec, "motports2", "34 35 -1", "%d %d %d", &d2, &v2, &c2);
    c1 = c1 == -1 ? 16 : 1;
    c2 = c2 == -1 ? 16 : 1;
    m.name = "Translator";
    // When only axis 2 is driven, axis 1 is given the same ports.
    if (thetaOnly || yOnly) d1 = d2, v1 = v2;
    if (xOnly) v2 = v1;
    m.InitDbl(d1, v1, c1, d2, v2, c2);
    // The stage counts as present until PresentCheck reads the switch set.
    present = 1;
  }
  // 14.
  largeStage = 0;
  // The key in the stage's own section is read last and overrides the general flag.
  ScanTrans1("Hardware", "FPD_Flag", "", "%d", &largeStage);
  ScanTrans1(sec, "largestage", "", "%d", &largeStage);
  // 15.
  const double d1 = (motor.homeback - 32) / k1, d2 = (motor.homeback - 32) / k2;
  MinValid1 = Min1 - d1, MaxValid1 = Max1 + d1;
  MinValid2 = Min2 - d2, MaxValid2 = Max2 + d2;
  return 1;
}

int Translator1_Class::PresentCheck() {
  if (!configured) return 0;
  // A stage with no valid switch set is taken as present. The result is stored, because the move
  // methods consult the field and treat an absent stage as a move that succeeded.
  present = motor.switchSet.IoBitSetValid() ? motor.switchSet.IoBitSetRead(0, 0, 1) : 1;
  return present;
}

void Translator1_Class::AppendStatus(std::string& text) {
  text += StrPrintf(", CurPos1=%d, CurPos2=%d, Lash=%d, Lash2=%d, Convert1=%.5f, Convert2=%.5f",
                    CurPos1, CurPos2, motor.backlash, motor.backlash2, k1, k2);
}

void Translator1_Class::ApplyArgs(const std::string& args) {
  int v = 0;
  if (ArgGetInt(args, v, "backlash=")) motor.backlash = v;
  // The word toggles the log, so sending it twice restores the earlier setting.
  if (ArgHasWord(args, "loghome")) MotorHomeLog = MotorHomeLog ? 0 : 1;
}

// ---- coordinates ----

double Translator1_Class::ThetaMotor(double x, double y) const {
  // The centre has no direction of its own, so the configured alignment angle is used there.
  if (x == 0 && y == 0) return RThetaAlign;
  if (arcTangent) return std::atan2(y, x) * kTranslator1Deg;
  // This angle is measured from the y axis, and the offset works together with the sign of
  // RadiusMotor. For mode 1 the point (0, 5) gives 180 degrees with radius -5, for mode 3 it gives
  // 0 degrees with radius 5; aGetPos turns both back into (0, 5).
  return std::atan2(x, y) * kTranslator1Deg + 270.0 - 90.0 * rTheta;
}

double Translator1_Class::RadiusMotor(double x, double y) const {
  const double r = std::sqrt(x * x + y * y);
  return rTheta >= 3 ? r : -r;
}

// Turns the step counters back into sample coordinates, so it has to stay the inverse of
// ThetaMotor and RadiusMotor. An axis the stage does not have reads as 0.
double Translator1_Class::aGetPos(int axis) {
  if (yOnly || thetaOnly) return axis == 1 ? 0 : mGetPos(2);
  if (xOnly) return axis == 1 ? mGetPos(1) : 0;
  if (rTheta != 0) {
    const double r = mGetPos(1), t = mGetPos(2) / kTranslator1Deg;
    if (arcTangent) return axis == 1 ? r * std::cos(t) : r * std::sin(t);
    return axis == 1 ? r * std::sin(t) : r * std::cos(t);
  }
  return mGetPos(axis);
}

double Translator1_Class::XFromRTheta(double r, double t) {
  return r * std::cos(t / kTranslator1Deg);
}
double Translator1_Class::YFromRTheta(double r, double t) {
  return r * std::sin(t / kTranslator1Deg);
}
double Translator1_Class::RFromXY(double x, double y) { return std::sqrt(x * x + y * y); }

double Translator1_Class::ThetaFromXY(double x, double y) {
  const double a = RThetaAlign / kTranslator1Deg;
  // At the centre the alignment angle stands in, folded to within half a turn. Without the arc
  // tangent setting it is measured from the other axis: an alignment of 30 gives 60.
  if (x == 0 && y == 0) {
    return (arcTangent ? std::atan2(std::sin(a), std::cos(a))
                       : std::atan2(std::cos(a), std::sin(a))) *
           kTranslator1Deg;
  }
  double t = std::atan2(y, x) * kTranslator1Deg;
  // The angle is moved by a turn when it lies outside the window: with a lower end near 0, -90
  // becomes 270. This does not prove that it is inside; aIsValid decides that.
  if (rTheta != 0 || thetaOnly) {
    if (t > MaxValid2) t -= 360.0;
    if (t < MinValid2) t += 360.0;
  }
  return t;
}

int Translator1_Class::aIsValid(double x, double y) {
  auto thetaInWindow = [&](double t) {
    if (!thetaLimited) return true;
    // The angle is folded first and then shifted by whole turns until it is not below the window,
    // so only the upper end is left to test. With a window of 0 to 270, an input of 315 folds to
    // -45, is raised to 315 again and is rejected. The loop counts keep odd values from spinning
    // for ever.
    t = Trans1Fold(t);
    for (int i = 0; i < 100 && t > MaxValid2; ++i) t -= 360.0;
    for (int i = 0; i < 100 && t < MinValid2; ++i) t += 360.0;
    return t <= MaxValid2;
  };
  if (yOnly) return MinValid2 <= y && y <= MaxValid2;
  if (xOnly) return MinValid1 <= x && x <= MaxValid1;
  // For a theta-only stage y is an angle in degrees and x is ignored.
  if (thetaOnly) return thetaInWindow(y) ? 1 : 0;
  if (rTheta != 0) {
    // The reach is a circle whose radius is the larger magnitude of the two axis 1 ends, because a
    // turn of theta carries the radius to any side. Squares are compared, which saves the root.
    const double rmax = std::fmax(std::fabs(MinValid1), std::fabs(MaxValid1));
    if (x * x + y * y > rmax * rmax) return 0;
    return thetaInWindow(ThetaMotor(x, y)) ? 1 : 0;
  }
  return MinValid1 <= x && x <= MaxValid1 && MinValid2 <= y && y <= MaxValid2;
}

// ---- moves ----

int Translator1_Class::Refuse(const std::string& text) {
  // The result is 0 so that a caller can show the message and fail in one return statement.
  // LinkLost works the same way.
  ShowErrorBoxLoggedS(text);
  return 0;
}

int Translator1_Class::LinkLost(const char* what) {
  // Where the stage stopped is not known: every further move waits for a
  // home.
  positionState = kTransNoRecord;
  ShowErrorBoxS(
      StrPrintf("Translator: no reply from the controller during the %s; the stage's "
                "position is not known.",
                what));
  return 0;
}

// Takes sample coordinates, checks them and the hardware, converts them to motor coordinates and
// leaves the stepping to mMoveTo. It returns 1 when the move was made or no stage is present, and
// 0 when it was refused or failed.
int Translator1_Class::aMoveTo(double x, double y, int noCheck) {
  if (notinitall()) return 0;
  if (!present) return 1;
  // A stage whose position is unknown may move only while homing_ is raised, since homing and the
  // limit search are what establish a position.
  if (!aIsValid(x, y) || (positionState == kTransNoRecord && homing_ == 0)) {
    ShowErrorBoxS(StrPrintf("Translator move position (%.3f,%.3f) is not valid.", x, y));
    return 0;
  }
  if (!Translator1Offline()) {
    if (motor.MasterOverrideActive(1) || motor.OwnOverrideActive(1)) return 0;
    const int s = motor.StatusDbl();
    if (motor.linkFailed) return LinkLost("move");
    // A single active limit does not stop the move, because the stage must be able to drive off
    // it. Both ends of an axis at once are refused.
    if (noCheck == 0 && (s & kStatusLimits) != 0) {
      if (AllFour(s))
        return Refuse("Translator error:  All limit switches are activated before move.");
      if (BothAxis1(s))
        return Refuse("Translator error:  Both Axis #1 limit switches are activated before move.");
      if (BothAxis2(s))
        return Refuse("Translator error:  Both Axis #2 limit switches are activated before move.");
    }
    if (isLargeStage() && !OverrideInactive())
      return Refuse(
          "Translator error:  The current position of the goniometers do not allow \na safe "
          "translator move.");
    if (!OverrideInactive()) return Refuse(motor.overridemessage);
  }
  standbyFlag = 0;
  if (yOnly) return mMoveTo(0, y, noCheck);
  if (xOnly) return mMoveTo(x, 0, noCheck);
  if (rTheta == 0 && !thetaOnly) return mMoveTo(x, y, noCheck);
  double t = rTheta != 0 ? ThetaMotor(x, y) : y;
  const double r = rTheta != 0 ? RadiusMotor(x, y) : 0;
  // Large angles lose their whole turns here: 1530 becomes 90. Up to 1500 the turns are kept for
  // the steps below to deal with.
  if (thetaOnly && std::fabs(t) > 1500) t = Trans1Fold(t);
  double c = mGetPos(2);
  const int turn = ThetaTurnSteps();
  // Without limits the counter is relabelled by whole turns, not the target, until the way is at
  // most half a turn. At 350 with a target of 10 the counter becomes -10 and the stage turns 20
  // degrees forward instead of 340 back. Nothing moves during this step.
  if (!thetaLimited) {
    for (int i = 0; i < 1000 && std::fabs(t - (c + 360)) < std::fabs(t - c); ++i) {
      CurPos2 += turn;
      c = mGetPos(2);
    }
    for (int i = 0; i < 1000 && std::fabs(t - (c - 360)) < std::fabs(t - c); ++i) {
      CurPos2 -= turn;
      c = mGetPos(2);
    }
  } else {
    // With limits the counter is first brought into the window, then the target takes the turn
    // nearest to it, and finally the window overrules the short way. In a window of 0 to 350,
    // going from 340 to 10 first picks 370, which is too high, so the target returns to 10 and the
    // stage goes back 330 degrees.
    for (int i = 0; i < 1000 && c > MaxValid2; ++i) CurPos2 -= turn, c = mGetPos(2);
    for (int i = 0; i < 1000 && c < MinValid2; ++i) CurPos2 += turn, c = mGetPos(2);
    for (int i = 0; i < 1000 && std::fabs(t - 360 - c) < std::fabs(t - c); ++i) t -= 360;
    for (int i = 0; i < 1000 && std::fabs(t + 360 - c) < std::fabs(t - c); ++i) t += 360;
    for (int i = 0; i < 1000 && t > MaxValid2; ++i) t -= 360;
    for (int i = 0; i < 1000 && t < MinValid2; ++i) t += 360;
  }
  return mMoveTo(r, t, noCheck);
}

int Translator1_Class::Level2Limits(int s, const char* when) {
  // All four comes first, because that status would satisfy both of the pair tests below as well.
  // A single active limit passes and gives 1.
  if (AllFour(s))
    return Refuse(
        StrPrintf("Translator error:  All limit switches are activated %s, level2.", when));
  if (BothAxis1(s))
    return Refuse(StrPrintf(
        "Translator error:  Both Axis #1 limit switches are activated %s, level2.", when));
  if (BothAxis2(s))
    return Refuse(StrPrintf(
        "Translator error:  Both Axis #2 limit switches are activated %s, level2.", when));
  return 1;
}

// Takes motor coordinates, so for an r-theta stage radius and angle, and does not test them
// against the window; callers other than aMoveTo must choose them with care.
int Translator1_Class::mMoveTo(double a1, double a2, int noCheck) {
  if (notinitall()) return 0;
  if (!present) return 1;
  if (positionState == kTransNoRecord && homing_ == 0) {
    ShowErrorBoxS(StrPrintf("Translator move position (%.3f,%.3f) is not valid.", a1, a2));
    return 0;
  }
  if (!Translator1Offline()) {
    const int s = motor.StatusDbl();
    if (motor.linkFailed) return LinkLost("move");
    // This test runs even when noCheck is set; that flag only concerns the limits found after the
    // move.
    if (Level2Limits(s, "before move") == 0) return 0;
  }
  const int old1 = CurPos1, old2 = CurPos2;
  int target1 = Trans1Steps(a1, k1), target2 = Trans1Steps(a2, k2);
  // A stopped axis takes its present count as target. Its difference is then 0 and it stands still
  // while the other axis may still move, and the counter stays true.
  if (motor.StopAxis1Active()) target1 = CurPos1;
  if (motor.StopAxis2Active()) target2 = CurPos2;
  // The controller is sent relative steps, so a wrong counter would shift this move and the ones
  // after it.
  const int d1 = target1 - CurPos1, d2 = target2 - CurPos2;
  CurPos1 = target1, CurPos2 = target2;
  // Offline the counters alone are moved and saved, so the rest of the program sees the requested
  // position.
  if (Translator1Offline()) {
    SaveCal();
    return 1;
  }
  const int s = motor.MoveDbl(d1, d2, kMoveNormal);
  if (motor.moveRefused) {
    // Nothing was sent: the stage stands where it stood.
    CurPos1 = old1, CurPos2 = old2;
    return 0;
  }
  // The counters already hold the target, although it is not known how many steps were made.
  // LinkLost therefore marks the position as unknown.
  if (motor.linkFailed) return LinkLost("move");
  if (noCheck == 0 && (s & kStatusLimits) != 0) {
    if (Level2Limits(s, "after move") == 0) return 0;
    // A limit switch that stopped the stage also tells where it is, so the counter is set to that
    // end of the travel: -10 at 10000 steps per unit gives -100000. The corrected position is
    // saved, yet the move still counts as failed.
    if (s & kStatusLow1) CurPos1 = static_cast<int>(Min1 * k1);
    if (s & kStatusLow2) CurPos2 = static_cast<int>(Min2 * k2);
    if (s & kStatusHigh1) CurPos1 = static_cast<int>(Max1 * k1);
    if (s & kStatusHigh2) CurPos2 = static_cast<int>(Max2 * k2);
    SaveCal();
    return Refuse(StrPrintf("Translator limit switch error = #0x%X, level2.", s));
  }
  SaveCal();
  return 1;
}

// Returns 0 only when an override input matches in three readings in a row, with a wait between
// them. One reading without a match is enough for 1, so a brief flicker of the input does not
// block a move.
int Translator1_Class::OverrideInactive() {
  if (!present) return 1;
  auto matched = [&] {
    return InputBitMatchesStrict(motor.overridebit1, motor.overridestate1) != 0 ||
           InputBitMatchesStrict(motor.overridebit2, motor.overridestate2) != 0;
  };
  if (!matched()) return 1;
  WaitWithMessages(100);
  if (!matched()) return 1;
  WaitWithMessages(100);
  return matched() ? 0 : 1;
}

int Translator1_Class::uMove(double x, double y, int noCheck) {
  // An invalid target ends here with 0 and no message box, whereas aMoveTo would show one.
  if (motor.MasterOverrideActive(0) || motor.OwnOverrideActive(0) || !uIsValid(x, y)) return 0;
  return uMoveTo(x, y, noCheck);
}

int Translator1_Class::aMove(double x, double y, int noCheck) {
  if (motor.MasterOverrideActive(0) || motor.OwnOverrideActive(0) || !aIsValid(x, y)) return 0;
  return aMoveTo(x, y, noCheck);
}

// ---- homing ----

int Translator1_Class::HomeAndFinish(int finish) {
  // Focusing probes that block transmission hang low over the sample: the
  // Z stage goes to its lower end while the stage travels to its home
  // switches, and back afterwards.
  zBeforeHome[0] = zBeforeHome[1] = 0;
  ZStage_Class* z = ActiveZStage();
  AngleBase_Class* base = CurrentAngleBase();
  const bool lowered =
      z != nullptr && z->present && base != nullptr && base->FocusingProbeGuard(0, 0) != 0;
  if (lowered) {
    // Both heights are noted before the Z stage is lowered, since they are the target for the way
    // back.
    zBeforeHome[0] = z->CurPos(1);
    zBeforeHome[1] = z->CurPos(2);
    // A Z stage that could not be lowered must not meet the probes' path.
    if (!z->MoveToMin()) return 0;
  }
  // If homing or the finishing move fails, the Z stage stays at its lower end; it is raised only
  // after both have succeeded.
  if (!TranslatorHome()) return 0;
  // An r-theta stage skips the finishing move, because TranslatorHome already leaves it at the
  // centre.
  if (finish && rTheta == 0 && HomeFinish[0] != kUnsetPosition && HomeFinish[1] != kUnsetPosition)
    if (!aMove(HomeFinish[0], HomeFinish[1], 0)) return 0;
  if (lowered && !z->Move(zBeforeHome[0], zBeforeHome[1], 0)) return 0;
  return 1;
}

int Translator1_Class::TranslatorHome() {
  SetUserOffset(0, 0);
  standbyFlag = 0;
  if (notinitall()) return 0;
  Motor_Class& m = motor;
  const double e1 = m.homedir1 > 0 ? 1.0 : -1.0, e2 = m.homedir2 > 0 ? 1.0 : -1.0;
  // The ends are taken here, before the single-axis branches below set the idle axis's range to 0.
  const double end1 = e1 > 0 ? Max1 : Min1, end2 = e2 > 0 ? Max2 : Min2;
  if (!Translator1Offline()) {
    if (m.MasterOverrideActive(1)) return 0;
    if (isLargeStage()) {
      if (!OverrideInactive()) {
        // On a large stage the angle base may be what stands in the way, so it is parked and the
        // override read once more before homing is given up.
        if (AngleBase_Class* base = CurrentAngleBase()) base->Park(0);
        if (!OverrideInactive())
          return Refuse(
              "Translator error:  The current position of the angle base does not \nallow a safe "
              "'Translator Home'.");
      }
    } else if (m.OwnOverrideActive(1)) {
      return 0;
    }
    if (m.StopAxis1Active() || m.StopAxis2Active())
      return Refuse("Translator error:  Stop Axis override enaged.  Unable to home Translator.");
    int s = m.StatusDbl();
    if (m.linkFailed) return LinkLost("home");
    if (AllFour(s))
      return Refuse("Translator error:  All limit switches are activated before home.");
    if (BothAxis1(s))
      return Refuse("Translator error:  Both Axis #1 limit switches are activated before home.");
    if (BothAxis2(s))
      return Refuse("Translator error:  Both Axis #2 limit switches are activated before home.");
    const double span1 = std::fabs(Max1 - Min1), span2 = std::fabs(Max2 - Min2);
    // The travel is 1.2 times the full range, signed towards home, so that a switch ends the move
    // and not the step count. A range of -10 to 10 at 10000 steps per unit and direction -1 gives
    // -240000.
    const int far1 = static_cast<int>(span1 * k1 * e1 * 1.2);
    const int far2 = static_cast<int>(span2 * k2 * e2 * 1.2);
    // While this object lives, moves are allowed with an unknown position. Its destructor lowers
    // the count on every return below, so a failed home cannot leave that permission behind.
    struct HomingScope {
      int& flag;
      explicit HomingScope(int& f) : flag(f) { ++flag; }
      ~HomingScope() { --flag; }
    } scope(homing_);
    auto bothHomes = [](int st) { return (st & kStatusHomes) == kStatusHomes; };
    if (rTheta == 0 && !thetaOnly) {
      if (yOnly) {
        CurPos1 = 0, Max1 = Min1 = 0;
        // With no home switch the axis is simply run the long way and only the link is checked
        // afterwards. With one, the stage first goes to the end of its travel and then approaches
        // the switch, which must show in the status.
        if (m.homecoarsebit2 < 0) {
          m.MoveDbl(0, far2, kMoveLash2);
        } else {
          if (!aMoveTo(0, end2, 1)) return 0;
          s = m.MoveDbl(0, far2, kMoveHomeApproach);
          if (m.linkFailed) return LinkLost("home");
          if (!bothHomes(s))
            return Refuse(
                StrPrintf("Translator Home error.  Return status = %s", StatusBits(s).c_str()));
        }
      } else if (xOnly) {
        CurPos2 = 0, Max2 = Min2 = 0;
        if (m.homecoarsebit1 < 0) {
          m.MoveDbl(far1, 0, kMoveLash2);
        } else {
          if (!aMoveTo(end1, 0, 1)) return 0;
          s = m.MoveDbl(far1, 0, kMoveHomeApproach);
          if (m.linkFailed) return LinkLost("home");
          if (!bothHomes(s))
            return Refuse(
                StrPrintf("Translator Home error.  Return status = %s", StatusBits(s).c_str()));
        }
      } else if (m.homecoarsebit1 < 0 && m.homecoarsebit2 < 0) {
        m.MoveDbl(far1, far2, kMoveLash2);
      } else {
        // Axis 2 stops 64 steps short of its end, so for an end of -10 at 10000 steps per unit it
        // goes to -9.9936. The limit check after the move is off, since a switch may well be met
        // near the end.
        if (!aMoveTo(end1, end2 - e2 * 64 / k2, 1)) return 0;
        s = m.MoveDbl(far1, far2, kMoveHomeApproach);
        if (m.linkFailed) return LinkLost("home");
        if (!bothHomes(s))
          return Refuse(StrPrintf("Translator Home error.  Return status = 0x%x", s));
      }
      if (m.linkFailed) return LinkLost("home");
    } else {
      double c = mGetPos(2);
      // The approach starts 2 degrees inside the end of the window that lies towards home.
      const double t = e2 < 0 ? MinValid2 + 2 : MaxValid2 - 2;
      const int turn = ThetaTurnSteps();
      // The counter is shifted by whole turns as in aMoveTo, but here the target stays fixed, as
      // it must remain beside the home end.
      if (!thetaLimited) {
        for (int i = 0; i < 1000 && std::fabs(t - (c + 360)) < std::fabs(t - c); ++i)
          CurPos2 += turn, c = mGetPos(2);
        for (int i = 0; i < 1000 && std::fabs(t - (c - 360)) < std::fabs(t - c); ++i)
          CurPos2 -= turn, c = mGetPos(2);
      } else {
        for (int i = 0; i < 1000 && c > MaxValid2; ++i) CurPos2 -= turn, c = mGetPos(2);
        for (int i = 0; i < 1000 && c < MinValid2; ++i) CurPos2 += turn, c = mGetPos(2);
      }
      const double r0 = thetaOnly ? 0 : end1;
      if (!mMoveTo(r0, t, 1)) return 0;
      s = m.StatusDbl();
      if (m.linkFailed) return LinkLost("home");
      // The lower three bits belong to axis 1 and the upper three to axis 2; a theta-only stage
      // looks at the upper ones alone.
      const int mask = thetaOnly ? 0x38 : 0x3F;
      if ((s & mask) != 0) {
        // The final approach must begin with the switches released, so only the axis that still
        // shows one is backed away from home: theta by 5 degrees, the radius by the home back-off.
        // From an end of -10 with 5000 steps at 10000 per unit the radius goes to -9.5.
        const double t2 = (s & 0x38) ? (e2 < 0 ? t + 5 : t - 5) : t;
        const double r2 = (!thetaOnly && (s & 0x07))
                              ? (e1 < 0 ? end1 + m.homeback / k1 : end1 - m.homeback / k1)
                              : r0;
        if (!mMoveTo(r2, t2, 1)) return 0;
        s = m.StatusDbl();
        if (m.linkFailed) return LinkLost("home");
        if ((s & mask) != 0)
          return Refuse(StrPrintf(
              "Error: Unable to clear home switch (and/or limits) before final homing sequence. "
              "Return status=%s",
              StatusBits(s).c_str()));
      }
      // Theta is given 432 degrees, 1.2 turns, so it passes its home switch wherever it starts.
      s = m.MoveDbl(thetaOnly ? 0 : far1, static_cast<int>(k2 * e2 * 432), kMoveHomeApproach);
      if (m.linkFailed) return LinkLost("home");
      if (!bothHomes(s)) {
        return Refuse(
            thetaOnly ? StrPrintf("Rotator Home error.  Return status = %s", StatusBits(s).c_str())
                      : StrPrintf("Translator Home error.  Return status = 0x%x", s));
      }
    }
  }
  // The end of the travel on the home side is by definition where the stage now stands. Offline
  // this is reached without any motion, and the stage counts as referenced too.
  CurPos1 = Trans1Steps(end1, k1), CurPos2 = Trans1Steps(end2, k2);
  // This has to come before the move below: homing_ has been lowered again by now, and aMoveTo
  // would refuse a stage whose position is unknown.
  positionState = kTransReferenced;
  if (rTheta != 0 || thetaOnly) {
    if (!aMoveTo(0, 0, 0)) return 0;
  }
  SaveCal();
  return 1;
}

// ---- named positions ----

int Translator1_Class::MoveToTransPos(const TransPos& p, int home) {
  if (!present) return 1;
  // A position with neither coordinate set is no request at all and succeeds without moving or
  // homing.
  if (p.x <= kUnsetPosition && p.y <= kUnsetPosition) return 1;
  if (home && !TranslatorHome()) return 0;
  // An unset coordinate keeps its present value. It is read after the homing, so the axis stays
  // where the home left it and does not return to where it was before.
  const double x = p.x <= -99999 ? aGetPos(1) : p.x;
  const double y = p.y <= -99999 ? aGetPos(2) : p.y;
  return aMove(x, y, 0);
}

int Translator1_Class::MoveToNamed(int index, int flag) {
  (void)flag;
  switch (index) {
    case kLoadPos: {
      const bool useB = LoadPosBBits[0] >= 0 && InputBitMatches(LoadPosBBits[0], LoadPosBBits[2]) &&
                        InputBitMatches(LoadPosBBits[2], LoadPosBBits[2]);
      if (useB) return MoveToTransPos(LoadPosB, LoadPosB.home);
      return MoveToTransPos(TransPos{LoadPos[0], LoadPos[1], LoadPosHome}, LoadPosHome);
    }
    case kMountPos: return MoveToTransPos(MountPos, MountPos.home);
    // Unmounting uses the mount position but never homes first, whatever the home flag says.
    case kUnMountPos: return MoveToTransPos(MountPos, 0);
    case kWaitPos: return MoveToTransPos(WaitPos, WaitPos.home);
    case kAlignPos: return MoveToTransPos(AlignPos, AlignPos.home);
    case kJoystickPos: return MoveToTransPos(JoystickPos, JoystickPos.home);
    case kIdlePos: return MoveToTransPos(IdlePos, IdlePos.home);
    case kExitPos: return MoveToTransPos(ExitPos, ExitPos.home);
    case kInitPos: return MoveToTransPos(InitPos, InitPos.home);
    case kValidateOnPos: return MoveToTransPos(ParkPos, ParkPos.home);
    case kValidateOffPos: {
      TransPos p = ParkPos;
      // The switches should release 2 units below the park position. Only a coordinate that is set
      // is shifted, so an unset one still means "stay".
      if (p.x > kUnsetPosition) p.x -= 2;
      if (p.y > kUnsetPosition) p.y -= 2;
      return MoveToTransPos(p, p.home);
    }
    case kParkPos: {
      if (!present) return 1;
      // Unlike MoveToTransPos, this goes on when both coordinates are unset: the present position
      // becomes the target and aMoveTo still runs its checks. An invalid position also shows a
      // message here.
      if (ParkPos.home && !TranslatorHome()) return 0;
      const double x = ParkPos.x == kUnsetPosition ? aGetPos(1) : ParkPos.x;
      const double y = ParkPos.y == kUnsetPosition ? aGetPos(2) : ParkPos.y;
      return aMoveTo(x, y, 0) != 0 ? 1 : 0;
    }
    default: return 0;  // the motor-install and sample-holder positions
  }
}

int Translator1_Class::MoveToParkValidated() {
  if (!present) return 1;
  if (ParkPos.home && !TranslatorHome()) return 0;
  const double x = ParkPos.x == kUnsetPosition ? aGetPos(1) : ParkPos.x;
  const double y = ParkPos.y == kUnsetPosition ? aGetPos(2) : ParkPos.y;
  if (!aMoveTo(x, y, 0)) return 0;
  // With no park switch configured, reaching the position is all that can be checked.
  if (ParkValidate[0] < 0 && ParkValidate[1] < 0) return 1;
  const bool on = InputBitMatches(ParkValidate[0], ParkValidate[2]) != 0 &&
                  InputBitMatches(ParkValidate[1], ParkValidate[3]) != 0;
  if (!on) return Refuse("Translator Park error #1  (park switch should have been active).");
  // Seeing the switches on does not prove that they work, as one could be stuck. The stage
  // therefore steps 2 units off on both axes, expects them to release and goes back. The point 2
  // units lower must be valid as well: with a window starting at -10.4968, a park coordinate of -9
  // would fail here.
  if (!aMoveTo(x - 2, y - 2, 0)) return 0;
  const bool off = InputBitMatchesStrict(ParkValidate[0], ParkValidate[2]) == 0 &&
                   InputBitMatchesStrict(ParkValidate[1], ParkValidate[3]) == 0;
  if (!off) return Refuse("Translator Park error #2  (park switch should have not been active).");
  return aMoveTo(x, y, 0) != 0 ? 1 : 0;
}

int Translator1_Class::PositionSafe() {
  if (!present) return 1;
  // A configured park position decides alone, even if only one coordinate is set. The switches are
  // asked only when there is none, and with neither configured the position counts as safe.
  if (ParkPos.x > kUnsetPosition || ParkPos.y > kUnsetPosition)
    return TransAtPark(ParkPos.x, ParkPos.y, aGetPos(1), aGetPos(2), StepSize1(), StepSize2());
  if (ValidationSwitchesConfigured() != 0)
    return InputBitMatches(ParkValidate[0], ParkValidate[2]) != 0 &&
                   InputBitMatches(ParkValidate[1], ParkValidate[3]) != 0
               ? 1
               : 0;
  return 1;
}

// ---- the limit search ----

int Translator1_Class::SetRange() {
  // The search needs two independent straight axes with a switch at each end.
  if (rTheta != 0 || thetaOnly) {
    ShowErrorBox("Error:  No support for RTheta or ThetaOnly at this time");
    return 0;
  }
  Motor_Class& m = motor;
  // A held axis would not reach its switch, and its end could not be measured.
  if (m.StopAxis1Active() || m.StopAxis2Active())
    return Refuse(
        "Translator error:  Stop Axis override enaged.  Unable to SetRange for Translator.");
  SetUserOffset(0, 0);
  standbyFlag = 0;
  struct SearchScope {
    int& flag;
    explicit SearchScope(int& f) : flag(f) { ++flag; }
    ~SearchScope() { --flag; }
  } scope(homing_);
  // A lost link takes precedence over the message of the step, because it also makes the position
  // unknown.
  auto fail = [&](const char* text) {
    if (m.linkFailed) return LinkLost("limit search");
    ShowErrorBox(text);
    return 0;
  };
  const double oMin1 = Min1, oMin2 = Min2, oMax1 = Max1, oMax2 = Max2;
  // Each axis first covers 80 percent of its configured range and must not meet a switch; for -10
  // at 10000 steps per unit that is -80000. These moves are relative, so the results are right
  // only if the stage starts at zero.
  int s1 = static_cast<int>(k1 * Min1 * 0.8), s2 = static_cast<int>(Min2 * k2 * 0.8);
  if (m.MoveDblLow(s1, s2, kMoveNormal) != 0 || m.linkFailed)
    return fail("Translator Find Limits error 1");
  if ((m.MoveDblLow(s1, 0, kMoveLash2) & kStatusLow1) == 0 || m.linkFailed)
    return fail("Translator Find LIMIT1_LOW error");
  // Two moves of s1 were ordered, and the steps not made are added back together with the
  // back-off. With s1 = -80000, 65000 steps remaining and 5000 of back-off this is (5000 - 160000
  // + 65000 - 1) / 10000 = -9.0001.
  const double nMin1 = (m.homeback + 2.0 * s1 + m.remaining1 - 1) / k1;
  if ((m.MoveDblLow(0, s2, kMoveLash2) & kStatusLow2) == 0 || m.linkFailed)
    return fail("Translator Find LIMIT2_LOW error");
  const double nMin2 = (m.remaining2 + 2.0 * s2 + m.homeback - 1) / k2;
  // The counters take the measured lower ends, so the return to zero leads to the same origin as
  // before. The upper search counts from there in its turn.
  CurPos1 = Trans1Steps(nMin1, k1), CurPos2 = Trans1Steps(nMin2, k2);
  aMoveTo(0, 0, 0);
  LogMessageS(
      StrPrintf("OMin1 = %lf OMin2 = %lf\nNMin1 = %lf NMin2 = %lf\n", oMin1, oMin2, nMin1, nMin2));
  if (DDE_mode.load() != 0) DDE_Return += StrPrintf(" X = %lf Y = %lf", aGetPos(1), aGetPos(2));
  s1 = static_cast<int>(k1 * Max1 * 0.8), s2 = static_cast<int>(Max2 * k2 * 0.8);
  if (m.MoveDblLow(s1, s2, kMoveNormal) != 0 || m.linkFailed)
    return fail("Translator Find Limits error 3");
  if ((m.MoveDblLow(s1, 0, kMoveLash2) & kStatusHigh1) == 0 || m.linkFailed)
    return fail("Translator Find LIMIT1_HIGH error");
  // This mirrors the lower end: unmade steps and back-off are subtracted, here with the limit
  // back-off. With s1 = 80000, 65000 remaining and 5000 of back-off it gives 9.0.
  const double nMax1 = (2.0 * s1 - m.limback - m.remaining1) / k1;
  if ((m.MoveDblLow(0, s2, kMoveLash2) & kStatusHigh2) == 0 || m.linkFailed)
    return fail("Translator Find LIMIT2_HIGH error");
  const double nMax2 = (2.0 * s2 - m.remaining2 - m.limback + 1) / k2;
  CurPos1 = Trans1Steps(nMax1, k1), CurPos2 = Trans1Steps(nMax2, k2);
  if (DDE_mode.load() != 0)
    DDE_Return +=
        StrPrintf("OMax1 = %lf OMax2 = %lf\nNMax1 = %lf NMax2 = %lf\n", oMax1, oMax2, nMax1, nMax2);
  // The range is replaced only once all four ends have been found, so a search that fails earlier
  // leaves the old one in force.
  Min1 = nMin1, Min2 = nMin2, Max1 = nMax1, Max2 = nMax2;
  HardwareCnfPutS(name, "range1", StrPrintf("%lf %lf", Min1, Max1));
  HardwareCnfPutS(name, "range2", StrPrintf("%lf %lf", Min2, Max2));
  aMoveTo(0, 0, 0);
  return 1;
}

// ---- the record ----

void Translator1_Class::RecordPut(unsigned char* b) const {
  // The record is 12 bytes: both step counters and a flag. Every state other than referenced is
  // stored as 0 and comes back from RecordTake as recorded but unreferenced.
  RecordPut32(b, CurPos1);
  RecordPut32(b + 4, CurPos2);
  RecordPut32(b + 8, positionState == kTransReferenced ? 1 : 0);
}

void Translator1_Class::RecordTake(const unsigned char* b) {
  CurPos1 = RecordGet32(b);
  CurPos2 = RecordGet32(b + 4);
  positionState = RecordGet32(b + 8) != 0 ? kTransReferenced : kTransRecordUnreferenced;
  // Clamped into the travel window; a theta stage loses whole turns first.
  const int lo1 = static_cast<int>(MinValid1 * k1), hi1 = static_cast<int>(MaxValid1 * k1);
  // The test guards against a reversed window, where clamping would have no meaning. With an upper
  // end of 104968 steps, a stored 120000 becomes 104968.
  if (lo1 <= hi1) CurPos1 = CurPos1 < lo1 ? lo1 : (CurPos1 > hi1 ? hi1 : CurPos1);
  double upper = MaxValid2;
  if (rTheta != 0 || thetaOnly) {
    for (int i = 0; i < 10; ++i)
      if (mGetPos(2) > MaxValid2) CurPos2 -= ThetaTurnSteps();
    for (int i = 0; i < 10; ++i)
      if (mGetPos(2) < MinValid2) CurPos2 += ThetaTurnSteps();
    // A theta angle may need more room than the window gives, so the upper bound is at least a
    // full turn above the lower one. With a window of about -10 to 10, an angle of 200 goes to
    // -160, back to 200, and is kept instead of being cut to 10.
    upper = std::fmax(MinValid2 + 360, MaxValid2);
  }
  const int lo2 = static_cast<int>(MinValid2 * k2), hi2 = static_cast<int>(upper * k2);
  if (lo2 <= hi2) CurPos2 = CurPos2 < lo2 ? lo2 : (CurPos2 > hi2 ? hi2 : CurPos2);
}

int Translator1_Class::GetPosition(std::FILE* given) {
  // The position is made unknown before the file is touched, so no earlier value survives a failed
  // read.
  CurPos1 = CurPos2 = 0;
  positionState = kTransNoRecord;
  std::FILE* f = given;
  if (f == nullptr) MotorCnfOpenRead(&f);
  // The trace names whether a file is open and whether the caller passed it.
  const bool trace = DL_Calib.load() != 0;
  if (trace)
    LogDiagnoseS(StrPrintf("Translator1 GetPosition2a dat=0x%x, indat=0x%x", f != nullptr ? 1 : 0,
                           given != nullptr ? 1 : 0));
  unsigned char b[12];
  bool read = false;
  // A negative offset means there is no place in the file for this record. A record that is
  // shorter than 12 bytes counts as none.
  if (f != nullptr && recordOffset >= 0 && std::fseek(f, recordOffset, SEEK_SET) == 0)
    read = std::fread(b, 1, sizeof b, f) == sizeof b;
  // A file passed in belongs to the caller and stays open; only one opened here is closed.
  if (f != nullptr && given == nullptr) std::fclose(f);
  if (trace) LogDiagnoseS(StrPrintf("Translator1 GetPosition dat=%d", read ? 1 : 0));
  if (read) {
    RecordTake(b);
  } else {
    // No record: the counters stay at 0 (clamped), the state says unknown.
    unsigned char zero[12] = {};
    RecordTake(zero);
    // RecordTake has just set the state to recorded but unreferenced, so this must follow it.
    // Moves are then refused until the stage has been homed.
    positionState = kTransNoRecord;
  }
  if (trace) LogDiagnoseS(StrPrintf("Translate GetPosition DONE dat=%d", read ? 1 : 0));
  return 0;
}

int Translator1_Class::SavePosition(std::FILE* given) {
  std::FILE* f = given;
  if (f == nullptr && MotorCnfOpen(&f, 0) != 0) return 0;
  unsigned char b[12];
  RecordPut(b);
  // Only these 12 bytes are written at the record's own offset, so the other contents of the file
  // stay as they are.
  if (recordOffset >= 0 && std::fseek(f, recordOffset, SEEK_SET) == 0) std::fwrite(b, 1, 12, f);
  if (given == nullptr) std::fclose(f);
  return 0;
}

void Translator1_Class::RegisterRecord() {
  // The length must agree with what RecordPut writes and GetPosition reads. Both callbacks hold a
  // pointer to this object, so it must outlive the registration.
  MotorFileRegister(
      "Translator", recordOffset, 12, false, [this](unsigned char* b) { RecordPut(b); },
      [this](const unsigned char* b) { RecordTake(b); });
}
