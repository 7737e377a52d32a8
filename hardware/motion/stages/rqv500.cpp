// The linear-drive goniometer base: the linkage, the angle correction,
// moves, homing with the Z stage parked, the declared angle and the record.
#include "hardware/motion/stages/rqv500.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/motion/angle_correction.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/record_bytes.h"
#include "hardware/motion/stages/zstage.h"
#include "remote/dde_args.h"

namespace {

constexpr double kRqvPi = 3.14159265358979323846;
constexpr int kRqvAllInit = 0x3FFF;

// Scans the text found for the key, with def passed to the lookup as its default. Outputs beyond
// the values read keep what they held, so callers preset them.
template <typename... T>
int ScanRqv(const char* section, const char* key, const char* def, const char* format, T*... out) {
  const std::string t = HardwareCnfGet(section, key, def);
  if (t.empty()) return 0;
  const int n = std::sscanf(t.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

bool RqvOffline() { return OfflineMode.load() != 0; }

}  // namespace

RQV500Angle_Class& RQV500Angle() {
  // Constructed on first use, so registration can hand out its address at whatever point of
  // start-up it runs.
  static RQV500Angle_Class base;
  return base;
}

void RQV500AngleRegister() { AngleBaseRegister("rqv-500", &RQV500Angle()); }

RQV500Angle_Class::RQV500Angle_Class() {
  clampTolerance = 0.01;
  horizontal = 1;
  homeAvailable = 1;
  // While this is unset, Park takes the present angle as its target.
  parkAngle1 = kUnsetPosition;
  recordOffset = 616;
  motor.name = "RQV-500";
  // Mounts samples as a goniometer does unless hardware.cnf says otherwise.
  sampleMountModeDefault = 1;
  ProbeSetsRegister();
}

void RQV500Angle_Class::ProbeSetInit(FocusProbeSwitch& set) {
  set.defaultInstallAngle = 90.0;
  set.defaultAllow1 = 3;
  set.defaultAllow2 = 1;
}

// ---- the linkage ----

double RQV500Angle_Class::Correction(double angle) const {
  return AngleCorrectionAt(angleCorrection, angle);
}

// Gives the drive distance in mm for an angle, after taking off the correction for that angle.
// Without correction, 90 degrees gives about 50.0 mm and 40 degrees about 1.85 mm. The constant
// 3068.827609 is the square of 55.397, so the two have to change together.
double RQV500Angle_Class::AngleToDis(double angle) const {
  const double t = (angle - Correction(angle)) * kRqvPi / 180.0;
  const double s = std::sin(t);
  return (204.888 - 55.397 * std::cos(t)) - std::sqrt(27059.263009 - 3068.827609 * s * s);
}

// Inverts AngleToDis numerically, because the correction leaves no closed formula. The search
// relies on the distance growing with the angle between minAngle and maxAngle.
double RQV500Angle_Class::DisToAngle(double x) {
  const double lowDis = AngleToDis(minAngle), highDis = AngleToDis(maxAngle);
  // Written as a negated test so that a NaN distance is refused as well.
  if (!(x <= highDis && x >= lowDis)) {
    ShowErrorBoxS(StrPrintf(
        "Error in RQV500Angle_Class::DisToAngle a distance of %lfmm is outside the\nvalid range "
        "of %lfmm - %lfmm! for the RQV-500 Base.  This would produce an\nangle less than "
        "%lf\xC2\xB0 or greater than %lf\xC2\xB0.",
        x, lowDis, highDis, minAngle, maxAngle));
    return -99999.99;
  }
  double lo = minAngle, hi = maxAngle, mid = (lo + hi) / 2;
  // Each pass halves the interval; a span of 50 degrees falls below 1e-6 after 26 passes, so the
  // cap of 100 is only a backstop.
  for (int i = 0; i < 100 && hi - lo > 1e-6; ++i) {
    if (AngleToDis(mid) < x)
      lo = mid;
    else
      hi = mid;
    mid = (lo + hi) / 2;
  }
  return mid;
}

int RQV500Angle_Class::CorrectionInit() {
  // The linear drive accepts every finite nominal angle.
  return AngleCorrectionInit(
      angleCorrection, [](double) { return true; }, AngleRangeMin(), AngleRangeMax());
}

// ---- configuration ----

int RQV500Angle_Class::Config() {
  range1.min1 = range1.min2 = 40, range1.max1 = range1.max2 = 90;
  range2.min1 = range2.min2 = 40, range2.max1 = range2.max2 = 75;
  Motor_Class& m = motor;
  m.Motor_Class_Reset();
  m.name = "RQV-500";
  homeDis = lowerDis = AngleToDis(40);
  upperDis = AngleToDis(90);
  stepsPerMm = 1259.84251969;
  m.startdelay = 0.009, m.rampfactor = 8.0, m.rampsize = 5, m.backlash = -40;
  m.limback = m.limbackcnf = m.homeback = m.homebackcoarse = m.homebackcoarsecnf = 500;
  m.homedir1 = -1.0;
  homeAngle = 41.0;
  ScanRqv("Angle", "motor1", "", "%lf %lf %lf %d %d", &stepsPerMm, &m.startdelay, &m.rampfactor,
          &m.rampsize, &m.backlash);
  // Distances and steps are converted by multiplying and dividing with this value, so zero,
  // negative, NaN and infinite entries fall back to the default.
  if (!(stepsPerMm > 0) || !std::isfinite(stepsPerMm)) stepsPerMm = 1259.84251969;
  m.rampsize = std::clamp(m.rampsize, 1, 5000);
  m.PulsePer1 = m.PulsePer2 = stepsPerMm;
  ScanRqv("Angle", "override", "", "%d %d %d %d", &m.overridebit1, &m.overridestate1,
          &m.overridebit2, &m.overridestate2);
  m.ownOverrideEnable = 0;
  if (const std::string t = HardwareCnfGet("Angle", "overridemessage", ""); !t.empty())
    m.overridemessage = t;
  int lo = 12, up = 13, state = 0;
  ScanRqv("Angle", "limits1", "12 13 0", "%d %d %d", &lo, &up, &state);
  m.limlower1 = lo, m.limupper1 = up, m.limstate = m.limstatecnf = state;
  fineHomeBit = 10, fineHomeState = 0;
  ScanRqv("Angle", "home1", "10 0", "%d %d", &fineHomeBit, &fineHomeState);
  m.homestate = m.homestatecoarse = fineHomeState;
  // The lower limit switch doubles as the coarse home sensor. The fine sensor stays in
  // fineHomeBit, and Home swaps it in for its second approach.
  m.homecoarsebit1 = m.homecoarsebit1cnf = lo;
  ScanRqv("Angle", "fullstep1", "", "%d", &m.fullstepbit1);
  ScanRqv("Angle", "fullstepact1", "", "%d", &m.fullstepact1);
  double park2 = 0;
  parkAngle1 = kUnsetPosition;
  ScanRqv("Angle", "ParkAng", "", "%lf %lf", &parkAngle1, &park2);
  ScanRqv("Angle", "ParkValidate", "", "%d %d %d %d", &parkBit1, &parkState1, &parkBit2,
          &parkState2);
  int d = 46, v = 47, c = 1;
  ScanRqv("Angle", "motports1", "46 47 1", "%d %d %d", &d, &v, &c);
  m.dirbit1 = d, m.movbit1 = v, m.dir1 = c == -1 ? 16 : 1;
  // Selected before InitSng; offline the selection is made but nothing is initialised over the
  // link.
  m.SetStopSwitchesSng(up, lo, lo, m.scountnow);
  if (!RqvOffline()) m.InitSng(m.dirbit1, m.movbit1, m.dir1);
  ScanRqv("Angle", "range1", "0 15", "%lf %lf", &lowerDis, &upperDis);
  ScanRqv("Angle", "HomePos1", "40.0", "%lf", &homeDis);
  horizontal = 1;
  homeAvailable = 1;
  ScanRqv("Angle", "homeafterinit", "0", "%d", &homeAfterInit);
  FocusingProbesConfig();
  ScanRqv("Angle", "HomeAngle", "41.0", "%lf", &homeAngle);
  // Preset from HomeAngle, so a HomeOnInit line with just its first value homes to the usual
  // angle. This must follow the read above.
  homeOnInitAngle = homeAngle;
  ScanRqv("Angle", "HomeOnInit", "", "%d %lf", &homeOnInit, &homeOnInitAngle);
  if (CorrectionInit() == 0) return 0;
  limitsSet = 1;
  return 1;
}

// ---- angle ----

int RQV500Angle_Class::AngleDeclared() const {
  return declared != 0 && SysInitFlagsHave(kRqvAllInit) != 0 ? 1 : 0;
}

double RQV500Angle_Class::GetAngle() {
  // Before initialisation the drive distance means nothing yet, so a fixed small angle is returned
  // instead of running the search.
  if (SysInitFlagsHave(kRqvAllInit) == 0) return 0.01;
  return DisToAngle(DriveDistance());
}

// An active limit before a move: reported, and both together refuse it.
namespace {

// Returns 1 only when both limits are active. A single one is reported but lets the move go on, so
// the drive can still leave its switch.
int RqvLimitsBefore(int s, const char* both, const char* high, const char* low) {
  if ((s & 0x05) == 0x05) {
    ShowErrorBox(both);
    return 1;
  }
  if (s & kStatusHigh1) ShowErrorBox(high);
  if (s & kStatusLow1) ShowErrorBox(low);
  return 0;
}

}  // namespace

// Returns 1 when a move is refused or fails. A 0 does not prove that the drive moved: it also
// comes back before initialisation, while the axis is stopped, and when the probes forbid
// transmission.
int RQV500Angle_Class::MoveAngle(double angle, int transmission, int) {
  clamped = 0;
  if (SysInitFlagsHave(kRqvAllInit) == 0) return 0;
  if (!std::isfinite(angle)) {
    ShowErrorBox("RQV-500 error:  the angle is not a number.");
    return 1;
  }
  transmissionMove = transmission;
  if (DDE_mode.load() != 0 && remoteMove != 0) {
    DDE_GetInt(motor.backlash, "backlash=");
    if (DDE_HasKey("homechange")) {
      // In a remote move SetAngle takes the angles from the command's own keys, so the 0.0 passed
      // here is not the angle declared.
      SetAngle(0.0);
      return 0;
    }
  }
  if (motor.StopAxis1Active()) return 0;
  if (!RqvOffline()) {
    // The status is read before the step count changes, so a dead link is noticed while the count
    // still matches the drive.
    const int s = motor.StatusSng();
    if (motor.linkFailed) {
      declared = 0;
      ShowErrorBox("RQV-500 error:  no reply from the controller; the angle is not known.");
      return 1;
    }
    if (s != 0) needsHome = homeAfterInit;
    if (RqvLimitsBefore(s, "RQV-500 error:  Both limit switches are activated before AOI move.",
                        "RQV-500 error:  High limit switch is activated before AOI move.",
                        "RQV-500 error:  Low limit switch is activated before AOI move."))
      return 1;
  }
  // The distance to run is taken from the present position, so an undeclared base is refused
  // unless noPositionCheck lifts the test.
  if (!declared && !noPositionCheck) {
    ShowErrorBox(
        "RQV-500 error:  the angle of the base is not declared; home the base or set its "
        "angle first.");
    return 1;
  }
  if (transmission) {
    if (FocusingProbeGuard(0, 0) != 0) {
      ShowErrorBox("RQV-500 error:  Focusing + Transmission is not allowed.");
      return 0;
    }
    // Transmission overrides the requested angle, which also sends it through the straight-through
    // branch below.
    angle = 90;
  }
  std::string why;
  if (!noPositionCheck && !limitMode && !SampleAngleAllowed(angle, &why)) {
    ShowErrorBox("Current RQV-500 position is outside the safe range.  Cannot move stage.");
    return 1;
  }
  // From here up the sample could stand in the beam. The Z stage goes to its minimum when probes
  // are present and shims back otherwise; without a stage the operator is only told to do it.
  if (angle > 89.999) {
    ZStage_Class* z = ActiveZStage();
    const int probes = FocusingProbesPresent(0, 0);
    int ok = 1;
    if (z != nullptr && z->present)
      ok = probes ? z->MoveToMin() : z->ShimBack("", 0);
    else
      ShowInfoBox("Shim sample back out of beam path.");
    if (!ok) return 1;
  }
  // A target 1 mm further along at the default scale is about 1260 steps. Working from the current
  // count keeps rounding errors from adding up over many moves.
  const int delta = DisToSteps(AngleToDis(angle) - DriveDistance());
  // Counted before the move, so GetAngle below already gives the target as rounded to whole steps;
  // a refused move takes the steps off again.
  driveSteps += delta;
  lastRequested = LastRequestedAngle = GetAngle();
  if (RqvOffline()) {
    SaveCal();
    return 0;
  }
  const int s = motor.MoveSng(delta, kMoveNormal);
  // The exemption holds for one move only, whatever its result.
  noPositionCheck = 0;
  if (motor.moveRefused) {
    driveSteps -= delta;
    return 1;
  }
  // The steps really run are unknown after a lost link, so the angle must be declared again before
  // an ordinary move.
  if (motor.linkFailed) {
    declared = 0;
    ShowErrorBox(
        "RQV-500 error:  no reply from the controller during the move; the angle is not "
        "known.");
    return 1;
  }
  if (s & (kStatusLow1 | kStatusHigh1)) {
    if (s & kStatusLow1) {
      ShowErrorBox("RQV-500 error:  Low limit switch was activated during move.");
      // The switch is a known place, so the count is reset from it rather than from the
      // interrupted move. Steps are counted from homeDis: an upper limit at 15 mm with home at 2
      // mm is 13 mm, about 16378 steps.
      driveSteps = DisToSteps(lowerDis - homeDis);
    } else {
      ShowErrorBox("RQV-500 error:  High limit switch was activated during move.");
      driveSteps = DisToSteps(upperDis - homeDis);
    }
    needsHome = homeAfterInit;
    lastRequested = LastRequestedAngle = GetAngle();
    // Lets the next move leave the switch without the declaration and sample range checks.
    noPositionCheck = 1;
    SaveCal();
    return 1;
  }
  SaveCal();
  return 0;
}

// Moves to a distance without testing the declared state or the sample range, which Home needs
// while the base is undeclared. Each path returns 1, so a caller must look at motor.linkFailed to
// detect failure.
int RQV500Angle_Class::Move_mm(double mm) {
  if (motor.StopAxis1Active()) return 1;
  const int delta = DisToSteps(mm - DriveDistance());
  if (!RqvOffline()) {
    const int before = motor.StatusSng();
    if (motor.linkFailed) return 1;
    if ((before & 0x05) == 0x05)
      ShowErrorBox("RQV-500 error:  Both limit switches are activated before Move_mm().");
    else if (before & kStatusHigh1)
      ShowErrorBox("RQV-500 error:  High limit switch is activated before Move_mm().");
    else if (before & kStatusLow1)
      ShowErrorBox("RQV-500 error:  Low limit switch is activated before Move_mm().");
  }
  // Offline the count is the whole move; online it is corrected below if a limit stops the drive.
  driveSteps += delta;
  if (RqvOffline()) return 1;
  const int s = motor.MoveSng(delta, kMoveNormal);
  if (motor.linkFailed) {
    declared = 0;
    return 1;
  }
  if (s & kStatusLow1) {
    ShowErrorBox("RQV-500 error:  Low limit switch was activated during Move_mm().");
    driveSteps = DisToSteps(lowerDis - homeDis);
    lastRequested = LastRequestedAngle = GetAngle();
  } else if (s & kStatusHigh1) {
    ShowErrorBox("RQV-500 error:  High limit switch was activated during Move_mm().");
    driveSteps = DisToSteps(upperDis - homeDis);
    lastRequested = LastRequestedAngle = GetAngle();
  }
  return 1;
}

// Jogs by raw steps and returns 1 on each path. A stopped axis or a link lost at the first status
// read leaves before the declaration is withdrawn, since nothing has moved.
int RQV500Angle_Class::MoveSteps(int steps) {
  if (motor.StopAxis1Active()) return 1;
  if (!RqvOffline()) {
    const int before = motor.StatusSng();
    if (motor.linkFailed) return 1;
    if (before != 0) needsHome = homeAfterInit;
    if ((before & 0x05) == 0x05)
      ShowErrorBox("RQV-500 error:  Both limit switches are activated before Move().");
    else if (before & kStatusLow1)
      ShowErrorBox("RQV-500 error:  Low limit switch is activated before Move().");
    else if (before & kStatusHigh1)
      ShowErrorBox("RQV-500 error:  High limit switch is activated before Move().");
    const int s = motor.MoveSng(steps, kMoveNormal);
    if (s != 0) needsHome = homeAfterInit;
    if (s & kStatusLow1)
      ShowErrorBox("RQV-500 error:  Low limit switch was activated during Move().");
    else if (s & kStatusHigh1)
      ShowErrorBox("RQV-500 error:  High limit switch was activated during Move().");
  }
  // The jog keeps no books: the angle stays undeclared until SetAngle says
  // where the drive now stands.
  declared = 0;
  return 1;
}

// Declares where the drive stands without moving it: driveSteps stays and the home and limit
// distances shift instead. If the drive reads 10 mm and the new angle belongs to 9.5 mm, delta is
// 0.5 and all three distances drop by 0.5. A refusal leaves them untouched.
int RQV500Angle_Class::SetAngle(double angle) {
  double current = DriveDistance();
  // A remote move without "angleset=" must give both the old and the new angle. The shift is then
  // the difference between those two and does not depend on the present reading.
  if (DDE_mode.load() != 0 && remoteMove != 0 && !DDE_HasKey("angleset=")) {
    double oldAngle = 0, newAngle = 0;
    if (!DDE_GetDouble(oldAngle, "angleold=") || !DDE_GetDouble(newAngle, "anglenew=")) {
      DDE_Return = "Error: Incorrect Parameters!";
      return 0;
    }
    current = AngleToDis(oldAngle);
    angle = newAngle;
  } else if (DDE_mode.load() != 0) {
    DDE_GetDouble(angle, "angleset=");
  }
  // Tested before the angle enters the linkage formula, where a non-finite value would spoil the
  // distances and the comparisons below.
  if (!std::isfinite(angle) || angle < minAngle || angle > maxAngle) {
    ShowErrorBoxS(
        StrPrintf("Error:  An angle of %lf\xC2\xB0 is outside the valid working range of "
                  "%lf\xC2\xB0 - %lf\xC2\xB0 for the RQV-500 base.",
                  angle, minAngle, maxAngle));
    return 0;
  }
  const double delta = current - AngleToDis(angle);
  // The shifted limits must still lie within the angles DisToAngle can convert. Both ends are
  // tested before anything is changed.
  if (AngleToDis(maxAngle) < upperDis - delta) {
    ShowErrorBoxS(
        StrPrintf("Error:  An angle of %lf\xC2\xB0 would produce an angle greater than "
                  "%lf\xC2\xB0 for the upper angle limit.",
                  angle, maxAngle));
    return 0;
  }
  if (AngleToDis(minAngle) > lowerDis - delta) {
    ShowErrorBoxS(
        StrPrintf("Error:  An angle of %lf\xC2\xB0 would produce an angle less than "
                  "%lf\xC2\xB0 for the lower angle limit.",
                  angle, minAngle));
    return 0;
  }
  if (std::fabs(delta) > 0.00001)
    LogMessageS(StrPrintf("CurPos = %ld homepos = %lf minpos = %lf maxpos = %lf offset = %lf ",
                          static_cast<long>(driveSteps), homeDis, lowerDis, upperDis, delta));
  homeDis -= delta, lowerDis -= delta, upperDis -= delta;
  // Written back with the home position so that a later Config starts from the shifted scale.
  HardwareCnfPutS("Angle", "Range1", StrPrintf("%lf %lf", lowerDis, upperDis));
  HardwareCnfPutS("Angle", "HomePos1", StrPrintf("%lf", homeDis));
  declared = 1;
  return 1;
}

// ---- homing ----

int RQV500Angle_Class::Home() {
  if (RqvOffline()) {
    // Offline the home is where the drive is taken to stand: at its home
    // sensor, as a home over the link leaves it before its last move.
    driveSteps = 0;
    declared = 1;
    return 1;
  }
  ZStage_Class* z = ActiveZStage();
  // The Z stage has to be parked and later sent back to its old height, and both need a known
  // position.
  if (z == nullptr || !z->present || z->positionState != kZPosValid) {
    ShowErrorBox("RQV-500 error:  ZStage must be Initialized before home.");
    return 0;
  }
  const double zBefore = z->CurPos(1);
  if (motor.StopAxis1Active()) return 0;
  if (!z->Park(1)) {
    ShowErrorBox(
        "RQV-500 error:  The current position of the ZStage does not \nallow a safe "
        "'AOI Home'.");
    return 0;
  }
  // From here on each return before the last leaves the angle undeclared, because the count cannot
  // be relied on while homing is unfinished.
  declared = 0;
  int s = motor.StatusSng();
  if (motor.linkFailed) return 0;
  if (s != 0) needsHome = homeAfterInit;
  if ((s & 0x05) == 0x05) {
    ShowErrorBox("RQV-500 error:  Both limit switches are activated before home.");
    return 0;
  }
  if (s & kStatusHigh1) {
    ShowErrorBox("RQV-500 error:  High limit switch is activated before home.");
    return 0;
  }
  if (DDE_mode.load() != 0 && remoteMove != 0) {
    DDE_GetInt(motor.backlash, "backlash=");
    // This key only toggles the homing log and returns; no homing follows.
    if (DDE_HasKey("loghome")) {
      MotorHomeLog = MotorHomeLog ? 0 : 1;
      return 1;
    }
  }
  // Covers most of the way as an ordinary move and leaves about 2 mm for the homing approach.
  if (DriveDistance() > lowerDis + 2) Move_mm(lowerDis + 2);
  // The full travel towards the lower end, so the sensor is reached from wherever the drive
  // started.
  s = motor.MoveSng(DisToSteps(lowerDis - upperDis), kMoveHomeApproach);
  if (motor.linkFailed) return 0;
  // Only the first home flag alone counts as found; with the second one set as well the result is
  // refused.
  if (!(s & kStatusHome1) || (s & kStatusHome2)) {
    needsHome = homeAfterInit;
    ShowErrorBox("RQV-500 error:  Could not find CoarseHome sensor!");
    return 0;
  }
  const int lo = motor.limlower1, up = motor.limupper1;
  // Puts the limit switches back after the fine approach has borrowed their places. The new
  // selection is followed by a re-initialisation, as in the other places that change stops online.
  auto normalStops = [&] {
    motor.SetStopSwitchesSng(up, lo, lo, motor.scountnow);
    motor.ReInitSng(motor.dirbit1, motor.movbit1, motor.dir1);
  };
  s = motor.StatusSng();
  // A switch still active means that the drive has not come clear of it, so the fine search could
  // not start from a clean state.
  if (s != 0) {
    ShowErrorBoxS(
        StrPrintf("RQV-500 error:  CoarseHome sensor was active after coarse home.  "
                  "status=%x",
                  s));
    return 0;
  }
  // The fine sensor takes the place of both the lower limit and the home bit. The lower limit is
  // not in the stop set during this approach, which is why the move below is held to 5 mm.
  motor.SetStopSwitchesSng(up, fineHomeBit, fineHomeBit, motor.scountnow);
  motor.ReInitSng(motor.dirbit1, motor.movbit1, motor.dir1);
  s = motor.StatusSng();
  if (s != 0) {
    normalStops();
    ShowErrorBoxS(
        StrPrintf("RQV-500 error:  FineHome sensor was active before fine home.  status=%x", s));
    return 0;
  }
  s = motor.MoveSng(DisToSteps(-5), kMoveHomeApproach);
  if (motor.linkFailed) return 0;
  if (!(s & kStatusHome1) || (s & kStatusHome2)) {
    normalStops();
    needsHome = homeAfterInit;
    ShowErrorBox("RQV-500 error:  Could not find FineHome sensor!");
    return 0;
  }
  // Must come before the move to the home angle, so that the lower limit is watched again.
  normalStops();
  // The fine sensor is the zero of the count and homeDis is its distance, so the move below starts
  // from a known place.
  driveSteps = 0;
  Move_mm(AngleToDis(homeAngle));
  if (motor.linkFailed) return 0;
  // The stage leaves its park position only after the base has reached the home angle.
  z->Move(zBefore, z->CurPos(2), 0);
  noPositionCheck = 0;
  needsHome = 0;
  declared = 1;
  SaveCal();
  return 1;
}

// ---- limits, locks and the straight-through baseline ----

int RQV500Angle_Class::LimitModeSet(int ignoreUpper, int ignoreLower) {
  const int lo = motor.limlower1, up = motor.limupper1;
  if (ignoreUpper == 0 && ignoreLower == 0)
    motor.SetStopSwitchesSng(up, lo, lo, motor.scountnow);
  else if (ignoreUpper == 1 && ignoreLower == 0)
    motor.SetStopSwitchesSng(lo, lo, lo, motor.scountnow);
  else if (ignoreUpper == 0 && ignoreLower == 1)
    motor.SetStopSwitchesSng(up, up, lo, motor.scountnow);
  else if (ignoreUpper == 1 && ignoreLower == 1)
    motor.SetStopSwitchesSng(-1, -1, lo, motor.scountnow);
  else
    return 1;
  // MoveAngle also reads this flag and skips its sample range check while a limit is ignored.
  limitMode = ignoreUpper != 0 || ignoreLower != 0 ? 1 : 0;
  if (!RqvOffline()) motor.ReInitSng(motor.dirbit1, motor.movbit1, motor.dir1);
  return 1;
}

// Locking adds one to a count but releasing sets it to 0, so a single release undoes several
// locks.
int RQV500Angle_Class::LockCountsSet(int lockDrive, int lockZ) {
  if (lockDrive != 0)
    ++motor.stopForce1, ++motor.stopForce2;
  else
    motor.stopForce1 = motor.stopForce2 = 0;
  if (ZStage_Class* z = ActiveZStage()) {
    if (lockZ != 0)
      ++z->motor.stopForce1;
    else
      z->motor.stopForce1 = 0;
  }
  lockActive = lockDrive != 0 || lockZ != 0 ? 1 : 0;
  return 1;
}

// Without probes the base class does the work. Otherwise the results are 0 when ready, -1 when the
// probes forbid it, 1 or 2 when the Z stage fails to home or to reach its minimum, and -2 when the
// angle move fails.
int RQV500Angle_Class::RtBaselinePrepare() {
  if (!FocusingProbesPresent(0, 0)) return AngleBase_Class::RtBaselinePrepare();
  if (FocusingProbeGuard(0, 0) != 0) {
    ShowErrorBox("Focusing probes prevent straight-through R&T baseline measurement.");
    return -1;
  }
  ZStage_Class* z = ActiveZStage();
  if (z != nullptr && z->present) {
    // Out of the beam the stage goes to its park position.
    z->sThruPos.z = z->park1;
    if (!z->Home()) return 1;
    if (!z->MoveToMin()) return 2;
  }
  // The Z stage is locked first while the drive stays free for its move to 90 degrees. The upper
  // limit is ignored for that move alone; then both are locked, even if the move failed, until
  // RtBaselineEnd.
  LockCountsSet(0, 1);
  LimitModeSet(1, 0);
  const int failed = AngleSet(90.0, 0, 0);
  LockCountsSet(1, 1);
  LimitModeSet(0, 0);
  return failed != 0 ? -2 : 0;
}

int RQV500Angle_Class::RtBaselineEnd() {
  // With no lock held there is nothing to undo, so a second call does no harm.
  if (lockActive == 0) return 0;
  LimitModeSet(1, 0);
  // Frees the drive but keeps the Z stage locked until the base has come down to 70 degrees.
  LockCountsSet(0, 1);
  AngleSet(70.0, 0, 0);
  LockCountsSet(0, 0);
  LimitModeSet(0, 0);
  return 0;
}

// Measures the travel between the sensors by counting steps, then stores the limits and home
// distance. The drive has to stand at 90 degrees at the start, because the first distances are
// worked out from there.
int RQV500Angle_Class::FindLimits() {
  HardwareAction action("Finding the RQV-500 limits", 1, 0);
  const int lo = motor.limlower1, up = motor.limupper1;
  // Its destructor brings back the normal stop switches on each way out, including the early error
  // returns.
  struct NormalStops {
    RQV500Angle_Class& base;
    int lo, up;
    ~NormalStops() {
      base.motor.SetStopSwitchesSng(up, lo, lo, base.motor.scountnow);
      if (!RqvOffline())
        base.motor.ReInitSng(base.motor.dirbit1, base.motor.movbit1, base.motor.dir1);
    }
  } restore{*this, lo, up};
  HardwareStatusText("Moving Z Stage to Park Position ...       ");
  ZStage_Class* z = ActiveZStage();
  if (z != nullptr && z->present && !z->Park(0))
    ShowErrorBox("RQV-500 error:  Could not move Zstage to Park position!");
  HardwareStatusText("Finding Lower Limit and Home Sensor ...   ");
  const int toLow = DisToSteps(AngleToDis(55) - AngleToDis(90));
  // One controller move: the search must not make a backlash excursion.
  int s = motor.MoveSngLow(toLow, kMoveNormal);
  if (motor.linkFailed) return LimitsLinkLost();
  if (s != 0) {
    ShowErrorBox("RQV-500 hit limit error moving to 55\xC2\xB0.");
    return 0;
  }
  motor.SetStopSwitchesSng(up, fineHomeBit, fineHomeBit, motor.scountnow);
  motor.ReInitSng(motor.dirbit1, motor.movbit1, motor.dir1);
  // The way from 55 down to 35 degrees is the most the search may run; the sensor is expected
  // before that.
  int homeSteps = DisToSteps(AngleToDis(35) - AngleToDis(55));
  s = motor.MoveSng(homeSteps, kMoveLash2);
  if (motor.linkFailed) return LimitsLinkLost();
  // The fine sensor has taken the lower limit's place in the stop set, so finding it shows up as
  // the low limit flag.
  if (!(s & kStatusLow1)) {
    ShowErrorBox("RQV-500 Finding LIMIT1_LOW error.");
    return 0;
  }
  // Steps really run from 90 degrees: both commanded moves less the back-off and the part not run.
  // Moves of 20000 and 15000 with back-off 500 and 4000 remaining give 30501, which is about 24.2
  // mm at the default scale.
  homeSteps = std::abs(homeSteps) + std::abs(toLow) - motor.homeback - motor.remaining1 + 1;
  homeDis = AngleToDis(90) - homeSteps / stepsPerMm;
  lowerDis = homeDis;
  // The sensor becomes step 0 and the base counts as declared, so that MoveAngle can be used for
  // the way back up.
  driveSteps = 0;
  declared = 1;
  HardwareStatusText("Finding Upper Limit ...                      ");
  // Lifts the sample range check for this move; it is cleared again afterwards because MoveAngle
  // has returns that do not reach its own reset.
  noPositionCheck = 1;
  const int moved = MoveAngle(90, 0, 0);
  noPositionCheck = 0;
  if (moved != 0) {
    ShowErrorBox("RQV-500 hit limit error moving to 90\xC2\xB0.");
    return 0;
  }
  // Allows travel for up to 95 degrees, past the expected switch; ending without the high limit
  // flag is an error.
  int maxSteps = DisToSteps(AngleToDis(95) - AngleToDis(90));
  s = motor.MoveSng(maxSteps, kMoveLash2);
  if (motor.linkFailed) return LimitsLinkLost();
  if (!(s & kStatusHigh1)) {
    ShowErrorBox("RQV-500 Finding LIMIT1_HIGH error.");
    return 0;
  }
  // The same count as for the lower end, but started from driveSteps, so the result is measured
  // from the home sensor.
  maxSteps = std::abs(maxSteps) + driveSteps - motor.limback - motor.remaining1 + 1;
  driveSteps = maxSteps;
  upperDis = maxSteps / stepsPerMm + homeDis;
  HardwareStatusText("Rehoming the AOI Stage  ...                             ");
  if (!Home()) {
    ShowErrorBox("RQV-500 Rehoming Error.");
    return 0;
  }
  LogMessageS(StrPrintf("HomeSteps = %ld MaxSteps = %ld", static_cast<long>(homeSteps),
                        static_cast<long>(maxSteps)));
  LogMessageS(StrPrintf("MinDis = %5.3lfmm HomeDis = %5.3lfmm MaxDis = %5.3lfmm", lowerDis,
                        lowerDis, upperDis));
  const std::string angles =
      StrPrintf("MinAng = %5.3lf\xC2\xB0  HomeAng = %5.3lf\xC2\xB0  MaxAng = %5.3lf\xC2\xB0",
                DisToAngle(lowerDis), DisToAngle(lowerDis), DisToAngle(upperDis));
  LogMessageS(angles);
  if (DDE_mode.load() != 0) DDE_Return += angles;
  // Written only after homing has succeeded, so a failed search leaves these two keys as they
  // were.
  HardwareCnfPutS("Angle", "Range1", StrPrintf("%lf %lf", lowerDis, upperDis));
  HardwareCnfPutS("Angle", "HomePos1", StrPrintf("%lf", homeDis));
  MoveAngle(90, 0, 0);
  return 1;
}

// Returns 0 so that FindLimits can leave with this call as its result.
int RQV500Angle_Class::LimitsLinkLost() {
  declared = 0;
  ShowErrorBox("RQV-500 error:  no reply from the controller; the angle is not known.");
  return 0;
}

int RQV500Angle_Class::Park(int) {
  if (limitsSet == 0) return 1;
  const double target = parkAngle1 > kUnsetPosition ? parkAngle1 : GetAngle();
  // MoveAngle reports success as 0, while this method reports it as 1. With no park angle set, the
  // target is the present angle.
  return MoveAngle(target, 0, 0) == 0 ? 1 : 0;
}

void RQV500Angle_Class::BaseStatusText(std::string& text) {
  if (!AngleDeclared())
    text += "Angle of Incidence = angle not declared (home the base or set its angle) ";
  else
    text += StrPrintf("Angle of Incidence = %.2lf\xC2\xB0 ", GetAngle());
  text += "\n\n";
  FocusingProbesReport(text);
}

void RQV500Angle_Class::RegisterRecord() {
  // The record is the step count alone, as four bytes at offset 616. Both callbacks keep a pointer
  // to this object, which must outlive the registration.
  MotorFileRegister(
      "RQV-500", 616, 4, false, [this](unsigned char* b) { RecordPut32(b, driveSteps); },
      [this](const unsigned char* b) {
        if (limitsSet == 0)
          LogMessage(
              "RQV500Angle_Class::GetPosition -> MotorLimitUpper1Pos & MotorLimitLower1Pos "
              "have not been set.");
        driveSteps = RecordGet32(b);
        // A count from the file is held within the configured travel, so Config must have set the
        // scale and limits first. With limits 0 and 15 mm and home at 2 mm, a stored 20000 becomes
        // about 16378.
        const int hi = DisToSteps(upperDis - homeDis), lo = DisToSteps(lowerDis - homeDis);
        if (driveSteps > hi)
          driveSteps = hi;
        else if (driveSteps < lo)
          driveSteps = lo;
        // A restored count is accepted as a known position, so moves are possible without homing
        // again.
        declared = 1;
      });
}
