// The manual, fixed-angle and multiple-angle (PRUL) bases.
#include "hardware/motion/manual_bases.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/angle_correction.h"
#include "hardware/motion/record_bytes.h"
#include "remote/dde_args.h"

namespace {

// Two kinds of angle base share one interface here: one where the user sets a micrometer to a
// computed reading, and one where a motor drives to at most four stored positions. The first turns
// an angle into millimetres and shows a box; the second turns it into an index and moves by the
// difference between the remembered and the wanted position. So currentIndex is what the software
// knows of the motorised stage's place: Home establishes it and the motor-file record keeps it.
// Config must run before a move, as it sets the ranges, scale and positions. The alignment methods
// choose a detector and store and restore the setup around the work.
constexpr double kManualBasePi = 3.14159265358979323846;

template <typename... T>
int ScanManualBase(const char* section, const char* key, const char* def, const char* format,
                   T*... out) {
  const std::string t = HardwareCnfGet(section, key, def);
  if (t.empty()) return 0;
  const int n = std::sscanf(t.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

}  // namespace

ManualAngle_Class& ManualAngle() {
  static ManualAngle_Class base;
  return base;
}

// The single object is built on first use. Its address also identifies the base, as the
// sample-load settings compare the current base against it.
PrulAngle_Class& PrulAngle() {
  static PrulAngle_Class base;
  return base;
}

// ---- manual and fixed-angle base ----

ManualAngle_Class::ManualAngle_Class() {
  // Must agree with the offset given in RegisterRecord.
  recordOffset = 620;
  manualPosition = 1;
  ProbeSetsRegister();
}

void ManualAngle_Class::ProbeSetInit(FocusProbeSwitch& set) {
  set.defaultInstallAngle = 90.0;
  set.defaultAllow1 = 3;
  set.defaultAllow2 = 1;
}

// Transmission passes whatever the angle, because MoveAngle then replaces it with 90. Otherwise
// both ends of the range are valid and a NaN or infinity is refused.
int ManualAngle_Class::AngleAllowed(double angle, int transmission) const {
  if (transmission) return 1;
  return std::isfinite(angle) && AngleRangeMin() <= angle && angle <= AngleRangeMax() ? 1 : 0;
}

double ManualAngle_Class::Correction(double angle) const {
  return AngleCorrectionAt(angleCorrection, angle);
}

// The correction is subtracted before the geometry is applied. For type 120 with no correction, 90
// degrees gives 124.6605 - 76.2 * 0.9798 = 50.00 mm, and 60 degrees gives 124.6605 - 76.2 * (0.5 +
// 1.1) = 2.74 mm. Type 130 also comes to 50.00 mm at 90 degrees. Any other type keeps the present
// reading.
double ManualAngle_Class::MicrometerFor(double angle) const {
  const double t = (angle - Correction(angle)) * kManualBasePi / 180.0;
  const double c = std::cos(t), s = std::sin(t);
  if (baseType == 120) return 124.6605 - 76.2 * (c + std::sqrt(c * c + 0.96));
  if (baseType == 130)
    return (204.888 - 55.397 * c) - std::sqrt(27059.263009 - 3068.827609 * s * s);
  return micrometerMm;
}

// Returns 1 when the angle is refused and 0 otherwise. Nothing moves by itself: the method records
// the new angle and relies on the user to follow the box.
int ManualAngle_Class::MoveAngle(double angle, int transmission) {
  if (!AngleAllowed(angle, transmission)) {
    if (isFixed)
      ShowErrorBoxS(StrPrintf("This is a fixed angle system. The only valid angle is %.2lf\xC2\xB0",
                              fixedAngle));
    else
      ShowErrorBoxS(
          StrPrintf("An angle of %.2lf\xC2\xB0 is out of the vaild range of %.2lf\xC2\xB0 -  "
                    "%.2lf\xC2\xB0",
                    angle, AngleRangeMin(), AngleRangeMax()));
    return 1;
  }
  lastRequested = LastRequestedAngle = angle;
  if (isFixed) return 0;
  if (transmission) angle = 90;
  // Until the first move, even an unchanged angle goes on to the box, because the micrometer may
  // not stand where the record says. Later repeats of the same angle return silently.
  if (!firstMove && angle == currentAngle) return 0;
  micrometerMm = MicrometerFor(angle);
  // Compared before currentAngle is overwritten; it decides between asking for a move and asking
  // for a check.
  const bool changed = angle != currentAngle;
  currentAngle = angle;
  firstMove = 0;
  SaveCal();
  if (changed)
    ShowInfoBoxFlag(StrPrintf("Move the Angle Micrometer to %.2lf mm.", micrometerMm).c_str(), 1);
  else
    ShowInfoBoxFlag(
        StrPrintf("Verify that the Angle Micrometer is at %.2lf mm.", micrometerMm).c_str(), 0);
  return 0;
}

// Takes the angle as already set, with no range check and no box. Clearing firstMove means that a
// following MoveAngle to the same angle stays silent. A fixed base ignores the call but still
// reports success.
int ManualAngle_Class::SetPosition(double a1, double) {
  if (isFixed != 0) return 1;
  currentAngle = a1;
  micrometerMm = MicrometerFor(a1);
  firstMove = 0;
  return 1;
}

int ManualAngle_Class::Config() {
  homeOnInit = 0;
  firstMove = 1;
  isFixed = 0;
  baseType = 120;
  // "%i" also accepts other number bases: "0x78" reads as 120, and a leading zero means octal.
  ScanManualBase("Hardware", "ManualBaseType", "120", "%i", &baseType);
  range1.max1 = range2.max1 = 90;
  if (baseType == 120) {
    range1.min1 = 60;
  } else if (baseType == 130) {
    range1.min1 = range2.min1 = 40;
  } else if (baseType == 999) {
    isFixed = 1;
    fixedAngle = 65.0;
    ScanManualBase("Hardware", "FixAnglePos", "65.0", "%lf", &fixedAngle);
    if (!std::isfinite(fixedAngle)) fixedAngle = 65.0;
    currentAngle = fixedAngle;
    // With both ends equal, the ordinary range check accepts the fixed angle alone.
    range1.max1 = range2.max1 = range1.min1 = range2.min1 = fixedAngle;
  }
  // The correction's nominal angles must be ones this base accepts.
  if (!AngleCorrectionInit(
          angleCorrection, [this](double a) { return AngleAllowed(a, 0) != 0; }, AngleRangeMin(),
          AngleRangeMax()))
    return 0;
  FocusingProbesConfig();
  return 1;
}

void ManualAngle_Class::BaseStatusText(std::string& text) {
  if (isFixed)
    text += StrPrintf("Angle of Incidence = %.2lf\xC2\xB0\n\n", fixedAngle);
  else
    text += StrPrintf("Angle of Incidence = %.2lf\xC2\xB0  (Angle Micrometer = %.2lf mm)\n\n",
                      currentAngle, micrometerMm);
  FocusingProbesReport(text);
}

void ManualAngle_Class::RegisterRecord() {
  // Eight bytes from 620 run up to 627, directly before the four bytes of the PRUL record at 628,
  // so neither record can grow in place.
  MotorFileRegister(
      "ManualAngle", 620, 8, false, [this](unsigned char* b) { RecordPutDouble(b, currentAngle); },
      [this](const unsigned char* b) {
        currentAngle = RecordGetDouble(b);
        // Tested first because a NaN would pass both range comparisons below unnoticed.
        if (!std::isfinite(currentAngle)) currentAngle = 90.0;
        // A fixed base ignores the stored angle, which may come from a time when another base type
        // was configured.
        if (isFixed) {
          currentAngle = fixedAngle;
          return;
        }
        if (currentAngle > AngleRangeMax()) currentAngle = AngleRangeMax();
        if (currentAngle < AngleRangeMin()) range1.min1 = range2.min1 = 40.0;
        micrometerMm = MicrometerFor(currentAngle);
      });
}

// ---- PRUL multiple-angle base ----

PrulAngle_Class::PrulAngle_Class() {
  recordOffset = 628;
  motor.name = "PRUL";
  // Mounts samples unless hardware.cnf says otherwise, once its Z stage
  // stands (SampleLoadSettingsForBase).
  sampleMountModeDefault = 1;
  ProbeSetsRegister();
}

void PrulAngle_Class::ProbeSetInit(FocusProbeSwitch& set) {
  set.defaultAllow1 = 3;
  set.defaultAllow2 = 3;
}

// Gives the measured angle of the position and not the nominal one used to ask for it; parked
// reads as 0.
double PrulAngle_Class::AngleGet() {
  return currentIndex >= 0 && currentIndex < 4 ? actualAngles[currentIndex] : 0.0;
}

// Zero is valid because it means the park position. Other angles must lie within 0.01 of a nominal
// angle, so 60.005 finds 60 while 60.02 is refused.
int PrulAngle_Class::AngleAllowed(double angle, int transmission) const {
  if (angle == 0 || transmission) return 1;
  for (int i = 0; i < positionCount; ++i)
    if (std::fabs(angle - nominalAngles[i]) < 0.01) return 1;
  return 0;
}

int PrulAngle_Class::MoveAngle(double angle, int transmission) {
  if (!std::isfinite(angle) || !AngleAllowed(angle, transmission)) {
    ShowErrorBoxS(
        StrPrintf("An angle of %.2lf\xC2\xB0 is not vaild range on this base\xC2\xB0", angle));
    return 1;
  }
  // Index -1 stands for parked, the place for both a zero angle and transmission. Nominal angles
  // act as names: with the default table 60 selects index 1 and 61 selects index 3, the focusing
  // position, whose actual angle is 60.01.
  int i = -1;
  if (angle != 0 && !transmission) {
    i = positionCount - 1;
    for (int k = 0; k < positionCount; ++k)
      if (std::fabs(angle - nominalAngles[k]) < 0.01) {
        i = k;
        break;
      }
  }
  return MoveToIndex(i);
}

int PrulAngle_Class::MoveToIndex(int index) {
  if (index >= positionCount) index = positionCount - 1;
  // The start must be taken before currentIndex is overwritten below, or the difference would
  // always be zero.
  const double from = currentIndex < 0 ? parkPos : nominalPositions[currentIndex];
  const int remembered = currentIndex;
  currentIndex = index < 0 ? -1 : index;
  const double target = index < 0 ? parkPos : nominalPositions[index];
  const double reported = index < 0 ? 0 : actualAngles[index];
  lastRequested = LastRequestedAngle = reported;
  // Both positions are rounded to whole steps before subtracting, so rounding errors don't build
  // up over many moves. At 2000 steps per unit, going from park at 2.5 to 0.925 gives 1850 - 5000
  // = -3150 steps.
  const int steps =
      static_cast<int>(target * stepsPerUnit + 0.5) - static_cast<int>(from * stepsPerUnit + 0.5);
  if (OfflineMode.load() != 0) {
    SaveCal();
    return 0;
  }
  const int s = motor.StatusSng();
  // Nothing has moved yet, so the old index still holds and is put back. The limit-switch refusals
  // below do the same.
  if (motor.linkFailed) {
    currentIndex = remembered;
    ShowErrorBox("PRUL error:  no reply from the controller; nothing moved.");
    return 0;
  }
  const char* before = nullptr;
  // Both bits together are tested first; otherwise the low-limit message would hide the case where
  // both switches are active.
  if ((s & 0x05) == 0x05)
    before = "PRUL error:  Both limit switches are activated before move.";
  else if (s & kStatusLow1)
    before = "PRUL error:  Low limit switch is activated before move.";
  else if (s & kStatusHigh1)
    before = "PRUL error:  High limit switch is activated before move.";
  if (before != nullptr) {
    currentIndex = remembered;
    ShowErrorBox(before);
    return 0;
  }
  const int after = motor.MoveSng(steps, kMoveNormal);
  if (motor.linkFailed || motor.moveRefused) {
    // Where the stage stopped is not known: the next home finds it.
    ShowErrorBox("PRUL error:  the move did not complete; home the base.");
    return 0;
  }
  if (after & (kStatusLow1 | kStatusHigh1)) {
    ShowErrorBox("PRUL error:  Limit switch error");
    return 0;
  }
  // Reached only when the move ended with no link failure, refusal or limit switch, so only a
  // completed move is saved.
  SaveCal();
  return 0;
}

// Returns 1 when homed and 0 on failure. The stage leaves any active limit switch, finds the upper
// limit as a coarse home, then searches back for the fine sensor, and finally moves by the
// distance from home to park. Offline it simply counts as parked.
int PrulAngle_Class::Home() {
  if (OfflineMode.load() != 0) {
    currentIndex = -1;
    return 1;
  }
  auto fail = [](const char* format, int s) {
    ShowErrorBoxS(StrPrintfFormat(format, s));
    return 0;
  };
  const int half = static_cast<int>(0.5 * stepsPerUnit);
  int s = motor.StatusSng();
  if (motor.linkFailed) return 0;
  // An active limit is read again after a short wait, so a passing signal doesn't start the
  // clearing moves.
  if (s & (kStatusLow1 | kStatusHigh1)) {
    WaitWithMessages(100);
    s = motor.StatusSng();
  }
  if ((s & 0x05) == 0x05)
    return fail("PRUL error:  Both limit switches are activated before home. status=0x%x", s);
  // Each limit is cleared by moving away from it, half a unit at a time and at most twice.
  for (int tries = 0; tries < 2 && (s & kStatusHigh1); ++tries)
    s = motor.MoveSng(-half, kMoveNormal);
  if (s & kStatusHigh1)
    return fail("PRUL error:  Unable to clear high limit before home. status=0x%x", s);
  for (int tries = 0; tries < 2 && (s & kStatusLow1); ++tries) s = motor.MoveSng(half, kMoveNormal);
  if (s & kStatusLow1)
    return fail("PRUL error:  Unable to clear low limit before home. status=0x%x", s);
  motor.homeback = motor.limback;
  // The upper limit switch is also passed as the home switch here, so the coarse search homes on
  // it; the fine bit takes its place further down.
  motor.SetStopSwitchesSng(motor.limupper1, motor.limlower1, motor.limupper1, motor.scountnow);
  motor.ReInitSng(motor.dirbit1, motor.movbit1, motor.dir1);
  // Five units is twice the default home position of 2.5, so with the default table the stage
  // meets the upper switch from any stored position.
  s = motor.MoveSng(5 * static_cast<int>(stepsPerUnit), kMoveNormal);
  if (motor.linkFailed) return 0;
  if (s & kStatusHigh1) {
    s = motor.MoveSng(-half, kMoveNormal);
    if (s & kStatusHigh1)
      return fail("PRUL error:  Unable to clear coarse home sensor. status=0x%x", s);
  }
  for (int tries = 0; tries < 2 && (s & kStatusHome1) == 0; ++tries)
    s = motor.MoveSng(half, kMoveHomeApproach);
  if ((s & kStatusHome1) == 0)
    return fail("PRUL error:  Unable to perform coarse home. status=0x%x", s);
  // The back-off used for the coarse search is switched off before the fine one.
  motor.homeback = 0;
  motor.SetStopSwitchesSng(motor.limupper1, motor.limlower1, fineHomeBit, motor.scountnow);
  motor.ReInitSng(motor.dirbit1, motor.movbit1, motor.dir1);
  // The fine search needs to start off its sensor; two readings 100 ms apart must both show it
  // active before this counts as an error.
  if (InputBitMatchesStrict(fineHomeBit, homeState)) {
    WaitWithMessages(100);
    if (InputBitMatchesStrict(fineHomeBit, homeState))
      return fail("PRUL error.  Fine home sensor should not be active. status=0x%x", s);
  }
  s = motor.MoveSng(-half, kMoveHomeApproach);
  // Success needs the first home bit set and the second clear; any other combination means the
  // fine sensor was not found.
  if (!(s & kStatusHome1) || (s & kStatusHome2))
    return fail("PRUL error.  Unable to locate fine home sensor. status=0x%x", s);
  // With home and park both at 2.5 by default this is a move of zero steps.
  motor.MoveSng(static_cast<int>((parkPos - homePos) * stepsPerUnit + 0.5), kMoveNormal);
  if (motor.linkFailed) return 0;
  // The stage now stands at park, which is index -1, and MoveToIndex will count its next move from
  // parkPos.
  currentIndex = -1;
  SaveCal();
  return 1;
}

int PrulAngle_Class::Config() {
  ScanManualBase("PRUL", "Mode", "1", "%d", &mode);
  // Only mode 1 supplies defaults for missing entries, and this has to happen before the reads
  // below. In other modes a missing entry leaves the values the members already have.
  if (mode == 1) {
    static const char* const kDefaults[][2] = {
        {"Motor", "2000 0.01 10 250 100"},
        {"Limits", "12 13 0"},
        {"Home", "23 0"},
        {"MotPorts", "46 47 1"},
        {"nPos", "4"},
        {"NomAngs", "45 60 75 61"},
        {"ActAngs", "45.01 60.01 75.01 60.01"},
        {"NomPos", "0  0.412  0.925  2.125"},
        {"HomePos", "2.5"},
        {"ParkPos", "2.5"},
        {"Desc1", "45\xC2\xB0"},
        {"Desc2", "60\xC2\xB0"},
        {"Desc3", "75\xC2\xB0"},
        {"Desc4", "Focusing (60\xC2\xB0)"},
        {"AutoAlignFrontDet",
         "0 3.0 2.0 0.01 4 1 ;XorY, MaxMove, MinInt, MoveScale, AlignRevs, AlignTol"},
        {"AutoAlignBackDet",
         "1 3.0 1.0 0.006 1 1 ;XorY, MaxMove, MinInt, MoveScale, AlignRevs, AlignTol"},
        {"AutoAlignFocus",
         "1 .4 2.0 0.0008 1 10 ;XorY, MaxMove, MinInt, MoveScale, AlignRevs, AlignTol"}};
    for (const auto& d : kDefaults) HardwareCnfPutIfMissing("PRUL", d[0], d[1]);
  }
  Motor_Class& m = motor;
  m.Motor_Class_Reset();
  m.name = "PRUL";
  stepsPerUnit = 2000;
  m.startdelay = 0.01, m.rampfactor = 10, m.rampsize = 250, m.backlash = 100;
  ScanManualBase("PRUL", "Motor", "", "%lf %lf %lf %d %d", &stepsPerUnit, &m.startdelay,
                 &m.rampfactor, &m.rampsize, &m.backlash);
  // Written as a negated comparison so that NaN is caught together with zero and negative values;
  // infinity needs the second test.
  if (!(stepsPerUnit > 0) || !std::isfinite(stepsPerUnit)) stepsPerUnit = 2000;
  m.rampsize = std::clamp(m.rampsize, 1, 5000);
  m.PulsePer1 = m.PulsePer2 = stepsPerUnit;
  int lo = 12, up = 13, state = 0;
  ScanManualBase("PRUL", "Limits", "", "%d %d %d", &lo, &up, &state);
  m.limlower1 = m.limlower2 = lo, m.limupper1 = m.limupper2 = up;
  m.limstate = m.limstatecnf = state;
  // The back-off is a distance turned into steps: 0.02 units at 2000 steps per unit is 40 steps.
  m.limback = m.limbackcnf = static_cast<int>(0.02 * stepsPerUnit);
  fineHomeBit = 23, homeState = 0;
  ScanManualBase("PRUL", "Home", "", "%d %d", &fineHomeBit, &homeState);
  m.homestate = m.homestatecoarse = homeState;
  int d = 46, v = 47, c = 1;
  ScanManualBase("PRUL", "MotPorts", "", "%d %d %d", &d, &v, &c);
  m.dirbit1 = d, m.movbit1 = v, m.dir1 = c;
  positionCount = 4;
  ScanManualBase("PRUL", "nPos", "", "%d", &positionCount);
  // The tables hold four entries and MoveToIndex uses the count to limit its index, so a larger
  // number would read past their end.
  positionCount = std::clamp(positionCount, 1, 4);
  double* a = nominalAngles;
  ScanManualBase("PRUL", "NomAngs", "", "%lf %lf %lf %lf", &a[0], &a[1], &a[2], &a[3]);
  a = actualAngles;
  ScanManualBase("PRUL", "ActAngs", "", "%lf %lf %lf %lf", &a[0], &a[1], &a[2], &a[3]);
  a = nominalPositions;
  ScanManualBase("PRUL", "NomPos", "", "%lf %lf %lf %lf", &a[0], &a[1], &a[2], &a[3]);
  ScanManualBase("PRUL", "HomePos", "", "%lf", &homePos);
  ScanManualBase("PRUL", "ParkPos", "", "%lf", &parkPos);
  for (int i = 0; i < 4; ++i) {
    // Description keys count from 1, whereas the window-effect keys below count from 0.
    const std::string t = HardwareCnfGet("PRUL", ("Desc" + std::to_string(i + 1)).c_str(), "");
    // The limit of 99 is in bytes, and a degree sign takes two of them.
    if (!t.empty()) descriptions[i] = t.substr(0, 99);
  }
  for (int i = 0; i < 4; ++i) {
    PrulWindowEffects& w = windowEffects[i];
    // Each record is cleared first, so values from an earlier Config don't survive in a shorter or
    // missing entry.
    w = PrulWindowEffects{};
    double* v = w.values;
    ScanManualBase("PRUL", ("WinEff" + std::to_string(i)).c_str(), "",
                   "%d,%d,%d,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &w.flags[0], &w.flags[1],
                   &w.flags[2], &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
  }
  static const char* const kAutoAlignKeys[3] = {"AutoAlignFrontDet", "AutoAlignBackDet",
                                                "AutoAlignFocus"};
  for (int i = 0; i < 3; ++i) {
    // Reading starts from the default, so a short entry keeps the remaining defaults. Scanning
    // stops after six numbers, which is why the notes after the semicolon do no harm.
    PrulAutoAlign r = kAutoAlignDefaults[i];
    ScanManualBase("PRUL", kAutoAlignKeys[i], "", "%d %lf %lf %lf %d %lf", &r.useX, &r.maxMove,
                   &r.minIntensity, &r.moveScale, &r.revs, &r.tolerance);
    // A record that would step without bound or never settle keeps the
    // default rather than drive the stage blindly.
    const bool sound = std::isfinite(r.maxMove) && r.maxMove > 0 && std::isfinite(r.moveScale) &&
                       std::isfinite(r.minIntensity) && std::isfinite(r.tolerance) &&
                       r.tolerance >= 0 && r.revs >= 1;
    autoAlign[i] = sound ? r : kAutoAlignDefaults[i];
  }
  // Offline, the settings are all read but the motor is left alone.
  if (OfflineMode.load() == 0) {
    m.SetStopSwitchesSng(up, lo, fineHomeBit, m.scountnow);
    m.InitSng(d, v, c);
  }
  FocusingProbesConfig();
  return 1;
}

void PrulAngle_Class::BaseStatusText(std::string& text) {
  // The index is checked here as well because -1 for parked would otherwise index the tables.
  if (currentIndex < 0 || currentIndex > 3)
    text += "Angle of Incidence = PARKED\n\n";
  else
    text += StrPrintf("Angle of Incidence = %s  (Actual Angle = %.3lf\xC2\xB0)\n\n",
                      descriptions[currentIndex].c_str(), actualAngles[currentIndex]);
  FocusingProbesReport(text);
}

void PrulAngle_Class::SetupStore(int index) {
  AngleBase_Class::SetupStore(index);
  if (index >= 0 && index <= 4) savedIndex[index] = currentIndex;
}

// The angle comes back as its position; the state is not saved again.
void PrulAngle_Class::SetupRestore(int index, int, int, int moveAngle, int) {
  if (index < 0 || index > 4) return;
  // A setup stored while parked holds -1 and causes no move. The stored index is turned back into
  // its nominal angle, so the return passes through the usual checks.
  if (moveAngle != 0 && savedIndex[index] >= 0 && savedIndex[index] < 4)
    MoveAngle(nominalAngles[savedIndex[index]], 0);
}

void PrulAngle_Class::RegisterRecord() {
  MotorFileRegister(
      "PRUL", 628, 4, false, [this](unsigned char* b) { RecordPut32(b, currentIndex); },
      [this](const unsigned char* b) {
        currentIndex = RecordGet32(b);
        // A stored index outside the table is brought back into range, while -1 is kept as parked.
        // The upper bound depends on positionCount, so a smaller "nPos" pulls the index down to
        // the last position.
        if (currentIndex < -1) currentIndex = 0;
        if (currentIndex >= positionCount) currentIndex = positionCount - 1;
      });
}

// ---- PRUL alignment ----------------------------------------------------------------------

// The spectroscopic family has no alignment on this base. The focusing
// position (probes in) without a quad detector aligns the height at once;
// a quad detector without the probes wants the tilt-alignment position.
int PrulAngle_Class::AlignDo(int mode, int, int& out) {
  out = 0;
  if (InstrumentFamily.load() == 0) return 0;
  HardwarePort& port = ports::Hardware();
  const bool quad = port.NormalQuadConfigured();
  const bool probes = FocusingProbesPresent(0, 0.0) != 0;
  if (probes && !quad) {
    port.ArrayZAlign(0);
    return 0;
  }
  if (!probes && quad && MoveToTiltAlignPos() == 0) return 0;
  // The fourth argument reaches SetupRestore as moveAngle; being 0, it leaves the base at the
  // angle where the alignment ended.
  AlignDetectors(mode, 1, 0, 0, 1, 0);
  return 0;
}

// useAlt picks the other detector; a remote command asks for it with
// "altquad". Without the quad the alternative is the array's detector set.
int PrulAngle_Class::AlignDetectors(int useAlt, int b, int c, int d, int e, int) {
  if (SimulatorMode.load() != 0) {
    DDE_Return = "X=0, Y=0, Gain=1, Intensity=100";
    return 0;
  }
  constexpr std::uint32_t kAllInitBits = 0x3FFF;  // every subsystem initialised
  if (SysInitFlagsHave(kAllInitBits) == 0) {
    ShowErrorBox("Hardware not initialized");
    return 1;
  }
  HardwarePort& port = ports::Hardware();
  const bool quad = port.NormalQuadConfigured();
  int alt = useAlt != 0 ? 1 : 0;
  // In remote mode the command alone decides and the useAlt argument is ignored.
  if (DDE_mode.load() != 0) alt = DDE_HasWord("altquad") ? 1 : 0;
  // With a quad detector the normal choice is the quad and the alternative is the array. Without
  // it the array is used both ways, and the value only selects its detector set.
  const int useNormal = quad ? 1 - alt : alt;
  int result = 0;
  {
    HardwareAction action("Align", 0, 1);
    SetupStore(1);
    if (quad && useNormal != 0) {
      HardwareStatusText("Preparing for alignment using normal-incidence alignment detector ....",
                         1);
      // Only the quad alignment delivers a result; after an array alignment the method returns 0.
      result = port.QuadTiltAlign();
    } else {
      HardwareStatusText("Preparing for alignment using detector-side alignment detector ....", 1);
      port.ArrayAlign(!quad && useNormal != 0 ? 1 : 0, e);
    }
    HardwareStatusText("Reseting System after alignment ....", 1);
    // Slot 1 must match the SetupStore above. The restore runs inside the block, so it happens
    // before the action ends.
    SetupRestore(1, 1, b, c, d);
  }
  return result;
}
