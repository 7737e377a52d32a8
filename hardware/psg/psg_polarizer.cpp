// The polarizer of the generator: a stepper motor whose position the
// generator keeps in steps, moved to whole-step grain, homed on its switch,
// and kept in the motor position file's first record.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/record_bytes.h"
#include "hardware/psg/psg_fitter.h"

namespace {

bool PsgPolarizerOffline() { return OfflineMode.load() != 0; }

// Returns how many fields were converted, with a missing or empty key and sscanf's end-of-input
// both giving 0. Outputs without a matching field keep their value, so callers must set their
// defaults before the call.
template <typename... T>
int Scan(const char* section, const char* key, const char* format, T*... out) {
  const std::string text = HardwareCnfGet(section, key, "");
  if (text.empty()) return 0;
  const int n = std::sscanf(text.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

// 44 bytes are the 4-byte step count followed by five 8-byte doubles, the layout SavePosition
// writes and GetPosition reads.
constexpr int kPolRecordOffset = 0, kPolRecordLength = 44;
// 10000 degrees of steps stay within a 32-bit step counter.
constexpr double kPolMaxStepsPerDegree = 100000;

}  // namespace

void PSG_Class::PolConfig() {
  Motor_Class& m = PolMotor;
  m.Motor_Class_Reset();
  PolStepsPerDegree = 200;
  m.startdelay = 0.003, m.rampfactor = 5, m.rampsize = 1200, m.backlash = 120;
  m.lashalways = 0;
  int jog = 0;
  Scan("Motors", "Polarizer", "%lf %lf %lf %d %d %d %d", &PolStepsPerDegree, &m.startdelay,
       &m.rampfactor, &m.rampsize, &m.backlash, &m.lashalways, &jog);
  // Positions are kept in steps within 10000 degrees: a count that is not
  // positive, or that would carry them beyond the step counter, is refused.
  if (!(PolStepsPerDegree > 0 && PolStepsPerDegree <= kPolMaxStepsPerDegree)) {
    // The test is negated so that a value that is not a number is refused as well.
    ErrorBoxLogged(StrPrintf("Invalid polarizer steps per degree (%g) in [Motors] Polarizer.  "
                             "Defaulting to 200.",
                             PolStepsPerDegree)
                       .c_str(),
                   0, nullptr);
    PolStepsPerDegree = 200;
  }
  double whole = 0;
  if (Scan("Pol", "wholestep", "%lf", &whole) == 0) whole = 0;
  // Read after "wholestep", so this key wins when both are present.
  Scan("Pol", "wholestep1", "%lf", &whole);
  // The grain is four whole steps, cut to an integer and at least 1: a whole step of 2.5 gives a
  // grain of 10 steps.
  PolGrain = static_cast<int>(4 * whole);
  if (PolGrain < 1) PolGrain = 1;
  PolGrainOffset = 0;
  Scan("Pol", "PolGrainOffset", "%d", &PolGrainOffset);
  PolHomeBit = -1, PolHomeState = 1;
  Scan("Pol", "home", "%d %d", &PolHomeBit, &PolHomeState);
  PolHomePos = 0;
  Scan("Pol", "homepos", "%lf", &PolHomePos);
  Scan("Pol", "fullstep1", "%d", &m.fullstepbit1);
  Scan("Pol", "fullstep2", "%d", &m.fullstepbit2);
  // The paired keys are read after the single ones and override them; a pair with one number
  // replaces just the first of the two.
  Scan("Pol", "fullsteps", "%d %d", &m.fullstepbit1, &m.fullstepbit2);
  Scan("Pol", "fullstepact1", "%d", &m.fullstepact1);
  Scan("Pol", "fullstepact2", "%d", &m.fullstepact2);
  Scan("Pol", "fullstepacts", "%d %d", &m.fullstepact1, &m.fullstepact2);
  Scan("Pol", "fullstepsact", "%d %d", &m.fullstepact1, &m.fullstepact2);
  // Stays -1 when "motports" gives two numbers or is absent, which selects dir1 16; a third number
  // other than -1 selects 1.
  int third = -1;
  m.dirbit1 = 4, m.movbit1 = 5;
  Scan("Pol", "motports", "%d %d %d", &m.dirbit1, &m.movbit1, &third);
  m.dir1 = third == -1 ? 16 : 1;
  m.name = "Polarizer";
  m.scountnow = m.scountlim = m.scounthomc = m.scounthomf = 5;
  m.PulsePer1 = m.PulsePer2 = PolStepsPerDegree;
  // The stop word of the home moves carries the home switch.
  m.homecoarsebit1 = m.homecoarsebit1cnf = PolHomeBit;
  m.homestate = m.homestatecoarse = m.homestatecoarsecnf = PolHomeState;
  // Comes last because the ratchet is handed the motor with its settings already filled in.
  PolRatchet.RatchetConfig(&m, "Pol");
}

int PSG_Class::PolMotorInit() {
  if (PsgPolarizerOffline()) return 1;
  PolMotor.SetStopSwitchesSng(-1, -1, PolHomeBit, PolMotor.scountnow);
  return PolMotor.InitSng(PolMotor.dirbit1, PolMotor.movbit1, PolMotor.dir1);
}

double PSG_Class::PolPos() const {
  if (PolRatchet.active) return PolRatchet.RatchetPolAngle(PolPosition);
  return PolStepsPerDegree != 0 ? PolPosition / PolStepsPerDegree : 0;
}

// Moves to p degrees on the motor's own scale, so callers add Ps themselves. Returns 1 when the
// polarizer is at the target, or is taken to be there offline, and 0 when nothing was moved or the
// move failed. A nonzero fine rounds to single steps instead of the grain.
int PSG_Class::PolMoveTo(double p, int fine) {
  if (notinitall()) return 0;
  const double s = PolStepsPerDegree;
  // The step count is a 32-bit word: a target it cannot hold (or not a
  // number) would overflow into a wrong position; nothing is sent for it.
  if (!std::isfinite(p) || !(std::fabs(p * s) < 1e9)) {
    ShowErrorBoxLoggedS(
        StrPrintf("Polarizer target %.6g is not a usable angle; nothing was moved.", p));
    return 0;
  }
  if (PolGrain < 1) PolGrain = 1;
  // Caps the grain at about one degree of steps, and the reduced value stays in PolGrain for later
  // moves.
  if (PolGrain > s) PolGrain = static_cast<int>(s + 0.5);
  const int g = fine ? 1 : PolGrain;
  // Rounds to the nearest multiple of g. The cast cuts towards zero, so 10000 * g degrees are
  // added first to keep the operand positive and taken off afterwards. With s = 200 and g = 8,
  // -0.03 degrees is -6 steps and becomes -8; without the shift it would become 0.
  long long target =
      static_cast<long long>(g) * static_cast<long long>(((p + 10000.0 * g) * s) / g + 0.5) -
      static_cast<long long>(10000.0 * g * s);
  if (g != 1 && PolGrainOffset != 0) target += PolGrainOffset;
  const long long turns = static_cast<long long>(3600 * s);
  // The remainder drops multiples of ten full turns from the distance: at 200 steps per degree ten
  // turns are 720000 steps, so a difference of 725000 is travelled as 5000.
  int d = static_cast<int>(turns != 0 ? (target - PolPosition) % turns : 0);
  // The count and the ratchet slot are kept because both change before the motor is commanded and
  // must go back if the move fails.
  const std::int32_t old = PolPosition;
  const int oldSlot = PolRatchet.storedSlot;
  if (PolRatchet.active) {
    // Forward by whole slots to the slot nearest the target.
    int position = 0;
    PolRatchet.RatchetPolMove(p, PolPosition, &position, &d);
    target = position;
  }
  PolPosition = static_cast<std::int32_t>(target);
  if (PsgPolarizerOffline()) {
    if (d != 0) SaveCal();
    return 1;
  }
  if (d == 0) return 1;
  const int status = PolMotor.MoveSng(d, kMoveNormal);
  if (PolMotor.moveRefused || PolMotor.linkFailed) {
    // Where it stands is not known: the old position, marked invalid.
    PolPosition = old;
    PolRatchet.storedSlot = oldSlot;
    PolPositionValid = 0;
    LastMotorErrorSet(-1,
                      PolMotor.linkFailed ? "Polarizer move failed: no reply from the controller."
                                          : "Polarizer move refused.",
                      status);
    SaveCal();
    return 0;
  }
  SaveCal();
  return 1;
}

// Without a home switch this reports success and leaves the count and its validity as they were.
// Offline it skips the motor moves and just sets the home position.
int PSG_Class::PolHomeDo() {
  if (PolHomeBit == -1) return 1;
  if (notinitall()) return 0;
  const double s = PolStepsPerDegree;
  auto steps = [&](double degrees) { return static_cast<int>(degrees * s); };
  if (!PsgPolarizerOffline() && PolRatchet.active) {
    int position = PolPosition;
    const int r = PolRatchet.RHome(&position);
    // The count is taken from the ratchet on success alone, while Ps is cleared either way.
    if (r == 0) PolPosition = position;
    Polarizer.ps = 0;
    PolPositionValid = r == 0 ? 1 : 0;
    SaveCal();
    return r == 0 ? 1 : 0;
  }
  if (!PsgPolarizerOffline()) {
    Motor_Class& m = PolMotor;
    auto failed = [&](const char* text) {
      PolPositionValid = 0;
      ShowErrorBoxLogged(text);
      return 0;
    };
    m.MoveSng(steps(-360), kMoveLongSearch);
    // Backs off forwards from the switch search. A nonzero status with the link working allows 10
    // degrees more; if that fails too, the 12 degrees are undone before giving up.
    int r = m.MoveSng(steps(2), kMoveNormal);
    if (r != 0 && !m.linkFailed) {
      r = m.MoveSng(steps(10), kMoveNormal);
      if (r != 0 && !m.linkFailed) {
        m.MoveSng(steps(-12), kMoveNormal);
        return failed("Polarizer homing procedure failed.  Error #1");
      }
    }
    if (m.linkFailed || m.moveRefused)
      return failed("Polarizer homing procedure failed.  Error #1");
    auto found = [](int st) { return (st & kStatusHome1) && !(st & kStatusHome2); };
    // The home is approached backwards, the same direction as the search. A miss is undone and
    // retried over 30 degrees; a second miss is undone too while the link works.
    if (!found(m.MoveSng(steps(-15), kMoveHomeApproach))) {
      m.MoveSng(steps(15), kMoveNormal);
      if (!found(m.MoveSng(steps(-30), kMoveHomeApproach)) || m.linkFailed) {
        if (!m.linkFailed) m.MoveSng(steps(30), kMoveNormal);
        return failed("Polarizer homing procedure failed.  Error #2");
      }
    }
  }
  PolPosition = static_cast<std::int32_t>(PolHomePos * s);
  // PsgPolarizerOffline the ratchet rests where the home puts the polarizer.
  PolRatchet.RatchetSyncStablePos(PolPosition);
  // Ps can be 0 here because polhomechange has already taken it into the home position.
  Polarizer.ps = 0;
  PolPositionValid = 1;
  SaveCal();
  return 1;
}

void PSG_Class::polhomechange() {
  const double s = PolStepsPerDegree;
  // Only the ratchet's consistency log matters here.
  if (PolRatchet.active) PolRatchet.RatchetPolAngle(PolPosition);
  const double oldPs = Polarizer.ps;
  const int oldPosition = PolPosition;
  const int adjust = static_cast<int>(s * Polarizer.ps + 0.5);
  PolPosition -= adjust;
  Polarizer.ps -= adjust / s;
  SaveCal();
  if (DL_Calib.load() != 0) {
    const std::string line = StrPrintf(
        "polhomechange: oldPs=%.4f, newPs=%.4f, adjust=%.4f, oldmot=%d, newmot=%d, adjust=%d, "
        "coarsebit=%d",
        oldPs, Polarizer.ps, adjust / s, oldPosition, PolPosition, adjust, PolHomeBit);
    LogMessageS(line);
    LogDiagnoseFlagS(line, 1);
  }
  if (PolHomeBit == -1) return;
  const std::string previous = HardwareCnfGet("Pol", "homepos", "");
  double home = 0;
  std::sscanf(previous.c_str(), "%lf", &home);
  // Uses the full old Ps, not the rounded adjustment: a home position of 12 with Ps 1.503 becomes
  // 10.497, which the next homing loads into the count. A missing or unreadable entry counts as 0.
  home -= oldPs;
  PolHomePos = home;
  HardwareCnfPut("Pol", "homepos", StrPrintf("%.3f", home).c_str());
  LogMessageS(StrPrintf("[Pol] homepos=%.3f (previous=%s)", home, previous.c_str()));
}

// Brings the count within half a turn of Ps. With s = 200 and Ps = 10, a count of 40000 (200
// degrees) becomes -32000 (-160 degrees).
void PSG_Class::PolNormalize() {
  const double s = PolStepsPerDegree;
  // A count this far out is dropped to 0, which also bounds the number of turns the loops below
  // take off.
  if (std::fabs(static_cast<double>(PolPosition)) > 10000 * s) PolPosition = 0;
  while (PolPosition > (Polarizer.ps + 180) * s)
    PolPosition = static_cast<std::int32_t>(PolPosition - 360 * s);
  while (PolPosition < (Polarizer.ps - 180) * s)
    PolPosition = static_cast<std::int32_t>(PolPosition + 360 * s);
}

void PSG_Class::GetPosition(const unsigned char* r) {
  double values[5];
  for (int i = 0; i < 5; ++i) values[i] = RecordGetDouble(r + 4 + 8 * i);
  PolPosition = RecordGet32(r);
  double ps = values[0];
  // Must come before the wrapping loops: an infinite Ps would never leave them.
  if (std::fabs(ps) > 10000 || !std::isfinite(ps)) ps = 0;
  while (ps > 180) ps -= 360;
  while (ps < -180) ps += 360;
  Polarizer.ps = ps;
  if (Equalisation.Attn.size() >= 2) {
    Equalisation.Attn[0] = values[1];
    Equalisation.Attn[1] = values[2];
  }
  azoff = std::fabs(values[3]) > 10 || !std::isfinite(values[3]) ? 0 : values[3];
  eloff = std::fabs(values[4]) > 10 || !std::isfinite(values[4]) ? 0 : values[4];
  // Needs Ps already set, and the ratchet must then be synchronised with the normalised count, so
  // these steps keep their order.
  PolNormalize();
  PolRatchet.RatchetSyncStablePos(PolPosition);
}

// The order of the values must match GetPosition; an attenuation that has no place in the vector
// is written as 1.
void PSG_Class::SavePosition(unsigned char* r) const {
  const double values[5] = {
      Polarizer.ps, Equalisation.Attn.size() >= 1 ? Equalisation.Attn[0] : 1.0,
      Equalisation.Attn.size() >= 2 ? Equalisation.Attn[1] : 1.0, azoff, eloff};
  RecordPut32(r, PolPosition);
  for (int i = 0; i < 5; ++i) RecordPutDouble(r + 4 + 8 * i, values[i]);
}

// Both callbacks hold this object's address, so it must outlive any use of them.
void PSG_Class::PolRegisterRecord() {
  MotorFileRegister(
      "polarizer", kPolRecordOffset, kPolRecordLength, false,
      [this](unsigned char* b) { SavePosition(b); },
      [this](const unsigned char* b) { GetPosition(b); });
}
