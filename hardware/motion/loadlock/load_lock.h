// The load lock of the vacuum-ultraviolet instruments: a sample chamber
// with a lid, purged with dry gas through valves and flow controllers that
// the program switches by numbered valve states (section "loadlock" of
// hardware.cnf). One global object holds the configuration, the valve and
// flow groups, the record of the last verified purge ([LoadLock]
// "PurgeLast") and the background purge-monitor thread that ends a purge
// when the purge-done input becomes active or its time runs out.
//
// A purge that ran on time only (no signal level checked) is recorded under
// its own key, [LoadLock] "PurgeLastTimed", so that the purge age and the
// scans' check never take it for a verified purge; "PurgeLast" keeps the
// form older versions read.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// Results of a group's SetState (or'ed by LoadLockStateSet).
inline constexpr int kLoadLockGroupNotInit = 1;   // system not initialised
inline constexpr int kLoadLockGroupNoConfig = 2;  // group never configured
inline constexpr int kLoadLockGroupBadState = 3;  // state above 49
inline constexpr int kLoadLockGroupNoPort = 4;    // flow group without a port
inline constexpr int kLoadLockGroupNoLink = 5;    // link not usable from this thread
inline constexpr int kLoadLockStates = 50;

// The valve states the program chooses.
inline constexpr int kValveNormal = 1;
inline constexpr int kValveStandby = 2;
inline constexpr int kValvePurge = 3;
inline constexpr int kValveInit = 4;
inline constexpr int kValvePurgeExtended = 5;
inline constexpr int kValveMaxPurge = 6;
inline constexpr int kValvePurgeDone = 7;
inline constexpr int kValveExit = 8;

struct LoadLockValveGroup {
  virtual ~LoadLockValveGroup() = default;
  std::string name;
  int enabled = 0;
  int initialised = 0;
  int state = 0;  // the state last applied
  virtual int SetState(int s) = 0;
};

// A proportional flow controller behind an 8-bit output port.
struct LoadLockFlowGroup final : LoadLockValveGroup {
  int port = -1, portMask = 0, xorMask = 0, strobeBit = -1, strobeState = 0;
  int countLow = 0, countHigh = 255;
  double scaleLow = 0, scaleHigh = 100;
  std::array<double, kLoadLockStates> rates{};
  std::array<int, kLoadLockStates> values{};  // port values of the rates
  double rate = -999;                         // current rate
  explicit LoadLockFlowGroup(const char* n);
  void Config();
  int SetState(int s) override;
};

// One valve or fan output.
struct LoadLockBitGroup final : LoadLockValveGroup {
  int bit = -1, level = 1, defaultValue = 0;
  std::array<int, kLoadLockStates> stateValues{};
  std::array<int, kLoadLockStates> levels{};  // output level of each state
  LoadLockBitGroup(const char* n, int activeLevel, int defValue);
  void Config();
  int SetState(int s) override;
};

// A switch input: active when its bit is fitted (0 or more) and reads state.
struct LoadLockSwitch {
  int bit = -1, state = 1;
};
int SwitchActive(const LoadLockSwitch& s);

struct LoadLock_Class {
  LoadLock_Class();
  // Configuration.
  int waitMode = 0;  // PurgeMonitorOn: 0 no purge wait
  int revs = 15;
  double purgeWvl = 1570;     // Angstrom
  double purgeTarget = 1000;  // -1 (or 0) in the file means 1000
  double normalAngle = 90;    // base angle for purge monitoring
  double loadAngle = 90;
  double loadZ = -50;
  double minWait = 30, timedPurge = 180, timeOut = 1800;  // seconds
  LoadLockSwitch seal{-1, 1}, position{-1, 1}, lamp{-1, 0}, lidClosed{-1, 0};
  int mode = 0;  // 0: internal load-lock seal operated by the user
  int parkTilter = 0;
  double parkTilt[2] = {-999, -999};
  LoadLockFlowGroup flowMono{"flowmono"}, flowMain{"flowmain"};
  LoadLockBitGroup bitFan{"bitfan", 1, 0}, bitMainValve{"bitmainvalve", 0, 1};
  std::atomic<int> valveState{0}, appliedState{0};
  // The last verified purge (file time; 0 none) and the purge-current flag.
  std::atomic<std::uint64_t> purgeLast{0};
  std::atomic<int> purgeCurrent{0};
  double purgeExtendedDays = 0.4, purgePromptDays = 4.0;
  int sampleLoaded = 0;
  std::string report;  // of the last sample procedure
  // The purge timing of the signal-level monitoring and the scans' check.
  std::uint32_t startTick = 0, nowTick = 0, minTick = 0, maxTick = 0, longTick = 0;
  double firstLevel = -1, lastLevel = -1;
  std::uint32_t tick5 = 0, tick10 = 0, tick50 = 0, tick90 = 0;
  int result = 0;  // 1 completed, 2 timed purge, 0 timed out, -1 interrupted

  // Section "loadlock" (and the record in "LoadLock").
  void LoadLockConfig();
  // Age of the last verified purge in days (999 when none).
  double DaysSincePurge();
  // Writes the record of a verified purge (timed = 0) or of a purge that
  // ran on time only (timed = 1, its own key; the verified record stays).
  void PurgeLastWrite(int timed = 0);
  void PurgeTimesReset();
  // The scans' purge check: 0 verified (or nothing to check), 1 not.
  int WaitForPurgeDuringScan(int wait);
  // Sample and valve handling at program exit: a loaded sample is offered
  // for unloading, else the components go to their unload positions; then
  // the exit state and the purge record.
  void Exit();
  // The positioning of the sample procedures (nothing unless every
  // subsystem is initialised). translator: 1 mount, 2 wait, 3 alignment, 4
  // unmount position; 0 leaves it.
  void PositionForLoad(int baseFlag, double angle, int zFlag, int translator, int tiltFlag);
  void PositionForPurge() { PositionForLoad(1, normalAngle, 1, 2, 0); }
  void PositionForUnload() { PositionForLoad(1, loadAngle, 1, 4, 1); }
  void PositionForMeasurement();

  // The groups in the order a state is applied.
  std::array<LoadLockValveGroup*, 4> Groups() {
    return {&flowMain, &flowMono, &bitFan, &bitMainValve};
  }
  // Set while the purge of the current monitoring runs on time only.
  int timedOnly = 0;
  LoadLock_Class(const LoadLock_Class&) = delete;
  LoadLock_Class& operator=(const LoadLock_Class&) = delete;
};

extern LoadLock_Class LoadLock;

// The purge-monitor globals shared with the procedures and the scans.
extern LoadLockSwitch PurgeRequestOut;  // output: bit and its active state
extern LoadLockSwitch PurgeDoneIn;      // input: bit and its active state
extern std::atomic<int> PurgeStop, PurgeThreadRunning, PurgeLinkBusy, PurgeStarting;
extern std::atomic<int> PurgeCheckActive;
// The last intensity of the purge check and the wavelength it was read at
// (the scans' method line reports them).
extern double VuvLevel, VuvWvl;
extern int LoadLockFitted, LoadLockPresent;

// Applies a valve state 0..49 to the four groups; the or of their results.
int LoadLockStateSet(LoadLock_Class* l, int s);
// Applies s directly to the four groups (no purge-age upgrade) when the
// system is initialised; used to leave the monitoring and the check.
void LoadLockGroupsApply(LoadLock_Class* l, int s);
// Switches the purge-request output to its active (1) or inactive state.
void PurgeRequestSet(int active);
// 1 when the purge-done input is fitted and reads its state.
int PurgeDoneActive();

// Starts the purge wait with valve state s (and the thread when needed).
void PurgeThreadStart(int s);
void PurgeMonitorThread();
// Sets PurgeStop and joins the thread; safe on every way out, from any
// thread but the purge thread itself.
void PurgeThreadStop();

// The purge prompt of the hardware initialisation.
void LoadLockInitPurge(int initialisedBefore);

// "flowcontrolset".
void DDE_FlowControlSet();

// Back to the defaults, thread stopped (tests).
void LoadLockReset();
