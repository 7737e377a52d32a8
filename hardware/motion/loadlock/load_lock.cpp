// The load-lock object: configuration, valve and flow groups, valve states,
// the purge record and the purge-monitor thread.
#include "hardware/motion/loadlock/load_lock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/command_lock.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/win_types.h"
#include "remote/dde_args.h"

// Reads the load lock's settings and switches its flow, fan and valve outputs by numbered states.
// LoadLockConfig fills one table per group ahead of time, so applying a state is a lookup and a
// write to the link. LoadLockStateSet sends a state to the groups in turn under a mutex, since the
// procedures and the background purge thread both do so. PurgeThreadStart opens the valves and
// starts that thread, which polls until the purge-done input, the time limit or PurgeStop ends it.
// The age of the last verified purge decides whether a purge is extended and whether
// initialisation offers one, so the configuration has to be read first.
LoadLock_Class LoadLock;
LoadLockSwitch PurgeRequestOut{-1, -1};
LoadLockSwitch PurgeDoneIn{-1, -1};
// Atomic because the purge thread and its callers read and write them without a common lock.
std::atomic<int> PurgeStop{0}, PurgeThreadRunning{0}, PurgeLinkBusy{0}, PurgeStarting{0};
std::atomic<int> PurgeCheckActive{0};
// Both start at -1; the scans' purge check overwrites them with its readings.
double VuvLevel = -1.0, VuvWvl = -1.0;
int LoadLockFitted = 0, LoadLockPresent = 0;

namespace {

constexpr std::uint32_t kLoadLockAllInit = 0xFF;
// One divided by the 86,400,000 ms of a day: 34,560,000 ms gives 0.4 days.
constexpr double kMsPerDayInverse = 1.1574074074074074e-8;

// One state change at a time: the purge-monitor thread applies states
// beside the procedures and the scans' check. Taken before the link.
std::mutex LoadLockStateMutex;

// The purge-monitor thread and the start of its clock.
std::mutex LoadLockThreadMutex;
std::thread LoadLockPurgeThread;
std::atomic<std::uint32_t> LoadLockThreadStart{0};
// Time limit of the purge thread in ms, kept apart from timedPurge so that the thread reads an
// atomic and not a plain double.
std::atomic<double> LoadLockThreadTimedMs{180000.0};

bool LoadLockInitialised() { return SysInitFlagsHave(kLoadLockAllInit) != 0; }

std::string LoadLockKey(const char* key) { return HardwareCnfGet("loadlock", key, ""); }

// Reads up to n "%i" values of a key into out (those present replace).
void LoadLockInts(const std::string& key, int* out, int n) {
  // Parsing stops at the first text that is no number, and the rest of out keeps the caller's
  // defaults. Only white space separates values: "1 2" sets two, "1,2" just the first. Base 0
  // takes 0x1F as 31 and also 010 as octal 8.
  const std::string t = HardwareCnfGetS("loadlock", key, "");
  const char* p = t.c_str();
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 0);
    if (end == p) break;
    out[i] = static_cast<int>(v);
    p = end;
  }
}

// Same rules as LoadLockInts, with strtod: values after an unreadable one are ignored and their
// defaults stay.
void LoadLockDoubles(const std::string& key, double* out, int n) {
  const std::string t = HardwareCnfGetS("loadlock", key, "");
  const char* p = t.c_str();
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) break;
    out[i] = v;
    p = end;
  }
}

// The common refusals of a group before it touches the link.
int LoadLockGroupRefusal(const LoadLockValveGroup& g, int s) {
  // The order fixes which code is returned when several apply: a system that is not initialised
  // hides a missing configuration, which hides a bad state number. The range check also guards the
  // table lookups of both SetState methods.
  if (!LoadLockInitialised()) return kLoadLockGroupNotInit;
  if (g.initialised == 0) return kLoadLockGroupNoConfig;
  if (s < 0 || s >= kLoadLockStates) return kLoadLockGroupBadState;
  return 0;
}

// Keeps 0 <= minWait <= timedPurge and minWait <= timeOut. minWait goes first because the other
// two are raised to it: 60, 20 and 1800 s become 60, 60 and 1800 s.
void LoadLockClampTimes(LoadLock_Class& l) {
  l.minWait = std::max(l.minWait, 0.0);
  l.timedPurge = std::max(l.timedPurge, l.minWait);
  l.timeOut = std::max(l.timeOut, l.minWait);
}

}  // namespace

// An unfitted switch (bit -1) counts as inactive, and its bit number never reaches the input read.
int SwitchActive(const LoadLockSwitch& s) {
  return s.bit >= 0 && InputBitMatches(s.bit, s.state) != 0 ? 1 : 0;
}

// The 5.0 of state 0 matters beyond that state: Config copies rates[0] to all the states when the
// file gives no rates.
LoadLockFlowGroup::LoadLockFlowGroup(const char* n) {
  name = n;
  rates.fill(0.0);
  rates[0] = 5.0;
  values.fill(0);
}

// Starts again from the defaults, so a key removed from the file does not leave its former value
// behind. Then it reads the config line, fills the rate table and turns each rate into the port
// value that SetState sends.
void LoadLockFlowGroup::Config() {
  *this = LoadLockFlowGroup(name.c_str());
  int ints[8] = {enabled, port, portMask, xorMask, strobeBit, strobeState, countLow, countHigh};
  LoadLockInts(name + "config", ints, 8);
  double dbl[3] = {scaleLow, scaleHigh, rates[0]};
  {
    // The three doubles follow the eight integers.
    const std::string t = HardwareCnfGetS("loadlock", name + "config", "");
    const char* p = t.c_str();
    // Walks past the eight integers merely to find where the doubles begin. A line with fewer than
    // eight leaves the three doubles at their defaults.
    for (int i = 0; i < 8; ++i) {
      char* end = nullptr;
      std::strtol(p, &end, 0);
      if (end == p) break;
      p = end;
      if (i == 7) {
        for (double& d : dbl) {
          const double v = std::strtod(p, &end);
          if (end == p) break;
          d = v;
          p = end;
        }
      }
    }
  }
  enabled = ints[0], port = ints[1], portMask = ints[2], xorMask = ints[3];
  strobeBit = ints[4], strobeState = ints[5], countLow = ints[6], countHigh = ints[7];
  scaleLow = dbl[0], scaleHigh = dbl[1], rates[0] = dbl[2];
  // The first value of "rates1" is read alone and spread over all 50 states before the full tables
  // are read over it. So "20" gives every state 20, while "20 30" gives state 1 the rate 30 and
  // leaves the others at 20.
  LoadLockDoubles(name + "rates1", &rates[0], 1);
  std::fill(rates.begin() + 1, rates.end(), rates[0]);
  // Five keys of ten values each: state 12 is the third value of "rates2".
  for (int k = 0; k < 5; ++k)
    LoadLockDoubles(name + "rates" + std::to_string(k + 1),
                    &rates[static_cast<std::size_t>(k) * 10], 10);
  for (int s = 0; s < kLoadLockStates; ++s) {
    double r = rates[static_cast<std::size_t>(s)];
    // std::clamp is undefined when its low bound exceeds its high one, so a reversed scale skips
    // the limit.
    if (scaleHigh >= scaleLow) r = std::clamp(r, scaleLow, scaleHigh);
    rates[static_cast<std::size_t>(s)] = r;
    const double span = scaleHigh - scaleLow;
    // The 0.5 makes the later cut to int round to the nearest count, and a zero span adds nothing
    // instead of dividing by zero. With the default scale 0 to 100 and counts 0 to 255, a rate of
    // 5 gives 12.75 + 0.5 = 13.25, so 13; an xorMask of 0xFF would turn that into 242.
    const double v = countLow + (span != 0 ? r * (countHigh - countLow) / span : 0.0) + 0.5;
    values[static_cast<std::size_t>(s)] = static_cast<int>(v) ^ xorMask;
  }
  initialised = 1;
}

int LoadLockFlowGroup::SetState(int s) {
  // A disabled group is no error: it reports 0, so that it does not spoil the combined result of
  // LoadLockStateSet.
  if (enabled == 0) return 0;
  if (const int r = LoadLockGroupRefusal(*this, s); r != 0) return r;
  if (port <= 0) return kLoadLockGroupNoPort;
  if (CommandAlive(0) == 0) return kLoadLockGroupNoLink;
  // Set after the refusals, so a refused call leaves the previous state on record.
  state = s;
  const int old = ReadPioByte(port);
  // Changes just the bits in portMask, as other outputs may share the port. With mask 0x0F, an old
  // byte of 0xA3 and a value of 0x0D, the port gets 0xAD.
  WritePioByte(port, (values[static_cast<std::size_t>(s)] & portMask) | (old & ~portMask & 0xFF));
  rate = rates[static_cast<std::size_t>(s)];
  // The strobe pulse must follow the data: the bit goes to its active level and then back to the
  // opposite one.
  WriteOutputBit(strobeBit, strobeState);
  WriteOutputBit(strobeBit, strobeState != 0 ? 0 : 1);
  return 0;
}

LoadLockBitGroup::LoadLockBitGroup(const char* n, int activeLevel, int defValue) {
  name = n;
  level = activeLevel;
  defaultValue = defValue;
  stateValues.fill(defValue);
  levels.fill(0);
}

// The constructor needs level and defaultValue, so the present ones are handed back to it and
// remain the defaults for a config line that does not give them.
void LoadLockBitGroup::Config() {
  *this = LoadLockBitGroup(name.c_str(), level, defaultValue);
  int c[4] = {enabled, bit, level, defaultValue};
  LoadLockInts(name + "config", c, 4);
  enabled = c[0], bit = c[1], level = c[2], defaultValue = c[3];
  stateValues.fill(defaultValue);
  // As with the flow rates, one value in "states1" would otherwise set state 0 alone; here it is
  // read first, but the other states keep defaultValue unless the tables name them.
  LoadLockInts(name + "states1", &stateValues[0], 1);
  for (int k = 0; k < 5; ++k)
    LoadLockInts(name + "states" + std::to_string(k + 1),
                 &stateValues[static_cast<std::size_t>(k) * 10], 10);
  // Turns on/off into the output level: an "on" state gives the active level, an "off" state its
  // opposite. With level 0, as the main valve has by default, on writes 0 and off writes 1.
  for (int s = 0; s < kLoadLockStates; ++s)
    levels[static_cast<std::size_t>(s)] =
        (stateValues[static_cast<std::size_t>(s)] != 0) == (level != 0) ? 1 : 0;
  initialised = 1;
}

int LoadLockBitGroup::SetState(int s) {
  if (enabled == 0) return 0;
  if (const int r = LoadLockGroupRefusal(*this, s); r != 0) return r;
  if (CommandAlive(0) == 0) return kLoadLockGroupNoLink;
  state = s;
  WriteOutputBit(bit, levels[static_cast<std::size_t>(s)]);
  return 0;
}

LoadLock_Class::LoadLock_Class() = default;

// Each setting gets its default first and the file then replaces what it holds. The order counts:
// waitMode comes before LoadLockFitted, normalAngle before loadAngle, and the times are clamped
// before the thread's limit is taken from them.
void LoadLock_Class::LoadLockConfig() {
  double wc[5] = {0, 15, 1570, -1, 90};
  {
    int wi[2] = {0, 15};
    // The first two values are integers and may be written in hex, the last three are doubles. The
    // text is therefore read twice, the second time stepping over the integers.
    LoadLockInts("waitconfig", wi, 2);
    wc[0] = wi[0], wc[1] = wi[1];
    const std::string t = LoadLockKey("waitconfig");
    const char* p = t.c_str();
    char* end = nullptr;
    for (int i = 0; i < 2; ++i) {
      std::strtol(p, &end, 0);
      if (end == p) break;
      p = end;
      if (i == 1)
        for (int k = 2; k < 5; ++k) {
          const double v = std::strtod(p, &end);
          if (end == p) break;
          wc[k] = v;
          p = end;
        }
    }
  }
  waitMode = static_cast<int>(wc[0]);
  revs = static_cast<int>(wc[1]);
  purgeWvl = wc[2];
  // Zero or a negative target selects 1000, so the -1 default gives 1000.
  purgeTarget = wc[3] > 0 ? wc[3] : 1000.0;
  normalAngle = wc[4];
  double wt[3] = {30, 180, 1800};
  LoadLockDoubles("waittimes", wt, 3);
  minWait = wt[0], timedPurge = wt[1], timeOut = wt[2];
  LoadLockClampTimes(*this);
  int sw[4] = {-1, 1, -1, 1};
  LoadLockInts("switchconfig", sw, 4);
  seal = {sw[0], sw[1]};
  position = {sw[2], sw[3]};
  int lb[2] = {-1, 0};
  LoadLockInts("lampbit", lb, 2);
  lamp = {lb[0], lb[1]};
  int lc[2] = {-1, 0};
  LoadLockInts("lidclosedbit", lc, 2);
  lidClosed = {lc[0], lc[1]};
  int wp[4] = {-1, -1, -1, -1};
  LoadLockInts("waitforpurgebit", wp, 4);
  PurgeRequestOut = {wp[0], wp[1]};
  PurgeDoneIn = {wp[2], wp[3]};
  mode = 0;
  LoadLockInts("mode", &mode, 1);
  // Taken before the next step alters waitMode; only zero or non-zero matters here.
  LoadLockFitted = waitMode != 0 ? 1 : 0;
  // With mode 0 any non-zero waitMode becomes 1; a waitMode of 2 survives only when mode is not 0.
  if (mode == 0 && waitMode != 0) waitMode = 1;
  double pt[3] = {0, -999, -999};
  LoadLockDoubles("parktilter", pt, 3);
  parkTilter = static_cast<int>(pt[0]);
  parkTilt[0] = pt[1], parkTilt[1] = pt[2];
  // Without a "loadang" key the loading angle follows the configured normal angle, not a fixed 90.
  loadAngle = normalAngle;
  LoadLockDoubles("loadang", &loadAngle, 1);
  loadZ = -50;
  LoadLockDoubles("loadzstage", &loadZ, 1);
  flowMono.Config();
  flowMain.Config();
  bitFan.Config();
  bitMainValve.Config();
  // Present means that some valve or flow group is enabled, whatever waitMode says;
  // PurgeThreadStart depends on it.
  LoadLockPresent = 0;
  for (LoadLockValveGroup* g : Groups())
    if (g->enabled != 0) LoadLockPresent = 1;
  // The record: a missing or unreadable one counts as no purge.
  unsigned lo = 0, hi = 0;
  const std::string rec = HardwareCnfGet("LoadLock", "PurgeLast", "0 0");
  char* end = nullptr;
  // The record holds the low 32 bits, then the high 32 bits, then a readable time that is not
  // parsed. If the second number is missing, both halves are dropped, since half a file time would
  // give a false age.
  lo = static_cast<unsigned>(std::strtoul(rec.c_str(), &end, 0));
  const char* p = end;
  hi = static_cast<unsigned>(std::strtoul(p, &end, 0));
  if (end == p) lo = hi = 0;
  purgeLast = (static_cast<std::uint64_t>(hi) << 32) | lo;
  double days[2] = {0.4, 4.0};
  {
    const std::string t = HardwareCnfGet("LoadLock", "purgeexpirationdays", "");
    const char* q = t.c_str();
    for (double& d : days) {
      const double v = std::strtod(q, &end);
      if (end == q) break;
      d = v;
      q = end;
    }
  }
  purgeExtendedDays = days[0], purgePromptDays = days[1];
  // Has to follow the clamp, so that the thread never runs shorter than minWait. 180 s becomes
  // 180000 ms.
  LoadLockThreadTimedMs = timedPurge * 1000.0;
}

double LoadLock_Class::DaysSincePurge() {
  const std::uint64_t now = FileTimeNow();
  // While the purge counts as current, asking for the age moves the record to now, so the age
  // comes out as about 0. The call therefore changes state and is no plain getter.
  if (purgeCurrent.load() != 0) purgeLast = now;
  const std::uint64_t last = purgeLast.load();
  // 999 stands for no record and exceeds the default limits of 0.4 and 4 days, so it leads to the
  // extended purge and the prompt.
  if (last == 0) return 999.0;
  const double d = FileTimeDiffMs(last, now) * kMsPerDayInverse;
  // A record from the future, as after the system clock was set back, counts as fresh.
  return d < 0 ? 0 : d;
}

void LoadLock_Class::PurgeLastWrite(int timed) {
  const std::uint64_t now = FileTimeNow();
  if (timed != 0) {
    // A purge on time only: its own record, never the verified one.
    HardwareCnfPutS("LoadLock", "PurgeLastTimed",
                    StrPrintf("0x%x 0x%x %s", static_cast<unsigned>(now & 0xFFFFFFFFu),
                              static_cast<unsigned>(now >> 32), TimeString24().c_str()));
    return;
  }
  if (purgeLast.load() != 0) {
    // A purge still current is recorded with the time of writing, not the time it was first
    // verified.
    if (purgeCurrent.load() != 0) purgeLast = now;
    const std::uint64_t t = purgeLast.load();
    HardwareCnfPutS("LoadLock", "PurgeLast",
                    StrPrintf("0x%x 0x%x %s", static_cast<unsigned>(t & 0xFFFFFFFFu),
                              static_cast<unsigned>(t >> 32), TimeString24().c_str()));
  } else {
    HardwareCnfPut("LoadLock", "PurgeLast", nullptr);
  }
  purgeCurrent = 1;
}

// Restarts the purge clock. The limits are kept as tick values, by default 30000, 180000 and
// 1800000 ms after the start. Ticks wrap at 32 bits, so compare them through a signed difference,
// not directly.
void LoadLock_Class::PurgeTimesReset() {
  LoadLockClampTimes(*this);
  startTick = nowTick = TickMs();
  minTick = startTick + static_cast<std::uint32_t>(minWait * 1000);
  maxTick = startTick + static_cast<std::uint32_t>(timedPurge * 1000);
  longTick = startTick + static_cast<std::uint32_t>(timeOut * 1000);
}

int LoadLockStateSet(LoadLock_Class* l, int s) {
  if (!LoadLockInitialised()) return 1;
  if (CurMono != nullptr) MonoActivityStamp();
  // A plain purge becomes the extended one when the last verified purge is too old: at 0.5 days
  // against a limit of 0.4, state 3 is applied as 5. appliedState then differs from the state
  // asked for.
  if (s == kValvePurge && l->DaysSincePurge() > l->purgeExtendedDays) s = kValvePurgeExtended;
  std::lock_guard<std::mutex> g(LoadLockStateMutex);
  int r = 0;
  // Every group gets the state even if an earlier one refused. Test the result for non-zero only:
  // 4 from one group and 5 from another combine to 5.
  for (LoadLockValveGroup* g : l->Groups()) r |= g->SetState(s);
  l->appliedState = s;
  return r;
}

void LoadLockGroupsApply(LoadLock_Class* l, int s) {
  if (!LoadLockInitialised()) return;
  if (CurMono != nullptr) MonoActivityStamp();
  std::lock_guard<std::mutex> lock(LoadLockStateMutex);
  // The groups' results are dropped, as the callers on the way out have nothing to do with them.
  for (LoadLockValveGroup* g : l->Groups()) g->SetState(s);
  l->appliedState = s;
}

void PurgeRequestSet(int active) {
  if (PurgeRequestOut.bit < 0) return;
  // Any non-zero configured state counts as 1, so that 1 - on is the opposite level. With an
  // active state of 0, a request writes 0 and its end writes 1.
  const int on = PurgeRequestOut.state != 0 ? 1 : 0;
  WriteOutputBit(PurgeRequestOut.bit, active != 0 ? on : 1 - on);
}

int PurgeDoneActive() {
  return PurgeDoneIn.bit >= 0 && InputBitMatchesStrict(PurgeDoneIn.bit, PurgeDoneIn.state) != 0 ? 1
                                                                                                : 0;
}

void PurgeThreadStart(int s) {
  if (OfflineMode.load() != 0) {
    PurgeStop = 1;
    return;
  }
  if (!LoadLockInitialised()) PurgeStop = 1;
  // Lets one start through at a time; a second caller returns at once and does not wait.
  if (PurgeStarting.exchange(1) != 0) return;
  if (LoadLockPresent != 0) {
    if (PurgeDoneActive() != 0) {
      PurgeRequestSet(0);
      LoadLockStateSet(&LoadLock, kValvePurgeDone);
      PurgeStop = 1;
    } else {
      PurgeRequestSet(1);
      // The clock is set before the thread is looked at. If one is already running, this restarts
      // its time limit and no second thread is created.
      LoadLockThreadStart = TickMs();
      LoadLockStateSet(&LoadLock, s);
      std::lock_guard<std::mutex> g(LoadLockThreadMutex);
      if (PurgeThreadRunning.load() == 0) {
        // A thread that ended by itself is joined before the next starts.
        if (LoadLockPurgeThread.joinable()) LoadLockPurgeThread.join();
        PurgeStop = 0;
        // Set before the thread exists, so that a start arriving right after sees it as running.
        PurgeThreadRunning = 1;
        try {
          LoadLockPurgeThread = std::thread([] {
            const OutsideCommands outside;
            PurgeMonitorThread();
          });
        } catch (...) {
          PurgeThreadRunning = 0;
          PurgeStop = 1;
          LogMessage("Warning Purge Thread unavailable");
        }
      }
    }
  }
  PurgeStarting = 0;
}

void PurgeMonitorThread() {
  PurgeThreadRunning = 1;
  PurgeStop = 0;
  PurgeLinkBusy = 0;
  const auto usable = [] { return CommandAlive(0) != 0; };
  while (OfflineMode.load() == 0) {
    // Waits 2.5 s between polls, in steps of 500 ms so that a stop is noticed within about half a
    // second.
    for (int i = 0; i < 5 && PurgeStop.load() == 0; ++i) platform::SleepMs(500);
    if (PurgeStop.load() != 0) break;
    for (;;) {
      platform::SleepMs(50);
      if (PurgeStop.load() != 0) break;
      if (notinitall() != 0) PurgeStop = 1;
      // While the link is taken the thread retries about every 50 ms, with PurgeLinkBusy showing
      // that it is waiting.
      if (CommandAvailable() == 0) {
        PurgeLinkBusy = 1;
        if (PurgeStop.load() != 0) break;
        continue;
      }
      DasKeepAlive(-1);
      if (!LoadLockInitialised()) PurgeStop = 1;
      break;
    }
    if (PurgeStop.load() != 0) break;
    CommandWaitIdle(0);
    if (PurgeDoneActive() != 0) {
      // The link is tested again before each command, because it can be lost between two of them.
      if (usable()) PurgeRequestSet(0);
      PurgeStop = 1;
      if (usable()) LoadLockStateSet(&LoadLock, kValvePurgeDone);
    }
    const std::uint32_t now = TickMs();
    const std::uint32_t start = LoadLockThreadStart.load();
    // PurgeThreadStart may restart the clock just after now was read. A start 5 ms ahead would
    // give an unsigned difference of 4294967291 ms and end the new purge at once, so the start is
    // pulled back to now.
    if (static_cast<std::int32_t>(now - start) < 0) LoadLockThreadStart = now;
    if (static_cast<double>(now - LoadLockThreadStart.load()) > LoadLockThreadTimedMs.load()) {
      LoadLockThreadStart = now;
      PurgeStop = 1;
      if (usable()) PurgeRequestSet(0);
      if (usable()) LoadLockStateSet(&LoadLock, kValveNormal);
    }
    PurgeLinkBusy = 0;
    if (PurgeStop.load() != 0) break;
  }
  PurgeThreadRunning = 0;
}

// The mutex is held during the join, so the purge thread must never take it. The flag is set
// first, or the join would wait for the purge to run its full time.
void PurgeThreadStop() {
  PurgeStop = 1;
  std::lock_guard<std::mutex> g(LoadLockThreadMutex);
  if (LoadLockPurgeThread.joinable() && LoadLockPurgeThread.get_id() != std::this_thread::get_id())
    LoadLockPurgeThread.join();
}

void LoadLockInitPurge(int initialisedBefore) {
  if (!LoadLockInitialised() || CommandAlive(0) == 0) return;
  // A first initialisation rests in the init state, a repeated one in the normal state, and the
  // prompt below belongs to the first alone.
  const int rest = initialisedBefore != 0 ? kValveNormal : kValveInit;
  LoadLockStateSet(&LoadLock, rest);
  if (initialisedBefore == 0 && LoadLockFitted != 0 &&
      (LoadLock.flowMono.enabled != 0 || LoadLock.flowMain.enabled != 0)) {
    const double age = LoadLock.DaysSincePurge();
    if (age > LoadLock.purgePromptDays) {
      const std::string q = StrPrintf(
          "It has been more than %.3f days since the last recorded successful system purge. "
          "(%.3f)\nDo you want to run a maximum purge before completing the initialization?\n",
          LoadLock.purgePromptDays, age);
      if (platform::MessageBox(nullptr, q.c_str(), "VUV System Purge",
                               platform::kMbYesNo | platform::kMbIconWarning, true) == IDYES) {
        for (;;) {
          const std::uint32_t t0 = TickMs();
          // The message box blocks, so the high flow lasts exactly as long as it stays open.
          LoadLockStateSet(&LoadLock, kValveMaxPurge);
          platform::MessageBox(nullptr,
                               "The D2 and Xenon lamps should be turned off during this "
                               "procedure.\n\nThis high flow purge will continue as long as this "
                               "message is displayed.\nUse the OK button stop this purge "
                               "procedure.\n",
                               "VUV System Purge", platform::kMbOk | platform::kMbIconWarning,
                               true);
          // Closing the box within 5 s may be a slip, so the user can restart: after 3000 ms the
          // question appears, after 6000 ms the loop ends.
          if (static_cast<std::uint32_t>(TickMs() - t0) >= 5000) break;
          if (platform::MessageBox(
                  nullptr,
                  "The requested high flow purge was stopped after less than "
                  "just 5 seconds.\n\nDo you want to restart the high flow "
                  "purge?\n",
                  "VUV System Purge",
                  platform::kMbYesNo | platform::kMbIconWarning | platform::kMbDefButton2,
                  true) != IDYES)
            break;
        }
        LoadLockStateSet(&LoadLock, kValveMaxPurge);
      }
    }
  }
  // Reached with or without the high flow purge, so the valves end in the resting state either
  // way.
  LoadLockStateSet(&LoadLock, rest);
}

void DDE_FlowControlSet() {
  std::string t = DDE_Args;
  TrimSpaces(t);
  char* end = nullptr;
  const long s = std::strtol(t.c_str(), &end, 10);
  // The empty text needs its own test, because strtol would read it as 0 and leave nothing over.
  // Trailing text such as "12abc" is refused, and the range is checked on the long before it is
  // cut to int.
  if (t.empty() || *end != '\0' || s < 0 || s >= kLoadLockStates) {
    ShowErrorBox("flowcontrolset: the valve state is a whole number from 0 to 49");
    return;
  }
  if (CommandAlive(0) == 0) return;
  LoadLockStateSet(&LoadLock, static_cast<int>(s));
  // Keeps the number asked for; appliedState may hold the extended state instead.
  LoadLock.valveState = static_cast<int>(s);
}

// The thread is joined first, since it uses the fields and flags reset here. LoadLock_Class cannot
// be assigned, so each field is set by hand; a new field needs its line here too.
void LoadLockReset() {
  PurgeThreadStop();
  LoadLock_Class& l = LoadLock;
  l.waitMode = 0, l.revs = 15, l.purgeWvl = 1570, l.purgeTarget = 1000, l.normalAngle = 90;
  l.loadAngle = 90, l.loadZ = -50, l.minWait = 30, l.timedPurge = 180, l.timeOut = 1800;
  l.seal = {-1, 1}, l.position = {-1, 1}, l.lamp = {-1, 0}, l.lidClosed = {-1, 0};
  l.mode = 0, l.parkTilter = 0, l.parkTilt[0] = l.parkTilt[1] = -999;
  // Fresh groups are disabled and not initialised, so their SetState does nothing until Config has
  // run.
  l.flowMono = LoadLockFlowGroup("flowmono");
  l.flowMain = LoadLockFlowGroup("flowmain");
  l.bitFan = LoadLockBitGroup("bitfan", 1, 0);
  l.bitMainValve = LoadLockBitGroup("bitmainvalve", 0, 1);
  l.valveState = 0, l.appliedState = 0, l.purgeLast = 0, l.purgeCurrent = 0;
  l.purgeExtendedDays = 0.4, l.purgePromptDays = 4.0, l.sampleLoaded = 0;
  l.report.clear();
  l.startTick = l.nowTick = l.minTick = l.maxTick = l.longTick = 0;
  l.firstLevel = l.lastLevel = -1;
  l.tick5 = l.tick10 = l.tick50 = l.tick90 = 0;
  l.result = 0;
  l.timedOnly = 0;
  PurgeRequestOut = {-1, -1};
  PurgeDoneIn = {-1, -1};
  PurgeStop = 0;
  PurgeThreadRunning = 0;
  PurgeLinkBusy = 0;
  PurgeStarting = 0;
  PurgeCheckActive = 0;
  LoadLockFitted = LoadLockPresent = 0;
}
