/*
 * Drives motors through a controller behind a command link: each command is opened, filled with
 * shorts and longs, sent, and its reply read in order before it is closed. A motor is first
 * registered for one axis or two, which yields the reference number that its status and move
 * commands carry. The stop-switch words are only stored until a registration sends them, so they
 * must be set before it. MoveSng and MoveDbl check the overrides and add backlash moves, then hand
 * over to the Low versions, which send the command and keep the steps left undone. Offline,
 * registrations, status reads and moves return early.
 */
#include "hardware/motion/motor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "platform/program_folder.h"

// Controller counts per unit of start delay. ComputerSpeedGet sets it and SendRegistration
// multiplies by it, so it has to be known before motors are registered: with 0, the counts sent
// would be 0 too.
double TimingConstant = 0;
int ClockAvailable = 0, ClockChecked = 0;
int WindowsTimeCorrection = 1, LowLevelTimeCorrection = 0;
double ControllerClockOffset = 0;
int MotorMovingFlag = 0;
int MotorHomeLog = 0;
int ExitParkFlag = 0;

namespace {

constexpr int kInitTimeoutMs = 1000, kStatusTimeoutMs = 5000;

bool MotorOffline() { return OfflineMode.load() != 0; }

void MotorRepaintRequest() { HardwareStatusText(HardwareStatusTextGet()); }

// The time-out of a move: 400 ms per step per second of start delay, plus 5 s.
int MoveTimeout(long steps, double startdelay) {
  // 10000 steps at a start delay of 0.005 give 10000 * 0.005 * 400 + 5000 = 25000 ms. fabs makes a
  // negative move count the same as a positive one.
  return static_cast<int>(std::fabs(static_cast<double>(steps) * startdelay * 400.0) + 5000.0);
}

}  // namespace

int StepRound(double x) {
  // The cast cuts toward zero, so half a step is first added away from zero: 2.5 gives 3 and -2.5
  // gives -3.
  const double s = x >= 0 ? 1.0 : -1.0;
  return static_cast<int>(x + 0.5 * s);
}

// The wire format is sign and magnitude, not two's complement: the top bit marks a negative move
// and the low 31 bits hold its size, so -5 becomes 0x80000005. Widening to 64 bits before negating
// keeps the smallest int from overflowing.
std::uint32_t StepsOnWire(int steps) {
  if (steps >= 0) return static_cast<std::uint32_t>(steps);
  return (static_cast<std::uint32_t>(-static_cast<std::int64_t>(steps)) & 0x7FFFFFFFu) |
         0x80000000u;
}

// Packs one axis's switches: count in bits 28 to 31, upper limit in 16 to 23, home in 8 to 15,
// lower limit in 0 to 7. A negative number means no switch; bit 24 marks a missing home switch and
// bit 25 that both limits are missing. Upper 3, lower 2, home 4 and count 5 give 0x50030402.
std::uint32_t StopSwitchWord(int upper, int lower, int home, int count) {
  std::uint32_t w = (static_cast<std::uint32_t>(count) & 0xFu) << 28;
  if (upper < 0 && lower < 0) w |= 1u << 25;
  if (home < 0) w |= 1u << 24;
  if (upper >= 0) w |= (static_cast<std::uint32_t>(upper) & 0xFFu) << 16;
  if (home >= 0) w |= (static_cast<std::uint32_t>(home) & 0xFFu) << 8;
  if (lower >= 0) w |= static_cast<std::uint32_t>(lower) & 0xFFu;
  return w;
}

// ---- last motor error ----

LastMotorErrorRecord& LastMotorError() {
  static LastMotorErrorRecord record;
  return record;
}

void LastMotorErrorSet(int code, const std::string& text, int status) {
  LastMotorError() = {code, text, status};
}

void LastMotorErrorClear() { LastMotorError() = {}; }

std::string LastMotorErrorText() {
  const LastMotorErrorRecord& e = LastMotorError();
  if (e.code == 0) return "";
  return StrPrintf("Error#%d: %s status=0x%x", e.code, e.text.c_str(), e.status);
}

// Unlike the error text, this also covers a record with code 0, as long as it has some text.
std::string LastMotorWarningText() {
  const LastMotorErrorRecord& e = LastMotorError();
  if (e.code == 0 && e.text.empty()) return "";
  return StrPrintf("Warning#%d: %s status=0x%x", e.code, e.text.c_str(), e.status);
}

// The argument, not the stored code, picks the channel: nonzero shows an error box, 0 logs the
// stored text if there is any. The return value is the bare text without code or status, and the
// record is not cleared.
std::string LastMotorErrorReport(int code) {
  LastMotorErrorRecord& e = LastMotorError();
  if (code != 0) {
    if (e.text.empty()) e.text = "Unknown.";
    ShowErrorBoxLoggedS(LastMotorErrorText());
  } else if (!e.text.empty()) {
    LogMessageS(LastMotorWarningText());
  }
  return e.text;
}

// ---- master override ----

MasterOverrideSettings& MasterOverride() {
  static MasterOverrideSettings settings;
  return settings;
}

void MasterOverrideConfig() {
  MasterOverrideSettings& m = MasterOverride();
  // Starting from the defaults drops the bits of an earlier read when the entry is gone, and gives
  // a value to each number that sscanf does not reach.
  m = MasterOverrideSettings{};
  const std::string text = HardwareCnfGet("motors", "override", "");
  if (!text.empty()) {
    std::sscanf(text.c_str(), "%d %d %d %d", &m.masterbit1, &m.masterstate1, &m.masterbit2,
                &m.masterstate2);
  }
  m.message = HardwareCnfGet("motors", "overridemessage", "");
}

// ---- registry ----

std::vector<Motor_Class*>& MotorRegistry() {
  // A function-local static exists as soon as the first motor's constructor asks for it, even when
  // that motor is itself a static object, and it then outlives that motor's destructor.
  static std::vector<Motor_Class*> registry;
  return registry;
}

Motor_Class::Motor_Class() {
  switchSet.IoBitSetClear();
  // The number is the count of motors registered before this one, so it must be taken before the
  // push below: the first motor becomes NoName0.
  name = StrPrintf("NoName%d", static_cast<int>(MotorRegistry().size()));
  Motor_Class_Reset();
  MotorRegistry().push_back(this);
}

// The last entry fills the gap instead of the rest moving up, so the registry's order can change
// whenever a motor goes; do not keep indexes into it.
Motor_Class::~Motor_Class() {
  std::vector<Motor_Class*>& r = MotorRegistry();
  auto it = std::find(r.begin(), r.end(), this);
  if (it == r.end()) {
    LogMessageS(StrPrintf("~Motor_Class(), could not match ptr for %s, 0x%x", name.c_str(),
                          static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this))));
    return;
  }
  *it = r.back();
  r.pop_back();
}

// ---- flags and inputs ----

bool Motor_Class::SystemNotReady() { return SysInitFlagsHave(0xFF) == 0; }
int Motor_Class::OfflineFlagGet() { return OfflineMode.load(); }
bool Motor_Class::MotorFlagsReady(int bits) const {
  return MotorFlagsHave(bits) && !SystemNotReady();
}

namespace {
// The four pairs must all match; the first that does not ends the test without reading the others.
bool GroupMatches(const StopPair (&g)[4]) {
  if (!InputBitMatches(g[0].bit, g[0].state)) return false;
  for (int p = 1; p < 4; ++p) {
    if (!InputBitMatchesStrict(g[p].bit, g[p].state)) return false;
  }
  return true;
}
}  // namespace

// The three groups are alternatives, while the pairs inside a group must hold together. A group
// with no bit configured is skipped and so cannot report a stop. A positive force replaces the
// input test, but not the need for a present, registered motor.
bool Motor_Class::StopAxisActive(const StopPair (&groups)[3][4], int force) {
  if (present == 0 || !(initsng || initdbl)) return false;
  if (force > 0) return true;
  for (const auto& g : groups) {
    if ((g[0].bit >= 0 || g[1].bit >= 0 || g[2].bit >= 0 || g[3].bit >= 0) && GroupMatches(g))
      return true;
  }
  return false;
}

// With no validate bit configured, both this and ValidateInactive answer true, so a motor without
// this check passes either question. With a bit configured the two are opposites for the same
// inputs.
bool Motor_Class::ValidateActive() {
  if (validatebit1 < 0 && validatebit2 < 0) return true;
  return InputBitMatches(validatebit1, validatestate1) &&
         InputBitMatches(validatebit2, validatestate2);
}

bool Motor_Class::ValidateInactive() {
  if (validatebit1 < 0 && validatebit2 < 0) return true;
  return !InputBitMatches(validatebit1, validatestate1) ||
         !InputBitMatches(validatebit2, validatestate2);
}

// An unregistered motor counts as absent without any input being read. The answer stays in
// present, which StopAxisActive and the override queries rely on, so they see the state of the
// last check.
int Motor_Class::PresentCheck() {
  if (!(initsng || initdbl)) {
    present = 0;
    return 0;
  }
  present = switchSet.IoBitSetRead(0, 0, 1) ? 1 : 0;
  return present;
}

int Motor_Class::PresentConfigured() { return switchSet.IoBitSetValid(); }

int Motor_Class::HomeSensorsConfigured() {
  return !(homecoarsebit1 < 0 && homecoarsebit2 < 0 && homefinebit1 < 0 && homefinebit2 < 0);
}

// ---- registration ----

std::uint32_t Motor_Class::SetStopSwitchesSng(int upper, int lower, int home, int count) {
  if (MotorOffline()) return 0;
  // A two-axis motor keeps its two-axis form; its second axis is then set up without switches.
  if (initdbl) return SetStopSwitchesDbl(upper, lower, home, -1, -1, -1, count);
  scountnow = count;
  // Only stored here. The controller learns of the new switches when SendRegistration next sends
  // this word.
  stopswitch1 = StopSwitchWord(upper, lower, home, count);
  return stopswitch1;
}

// A motor registered for one axis drops the second axis's switches. An online registration sets
// one of initsng and initdbl and clears the other, which keeps the two setters from calling each
// other without end.
std::uint32_t Motor_Class::SetStopSwitchesDbl(int upper1, int lower1, int home1, int upper2,
                                              int lower2, int home2, int count) {
  if (initsng) return SetStopSwitchesSng(upper1, lower1, home1, count);
  scountnow = count;
  stopswitch1 = StopSwitchWord(upper1, lower1, home1, count);
  stopswitch2 = StopSwitchWord(upper2, lower2, home2, count);
  return stopswitch2;
}

// The order of the values is the command's format; the re-registration codes put refnum ahead of
// them. A null ref means that no new reference number is expected, so the reply is 2 bytes instead
// of 4. The return value is the acknowledgement; a failed send shows in linkFailed.
int Motor_Class::SendRegistration(int code, int dbl, int* ref) {
  // The corrected ramp values are written back to the motor itself, not just into the command. A
  // rampfactor below 1 would make the end count larger than the start count, and 0 would divide by
  // zero. With a constant of 1000000, a startdelay of 0.005 and a rampfactor of 4 the counts are
  // 5000 and 1250.
  rampsize = std::clamp(rampsize, 1, 5000);
  if (rampfactor < 1) rampfactor = 1;
  const auto startCounts = static_cast<std::int32_t>(TimingConstant * startdelay);
  const auto endCounts = static_cast<std::int32_t>(TimingConstant / rampfactor * startdelay);
  linkFailed = 0;
  CommandStart(code, 0);
  SendShort(code);
  if (code == kCmdReInitSng || code == kCmdReInitDbl) SendShort(refnum);
  // The direction bit goes in the high byte and the movement bit in the low one: 3 and 7 give
  // 0x0307.
  SendShort((dirbit1 << 8) | movbit1);
  SendLong(static_cast<std::int32_t>(stopswitch1));
  SendShort(dir1);
  if (dbl) {
    SendShort((dirbit2 << 8) | movbit2);
    SendLong(static_cast<std::int32_t>(stopswitch2));
    SendShort(dir2);
  }
  SendShort(limstate & 0xFFFF);
  SendShort(homestate & 0xFFFF);
  SendShort(limback & 0xFFFF);
  SendShort(homeback & 0xFFFF);
  SendLong(startCounts);
  SendLong(endCounts);
  SendShort(rampsize & 0xFFFF);
  if (dbl) SendShort(allstopflag & 0xFFFF);
  const int sent = SendCmd(kInitTimeoutMs, ref ? 4 : 2);
  const int ack = RecvShort() & 0xFFFF;
  if (ref) *ref = RecvShort();
  CommandEnd();
  if (sent < 0) linkFailed = 1;
  return ack;
}

// A first registration: the controller's new reference number; one of 15
// or more is reported (the motor keeps it and counts as registered).
int Motor_Class::FirstRegistration(int dbl) {
  const int old = dbl ? refdbl : refsng;
  refnum = 1;
  int ref = -1;
  const int ack = SendRegistration(dbl ? kCmdInitDbl : kCmdInitSng, dbl, &ref);
  // Once the number kept here is 0 or more, later InitSng or InitDbl calls re-register under it
  // instead of asking the controller for another.
  refnum = ref;
  (dbl ? refdbl : refsng) = refnum;
  initsng = dbl ? 0 : 1, initdbl = dbl ? 1 : 0;
  if (refnum >= kMaxRefnum) {
    ShowErrorBoxS(StrPrintf(dbl ? "Error InitDbl %s, refnum=%d>=%d, oldRefDbl=%d"
                                : "Error InitSng %s, refnum=%d>=%d, oldRefSng=%d",
                            name.c_str(), refnum, kMaxRefnum, old));
    return 0;
  }
  return ack == kStatusAccepted ? 1 : 0;
}

// Serves for the first registration and for repeats: with a reference number already held it goes
// to ReInitSng. The result is 1 when the controller accepts. Offline the motor is only marked as
// registered and the result is 0, so 0 alone does not mean a failure.
int Motor_Class::InitSng(int dirbit, int movbit, int dir) {
  if (MotorOffline()) {
    refsng = 1, initsng = 1;
    return 0;
  }
  if (refsng >= 0) return ReInitSng(dirbit, movbit, dir);
  dirbit1 = dirbit, movbit1 = movbit, dir1 = dir;
  // MoveChecksPass tests the output named by lastdirbit1; with trackdirbits off it keeps its
  // earlier value whatever is registered.
  if (trackdirbits) lastdirbit1 = dirbit;
  return FirstRegistration(0);
}

int Motor_Class::InitDbl(int d1, int m1, int r1, int d2, int m2, int r2) {
  if (MotorOffline()) {
    refdbl = 1, initdbl = 1;
    return 0;
  }
  // The two-axis reference is kept apart from refsng, so this test looks only at earlier two-axis
  // registrations.
  if (refdbl >= 0) return ReInitDbl(d1, m1, r1, d2, m2, r2);
  dirbit1 = d1, movbit1 = m1, dir1 = r1, dirbit2 = d2, movbit2 = m2, dir2 = r2;
  if (trackdirbits) lastdirbit1 = d1, lastdirbit2 = d2;
  return FirstRegistration(1);
}

int Motor_Class::ReInitSng(int dirbit, int movbit, int dir) {
  if (MotorOffline()) {
    refsng = 1, initsng = 1;
    return 0;
  }
  // InitSng and ReInitSng pass to each other by the sign of refsng, so either may be called and
  // just one of them sends.
  if (refsng < 0) return InitSng(dirbit, movbit, dir);
  // A two-axis motor stays one: the single set of bits and direction is used for both of its axes.
  if (initdbl) return ReInitDbl(dirbit, movbit, dir, dirbit, movbit, dir);
  dirbit1 = dirbit, movbit1 = movbit, dir1 = dir;
  if (trackdirbits) lastdirbit1 = dirbit;
  const int ack = SendRegistration(kCmdReInitSng, 0, nullptr);
  initdbl = 0, initsng = 1;
  return ack == kStatusAccepted ? 1 : 0;
}

int Motor_Class::ReInitDbl(int d1, int m1, int r1, int d2, int m2, int r2) {
  if (MotorOffline()) {
    refdbl = 1, initdbl = 1;
    return 0;
  }
  if (refdbl < 0) return InitDbl(d1, m1, r1, d2, m2, r2);
  // A motor registered for one axis stays so, and the second axis's values are dropped.
  if (initsng) return ReInitSng(d1, m1, r1);
  dirbit1 = d1, movbit1 = m1, dir1 = r1, dirbit2 = d2, movbit2 = m2, dir2 = r2;
  if (trackdirbits) lastdirbit1 = d1, lastdirbit2 = d2;
  const int ack = SendRegistration(kCmdReInitDbl, 1, nullptr);
  initsng = 0, initdbl = 1;
  return ack == kStatusAccepted ? 1 : 0;
}

// ---- status ----

void Motor_Class::Unregistered(const char* op, int ref) {
  // The label has to fit the number passed in. StatusDbl is the exception among the Dbl operations
  // because it passes refsng.
  ShowErrorBoxS(StrPrintf(
      "Error %s %s, refnum=%d, %s=%d", op, name.c_str(), refnum,
      std::string(op).find("Dbl") != std::string::npos && std::string(op) != "StatusDbl" ? "RefDbl"
                                                                                         : "RefSng",
      ref));
  MotorRepaintRequest();
}

int Motor_Class::SendStatus(int code) {
  linkFailed = 0;
  CommandStart(code, 0);
  SendShort(code);
  SendShort(refnum);
  const int sent = SendCmd(kStatusTimeoutMs, 4);
  // The reply is two shorts; the first is read only to reach the status behind it.
  RecvShort();
  const int status = RecvShort() & 0xFFFF;
  CommandEnd();
  if (sent < 0) linkFailed = 1;
  return status;
}

// Offline and unregistered both answer 0, the latter after an error box, so a 0 does not prove
// that the controller replied.
int Motor_Class::StatusSng() {
  if (MotorOffline()) return 0;
  if (initdbl) return StatusDbl();
  if (refnum < 0) {
    Unregistered("StatusSng", refsng);
    return 0;
  }
  return SendStatus(kCmdStatusSng);
}

int Motor_Class::StatusDbl() {
  if (MotorOffline()) return 0;
  if (initsng) return StatusSng();
  if (refnum < 0) {
    Unregistered("StatusDbl", refsng);
    return 0;
  }
  return SendStatus(kCmdStatusDbl);
}

// Chooses the home switch and the stop count, then registers again. Type 0 takes the fine switch
// with the limit count, 1 the coarse switch with scounthomc, 2 the coarse switch with scounthomf,
// and other values the coarse switch with the limit count. The result is 0 whatever the controller
// answered.
int Motor_Class::SwitchSetSelect(int type) {
  int h1 = homecoarsebit1;
  homestate = homestatecoarse;
  homeback = homebackcoarse;
  int count = scountlim;
  if (type == 0) {
    h1 = homefinebit1, homestate = homestatefine, homeback = homebackfine;
  } else if (type == 1) {
    count = scounthomc;
  } else if (type == 2) {
    count = scounthomf;
  }
  // The word must be rebuilt before InitSng, which is what sends it.
  SetStopSwitchesSng(limupper1, limlower1, h1, count);
  InitSng(dirbit1, movbit1, dir1);
  return 0;
}

// Uses the same types as SwitchSetSelect. The switch bits are chosen per axis, but homestate and
// homeback are sent once per motor, so both axes share them.
int Motor_Class::SwitchSetSelectDbl(int type) {
  int h1 = homecoarsebit1, h2 = homecoarsebit2;
  homestate = homestatecoarse;
  homeback = homebackcoarse;
  int count = scountlim;
  if (type == 0) {
    h1 = homefinebit1, h2 = homefinebit2, homestate = homestatefine, homeback = homebackfine;
  } else if (type == 1) {
    count = scounthomc;
  } else if (type == 2) {
    count = scounthomf;
  }
  SetStopSwitchesDbl(limupper1, limlower1, h1, limupper2, limlower2, h2, count);
  InitDbl(dirbit1, movbit1, dir1, dirbit2, movbit2, dir2);
  return 0;
}

// ---- moves ----

void Motor_Class::HomeLogMove(int mode, long made1, long made2, bool dbl) {
  if (!MotorHomeLog) return;
  if (DDE_mode.load() != 0) {
    DDE_Return += dbl ? StrPrintf(" RSteps1 = %ld,  RSteps2 = %ld ", made1, made2)
                      : StrPrintf(" RSteps = %ld  ", made1);
  }
  // During a remote command the reply above gets the steps of each logged move, whatever its mode;
  // the file takes only home approaches.
  if (mode != kMoveHomeApproach) return;
  std::FILE* f = std::fopen((platform::ProgramFolder() + "mtrhome.log").c_str(), "a");
  if (!f) {
    ShowErrorBox("Could not open motor home log file.");
    return;
  }
  char stamp[32] = {};
  TimeStamp24Copy(stamp);
  const std::string line = dbl ? StrPrintf("%s,%15s, %ld, %ld\n", stamp, name.c_str(), made1, made2)
                               : StrPrintf("%s, %17s, %ld\n", stamp, name.c_str(), made1);
  std::fputs(line.c_str(), f);
  std::fclose(f);
}

// Sends a single move and waits for its result, without override checks or backlash; those belong
// to MoveSng. Afterwards remaining1 holds the steps that were not made.
int Motor_Class::MoveSngLow(int steps, int mode) {
  if (MotorOffline()) return 0;
  remaining1 = remaining2 = 0;
  if (refnum < 0) {
    Unregistered("MoveSngLow", refsng);
    return 0;
  }
  if (initdbl) return MoveDblLow(steps, 0, mode);
  // A move of 0 steps is not sent; the caller gets the current status instead.
  if (steps == 0) return StatusSng();
  linkFailed = 0;
  CommandStart(kCmdMoveSng, 0);
  SendShort(kCmdMoveSng);
  SendShort(refnum);
  SendShort(mode);
  SendLong(static_cast<std::int32_t>(StepsOnWire(steps)));
  // The reply is two shorts and a long, 8 bytes; the two-axis reply has a second long and so 12.
  const int sent = SendCmd(MoveTimeout(steps, startdelay), 8);
  RecvShort();
  const int status = RecvShort() & 0xFFFF;
  remaining1 = RecvLong();
  CommandEnd();
  if (sent < 0) linkFailed = 1;
  // Only the first move that stops short is recorded. firstStopFull keeps the moves that follow
  // from overwriting it.
  if (remaining1 != 0 && !firstStopFull) {
    firstStop[0] = remaining1, firstStop[1] = steps, firstStop[2] = firstStop[3] = 0;
    firstStopFull = 1;
  }
  // This may open a command of its own, so it has to come after CommandEnd.
  ControllerClockSync();
  // Steps made are those asked for less those left: -500 with 120 left logs 380.
  HomeLogMove(mode, std::labs(steps) - remaining1, 0, false);
  return status;
}

int Motor_Class::MoveDblLow(int steps1, int steps2, int mode) {
  if (MotorOffline()) return 0;
  remaining1 = remaining2 = 0;
  if (refnum < 0) {
    Unregistered("MoveDblLow", refdbl);
    return 0;
  }
  if (initsng) return MoveSngLow(steps1, mode);
  if (steps1 == 0 && steps2 == 0) return StatusDbl();
  linkFailed = 0;
  CommandStart(kCmdMoveDbl, 0);
  SendShort(kCmdMoveDbl);
  SendShort(refnum);
  SendShort(mode);
  SendLong(static_cast<std::int32_t>(StepsOnWire(steps1)));
  SendLong(static_cast<std::int32_t>(StepsOnWire(steps2)));
  // The axis with more steps sets the time-out: 2000 and -9000 are timed as 9000.
  const int sent =
      SendCmd(MoveTimeout(std::max(std::labs(steps1), std::labs(steps2)), startdelay), 12);
  RecvShort();
  const int status = RecvShort() & 0xFFFF;
  remaining1 = RecvLong();
  remaining2 = RecvLong();
  CommandEnd();
  if (sent < 0) linkFailed = 1;
  if ((remaining1 != 0 || remaining2 != 0) && !firstStopFull) {
    firstStop[0] = remaining1, firstStop[1] = steps1, firstStop[2] = remaining2,
    firstStop[3] = steps2;
    firstStopFull = 1;
  }
  ControllerClockSync();
  HomeLogMove(mode, std::labs(steps1) - remaining1, std::labs(steps2) - remaining2, true);
  return status;
}

// An override counts only when three reads in a row find it active, so a short pulse does not
// block a move. Either pair is enough, and it need not be the same one each time. No wait comes
// before the first read: with waitMs 100 an active override takes about 200 ms to confirm, while
// an inactive one returns at once.
bool Motor_Class::OverrideReads(int bit1, int state1, int bit2, int state2, int waitMs) {
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && waitMs > 0) WaitWithMessages(waitMs);
    const bool active =
        InputBitMatchesStrict(bit1, state1) != 0 || InputBitMatchesStrict(bit2, state2) != 0;
    if (!active) return false;
  }
  return true;
}

namespace {
std::string MasterText(const std::string& name) {
  const MasterOverrideSettings& m = MasterOverride();
  return StrPrintf("Can not move motor: %s.\nMaster Override Active: bits=%d,%d, states=%d,%d\n%s",
                   name.c_str(), m.masterbit1, m.masterbit2, m.masterstate1, m.masterstate2,
                   m.message.c_str());
}
}  // namespace

// The checks before a move: the I/O card's loop on each direction output,
// the master override and the motor's own override (three reads, waitMs
// apart). False, after the message and a repaint request, when refused.
bool Motor_Class::MoveChecksPass(bool dbl, int waitMs) {
  // The loop check switches the direction outputs, so it must be finished before the move command
  // goes out. The second axis is tested only for a two-axis move.
  if (!IoCardLoopCheck(lastdirbit1, lastdirbit1) ||
      (dbl && !IoCardLoopCheck(lastdirbit2, lastdirbit2))) {
    MotorRepaintRequest();
    return false;
  }
  const MasterOverrideSettings& m = MasterOverride();
  std::string refusal;
  // A negative masterbit1 turns the master override off even if a second pair is set. The master
  // is asked first, so its message wins when both overrides are active.
  if (m.masterbit1 >= 0 &&
      OverrideReads(m.masterbit1, m.masterstate1, m.masterbit2, m.masterstate2, waitMs)) {
    refusal = MasterText(name);
  } else if (overridebit1 >= 0 && ownOverrideEnable &&
             OverrideReads(overridebit1, overridestate1, overridebit2, overridestate2, waitMs)) {
    refusal = OwnText();
  } else {
    return true;
  }
  ShowErrorBoxS(refusal);
  MotorRepaintRequest();
  return false;
}

std::string Motor_Class::OwnText() const {
  return StrPrintf("Can not move motor: %s.\nOverride Active: bits=%d,%d, states=%d,%d\n%s",
                   name.c_str(), overridebit1, overridebit2, overridestate1, overridestate2,
                   overridemessage.c_str());
}

namespace {
// Tells whether a move needs an overshoot so that it ends in the direction of backlash's sign.
// With backlash 50 a move of -300 runs against that sign and needs it, while +300 does not unless
// lashalways is set. On two axes one such move is enough. The home approach and the two search
// modes are never lashed.
bool LashApplies(int backlash, int lashalways, int mode, int steps1, int steps2) {
  if (backlash == 0 || mode == kMoveHomeApproach || mode == kMoveLongSearch ||
      mode == kMoveSensorSearch)
    return false;
  const int against = -backlash > 0 ? 1 : -1;
  return lashalways || (steps1 != 0 && (steps1 > 0 ? 1 : -1) == against) ||
         (steps2 != 0 && (steps2 > 0 ? 1 : -1) == against);
}
}  // namespace

int Motor_Class::MoveSng(int steps, int mode) {
  // A refused move returns 0, as a good status may, so callers need this flag to tell them apart.
  // It is cleared on each call, offline too.
  moveRefused = 0;
  linkFailed = 0;
  if (MotorOffline()) return 0;
  remaining1 = remaining2 = 0;
  if (refnum < 0) {
    moveRefused = 1;
    Unregistered("MoveSng", refsng);
    return 0;
  }
  if (initdbl) return MoveDbl(steps, 0, mode);
  if (steps == 0) return StatusSng();
  if (!MoveChecksPass(false, 100)) {
    moveRefused = 1;
    return 0;
  }
  if (!LashApplies(backlash, lashalways, mode, steps, 0)) return MoveSngLow(steps, mode);
  // With steps -300 and backlash 50 the motor goes -350 and then +50, ending at -300. The statuses
  // are combined, so a bit raised in either part survives, but remaining1 holds only the last
  // part's value.
  int status = MoveSngLow(steps - backlash, mode);
  // After a lost link it is not known how far the first part went, so the later parts are not
  // sent.
  if (!linkFailed) status |= MoveSngLow(backlash, mode);
  // An extra swing with no net travel: a backlash2 of 20 moves -20 and then +20.
  if (backlash2 != 0 && !linkFailed) {
    status |= MoveSngLow(-backlash2, kMoveLash2);
    if (!linkFailed) status |= MoveSngLow(backlash2, kMoveLash2);
  }
  return status;
}

int Motor_Class::MoveDbl(int steps1, int steps2, int mode) {
  moveRefused = 0;
  linkFailed = 0;
  if (MotorOffline()) return 0;
  remaining1 = remaining2 = 0;
  if (refnum < 0) {
    moveRefused = 1;
    Unregistered("MoveDbl", refdbl);
    return 0;
  }
  if (initsng) return MoveSng(steps1, mode);
  if (steps1 == 0 && steps2 == 0) return StatusDbl();
  // The override reads follow each other without a pause here, against 100 ms between them in
  // MoveSng.
  if (!MoveChecksPass(true, 0)) {
    moveRefused = 1;
    return 0;
  }
  if (!LashApplies(backlash, lashalways, mode, steps1, steps2))
    return MoveDblLow(steps1, steps2, mode);
  // Both axes make the detour even if only one needs it. Steps of -300 and 0 with backlash 50
  // become -350 and -50, then +50 and +50, so the second axis returns to its start.
  int status = MoveDblLow(steps1 - backlash, steps2 - backlash, mode);
  if (!linkFailed) status |= MoveDblLow(backlash, backlash, mode);
  if (backlash2 != 0 && !linkFailed) {
    status |= MoveDblLow(-backlash2, -backlash2, kMoveLash2);
    if (!linkFailed) status |= MoveDblLow(backlash2, backlash2, kMoveLash2);
  }
  return status;
}

// Asks the question of MoveChecksPass without a move and with reads 50 ms apart. The message
// appears only on request, so it can also be used for silent polling.
bool Motor_Class::MasterOverrideActive(int showMessage) {
  const MasterOverrideSettings& m = MasterOverride();
  if (MotorOffline() || m.masterbit1 < 0) return false;
  if (!OverrideReads(m.masterbit1, m.masterstate1, m.masterbit2, m.masterstate2, 50)) return false;
  if (showMessage) {
    ShowErrorBoxS(MasterText(name));
    MotorRepaintRequest();
  }
  return true;
}

bool Motor_Class::OwnOverrideActive(int showMessage) {
  // The motor's own override needs more than the master's: the motor must be present and
  // registered, and ownOverrideEnable must be set.
  if (MotorOffline() || present == 0 || !(initsng || initdbl) || overridebit1 < 0 ||
      !ownOverrideEnable)
    return false;
  if (!OverrideReads(overridebit1, overridestate1, overridebit2, overridestate2, 50)) return false;
  if (showMessage) {
    ShowErrorBoxS(OwnText());
    MotorRepaintRequest();
  }
  return true;
}

// Not the plain opposite of OwnOverrideActive: ownOverrideEnable is not looked at here. A motor
// that is offline, absent or unregistered answers 1.
int Motor_Class::OverrideInactive() {
  if (MotorOffline() || present == 0 || !(initsng || initdbl)) return 1;
  return OverrideReads(overridebit1, overridestate1, overridebit2, overridestate2, 100) ? 0 : 1;
}

// Writes 0 and then 1 to the output and expects to read each back, with up to three tries. A bad
// read followed by a good one is only logged as a warning; three bad ones fail the check. A bit of
// -1 skips the test, and after a pass the output is left at 1.
bool Motor_Class::IoCardLoopCheck(int outBit, int inBit) {
  if (MotorOffline() || outBit == -1 || inBit == -1) return true;
  // Phase 0: the output at 0 must read back 0.
  bool sawOne = false;
  // Starting from the wrong value makes the loop run at least once; the same holds for the 0 in
  // phase 1.
  int v = 1;
  for (int i = 0; i < 3 && v == 1; ++i) {
    WriteOutputBit(outBit, 0);
    v = ReadInputBit(inBit);
    if (v == 1) sawOne = true;
  }
  // A lost link was reported as such (its flag taken down): the card is
  // not to blame.
  if (v == 1 && SysInitFlagsHave(0x0008) == 0) return false;
  if (v == 1) {
    ShowErrorBoxS(
        StrPrintf("IO Card Error #0.%d\nThe hardware needs to be reinitialized.", outBit));
    return false;
  }
  if (sawOne) LogMessageS(StrPrintf("IO Card Warning #0.%d", outBit));
  // Phase 1: at 1 it must read back 1.
  bool sawZero = false;
  v = 0;
  // Any reading other than 1 counts as wrong here, while phase 0 objects only to a 1.
  for (int i = 0; i < 3 && v != 1; ++i) {
    WriteOutputBit(outBit, 1);
    v = ReadInputBit(inBit);
    if (v != 1) sawZero = true;
  }
  if (v != 1 && SysInitFlagsHave(0x0008) == 0) return false;
  if (v != 1) {
    ShowErrorBoxS(
        StrPrintf("IO Card Error #1.%d\nThe hardware needs to be reinitialized.", outBit));
    return false;
  }
  if (sawZero) LogMessageS(StrPrintf("IO Card Warning #1.%d", outBit));
  return true;
}

// Steps each axis until its full-step input matches, in up to three rounds of count moves. The
// result has 1 added when the first axis fails and 2 when the second does, so 0 means found, or
// offline. The moves go straight to MoveDblLow, without override checks or backlash.
int Motor_Class::FullStepSeek(int count, int dir, int alternate, int* out1, int* out2) {
  if (MotorOffline()) return 0;
  dir = dir < 0 ? -1 : 1;
  int result = 0;
  auto seekAxis = [&](int axis, int bit, int act, int* out) {
    // An input that already matches leaves the axis where it is, with 0 as its net travel.
    bool found = InputBitMatches(bit, act) != 0;
    int net = 0;
    for (int round = 0; round < 3 && !found; ++round) {
      // A failed round drives back by its net travel, so the next one counts from the same start
      // again.
      net = 0;
      for (int j = 1; j <= count && !found; ++j) {
        int size = dir;
        // The steps grow and change sign, which widens the search around the start: +1, -2, +3, -4
        // reach the positions +1, -1, +2, -2.
        if (alternate) size = (j % 2 == 1 ? 1 : -1) * j * dir;
        if (axis == 1)
          MoveDblLow(size, 0, kMoveLash2);
        else
          MoveDblLow(0, size, kMoveLash2);
        net += size;
        found = InputBitMatches(bit, act) != 0;
      }
      if (!found) {
        if (axis == 1)
          MoveDblLow(-net, 0, kMoveLash2);
        else
          MoveDblLow(0, -net, kMoveLash2);
        WaitWithMessages(static_cast<int>(settleWaitMs));
      }
    }
    if (out) *out = net;
    return found;
  };
  if (!seekAxis(1, fullstepbit1, fullstepact1, out1)) result |= 1;
  if (initdbl && !seekAxis(2, fullstepbit2, fullstepact2, out2)) result |= 2;
  return result;
}

// ---- diagnostics ----

void Motor_Class::MotorParamString(std::string& out, int twoAxis) {
  // The text is appended to what out already holds. The active values are read from the inputs
  // during this call, so they show the switches as they are now, not at the last move.
  out += StrPrintf(
      "name=%s, rampsize=%d,startdelay=%g, rampfactor=%g, backlash=%d, backlash2=%d, "
      "lashalways=%d, scountnow,lim,homc,homf=%d,%d,%d,%d, wstep1=%g, wstep2=%g",
      name.c_str(), rampsize, startdelay, rampfactor, backlash, backlash2, lashalways, scountnow,
      scountlim, scounthomc, scounthomf, wstep1, wstep2);
  auto axis = [&](int n, int lo, int up, int hc, int hf) {
    out += StrPrintf(
        "limlower%d=%d, limupper%d=%d, limstate%d=%d, loweractive%d=%d, upperactive%d=%d, "
        "limback%d=%d, homecoarsebit%d=%d, homefinebit%d=%d, homestate%d=%d, homeactive%d=%d, ",
        n, lo, n, up, n, limstate, n, InputBitMatches(lo, limstate), n,
        InputBitMatches(up, limstate), n, limback, n, hc, n, hf, n, homestate, n,
        InputBitMatches(hc, homestate));
  };
  axis(1, limlower1, limupper1, homecoarsebit1, homefinebit1);
  if (twoAxis) axis(2, limlower2, limupper2, homecoarsebit2, homefinebit2);
  out += StrPrintf("dirbit1=%d, movbit1=%d, dir1=%d", dirbit1, movbit1, dir1);
  if (twoAxis) out += StrPrintf(", dirbit2=%d, movbit2=%d, dir2=%d", dirbit2, movbit2, dir2);
  out +=
      StrPrintf(", refsng=%d, refdbl=%d, initsng=%d, initdbl=%d", refsng, refdbl, initsng, initdbl);
}

void Motor_Class::MotorStatusString(std::string& out) {
  const char* n = name.c_str();
  out += StrPrintf("\n%s: refsng=%d, refdbl=%d, initsng=%d, initdbl=%d, mif=0x%0x, sif=0x%0x", n,
                   refsng, refdbl, initsng, initdbl, mif, SysInitFlags.load());
  // An axis with a PulsePer of 0 prints 0 units per pulse instead of dividing by zero.
  out += StrPrintf("\n%s: PulsePer=%g,%g,  UnitsPer=%g,%g", n, PulsePer1, PulsePer2,
                   PulsePer1 != 0 ? 1 / PulsePer1 : 0.0, PulsePer2 != 0 ? 1 / PulsePer2 : 0.0);
  out += StrPrintf("\n%s: dirbit1=%d, movbit1=%d, dir1=%d;  dirbit2=%d, movbit2=%d, dir2=%d", n,
                   dirbit1, movbit1, dir1, dirbit2, movbit2, dir2);
  out += StrPrintf("\n%s: ramp=%d,%g,%g; lash=%d,%d; always=%d; scount=%d,%d,%d,%d, wstep=%g,%g", n,
                   rampsize, startdelay, rampfactor, backlash, backlash2, lashalways, scountnow,
                   scountlim, scounthomc, scounthomf, wstep1, wstep2);
  // The back-off distances are printed in steps and in units: a limback of 200 at 2000 pulses per
  // unit shows as 200,0.100.
  auto axis = [&](int a, int lo, int up, double dir, int hc, int hf, int fu, double pp) {
    out += StrPrintf(
        "\n%s: limbit%d=%d,%d, limact%d=%d, limback%dp,u=%d,%.3f, homedir=%g, "
        "homebit%dc,fi,fu=%d,%d,%d, homeact%d=%d, homeback%dp,u=%d,%.3f, fullact%d=%d",
        n, a, lo, up, a, limstate, a, limback, pp != 0 ? limback / pp : 0.0, dir, a, hc, hf, fu, a,
        homestate, a, homeback, pp != 0 ? homeback / pp : 0.0, a,
        a == 1 ? fullstepact1 : fullstepact2);
  };
  axis(1, limlower1, limupper1, homedir1, homecoarsebit1, homefinebit1, fullstepbit1, PulsePer1);
  axis(2, limlower2, limupper2, homedir2, homecoarsebit2, homefinebit2, fullstepbit2, PulsePer2);
  out += StrPrintf("\n%s: cnf: homebit1co,fi=%d,%d, homebit2co,fi=%d,%d, homeactco,fi=%d,%d", n,
                   homecoarsebit1cnf, homefinebit1cnf, homecoarsebit2cnf, homefinebit2cnf,
                   homestatecoarsecnf, homestatefinecnf);
  out +=
      StrPrintf("\n%s: VerifyBit=%d,%d,%d State=%d,%d,%d  ValidateBit=%d,%d State=%d,%d", n,
                switchSet.bit1, switchSet.bit2, switchSet.bit3, switchSet.state1, switchSet.state2,
                switchSet.state3, validatebit1, validatebit2, validatestate1, validatestate2);
}

// ---- controller timing and clock ----

int ComputerSpeedGet() {
  // A stored constant above 0 is used as it is. Otherwise the controller measures one, provided
  // that its clock is available, and the result is saved so that later starts can skip the wait.
  TimingConstant = 0;
  if (MotorOffline()) return 0;
  std::sscanf(HardwareCnfGet("Motors", "Computerspeed5", "").c_str(), "%lf", &TimingConstant);
  // ClockChecked makes this a one-time question, while the constant is read again on each online
  // call.
  if (!ClockChecked) {
    ClockChecked = 1;
    CommandStart(kCmdClockCheck, 0);
    SendShort(kCmdClockCheck);
    SendCmd(8000, 4);
    RecvShort();
    ClockAvailable = RecvShort();
    CommandEnd();
    // Works only now that ClockAvailable has been read from the reply.
    ControllerClockSync();
  }
  if (TimingConstant > 0) return 0;
  if (!ClockAvailable) {
    ShowInfoBox(
        "Computer speed needs to be determined, but CMOS clock not presently available.\nShutting "
        "down the computer and resarting Windows should correct the problem");
    return 0;
  }
  ShowInfoBox("Going to determine computer speed.\nThis will take about 3 minutes.");
  // Built in place: GCC 12 warns falsely on a temporary string plus text.
  std::string status(38, ' ');
  status += "\nDetermining computer speed ...";
  HardwareStatusText(status);
  CommandStart(kCmdTimingMeasure, 0);
  SendShort(kCmdTimingMeasure);
  // The time-out of four minutes leaves room beyond the three announced to the operator.
  SendCmd(240000, 6);
  RecvShort();
  TimingConstant = RecvLong();
  CommandEnd();
  ControllerClockSync();
  if (TimingConstant <= 0) {
    // The default is not written to the configuration, so the next call measures again.
    TimingConstant = 1000000;
    ShowErrorBox(
        "Computer Speed could not be determined so a default value will be used. \nPlease contact "
        "Brindel Company for assistance.");
  } else {
    HardwareCnfPut("Motors", "Computerspeed5", StrPrintf("%lf", TimingConstant).c_str());
  }
  status.assign(38, ' ');
  status += '\n';
  status.append(41, ' ');
  HardwareStatusText(status);
  return 0;
}

void ControllerClockSync() {
  // These tests let the move methods call this after each move without asking first whether a
  // clock can be read.
  if (MotorOffline() || MotorMovingFlag || LowLevelTimeCorrection || RemoteLink.load() != 0 ||
      !ClockAvailable || !WindowsTimeCorrection)
    return;
  CommandStart(kCmdClockRead, 0);
  SendShort(kCmdClockRead);
  SendShort(0);
  const int sent = SendCmd(8000, 14);
  RecvShort();
  std::tm t{};
  // The fields must be read in the order sent: hour, minute, second, year, month, day. With the
  // leading short they make 14 bytes. std::tm counts years from 1900 and months from 0, so 2024
  // and 3 become 124 and 2.
  t.tm_hour = RecvShort();
  t.tm_min = RecvShort();
  t.tm_sec = RecvShort();
  t.tm_year = RecvShort() - 1900;
  t.tm_mon = RecvShort() - 1;
  t.tm_mday = RecvShort();
  // -1 lets mktime work out daylight saving itself; the controller's time is taken as local time.
  t.tm_isdst = -1;
  CommandEnd();
  // Tested only after CommandEnd, so a failed send does not leave the command open. The old offset
  // then stays.
  if (sent < 0) return;
  // The computer's clock stays as it is: only the controller's offset is kept.
  const std::time_t controller = std::mktime(&t);
  if (controller == static_cast<std::time_t>(-1)) return;
  // Positive when the controller's clock is ahead of the computer's.
  ControllerClockOffset = std::difftime(controller, std::time(nullptr));
  LogMessageS(StrPrintf("Controller clock offset: %.0f s", ControllerClockOffset));
}
