/*
 * Puts optical elements into the beam or takes them out with stored-position motors; for the beam
 * splitter and the source stages a manual stage is handled by prompting the operator instead.
 * Taking out is a home, putting in is a move to the upper ends of both ranges, and mode decides
 * between driving, prompting and doing nothing. Each constructor runs the base reset and then lays
 * the stage's own defaults over it. The four objects live in one holder built on first use, and
 * the accessors, configuration steps and status lines reach them through it. Configuration comes
 * before the Init call for each stage, because the presence flags are taken from the mode it
 * leaves behind.
 */
#include "hardware/motion/stages/stages.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"

namespace {

// The status lines are wanted with the monochromator's diagnostic switch
// (the fourth number of [Hardware] Diagnose) or [Hardware] UpdateExtra.
bool StatusLinesWanted() { return DL_Mono.load() != 0 || DL_Update.load() != 0; }

// The fields the stages' defaults share.
struct StageDefaults {
  double pulses;
  int dirbit, movbit, dir;
  double startdelay, rampfactor;
  int rampsize;
  int coarseHome;
  int limstate, homestate;
  double homeBackoff;
};

// Both axes get the same scale, bits and direction, and both ranges become 0 to 1.0. With 6490
// pulses per unit, as for the beam splitter, the default travel is therefore 6490 steps.
void ApplyDefaults(BasicMotorAUSPWV_Class& m, const StageDefaults& d) {
  m.PulsePer1 = m.PulsePer2 = d.pulses;
  m.dirbit1 = m.dirbit2 = d.dirbit;
  m.movbit1 = m.movbit2 = d.movbit;
  m.dir1 = m.dir2 = d.dir;
  m.startdelay = d.startdelay;
  m.rampfactor = d.rampfactor;
  m.rampsize = d.rampsize;
  m.backlash = 0;
  m.scountnow = m.scountlim = m.scounthomc = m.scounthomf = 5;
  m.range1lo = 0, m.range1hi = 1.0, m.range2lo = 0, m.range2hi = 1.0;
  m.homecoarsebit1 = m.homecoarsebit1cnf = d.coarseHome;
  m.limstate = m.limstatecnf = d.limstate;
  m.homestate = m.homestatecoarse = m.homestatecoarsecnf = d.homestate;
  m.defaultLimitBackoff = 0;
  m.defaultHomeBackoff = d.homeBackoff;
}

// The format must take one string and then four doubles, in the order label, position, home, lower
// end, upper end. The compiler cannot check this because the format arrives as a variable.
std::string StatusLineText(BasicMotorAUSPWV_Class& m, const char* label, const char* format) {
  return StrPrintf(format, label, m.uGetPos(1), m.homePosition1, m.totalrange1lo, m.totalrange1hi) +
         "\n";
}

struct Objects {
  DualBeamMotor_Class dualBeam{"DualBeam", 252, 390, 260, -1};
  MonoSourceMotor_Class monoSource{"MonoSource", 1, 204, 330, 228, 212};
  MonoSourceMotor_Class monoSource2{"MonoSource2", 2, 228, 360, 252, 236};
  QuadMotor_Class quad{"QuadMotor", 548, 420, 572, 556};
};

// Returns the holder itself rather than the objects, so that ResetStages can empty and refill it.
std::unique_ptr<Objects>& Held() {
  // The motors' destructors reach the registry and the last motor error:
  // made first, those are destroyed after the objects at exit.
  MotorRegistry();
  LastMotorError();
  static std::unique_ptr<Objects> objects = std::make_unique<Objects>();
  return objects;
}

}  // namespace

// ---- beam splitter ----

DualBeamMotor_Class::DualBeamMotor_Class(const char* n, int a, int b, int c, int d)
    : BasicMotorAUSPWV_Class(n, a, b, c, d) {
  // While the base is being constructed, virtual calls do not reach this class's overrides, so the
  // stage's own defaults are applied here. They come after the base reset, which would otherwise
  // have the last word.
  BasicMotorAUSPWV_Class_Reset();
  BasicMotorResetLocal();
}

int DualBeamMotor_Class::BasicMotorResetLocal() {
  ApplyDefaults(*this, {6490, 46, 47, 1, 0.008, 15, 3000, 55, 1, 1, 0.025});
  // Counts as not fitted until a configuration sets another mode, so both shim calls do nothing
  // before that.
  mode = -1;
  return 0;
}

// A motorised splitter that is already home is left alone, and a manual one prompts only when it
// is not already noted as out. The 0 returned for a prompt or for nothing to do is the same value
// in both cases; a real home passes its own result through.
int DualBeamMotor_Class::ShimBack(const char* prompt, int urgent) {
  if (!SysInitFlagsHave(0x3FFF)) return 0;
  if (mode == 0) {
    if (atHome == 1) return 0;
    ShowInfoBoxFlag(prompt != nullptr ? prompt : "Move DualBeam beam splitter out of beam path.",
                    urgent);
    // For a manual stage this flag is the program's only record of where the element is; no switch
    // is read to confirm it.
    atHome = 1;
    return 0;
  }
  if (mode > 0 && atHome == 0) return Home(0);
  return 0;
}

int DualBeamMotor_Class::ShimForward(const char* prompt, int urgent) {
  // Unlike ShimBack this does not look at atHome or the initialisation flags first, so a motorised
  // splitter gets the move request on each call.
  if (mode > 0) return MoveBounded(range1hi, range2hi, 0);
  if (mode == 0 && atHome == 1) {
    ShowInfoBoxFlag(prompt != nullptr ? prompt : "Insert DualBeam beam splitter into beam path.",
                    urgent);
    atHome = 0;
  }
  return 0;
}

void DualBeamMotor_Class::StatusLine(std::string& text) {
  if (mode > 0 && StatusLinesWanted())
    text += StatusLineText(*this, "RefBeamSplitter", "%s  X = %.3f {%.5f,%.5f,%.5f}");
}

// ---- source stages ----

MonoSourceMotor_Class::MonoSourceMotor_Class(const char* n, int source, int a, int b, int c, int d)
    : BasicMotorAUSPWV_Class(n, a, b, c, d), sourcenumber(source) {
  BasicMotorAUSPWV_Class_Reset();
  BasicMotorResetLocal();
}

int MonoSourceMotor_Class::BasicMotorResetLocal() {
  ApplyDefaults(*this, {53000, 32, 33, -1, 0.006, 15, 2000, 88, 1, 1, 0.025});
  return 0;
}

// The shift is 10 steps expressed in range units: with 53000 pulses per unit it is 10 / 53000,
// about 0.00019, so a home at 0 becomes -0.00019. The subtraction is relative, so homePosition1
// must be set anew before this runs again or the home sinks a second time.
int MonoSourceMotor_Class::BasicMotorConfigLocal() {
  // The stage's lash is taken up against the lower end: its home lies one
  // lash below the range.
  if (mode == 1 && backlash == 10 && range1lo == 0 && range1hi == 1.0 && PulsePer1 != 0)
    homePosition1 -= 10 / PulsePer1;
  return 0;
}

int MonoSourceMotor_Class::ShimBack(const char* prompt, int urgent) {
  if (mode == 0) {
    if (atHome == 1) return 0;
    // Kept in a local string so that the pointer handed to the message box stays valid for the
    // whole call.
    const std::string text =
        prompt != nullptr
            ? prompt
            : StrPrintf("Monochromator: Disable alternate light source #%d", sourcenumber);
    ShowInfoBoxFlag(text.c_str(), urgent);
    atHome = 1;
    return 0;
  }
  if (mode > 0 && atHome == 0) return Home(0);
  return 0;
}

int MonoSourceMotor_Class::ShimForward(const char* prompt, int urgent) {
  if (mode > 0) return MoveBounded(range1hi, range2hi, 0);
  if (mode == 0 && atHome == 1) {
    const std::string text =
        prompt != nullptr
            ? prompt
            : StrPrintf("Monochromator: Enable alternate light source #%d", sourcenumber);
    ShowInfoBoxFlag(text.c_str(), urgent);
    atHome = 0;
  }
  return 0;
}

void MonoSourceMotor_Class::StatusLine(std::string& text) {
  if (mode > 0 && StatusLinesWanted())
    text += StatusLineText(*this, name.c_str(), "%s  X = %.5f {%.5f,%.5f,%.5f}");
}

// ---- quad-detector stage ----

QuadMotor_Class::QuadMotor_Class(const char* n, int a, int b, int c, int d)
    : BasicMotorAUSPWV_Class(n, a, b, c, d) {
  BasicMotorAUSPWV_Class_Reset();
  BasicMotorResetLocal();
}

int QuadMotor_Class::BasicMotorResetLocal() {
  ApplyDefaults(*this, {1023.0, 46, 47, -1, 0.05, 5.0, 100, 21, 0, 0, 0.05});
  mode = -1;
  return 0;
}

int QuadMotor_Class::BasicMotorConfigLocal() {
  // The fine step is 0.5 % of the home search but at least 2^(scounthomc - 1), which is 16 with
  // the default count of 5. A search of 2000 steps gives coarse 200 and fine 16, since 10 is below
  // the floor; 5000 steps give 500 and 25.
  const int search = HomeSearchSteps1();
  const int fine =
      std::max(StepRound(0.005 * search), static_cast<int>(std::pow(2.0, scounthomc - 1)));
  const int words[6] = {15, 31, StepRound(0.1 * search), fine, fine, 0};
  std::copy(words, words + 6, searchWords);
  return 0;
}

void QuadMotor_Class::QuadConfigFlag() {
  BasicMotorConfig();
  // Must follow the configuration, which settles the mode; a manual stage (mode 0) counts as
  // absent here.
  HardwarePresence.quadMotor = mode > 0 ? 1 : 0;
}

int QuadMotor_Class::ShimBack() {
  if (notinitall()) return 0;
  if (MotorHomeLog)
    LogMessageS(
        StrPrintf("%s ShimBack(): start: isathome=%d, mode=%d", name.c_str(), atHome, mode));
  if (mode <= 0) return 0;
  // Homes even when atHome is already set, unlike the other stages; a manual quad stage gets no
  // prompt.
  return Home(0);
}

int QuadMotor_Class::ShimForward() {
  if (MotorHomeLog)
    LogMessageS(
        StrPrintf("%s ShimForward(): start: isathome=%d, mode=%d", name.c_str(), atHome, mode));
  if (mode < 1) return 0;
  // Homes before each move in, so the move starts from a fresh reference; the value returned is
  // that of the move.
  Home(0);
  return MoveBounded(range1hi, range2hi, 0);
}

void QuadMotor_Class::StatusLine(std::string& text) {
  if (mode > 0 && StatusLinesWanted())
    text += StatusLineText(*this, "QuadMotor", "%s  Q = %.3f {%.5f,%.5f,%.5f}");
}

// ---- objects and the initialisation's steps ----

DualBeamMotor_Class& DualBeam() { return Held()->dualBeam; }
MonoSourceMotor_Class& MonoSource() { return Held()->monoSource; }
MonoSourceMotor_Class& MonoSource2() { return Held()->monoSource2; }
QuadMotor_Class& QuadMotor() { return Held()->quad; }

void SourceStagesAndBeamSplitterConfig() {
  for (MonoSourceMotor_Class* m : {&MonoSource(), &MonoSource2()}) {
    m->BasicMotorConfig();
    // One flag for both stages: the last one configured decides.
    HardwarePresence.monoSourceMotor = m->mode > 0 ? 1 : 0;
    m->BasicMotorAUSPWV_Class_Init();
  }
  DualBeam().BasicMotorConfig();
  HardwarePresence.beamSplitterMotor = DualBeam().mode > 0 ? 1 : 0;
  DualBeam().BasicMotorAUSPWV_Class_Init();
}

void QuadStageConfig() {
  QuadMotor().QuadConfigFlag();
  QuadMotor().BasicMotorAUSPWV_Class_Init();
}

void StagesHomeWhereNotValid() {
  const struct {
    BasicMotorAUSPWV_Class* motor;
    const char* status;
  } kStages[] = {
      {&QuadMotor(), "Homing QuadMotor...           "},
      {&DualBeam(), "Homing Reference R&T Beamsplitter...           "},
  };
  for (const auto& s : kStages) {
    // A stage without the two lowest flags is passed over, and so is one that already has all
    // three. The result of the home is not looked at, so one stage failing does not keep the next
    // from being homed.
    if (!s.motor->MotorFlagsReady(0x3) || s.motor->MotorFlagsHave(0x7)) continue;
    HardwareStatusText(s.status);
    s.motor->Home(0);
  }
}

// Any other number adds nothing, and the second source stage has no line of its own here.
void StagesStatusText(std::string& text, int which) {
  if (which == 0) QuadMotor().StatusLine(text);
  if (which == 1) MonoSource().StatusLine(text);
  if (which == 2) DualBeam().StatusLine(text);
}

void ResetStages() {
  // The old motors go first because their destructors still reach the motor registry, and the new
  // ones carry the same names. References obtained earlier from QuadMotor() and the other
  // accessors dangle afterwards.
  Held().reset();
  Held() = std::make_unique<Objects>();
  HardwarePresence.quadMotor = 0;
  HardwarePresence.monoSourceMotor = 0;
  HardwarePresence.beamSplitterMotor = 0;
}
