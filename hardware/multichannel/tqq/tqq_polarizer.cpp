// The multichannel generator's stepped polarizer: its configuration, moves
// in whole steps from the home position, the home on its switch with the
// optional home test, the motor state file, and the controller commands of
// the nonlinearity coefficients and the shutdown.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/command_link.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/soft_switches.h"
#include "hardware/link/sys_init.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "model/optics/model.h"
#include "remote/dde_args.h"

// Nonzero makes homing back off 30 degrees instead of 5, and the value 2 also turns backward moves
// into forward ones. Ratchet operation resets it to 0.
int TqqCoarsePol = 0;
// Nonzero makes TqqPolMoveTo report success without moving; TqqPolMove and PolHome do not look at
// it.
int TqqSimulate = 0;
// In degrees. The value here lasts only until Config, which sets 45 or 30 by the compensator flag
// and then lets the configuration override it.
double TqqAlignPolarizer = 45.0;

namespace {

// sscanf leaves the outputs of unread fields alone, so callers must preset each variable with its
// default. The pointer types must match the format exactly, as nothing checks them against it at
// run time.
template <typename... T>
void TqqPolScan(const char* section, const char* key, const char* def, const char* format,
                T*... out) {
  const std::string text = HardwareCnfGet(section, key, def);
  std::sscanf(text.c_str(), format, out...);
}

// The format must take its two integers before the double, but may leave out trailing ones, since
// surplus arguments are ignored. Longer text is cut to fit the buffer.
void TqqPolLog(const char* format, int a, int b, double c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b, c);
  LogMessage(text);
}

// The home switch found: home bit set, the second axis's clear.
bool TqqPolHomeFound(int status) { return (status & kStatusHome1) && !(status & kStatusHome2); }

}  // namespace

// Angle on the motor's own scale, before Az1 is taken off: 9000 steps at 200 per degree are 45
// degrees. A scale of zero gives 0 instead of a division.
long double TqqPolPos() {
  const TqqPSG_Class& g = TqqPSG();
  if (g.ratchet.active) return g.ratchet.RatchetPolAngle(g.polPosition);
  return g.stepsPerDegree != 0 ? g.polPosition / static_cast<long double>(g.stepsPerDegree) : 0;
}

// Defaults go in first, configuration text overwrites what it supplies, and derived motor fields
// follow once the scale has been checked. The motor is initialised only after its ports, switch
// bit and counts are known.
int TqqPSG_Class::Config() {
  configured = 1;
  Motor_Class& m = polMotor;
  m.Motor_Class_Reset();
  stepsPerDegree = 200;
  m.startdelay = 0.003, m.rampfactor = 5, m.rampsize = 1200, m.backlash = 80;
  m.lashalways = 0;
  int jog = 0;
  m.homestate = 1;
  TqqPolScan("Motors", "Polarizer", "", "%lf %lf %lf %d %d %d %d", &stepsPerDegree, &m.startdelay,
             &m.rampfactor, &m.rampsize, &m.backlash, &m.lashalways, &jog);
  // Positions are whole steps in a 32-bit count: a count that is not
  // positive or would carry a few turns beyond it is refused.
  if (!(stepsPerDegree > 0 && stepsPerDegree <= 100000)) {
    // The negated range test also catches NaN, which fails every comparison. At the upper limit a
    // turn is 36 million steps, so a signed 32-bit count holds about 59 turns.
    char text[160];
    std::snprintf(text, sizeof text,
                  "Invalid polarizer steps per degree (%g) in [Motors] Polarizer.  Defaulting to "
                  "200.",
                  stepsPerDegree);
    ShowErrorBoxLogged(text);
    stepsPerDegree = 200;
  }
  int port1 = 4, port2 = 5, third = -1;
  TqqPolScan("Pol", "motports", "4 5 -1", "%d %d %d", &port1, &port2, &third);
  int homeState = 1;
  homeSwitchBit = -1;
  TqqPolScan("Pol", "home", "-1 1", "%d %d", &homeSwitchBit, &homeState);
  m.homestate = m.homestatecoarse = m.homestatecoarsecnf = homeState;
  const int axisMode = third == -1 ? 16 : 1;
  // A switch bit of -1 means there is no home switch, and PolHome then refuses to run.
  homeSwitch = homeSwitchBit != -1 ? 1 : 0;
  m.name = "Polarizer";
  m.PulsePer1 = stepsPerDegree;
  // PolHomeVorlekTest1 derives its push-on distance from the coarse home count: 5 gives 15 steps.
  m.scountnow = m.scountlim = m.scounthomc = m.scounthomf = 5;
  m.homecoarsebit1 = m.homecoarsebit1cnf = homeSwitchBit;
  ratchet.RatchetConfig(&m, "Pol");
  m.SetStopSwitchesSng(-1, -1, homeSwitchBit, m.scountnow);
  m.InitSng(port1, port2, axisMode);
  // The alignment polarizer angle; the rotating compensator's data are of
  // ellipsometer type 4 in model 0.
  if (RceDetConfig.rceFlag != 0) {
    TqqAlignPolarizer = 45;
    Models[0].options.EllipsometerType = 4;
  } else {
    TqqAlignPolarizer = 30;
  }
  TqqPolScan("Hardware", "AlignPolarizer", "", "%lf", &TqqAlignPolarizer);
  // The motor's working copies of its switch settings, the soft switches
  // and their connections, the attachments with this generator's window
  // effects, and model 0 given those effects.
  m.limstatecnf = m.limstate, m.limbackcnf = m.limback;
  m.homecoarsebit1cnf = m.homecoarsebit1, m.homecoarsebit2cnf = m.homecoarsebit2;
  m.homefinebit1cnf = m.homefinebit1, m.homefinebit2cnf = m.homefinebit2;
  m.homestatecoarsecnf = m.homestatecoarse, m.homestatefinecnf = m.homestatefine;
  m.homebackcoarsecnf = m.homebackcoarse, m.homebackfinecnf = m.homebackfine;
  SoftSwitchesConfig();
  SwitchConnectionsConfig();
  SoftSwitchApply(-1, kSwitchConnectionCount);
  AttachmentListConfig(0);
  // The registration receives addresses of this object's own fields, so the object must stay in
  // place for as long as they are used.
  AttachGeneratorRegister("multichannel",
                          AttachGenerator{winEffects, &configured, &winEffectsActive});
  SwitchConfigActivate(CurrentAngleBase()->AngleForSwitchConfig(), 0);
  if (winEffects != nullptr) Models[0].options.WinEffects = *winEffects;
  homeTestDelay = 100;
  homeTestMode = 0;
  TqqPolScan("Pol", "vorlektest1", "", "%d %lf", &homeTestMode, &homeTestDelay);
  // Both keys fill the same two variables, so values under this second key win over the first.
  TqqPolScan("Pol", "homeextra", "", "%d %lf", &homeTestMode, &homeTestDelay);
  // Keeps the delay between 0 and 10 seconds before it is cast to whole milliseconds for the
  // waits. A NaN becomes 0, because fmax returns its other argument.
  homeTestDelay = std::fmin(std::fmax(homeTestDelay, 0.0), 10000.0);
  if (homeTestMode > 1) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "TqqPSG_Class::Config, HomeSwitchCount=%d, VorlekTest1_do=%d, "
                  "VorlekTest1_msec_delay=%.1f",
                  m.scounthomc, homeTestMode, homeTestDelay);
    LogMessage(text);
  }
  // The position lives in the family's motor file ("motor_i.cnf"), first
  // record.
  if (positionFilePlace >= 0) {
    MotorFileRegister(
        "polarizer", positionFilePlace, 4, false,
        [this](unsigned char* b) {
          // Written low byte first whatever the host's byte order: 9000 steps, 0x2328, become 28
          // 23 00 00. The reader below must keep the same order.
          const std::int32_t v = polPosition;
          for (int k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>((v >> (8 * k)) & 0xFF);
        },
        [this](const unsigned char* b) {
          // Assembled unsigned so that the top byte can be shifted into the sign position; the
          // final cast brings negative positions back.
          std::uint32_t v = 0;
          for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(b[k]) << (8 * k);
          polPosition = static_cast<std::int32_t>(v);
          // An active ratchet keeps its own idea of the position, so it must be told about the
          // restored one.
          if (ratchet.active) ratchet.RatchetSyncStablePos(polPosition);
        });
  }
  return 1;
}

// Moves to an angle on the motor's scale and returns 1 only when the motor accepted the move and
// the link held. The 1e9 limit keeps the cast to int defined, and the distance between two such
// targets, at most 2e9 steps, still fits 32 bits.
int TqqPSG_Class::TqqPolMove(double angle) {
  if (!std::isfinite(angle) || !(std::fabs(angle * stepsPerDegree) < 1e9)) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "Polarizer target %.6g is not a usable angle; nothing was moved.", angle);
    ShowErrorBoxLogged(text);
    return 0;
  }
  const int sign = angle < 0 ? -1 : 1;
  // Rounds the magnitude and then restores the sign, so both directions round alike: -30.004
  // degrees at 200 steps is 6000.8, which gives -6001.
  int target = sign * static_cast<int>(std::fabs(angle) * stepsPerDegree + 0.5);
  int d = target - polPosition;
  if (ratchet.active) {
    TqqCoarsePol = 0;
    // The ratchet is handed both target and distance by address and may replace them, so they must
    // not be used before this call.
    ratchet.RatchetPolMove(angle, polPosition, &target, &d);
  }
  // Goes forward round the circle instead of back. From 90 to 45 degrees at 200 steps, -9000
  // becomes 72000 - 9000 = 63000. The recorded position is still the plain target, so the extra
  // turn does not accumulate.
  if (TqqCoarsePol == 2 && d < 0) d = static_cast<int>(stepsPerDegree * 360 + d + 0.5);
  const int oldSlot = ratchet.storedSlot;
  polMotor.MoveSng(d, kMoveNormal);
  // Only a move made changes the position: a refused move or a lost link
  // leaves the polarizer where it stood, and the record says so.
  if (polMotor.moveRefused || polMotor.linkFailed) {
    ratchet.storedSlot = oldSlot;
    SaveCal();
    return 0;
  }
  polPosition = target;
  SaveCal();
  return 1;
}

// Entry for commanded moves, adding the simulation switch and a backlash override to TqqPolMove.
// An override stays in the motor for later moves as well.
int TqqPSG_Class::TqqPolMoveTo(double angle) {
  if (TqqSimulate != 0) return 1;
  if (DDE_mode.load() != 0) DDE_GetInt(polMotor.backlash, "backlash=");
  const int r = TqqPolMove(angle);
  // Also covers an unusable angle, where TqqPolMove returns before its own save.
  SaveCal();
  return r;
}

// Homes by a long search, a back-off and a forward approach, so that the switch is met from the
// same side each time. Returns 1 on success and 0 otherwise.
int TqqPSG_Class::PolHome() {
  Motor_Class& m = polMotor;
  if (homeTestMode > 1 || homeLog != 0)
    TqqPolLog("TqqPSG_Class::PolHome, HomeSwitchCount=%d, VorlekTest1_do=%d", m.scounthomc,
              homeTestMode);
  int result = 0;
  if (homeSwitch == 0) {
    ShowErrorBox("Current hardware configuration does not support automatic homing of polarizer");
  } else if (m.MasterOverrideActive(1) || m.OwnOverrideActive(1)) {
    result = 0;
  } else {
    HardwareStatusText("\nHoming Polarizer ...            ");
    if (ratchet.active) {
      TqqCoarsePol = 0;
      int position = polPosition;
      const int r = ratchet.RHome(&position);
      polPosition = position;
      // RHome reports success as 0, the reverse of this method's result.
      return r == 0 ? 1 : 0;
    }
    auto steps = [&](double degrees) { return static_cast<int>(stepsPerDegree * degrees); };
    // Two degrees more than a full turn, 72400 steps at 200 per degree, so the switch is passed
    // wherever the polarizer started. The status is not used here; the later moves decide.
    m.MoveSng(steps(362), kMoveLongSearch);
    int st = m.MoveSng(steps(TqqCoarsePol != 0 ? -30 : -5), kMoveNormal);
    // Any status bit still set after the first back-off, the home bit for one, calls for another
    // 40 degrees before homing is given up.
    if (st != 0 || m.linkFailed) st = m.MoveSng(steps(-40), kMoveNormal);
    if (st != 0 || m.linkFailed || m.moveRefused) {
      ShowErrorBoxLogged("Could not Home Polarizer!  Error #1");
    } else {
      // The approach is longer than the first back-off of 5 or 30 degrees, leaving room to reach
      // the switch again.
      st = m.MoveSng(steps(60), kMoveHomeApproach);
      if (!TqqPolHomeFound(st) || m.linkFailed) {
        ShowErrorBoxLogged("Could not Home Polarizer!  Error #2");
      } else {
        // The optional test moves the motor too, and its failure turns a home already found into a
        // failed one.
        result = homeTestMode != 0 && PolHomeVorlekTest1() != 0 ? 0 : 1;
      }
    }
  }
  polPosition = 0;
  SaveCal();
  return result;
}

// Steps up to the home switch one pulse at a time, then moves on by a fixed push-on distance.
// Returns 0, or -1 when the switch is not found. It must start where PolHome's approach ended,
// since its step numbers count from there.
int TqqPSG_Class::PolHomeVorlekTest1() {
  Motor_Class& m = polMotor;
  const bool logs = homeTestMode > 1;
  const int n = m.scounthomc;
  // Half of 2 to the power n, less one: a count of 5 gives 15 steps. The clamp to 0 through 20
  // keeps the shift defined.
  const int pushon = (1 << std::max(0, std::min(n, 20))) / 2 - 1;
  // Goes back further than needed and then forward, so the single steps continue in the direction
  // of the last move. With a push-on of 15 this is -39 + 20 = -19 steps, the value i starts from.
  m.MoveSng(-(pushon + 24), kMoveNormal);
  int status = m.MoveSng(20, kMoveNormal);
  const std::uint32_t start = TickMs();
  if (logs) {
    TqqPolLog("PolHomeVorlekTest1, HomeSwitchCount=%d, pushon_pulses=%d", n, pushon);
    LogMessage("\tmSec\tpulse\tstatus");
  }
  const int wait = static_cast<int>(homeTestDelay);
  auto logLine = [&](int i, int st) {
    if (!logs) return;
    char text[80];
    std::snprintf(text, sizeof text, "\t%d\t%d\t%d", static_cast<int>(TickMs() - start), i, st);
    LogMessage(text);
  };
  int i = -4 - pushon;
  // Runs no further than one step past the starting point. The delay before each reading lets the
  // switch settle, and the loop stops once the first home bit is set without the second.
  while (i <= 0) {
    WaitWithMessages(wait);
    status = m.StatusSng();
    logLine(i, status);
    if ((status & kStatusHomes) == kStatusHome1) break;
    status = m.MoveSng(1, kMoveNormal);
    ++i;
  }
  if (!TqqPolHomeFound(status) || m.linkFailed) {
    ShowErrorBoxLogged("Could not Home Polarizer.  VTest1 #1");
    return -1;
  }
  // Steps off the switch and back on four times for the log. The readings do not affect the
  // result, and the net movement is zero.
  for (int k = 0; k < 4; ++k) {
    m.MoveSng(-1, kMoveNormal);
    WaitWithMessages(wait);
    logLine(i - 1, m.StatusSng());
    m.MoveSng(1, kMoveNormal);
    WaitWithMessages(wait);
    logLine(i, m.StatusSng());
  }
  // The way back and forth adds up to exactly the push-on distance. With the switch found at i =
  // -15 and a push-on of 15, the motor ends at 0, where the approach had stopped.
  m.MoveSng(-20, kMoveNormal);
  status = m.MoveSng(pushon + 20, kMoveNormal);
  i += pushon;
  logLine(i, status);
  return 0;
}

// Sends the two coefficients as doubles after the command code. The reply is read and the command
// closed even when sending failed; a negative send result is passed on and anything else becomes
// 0.
int TqqPSG_Class::TqqSendNl() {
  CommandStart(0xB026, 0);
  SendShort(0xB026);
  SendDouble(nl[0]);
  SendDouble(nl[1]);
  const int sent = SendCmd(5000, 2);
  RecvShort();
  CommandEnd();
  return sent < 0 ? sent : 0;
}

// Returns 0 without writing while saving is not allowed; restoring has no such condition.
int TqqPolStateSave() {
  if (MotorFileSaveAllowed.load() == 0) return 0;
  return DruxSaveCal(0);
}

void TqqPolStateRestore() { DruxGetCal(0); }

// The two commands and the state save run only with the init flag set, but the link is closed in
// either case. They must come first, as the commands need the open link.
int TqqShutdownController() {
  if (SysInitFlagsHave(11)) {
    for (int code : {0xB007, 0xB023}) {
      CommandStart(code, 0);
      SendShort(code);
      SendCmd(500, 2);
      RecvShort();
      CommandEnd();
    }
    SysInitFlagRmv(0x0B00);
    TqqPolStateSave();
  }
  return CommandLinkClose(1);
}

// Handles the polarizer command, from remote arguments or otherwise, and appends the resulting
// angle to the reply. Angles in the command and in the reply exclude Az1, while the motor's scale
// includes it.
void TqqMovePolCommand() {
  if (SysInitFlagsHave(0x3FFF) == 0) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  TqqPSG_Class& g = TqqPSG();
  bool move = true;
  if (DDE_mode.load() != 0) {
    if (DDE_HasWord("loghome")) {
      // A toggle: each loghome request flips the logging of PolHome and does nothing else.
      g.homeLog = g.homeLog != 0 ? 0 : 1;
      return;
    }
    DDE_GetInt(TqqCoarsePol, "coarsepol=");
    if (DDE_HasWord("home") && g.PolHome() == 0) return;
    DDE_GetInt(g.polMotor.backlash, "backlash=");
    // These words must suppress the move, because atof reads text that does not start with a
    // number as 0 and the polarizer would be sent to Az1.
    move = !DDE_HasWord("coarsepol") && !DDE_HasWord("home") && !DDE_HasWord("query") &&
           !DDE_HasKey("coarsepol=");
  }
  if (move && !DDE_Args.empty() && g.TqqPolMoveTo(std::atof(DDE_Args.c_str()) + g.Az1) == 0) {
    // A reply that already starts with an error is left to speak for itself, so the failure is not
    // reported twice.
    if (DDE_Return.rfind("Error: ", 0) != 0) ShowErrorBox("Polarizer move failed");
    return;
  }
  char text[48];
  // Reached without a move as well, so a query gets the present angle. With Az1 at 1.5, a request
  // for 45 drives the motor to 46.5 and reports 45.000.
  std::snprintf(text, sizeof text, ", Pol=%.3f", static_cast<double>(TqqPolPos() - g.Az1));
  DDE_Return += text;
}
