// The monochromator: one object per model, built at program start, and a
// pointer (CurMono) to the one [Hardware] Monochromator chooses at hardware
// initialisation. Mono_Class holds the gratings with their ranges and
// calibration, the slits, the order-sorting filter wheel (an embedded
// motor), the detector groups and their switching, and the cached state of
// offline mode; each model overrides some of its virtual operations.
//
// Every measurement sets the wavelength through Wvl: it chooses the grating,
// prepares the filter, lets the model drive, sets the filter and switches
// the detector. Wvl answers 0 done, 1 out of every grating's range, and a
// negative refusal (not initialised, or a model or filter move that failed):
// a refused wavelength is never stored as reached.
//
// The serial models (DK242, DK) talk to their monochromator through the
// controller's serial pass-through (hardware/link/serial_pass). One
// monochromator lock (MonoLock) is held over a whole exchange (command,
// parameters and status query), so two threads' bytes never interleave on
// the serial line; the command link is still taken per transfer.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/motion/motor.h"

// Wvl's refusals.
inline constexpr int kWvlNotInitialised = -1, kWvlMoveFailed = -2;

// One detector element.
struct DetElem {
  std::string name;
  int mux = -1;
  double offset = 0;
  double N0 = 0.0007, NDC = 0.002, NRTDC = 0;
  double PhDC = 0;
};

// One detector group.
struct DetGroup {
  std::string name;
  int type = 0;
  int Active = 0;
  int DAS = 0;
  int spare[2] = {0, 0};
  DetElem elements[8];
  int HaveList = 0;
};

// The filter wheel's state beside its motor.
struct FilterWheel {
  Motor_Class motor;
  double stepsPerPos = 100.0;
  std::int32_t steppos = 0;
  int positions = 4;
  int homeFilter = 0;  // steps from the home sensor to position 0
  int port = 16, homebit = 20, homeactive = 1;
  int faultflags = 0;
  double thresholds[12] = {};
  double filterpos[13] = {};
  double solarBlind[2] = {0, 0};
  double alignFilter[4] = {1.0, -1, -1, -1};
  int manual = 0;
  double manualPos = 0;
  int overrideFlag = 0;
  double overridePos = -1;
  int shuttered = 0;
};

class Mono_Class {
 public:
  Mono_Class();
  virtual ~Mono_Class();
  Mono_Class(const Mono_Class&) = delete;
  Mono_Class& operator=(const Mono_Class&) = delete;

  // The virtual operations, in their declaration order.
  virtual int MidSlitWidthSet(double width);
  virtual int SlitWidthSet(double width);
  virtual int SlitNarrow();
  virtual int SlitWiden(double limit);
  virtual void MidSlitReset();
  virtual int SlitsClose();
  virtual int SlitsRestore();
  virtual int SlitCalibrateDDE();
  virtual int SlitCalibrate(int slit, double value);
  // The sensor tests of the system calibration's types 600 to 699: 0 when
  // the model has none ("Wrong Monochromator Type").
  virtual int SlitTest(int type, double end, double start, double step, int passes, int exercises);
  virtual int SlitWidthFromArgs(int useArgs);
  virtual int Slit1SpotCheck(int);
  virtual int Slit2SpotCheck(int);
  virtual int TableSpotCheck(int);
  virtual int MDVSet(float reading);
  virtual double MDV();
  virtual double Wvl2();
  virtual int MonoConfigVirtual(int warm);
  virtual int MonoInitVirtual(int warm);
  virtual int MonoInitVirtual_Slits(int warm);
  virtual int MonoInitVirtual_Turrets(int warm);
  virtual int GratingChange(int grating);
  virtual int GratingChangeKeepAngles(int grating);
  virtual int VirtGetPosition(std::FILE* file);
  virtual int VirtSavePosition(std::FILE* file);
  virtual int WvlChange(float wvl);
  virtual std::string MonoName();
  virtual int setang(double a1, double a2);
  virtual int setwvl(double w1, double w2);
  virtual int setstep(int s1, int s2);
  virtual int setblash(int lash);
  virtual double AngGet(int turret);
  virtual double AngGetAlt(int turret);
  virtual int StepGet(int turret);
  virtual double TurretWvlGet(int turret);
  virtual int WvlCalibrateDDE();
  // The "grating=" and "turret=" of a calibration command (1-based; the
  // current grating and turret 1 by default); false, with the error box,
  // when the monochromator has no such grating or turret.
  bool CalibrationTargetFromArgs(int* grating, int* turret);
  virtual int WVLCal(int grating, int turret, double offset, double flag, double ang1, double wvl1,
                     double ang2, double wvl2);
  virtual int TurretHome();
  virtual int TurretReset();
  virtual int SetSlit(double entrance, double middle);
  virtual double SlitGet(int slit);
  virtual int GetSlitHome(double* a, double* b);
  virtual int SetSlitHome(double a, double b);
  virtual int SlitHome();
  virtual int SlitHomeEach(int entrance, int middle);
  virtual int SlitHomeMark();
  virtual int SetLagDDE();
  virtual int SetLag(int turret, int lag);
  virtual std::string MemDump();
  virtual int MemWrite(int address, int value);
  virtual int MemWriteDDE();
  virtual int UseMainDet();
  virtual int UseAuxRTDet();
  virtual int UseRefRTDet();
  virtual int UseAuxMainDet();
  virtual int TableMap(int type, double start, double end, double step);
  virtual int TurretTest(int type, double start, double end, double step, int passes, int exercises,
                         int homeMode);
  virtual int HomeValidate(int);
  virtual int HomeValidateOverride(int);
  virtual int HomeValidateNeeded(int);
  virtual void MonoExitPark();
  virtual int GratingBitCheck();
  virtual int MonoStateCheck();
  virtual int FilterMotorConfigB();
  virtual int FilterMotorInit();
  virtual double FilterPosGet();
  virtual int FHCM(int* status);
  virtual int FilterHome(int show, int resync);
  virtual int FilterPosSave();
  virtual int FilterPosLoad();
  virtual int FilterForWvl(float wvl);
  virtual int FilterMoveTo(float pos);
  virtual int FilterHomeManual();
  virtual int FilterShutterOff();
  virtual int FilterShutterOn();
  virtual int FilterShutterOffClear();
  virtual int FilterShutterOffQuiet();
  virtual int GetSourceHome(int* home);
  virtual int SetSourceHome(int a, int b);
  virtual int SourceForGrating(int grating);
  // The lamp ignited test: 1 ignited; a model without a lamp input counts as lit.
  virtual int LampIgnited() { return 1; }

  // Configuration and initialisation shared by the models.
  int MonoConfigCommon();
  int MonoInitCommon(int warm);
  int MonoSlitWidthSet(double width);
  int MonoMidSlitWidthSet(double width);
  double MonoWvlGet();
  void MonoStatusText(std::string& text);
  // The remote commands' status text (every field followed by ", ").
  std::string MonoInfoText();
  // The remote handlers (the interpreter's argument text; their replies).
  void MonoInfoDDE();
  void MonoCalInfoDDE();
  int MoveWvlDDE();
  int MoveTurretDDE();
  int MoveSlitDDE();
  // Wakes the monochromator: the slits back, the wake-up outputs of the
  // slit sleep and of the standby written, the activity stamped, the
  // standby thread started when none runs. 0 when not initialised or
  // already waking (or the thread could not start), else 1.
  int MonoSleepDeactivate();
  // Starts the standby thread (MonoSleepThread) unless it runs: 1, or 0
  // when it could not start ("Warning Sleep Thread unavailable").
  int MonoSleepStart();
  // The standby thread's body: a cycle of SleepCycleMs until SleepStop is
  // set or the initialisation flags drop.
  void MonoSleepThread();
  static int cover_irdet_detactive(int setting);

  // Wavelength setting and grating calibration.
  int Wvl(float wvl);
  int MonoCalRead();
  void MonoCalCompute();
  int MonoCalSave();
  int SplitScanWrapUp(int flag);
  // The grating whose range holds wvl: the current one when it does, else
  // the first in index order; -1 when none.
  int GratingFor(double wvl) const;
  // The grating equation: the turret angle (degrees) of wvl on grating g,
  // turret t; false when it is not reachable.
  bool GratingAngle(double wvl, int g, int t, double* angle) const;

  // Detector groups and switching.
  void DetGroupReset(int group);
  void DetGroupConfig(int group);
  int DetGetSettings(double wvl, int* card, int* mux, int* group, int* element, int auxRT,
                     int refRT, int auxMain);
  int DetGetSettingsCur(double wvl, int* card, int* mux, int* group, int* element);
  int DetSelect(double wvl);
  int DetSelectDual(double wvl);
  int DetSwitch(double wvl);
  int DetResetMux(int card, int mux);
  int DetResetMuxDual(int card, int mux);
  int DetMuxSet(int card, int mux);
  void DetCardMuxRefresh();
  int CurDASCardBufOrderSet();
  double DetElemNoiseModel(double signal, double a, double b, int element);
  double DetGroupNoiseModel(double signal, double a, double b, int element, int group);
  // The older one-revolution noise estimate of detector det (0..3, clamped)
  // of the current group; the gain index does not enter it.
  double MonoDetNoiseEstimate(double signal, double a, double b, int gainIndex, int det);
  double CurDetOffsetGet();
  std::string CurDetGroupName();
  std::string CurDetElementName();
  std::string CurDetName();
  void MonoDetStatusText(std::string& text);
  void DetGroupDescribe(int group, std::string& text);

  // The filter wheel beside its virtual operations.
  int FilterWvlsConfig();
  double FilterPos();
  int FilterMove(double pos);
  // True when the wheel may move: init flags 0x7 (or 0x3 for homing) and
  // the system initialised.
  bool FilterReady(int flags);

  // The slit-closed flag of the standby (set by SlitsClose).
  static std::atomic<int> SlitsClosedFlag;

  int NotInit = 1;
  int ConfigCount = 0;
  double GratingSwitch[9][2] = {};
  double CalWvls[4] = {5000, 12000, 2000, 17000};
  double curslit = 0, SlitSet = 1000, SlitMin = 10, SlitFloor = 10, SlitMax = 2000, SlitClosed = 10;
  int MidSlitIndependent = 1, MidSlitChanged = 0;
  double MidSlitSet = 0, midslit = 2000;
  int Slit1CheckOn = 0, Slit2CheckOn = 0;
  double monozero = 0, DetSwitchIR = 10500;
  double MonoTimeout = 30, StandbyTimeout = 999999;
  int MonoTimeoutBit[4] = {-1, 0, -2, 0};
  // Written by the standby thread and by the wake-up.
  std::atomic<int> MonoAsleep{1};
  int StandbyBit[4] = {-1, 0, -2, 0};
  std::atomic<int> InStandby{1}, StandbyFirstWake{1};
  // The standby thread's cycle (tests shorten it).
  std::atomic<int> SleepCycleMs{15000};
  int nGratings = 1, HasSlits = 0, ManualDial = 0;
  int curgrating = 0, ZeroGrating = -1;
  int scanFlag = 0;
  int MonoError = 0, ShowErrors = 1;
  int AuxRTActive = 0, UseAuxRT = 0;
  int CurMux = -1, CurCard = 0, CurMuxDual = -1, CurCardDual = 0;
  int SlotCard[4] = {-1, -1, -1, -1}, SlotMux[4] = {-1, -1, -1, -1};
  int CardGroup[4] = {0, 0, 0, 0}, CardElement[4] = {0, 0, 0, 0}, CardMux[4] = {0, 0, 0, 0};
  int RefRTActive = 0, UseRefRT = 0, AuxMainActive = 0, UseAuxMain = 0;
  int ParkedForExit = 0;
  int measFlag = 1;
  int ScanEndGrating = 0;
  double ScanEndWvl = -1;
  float CachedWvl = 0;
  int PosFileOffset = 200, ModelPosFileOffset = 450;
  int nturrets = 1;
  double w1[9][2] = {}, w2[9][2] = {}, a1[9][2] = {}, a2[9][2] = {}, a0[9][2] = {}, awl[9][2] = {},
         C[9][2] = {}, Grooves[9][2] = {};
  double ang[2] = {-999, -999};
  int step[2] = {-999, -999};
  double slit[2] = {-999, -999};
  int backlash = 0, configuredBacklash = 0, Turret2Lag = 0;
  std::string ReplyText;
  double wvlllash = 200;
  int extra1 = -999, extra2 = -999;
  int Novram[65] = {};
  int BufWord = 4, Dual = 0, Aux1 = 0, Aux2 = 0;
  int homeValidate[2] = {0, 0};
  double homeValidateTol = 5.0;
  int homeValidateFlag = 0;
  int GratingBit[9], GratingBitState[9];
  int cnf[9] = {};
  int SkipFilterHome = 0;
  DetGroup DetGroups[6];
  int ActiveList = 0, HaveList = 0, InitDetActive = 0;
  int CurDetGroup = 0, CurDetElement = 0, DualDetElement = 0;
  double DetSwitchVUV = 2800, DetSwitchExIR = 16500, VUVLowLimit = 500;
  double QuadDetOffset = 1, QuadDetArmRange[2] = {-999, -999};
  int CalList = 0;
  double exitwvl = -999;
  int standbybit[2] = {-1, 0};
  int GratingScanOrder[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  int ForceGrating = 0, ForcedGrating = 0;
  int Turret1CheckOn = 0, Turret2CheckOn = 0;
  std::string WvlChkList;
  double PurgeRange[2] = {-9999, -9999};
  int purgeFlags[2] = {0, 0};
  int testmonitor1[10] = {-1, 0, 0, 0, -1, 0, -1, 0, -1, 0};
  int testmonitor2[10] = {-1, 0, 0, 0, -1, 0, -1, 0, -1, 0};
  FilterWheel filter;
  int GratingSource[9];
  int SourceOverride = 0, OverrideSource = 0;
  // The slit can be ranged automatically; the scans split by grating.
  int AutoSlitAvailable = 0, SplitByGrating = 0;
  // The purge (VUV) verification: its mode (0 not available) and switch.
  int VuvVerifyMode = 0, VuvVerify = 0;

  // The monochromator lock of the serial exchanges (recursive: a retry
  // runs its recovery inside the exchange's hold). Taken through
  // MonoLockHold, before the command link and never while holding it.
  std::recursive_mutex MonoLock;

 protected:
  // The standby thread's steps: true when it is to end (SleepStop, or the
  // flags dropped, which also sets SleepStop); the slit sleep and the
  // standby of one cycle.
  bool SleepStopped();
  void SlitSleep(std::uint32_t now);
  void Standby(std::uint32_t now);
  // The base's answer to an operation the model lacks: the box, 0.
  static int NotImplemented(const char* text);
  // The out-of-range text of a wavelength no grating holds.
  std::string OutOfRangeText(double wvl) const;
};

// Holds a monochromator's lock for a scope. The UI thread waits pumping
// its messages, so a holder on another thread that needs the UI thread (a
// box) still gets it.
class MonoLockHold {
 public:
  explicit MonoLockHold(std::recursive_mutex& m);
  ~MonoLockHold() { m_.unlock(); }
  MonoLockHold(const MonoLockHold&) = delete;
  MonoLockHold& operator=(const MonoLockHold&) = delete;

 private:
  std::recursive_mutex& m_;
};

// The three automatic-slit lower bounds (the minimum, the floor and the
// closed width), kept for a scope: a measurement that lets the detector
// channel range the slit raises them for itself and puts them back on
// every way out.
struct MonoSlitBoundsKept {
  explicit MonoSlitBoundsKept(Mono_Class& m)
      : mono(m), a(m.SlitMin), b(m.SlitFloor), c(m.SlitClosed) {}
  ~MonoSlitBoundsKept() { mono.SlitMin = a, mono.SlitFloor = b, mono.SlitClosed = c; }
  MonoSlitBoundsKept(const MonoSlitBoundsKept&) = delete;
  MonoSlitBoundsKept& operator=(const MonoSlitBoundsKept&) = delete;
  Mono_Class& mono;
  double a, b, c;
};

// The scan wavelength record the grating assignment reads and writes.
struct ScanWvlRecord {
  int lead = 0;
  float wvl = 0;
  int grating = -1;
  int order = -1;
  int purge = 0;
  int key2 = 0;
};
// Assigns each scan wavelength its grating and order and sorts the list:
// 0, -3 when a wavelength lies outside every grating, -1 no records, -2
// count < 1. downward: the scan runs from the longest wavelength.
int GratingScanSort(int count, ScanWvlRecord* records, bool downward = false);

// The standby's clock: the millisecond ticks of the last monochromator
// activity and of the last activity of any kind, and the re-entry guard of
// the wake-up.
extern std::atomic<std::uint32_t> LastMonoActivity, LastActivity;
extern std::atomic<int> DeactivateBusy;
// The standby thread: it runs; the request to end; while above 0 it makes
// no time checks; the tick of its current cycle.
extern std::atomic<int> SleepRunning, SleepStop, SleepHold;
extern std::atomic<std::uint32_t> SleepNow;
// Ends the standby thread and waits for it (the hardware stop, the
// program's exit).
void MonoSleepStop();
// Stamps activity of any kind (the load lock, scans waiting for a purge).
void MonoActivityStamp();

// The six model objects and the active one.
extern Mono_Class* CurMono;
extern int MonoManualControl;
Mono_Class& MonoModelObject(int index);  // 0..5 in their build order

// Chooses, configures and returns the model's configuration result.
int MonoSelectModel(int warm);
