// The automatic retarder's two axes: the plate's tilts as motor steps,
// moves of both axes together with whole-step grain and limit-switch
// checks, the ranges a calibration shifts, and the retarder's record in the
// motor position file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "core/time_utils.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/record_bytes.h"
#include "hardware/psg/psg_fitter.h"

namespace {

// Drives the two tilt axes and keeps their positions as step counters, arSteps1 and arSteps2, from
// which angles are derived. ARConfigMotor must come first, as it sets the steps per degree, the
// ranges and the ports that ARInitMotor, ARMove and CompHome rely on. CompHome ties the counters
// to the home switches, ARMove then works by differences from them, and the record methods carry
// them through the motor position file. ARSetForWavelength chooses the resting tilts from the
// optics and reaches them through ARMove.
bool ArMotionDiagnoseOn() { return DL_Calib.load() != 0; }
// The homing's notes go with the acquisition diagnostics.
bool ArHomeDiagnoseOn() { return DL_Acquire.load() != 0; }

bool ArOffline() { return OfflineMode.load() != 0; }

// Fields that are absent or unreadable keep their values, so defaults are set before each scan
// and, where several keys fill the same variable, the last one present wins.
template <typename... T>
int ArMotionScan(const char* section, const char* key, const char* format, T*... out) {
  const std::string text = HardwareCnfGet(section, key, "");
  if (text.empty()) return 0;
  const int n = std::sscanf(text.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

// Two doubles and two 32-bit integers: 8 + 8 + 4 + 4. GetRecordAR and SaveRecordAR share this
// layout.
constexpr int kArRecordLength = 24;
// Steps per degree the 32-bit step counters hold over the axes' range.
constexpr double kArMaxStepsPerDegree = 100000;

// Without a monochromator, or with a grating outside 0 to 5, index 0 is used, which keeps the
// offset lookups inside the table.
int ArGratingIndex() {
  const int g = CurMono != nullptr ? CurMono->curgrating : 0;
  return g >= 0 && g < 6 ? g : 0;
}

}  // namespace

void PSG_Class::ARConfigMotor() {
  Motor_Class& m = ARMotor;
  m.Motor_Class_Reset();
  arStepsPerDeg = 200;
  m.startdelay = 0.003, m.rampfactor = 2, m.rampsize = 1500, m.backlash = 40, m.lashalways = 1;
  int jog = 120;
  // Both keys fill the same variables, so comp2 overrides comp1 and the two axes share one
  // steps-per-degree value.
  for (const char* key : {"comp1", "comp2"})
    ArMotionScan("Motors", key, "%lf %lf %lf %d %d %d %d", &arStepsPerDeg, &m.startdelay,
                 &m.rampfactor, &m.rampsize, &m.backlash, &m.lashalways, &jog);
  // The negated test also catches NaN, which would pass a plain comparison for being out of range.
  if (!(arStepsPerDeg > 0 && arStepsPerDeg <= kArMaxStepsPerDegree)) {
    ShowErrorBoxLoggedS(
        StrPrintf("Invalid retarder steps per degree (%g) in [Motors] comp1.  Defaulting to 200.",
                  arStepsPerDeg));
    arStepsPerDeg = 200;
  }
  arRange1[0] = -12.5, arRange1[1] = 15, arRange2[0] = -12.5, arRange2[1] = 15;
  ArMotionScan("Retarder", "range1", "%lf %lf", &arRange1[0], &arRange1[1]);
  ArMotionScan("Retarder", "range2", "%lf %lf", &arRange2[0], &arRange2[1]);
  arLimits1[0] = 42, arLimits1[1] = 40, arLimits1[2] = 1;
  arLimits2[0] = 45, arLimits2[1] = 43, arLimits2[2] = 1;
  ArMotionScan("Retarder", "limits1", "%d %d %d", &arLimits1[0], &arLimits1[1], &arLimits1[2]);
  ArMotionScan("Retarder", "limits2", "%d %d %d", &arLimits2[0], &arLimits2[1], &arLimits2[2]);
  // The -1 marks the second value as not given: "wholestep" of 12 alone sets both axes to 12,
  // while "wholesteps" of "10 8" sets them apart.
  double whole1 = 10, whole2 = -1;
  ArMotionScan("Retarder", "wholestep", "%lf", &whole1);
  ArMotionScan("Retarder", "wholestep1", "%lf", &whole1);
  ArMotionScan("Retarder", "wholestep2", "%lf", &whole2);
  ArMotionScan("Retarder", "wholesteps", "%lf %lf", &whole1, &whole2);
  if (whole2 < 0) whole2 = whole1;
  m.wstep1 = whole1, m.wstep2 = whole2;
  // One grain, four whole steps of the first axis, serves both axes. The default 10 gives 40 motor
  // steps, or 0.2 degrees at 200 steps per degree.
  arGrain = static_cast<int>(4 * whole1);
  if (arGrain < 1) arGrain = 1;
  arGrainOffset = 0;
  ArMotionScan("Retarder", "GrainOffset", "%d", &arGrainOffset);
  // The lower limit switches double as home switches unless the keys below say otherwise, so this
  // has to follow the limits scans. The third entry is one state shared by both axes.
  arHomes[0] = arLimits1[0], arHomes[1] = arLimits2[0], arHomes[2] = arLimits1[2];
  ArMotionScan("Retarder", "homes", "%d %d %d", &arHomes[0], &arHomes[1], &arHomes[2]);
  ArMotionScan("Retarder", "home1", "%d %d", &arHomes[0], &arHomes[2]);
  ArMotionScan("Retarder", "home2", "%d %d", &arHomes[1], &arHomes[2]);
  ArMotionScan("Retarder", "fullstep1", "%d", &m.fullstepbit1);
  ArMotionScan("Retarder", "fullstep2", "%d", &m.fullstepbit2);
  ArMotionScan("Retarder", "fullsteps", "%d %d", &m.fullstepbit1, &m.fullstepbit2);
  ArMotionScan("Retarder", "fullstepact1", "%d", &m.fullstepact1);
  ArMotionScan("Retarder", "fullstepact2", "%d", &m.fullstepact2);
  ArMotionScan("Retarder", "fullstepacts", "%d %d", &m.fullstepact1, &m.fullstepact2);
  ArMotionScan("Retarder", "fullstepsact", "%d %d", &m.fullstepact1, &m.fullstepact2);
  // Only the presence of a third number matters, not its size: "32 33" leaves -1 and gives 16, "32
  // 33 0" gives 1.
  int third1 = -1, third2 = -1;
  m.dirbit1 = 32, m.movbit1 = 33, m.dirbit2 = 34, m.movbit2 = 35;
  ArMotionScan("Retarder", "motports1", "%d %d %d", &m.dirbit1, &m.movbit1, &third1);
  ArMotionScan("Retarder", "motports2", "%d %d %d", &m.dirbit2, &m.movbit2, &third2);
  m.dir1 = third1 == -1 ? 16 : 1;
  m.dir2 = third2 == -1 ? 16 : 1;
  m.name = "Veltrin";
  m.PulsePer1 = m.PulsePer2 = static_cast<int>(arStepsPerDeg);
  m.scountnow = m.scountlim = 4;
  m.limlower1 = arLimits1[0], m.limupper1 = arLimits1[1];
  m.limlower2 = arLimits2[0], m.limupper2 = arLimits2[1];
  m.limstate = arLimits1[2];
  m.homecoarsebit1 = m.homecoarsebit1cnf = arHomes[0];
  m.homecoarsebit2 = m.homecoarsebit2cnf = arHomes[1];
  m.homestate = m.homestatecoarse = m.homestatecoarsecnf = arHomes[2];
  if (ArMotionDiagnoseOn())
    LogDiagnoseS(StrPrintf("Config AR Range 1[%.2f %.2f] 2[%.2f %.2f]", arRange1[0], arRange1[1],
                           arRange2[0], arRange2[1]));
}

// No retarder and offline mode both count as success, as there is nothing to set up.
int PSG_Class::ARInitMotor() {
  if (comppresent == 0 || ArOffline()) return 1;
  Motor_Class& m = ARMotor;
  m.SetStopSwitchesDbl(arLimits1[1], arLimits1[0], arHomes[0], arLimits2[1], arLimits2[0],
                       arHomes[1], 4);
  return m.InitDbl(m.dirbit1, m.movbit1, m.dir1, m.dirbit2, m.movbit2, m.dir2);
}

// Gives the absolute angle in degrees, with the offsets still in it: 500 steps at 200 per degree
// are 2.5. An axis number other than 1 means the second axis.
double PSG_Class::ARAxisPos(int axis) const {
  if (arStepsPerDeg == 0) return 0;
  return (axis == 1 ? arSteps1 : arSteps2) / arStepsPerDeg;
}

// The offset of an axis is the calibrated one for the current grating plus a common correction,
// which CompHome clears.
double PSG_Class::ARXOffset() const { return arXOffsets[ArGratingIndex()] + azoff; }
double PSG_Class::ARYOffset() const { return arYOffsets[ArGratingIndex()] + eloff; }

// Moves both axes to tilts in degrees counted from their offsets and returns 1 on success, 0 on
// failure. A nonzero fine1 or fine2 lets that axis stop on single steps instead of the grain. The
// counters are the only record of where the plate stands, so each exit has to leave them matching
// what is known of the motion.
int PSG_Class::ARMove(double x, double y, int fine1, int fine2) {
  // A tilt beyond 20 degrees is no tilt the plate can take: its axis goes
  // to its offset.
  if (!(std::fabs(x) <= 20)) x = 0;
  if (!(std::fabs(y) <= 20)) y = 0;
  const int old1 = arSteps1, old2 = arSteps2;
  if (comppresent == 0 || notinitall()) return 0;
  const double s = arStepsPerDeg;
  if (arGrain < 1) arGrain = 1;
  // Caps the grain at 0.4 degrees, which is 80 steps at 200 per degree. The capped value is
  // stored, so it also holds for later moves.
  if (arGrain > 0.4 * s) arGrain = static_cast<int>(0.4 * s + 0.5);
  const int g = arGrain;
  // A shift of 100 degrees per grain step keeps the sum positive, so that adding 0.5 and
  // truncating rounds to nearest for negative tilts too; the shift is taken off afterwards. With
  // 200 steps per degree and grain 40, a tilt of -1.03 is -206 steps and lands on -200.
  const double F = 100.0 * g;
  auto target = [&](double rel, double offset, int fine) {
    const double A = (rel + offset + F) * s;
    if (fine != 0 || (arFlags & 0x04) != 0)
      return static_cast<int>(std::trunc(std::trunc(A + 0.5) - F * s));
    int t = static_cast<int>(std::trunc(g * std::trunc(A / g + 0.5) - F * s));
    // The grain offset moves the whole grid: with an offset of 5, the target -200 becomes -195. A
    // grain of 1 has no grid to move.
    if (g != 1 && arGrainOffset != 0) t += arGrainOffset;
    return t;
  };
  const int T1 = target(x, ARXOffset(), fine1), T2 = target(y, ARYOffset(), fine2);
  const int d1 = T1 - arSteps1, d2 = T2 - arSteps2;
  // The targets are entered before the motion. Offline they simply stand as the new position; the
  // failures up to and including a refused move put the old values back.
  arSteps1 = T1, arSteps2 = T2;
  if (d1 == 0 && d2 == 0) {
    arSteps1 = old1, arSteps2 = old2;
    return 1;
  }
  if (ArOffline()) return 1;
  Motor_Class& m = ARMotor;
  const int before = m.StatusDbl();
  if (m.linkFailed) {
    arSteps1 = old1, arSteps2 = old2;
    LastMotorErrorSet(-1, "Veltrin move failed: no reply from the controller.", 0);
    return 0;
  }
  const char* blocked = nullptr;
  // The combined mask is tested first because it contains both narrower ones, 0x05 for axis 1 and
  // 0x28 for axis 2. The same order is needed wherever these masks are compared.
  if ((before & 0x2D) == 0x2D)
    blocked = "Veltrin error:  All limit switches are activated before move.";
  else if ((before & 0x05) == 0x05)
    blocked = "Veltrin error:  Both Axis #1 limit switches are activated before move.";
  else if ((before & 0x28) == 0x28)
    blocked = "Veltrin error:  Both Axis #2 limit switches are activated before move.";
  if (blocked != nullptr) {
    ShowErrorBoxLogged(blocked);
    arSteps1 = old1, arSteps2 = old2;
    return 0;
  }
  m.firstStopFull = 0;
  const int status = m.MoveDbl(d1, d2, kMoveNormal);
  if (m.moveRefused || m.linkFailed) {
    // Where the plate stands is not known: the old positions stay.
    arSteps1 = old1, arSteps2 = old2;
    LastMotorErrorSet(-1,
                      m.linkFailed ? "Veltrin move failed: no reply from the controller."
                                   : "Veltrin move refused.",
                      status);
    return 0;
  }
  // The remainders are used as sizes without direction, which is taken from d1 and d2: with 30
  // steps left, a move of +400 ends at the target minus 30, a move of -400 at the target plus 30.
  const int left1 = m.remaining1, left2 = m.remaining2;
  if ((status & kStatusLimits) == 0) {
    if (left1 != 0 || left2 != 0) {
      // The axes stand short of the targets by what the motor reports left.
      arSteps1 = T1 - (d1 < 0 ? -left1 : left1);
      arSteps2 = T2 - (d2 < 0 ? -left2 : left2);
      SaveCal();
      const std::string text = StrPrintf(
          "Veltrin move was incomplete: steps=%d,%d, remainder=%d,%d", d1, d2, left1, left2);
      ShowErrorBoxLoggedS(text);
      LastMotorErrorSet(-1, text, status);
      return 0;
    }
    SaveCal();
    return 1;
  }
  WaitWithMessages(100);
  // The second reading, after a short wait, only goes into the message; the decisions below use
  // the status of the move itself.
  const int status2 = m.StatusDbl();
  // A limit switch marks a known place, so its axis takes the matching end of the range: the lower
  // switch of axis 1 at -12.5 degrees and 200 steps per degree sets -2500. This makes the range
  // values part of the position calibration.
  if (status & kStatusLow1) arSteps1 = static_cast<int>(std::trunc(arRange1[0] * s));
  if (status & kStatusLow2) arSteps2 = static_cast<int>(std::trunc(arRange2[0] * s));
  if (status & kStatusHigh1) arSteps1 = static_cast<int>(std::trunc(arRange1[1] * s));
  if (status & kStatusHigh2) arSteps2 = static_cast<int>(std::trunc(arRange2[1] * s));
  SaveCal();
  if ((status & 0x2D) == 0x2D)
    ShowErrorBoxLogged("Veltrin error:  All limit switches are activated.");
  else if ((status & 0x05) == 0x05)
    ShowErrorBoxLogged("Veltrin error:  Both Axis #1 limit switches are activated.");
  else if ((status & 0x28) == 0x28)
    ShowErrorBoxLogged("Veltrin error:  Both Axis #2 limit switches are activated.");
  const std::string text =
      StrPrintf("Veltrin limit switch error #0x%X (X=%.2f Y=%.2f), status2=#0x%X, steps=%d,%d",
                status, x, y, status2, d1, d2);
  ShowErrorBoxLoggedS(text);
  LastMotorErrorSet(-1, text, status);
  return 0;
}

// Makes the present offsets the new zero for the next homing. With a lower range of -12.5 and an
// azoff of 0.3, the range becomes -12.8, so the place reached before at 0.3 is afterwards reached
// at 0. The offsets themselves are cleared only by CompHome; a second call before that would shift
// the ranges again.
void PSG_Class::CompHomeChange() {
  arRange1[0] -= azoff;
  arRange2[0] -= eloff;
  if (ArMotionDiagnoseOn()) {
    const std::string text = StrPrintf("CompHomeChange AR Range 1[%.2f %.2f] 2[%.2f %.2f]",
                                       arRange1[0], arRange1[1], arRange2[0], arRange2[1]);
    LogMessageS(text);
    LogDiagnoseS(text);
  }
  // Stored so that the next ARConfigMotor reads the shifted ranges; three decimals survive the
  // trip.
  HardwareCnfPutS("Retarder", "range1", StrPrintf("%.3f %.3f", arRange1[0], arRange1[1]));
  HardwareCnfPutS("Retarder", "range2", StrPrintf("%.3f %.3f", arRange2[0], arRange2[1]));
}

// Reads the record from the caller's file, or opens the motor file itself when given null, and
// closes only what it opened. The attenuations go to 1 first, so a file that cannot be read leaves
// them neutral and the step counters as they were. The result is 1 in each case.
int PSG_Class::GetPositionAR(std::FILE* file) {
  if (Equalisation.Attn.size() >= 4) Equalisation.Attn[2] = Equalisation.Attn[3] = 1;
  std::FILE* own = nullptr;
  if (file == nullptr && MotorCnfOpenRead(&own) == 0) file = own;
  if (ArMotionDiagnoseOn())
    LogDiagnoseS(StrPrintf("PSG->GetPosition dat=0x%x, indat=0x%x", file != nullptr ? 1 : 0,
                           own != nullptr ? 1 : 0));
  if (file == nullptr) return 1;
  unsigned char r[kArRecordLength];
  // The record is taken over only when it was read in full.
  if (std::fseek(file, arStateOffset, SEEK_SET) == 0 &&
      std::fread(r, 1, sizeof r, file) == sizeof r)
    GetRecordAR(r);
  if (own != nullptr) std::fclose(own);
  return 1;
}

// Returns 0 whether or not the record was written, so the result tells a caller nothing about
// success.
int PSG_Class::SavePositionAR(std::FILE* file) {
  std::FILE* own = nullptr;
  if (file == nullptr && MotorCnfOpen(&own, 1) == 0) file = own;
  if (file == nullptr) return 0;
  unsigned char r[kArRecordLength];
  SaveRecordAR(r);
  if (std::fseek(file, arStateOffset, SEEK_SET) == 0) std::fwrite(r, 1, sizeof r, file);
  if (own != nullptr) std::fclose(own);
  return 0;
}

void PSG_Class::GetRecordAR(const unsigned char* r) {
  const double a2 = RecordGetDouble(r), a3 = RecordGetDouble(r + 8);
  // An unreadable attenuation is no calibration: it stays at 1.
  if (Equalisation.Attn.size() >= 4) {
    Equalisation.Attn[2] = std::isfinite(a2) && a2 > 0 ? a2 : 1;
    Equalisation.Attn[3] = std::isfinite(a3) && a3 > 0 ? a3 : 1;
  }
  arSteps1 = RecordGet32(r + 16);
  arSteps2 = RecordGet32(r + 20);
}

// Fills all 24 bytes even when the attenuations have not been sized yet, writing 1 for them, so
// the record can be read back without a special case.
void PSG_Class::SaveRecordAR(unsigned char* r) const {
  const bool have = Equalisation.Attn.size() >= 4;
  RecordPutDouble(r, have ? Equalisation.Attn[2] : 1.0);
  RecordPutDouble(r + 8, have ? Equalisation.Attn[3] : 1.0);
  RecordPut32(r + 16, arSteps1);
  RecordPut32(r + 20, arSteps2);
}

// Both callbacks hold this pointer, so the generator must live as long as the registration can be
// used.
void PSG_Class::ARRegisterRecord() {
  arRecordRegistered = 1;
  MotorFileRegister(
      "retarder", arStateOffset, kArRecordLength, false,
      [this](unsigned char* b) { SaveRecordAR(b); },
      [this](const unsigned char* b) { GetRecordAR(b); });
}

// ---- homing and the default position ----

void PSG_Class::ARTiltsToAxes(double tilt, double azimuth, double& x, double& y) const {
  // ARTiltSplit returns the second axis first, hence the swapped order of y and x.
  ARTiltSplit(tilt, azimuth, y, x);
}

// Finds the home switches, sets the counters from the calibrated lower ranges, leaves the switches
// in two moves, seeks the full step and goes to the default position. Each stage needs the one
// before: the moves by angle are meaningless until the counters are set. It returns 1 when no
// retarder is configured, and offline it skips the switch search and the final status check.
int PSG_Class::CompHome() {
  if (comppresent == 0) return 1;
  if (notinitall()) return 0;
  Motor_Class& m = ARMotor;
  // A lost link ends the homing with its own error; a position is then
  // not known.
  auto lost = [&]() {
    if (m.linkFailed == 0) return false;
    ShowErrorBoxLogged("Veltrin homing failed: no reply from the controller.");
    return true;
  };
  auto limitsBlocked = [&](int status, const char* when) {
    const char* what = nullptr;
    if ((status & 0x2D) == 0x2D)
      what = "All limit switches are activated";
    else if ((status & 0x05) == 0x05)
      what = "Both Axis #1 limit switches are activated";
    else if ((status & 0x28) == 0x28)
      what = "Both Axis #2 limit switches are activated";
    if (what == nullptr) return false;
    ShowErrorBoxLoggedS(StrPrintf("Veltrin error:  %s %s home.", what, when));
    return true;
  };
  const int s = static_cast<int>(arStepsPerDeg);
  if (!ArOffline()) {
    const int status = m.StatusDbl();
    if (lost() || limitsBlocked(status, "before")) return 0;
    for (int i = 0; i < nHomes; ++i) {
      // Each further pass backs off a quarter of a degree first, 50 steps at 200 per degree, so
      // that the home is approached anew.
      if (i > 0) {
        m.MoveDbl(s / 4, s / 4, kMoveNormal);
        if (lost()) return 0;
      }
      const int now = m.StatusDbl();
      if (lost()) return 0;
      if (ArHomeDiagnoseOn()) {
        if (now & kStatusLow1) LogMessage("CompHome, getting off limit1_low");
        if (now & kStatusLow2) LogMessage("CompHome, getting off limit2_low");
      }
      // An axis already on its lower limit is moved up one degree before the approach; the other
      // axis stays where it is.
      if ((now & kStatusLow1) || (now & kStatusLow2)) {
        m.MoveDbl((now & kStatusLow1) ? s : 0, (now & kStatusLow2) ? s : 0, kMoveNormal);
        if (lost()) return 0;
      }
      // The distance is meant to exceed the travel: at 200 steps per degree it is 50 degrees
      // against a default range of 27.5, so the home switches end the move. Both must report home
      // below.
      const int homed = m.MoveDbl(-10000, -10000, kMoveHomeApproach);
      if (lost()) return 0;
      if ((homed & kStatusHomes) != kStatusHomes) {
        ShowErrorBoxLoggedS(StrPrintf("Veltrin Did Not Home: status=#0x%X, i=%d", homed, i));
        return 0;
      }
    }
  }
  // The home switches are taken to lie at the lower end of each range, which is why CompHomeChange
  // shifts that end. The offsets go to 0 with it, as the ranges now carry the zero.
  arSteps1 = static_cast<int>(arRange1[0] * arStepsPerDeg);
  arSteps2 = static_cast<int>(arRange2[0] * arStepsPerDeg);
  azoff = eloff = 0;
  SaveCal();
  // The first move: about a degree and a half off the lower limits; a
  // limit so far out that this would be a tilt the plate cannot take (below
  // -20 degrees) gives -10 instead (-12.5 gives -11, -30 gives -10).
  auto firstMove = [](double lower) {
    const double x = std::trunc(lower + 0.5) + 1;
    return x < -20 ? -10.0 : x;
  };
  const double x0 = firstMove(arRange1[0]), y0 = firstMove(arRange2[0]);
  if (ARMove(x0, y0, 0, 0) == 0) {
    // lost reports a broken link itself, so the general message is shown only for other failures.
    if (!lost()) ShowErrorBoxLogged("Unable to make first move after homing Veltrin.");
    return 0;
  }
  if (ARMove(0, 0, 0, 0) == 0) {
    if (!lost()) ShowErrorBoxLogged("Unable to Zero Veltrin after Homing, B");
    return 0;
  }
  int fs1 = 999, fs2 = 999;
  const int seek = m.FullStepSeek(50, 1, 1, &fs1, &fs2);
  if (lost()) return 0;
  if (seek != 0) {
    ShowErrorBoxLoggedS(StrPrintf("Veltrin homing procedure failed.  Error #3, rtn=%d, ifst=%d,%d",
                                  seek, fs1, fs2));
    return 0;
  }
  if (ARMoveDefault() == 0) {
    if (!lost()) ShowErrorBoxLogged("Unable to Zero Veltrin after Homing");
    return 0;
  }
  if (ArOffline()) return 1;
  int status = m.StatusDbl();
  if (lost() || limitsBlocked(status, "after")) return 0;
  // A nonzero status is read once more before it counts as a failure.
  if (status == 0) return 1;
  status = m.StatusDbl();
  if (lost()) return 0;
  if (status == 0) return 1;
  ShowErrorBoxLoggedS(
      StrPrintf("Veltrin Home should not be on a limit switch: status=#0x%X", status));
  return 0;
}

int PSG_Class::ARMoveDefault() { return ARSetForWavelength(0); }

int PSG_Class::ARMoveNull() { return ARSetForWavelength(1); }

// Moves to a resting position for the current wavelength: flag 0 cancels the plate's own
// retardance terms, another value fits the tilts to the polarizer's linear light. Lash and grain
// are changed for this one move and put back at the end.
int PSG_Class::ARSetForWavelength(int flag) {
  if (comppresent == 0) return 0;
  double wvl = CurMono != nullptr ? CurMono->MonoWvlGet() : 0;
  // Without a monochromator, or with a wavelength of 1000 or less or NaN, 5000 stands in.
  if (!(wvl > 1000)) wvl = 5000;
  const RetarderElement& r = Retarder;
  const double D = DispersionFactorCached(wvl / 10000, r.Scale.pole);
  constexpr double kDegAr = 3.141592653589793238462643383279502884 / 180.0;
  // The default position cancels the plate's own small retardance terms.
  const double ex = (0.01 * r.s3 * kDegAr + std::sin(D * r.d[1] * kDegAr)) / kDegAr;
  // Both components are in degrees, with s2 and s3 counted in hundredths: an s2 of 50 adds 0.5.
  // Their root sum square is the retardance to cancel, and half the angle between them is the
  // azimuth.
  const double ey = (0.01 * r.s2 * kDegAr + std::sin(D * r.d[0] * kDegAr)) / kDegAr;
  const double tilt = ARTiltForRetardance(wvl, std::sqrt(ex * ex + ey * ey), 0);
  const double azimuth = std::atan2(-ex, ey) / kDegAr / 2;
  Motor_Class& m = ARMotor;
  const int lash1 = m.backlash, lash2 = m.backlash2, grain = arGrain;
  const double f = compnulllashfactor;
  // A factor from 0 up to but not including 1 replaces both lashes by one on the first setting,
  // with the sign of lash2, or of lash1 when lash2 is 0. Lashes of 40 and 0 with a factor of 0.5
  // give 24. A factor outside that range leaves them as they are.
  if (f >= 0 && f < 1) {
    const int sign = (lash2 != 0 ? lash2 : lash1) < 0 ? -1 : 1;
    m.backlash = sign * static_cast<int>(f * (std::abs(lash1) + std::abs(lash2)) + 4);
    m.backlash2 = 0;
  }
  // Grain 1 lets ARMove stop on single steps, since these corrections can be smaller than the
  // normal grain.
  arGrain = 1;
  int result = 0;
  if (flag != 0) {
    // The null position keeps the polarizer's light linear: the plate's
    // tilts fitted to that state near the untilted plate; the fitted
    // polarizer value is not moved to.
    const double c = PolAzimuthEff() * kDegAr;
    const double target[4] = {1, std::cos(2 * c), std::sin(2 * c), 0};
    double p = PolAzimuthEff(), x = 0, y = 0;
    ARFitToStokes(target, wvl, p, x, y, 2, 0, stokestolfine, ARAxisRel(1), ARAxisRel(2));
    result = ARMove(x, y, 0, 0);
  } else if (r.d[0] != 0 || r.d[1] != 0 || r.s2 != 0 || r.s3 != 0) {
    double x = 0, y = 0;
    ARTiltsToAxes(tilt, azimuth, x, y);
    result = ARMove(x, y, 0, 0);
  } else {
    result = ARMove(0, 0, 0, 0);
  }
  // Each branch above falls through to here; an early return added before this line would leave
  // the temporary lash and grain in force.
  m.backlash = lash1, m.backlash2 = lash2, arGrain = grain;
  return result;
}
