// The monochromator models: the PTI drive (a stepper on the controller's
// motor outputs, gratings changed by hand), the DK242 and the older DK on
// the controller's serial pass-through, the Acton on the same
// pass-through, and the QM640 object, which this version does not drive
// (its initialisation says so).
#pragma once
#include <cstdint>
#include <string>

#include "hardware/mono/mono.h"
#include "hardware/motion/basic_motor.h"

class PTIMono_Class : public Mono_Class {
 public:
  PTIMono_Class();
  int MDVSet(float reading) override;
  double MDV() override;
  double Wvl2() override;
  int MonoConfigVirtual(int warm) override;
  int MonoInitVirtual(int warm) override;
  int GratingChange(int grating) override;
  int VirtGetPosition(std::FILE* file) override;
  int VirtSavePosition(std::FILE* file) override;
  int WvlChange(float wvl) override;
  std::string MonoName() override { return "PTI"; }

  double stepsPerAngstrom = 0.4;
  std::int32_t stepCount = 0;
  Motor_Class drive;
  int ports[3] = {6, 7, -1};
};

class DK242Mono_Class : public Mono_Class {
 public:
  explicit DK242Mono_Class(const char* answersTo);
  int MidSlitWidthSet(double width) override;
  int SlitWidthSet(double width) override;
  int SlitCalibrate(int slit, double value) override;
  double MDV() override { return 0.0; }
  double Wvl2() override { return wavelength; }
  int MonoConfigVirtual(int warm) override;
  int MonoInitVirtual(int warm) override;
  int GratingChange(int grating) override { return GChange(grating); }
  int WvlChange(float wvl) override;
  std::string MonoName() override { return "DK242"; }
  int setang(double a1, double a2) override;
  int setwvl(double w1, double w2) override { return SWvl(w1, w2); }
  int setstep(int s1, int s2) override;
  int setblash(int) override { return 0; }
  double AngGet(int turret) override;
  int StepGet(int turret) override;
  double TurretWvlGet(int) override { return wavelength; }
  int TurretHome() override;
  int TurretReset() override;
  int SetSlit(double entrance, double middle) override;
  double SlitGet(int s) override;
  int SlitHomeEach(int entrance, int middle) override;
  int SetLagDDE() override;
  int SetLag(int turret, int lag) override;
  std::string MemDump() override;
  int MemWrite(int address, int value) override;
  int MemWriteDDE() override;
  int WvlCalibrateDDE() override;
  int WVLCal(int grating, int turret, double offset, double flag, double ang1, double wvl1,
             double ang2, double wvl2) override;

  int GChange(int grating);
  // The turret angles (degrees): in normal mode the wavelength of turret
  // 1's angle; in stepping mode single steps from the stepping angles. 1
  // done, 0 refused or failed (its box).
  int LAM(float angle1, float angle2);
  // Both turrets to the angles of wavelengths w1 and w2 (setwvl).
  int SWvl(double w1, double w2);
  // One memory word (command 56): true with *value, false (logged) when
  // the read failed.
  bool MemRead(int address, int* value);
  // One command: the command byte (echoed), then n parameter bytes with
  // b - 1 bytes back. 1 done, 0 failed (logged).
  int SendMonoCmd(int command, int n, int b, int timeoutMs);
  // One status query: the command byte, n bytes back (the echo first). 1/0.
  int GetMonoStatus(int command, int n, int timeoutMs);
  bool MonoDetect();
  int MonoCheck();
  int MonoInitWait(int type);
  int ReadNovram();
  // Sends the owed parameter bytes, if any (see owedParams).
  void PayOwedParams();
  // The reply byte k (1-based) of the last command or query.
  int Reply(int k) const { return k >= 1 && k <= 16 ? reply[k - 1] : 0; }

  std::string answersTo;
  float wavelength = 0;
  int retries = 2;
  int hasMidSlit = 0;
  std::uint8_t params[8] = {};
  std::uint8_t reply[16] = {};
  double stepsPerDegree = 400;
  double steppingAngles[2] = {0, 0};
  int port = 2, baud = 9600;
  // The last detection found no controller (the link is gone).
  bool linkLost = false;
  // Parameter bytes the monochromator may still be waiting for: a command
  // byte reached it (the controller answered) but its echo could not be
  // read, so its parameters were never sent. Whatever byte came next would
  // be taken as those parameters (a detection's ESC bytes drove it to
  // 177,641 A), so the next exchange sends these first, completing the
  // command as it was asked for.
  std::uint8_t owedParams[8] = {};
  int owedCount = 0, owedReply = 0;

 private:
  // Runs attempts of one command with its check (see the retry rule).
  template <typename Attempt>
  int Retried(Attempt attempt, const std::string& retryLine, const std::string& finalLine,
              const char* finalBox);
};

class DKMono_Class : public Mono_Class {
 public:
  DKMono_Class();
  double MDV() override { return 0.0; }
  double Wvl2() override { return wavelength; }
  int MonoConfigVirtual(int warm) override;
  int MonoInitVirtual(int warm) override;
  int GratingChange(int grating) override;
  int WvlChange(float wvl) override;
  std::string MonoName() override { return "DK"; }

  int SendODKCmd(int command, int n, int timeoutMs);
  int ReadODKStatus(int code);

  float wavelength = 0;
  std::uint8_t params[4] = {};
  // The byte the initialisation's command 50 carries: 0 before the first
  // successful initialisation, then 2.
  int initByte = 0;
  std::uint8_t status[5] = {};
  int port = 2, baud = 9600;
};

// The Acton: a text protocol (commands end with a carriage return, replies
// with "ok" and a line end) on a serial port of the controller, through
// the pass-through's send-only and receive-only transfers; three gratings
// on one turret, wavelengths in nanometres on the wire.
class ActonMono_Class : public Mono_Class {
 public:
  ActonMono_Class() { nGratings = 3; }
  double MDV() override { return 0.0; }
  double Wvl2() override { return wavelength; }
  int MonoConfigVirtual(int warm) override;
  int MonoInitVirtual(int warm) override;
  int GratingChange(int grating) override;
  int WvlChange(float wvl) override;
  std::string MonoName() override { return "Acton"; }
  double TurretWvlGet(int) override { return wavelength; }

  // Sends the command text (one send-only transfer): 1 sent, 0 failed.
  int ActonSend();
  // Reads the reply a character per transfer until a line feed, a failed
  // transfer, twice the time-out or the reply's bound: 1 when it holds
  // "ok\r\n" (any case), else 0 with the text in current.log.
  int ActonReadReply(int timeoutMs);

  // The longest reply kept: the Acton's answers are short, and a line
  // that runs on is no answer.
  static constexpr int kReplyLimit = 64;
  float wavelength = 0;
  std::string command;
  std::string reply;
  int port = 2, baud = 9600;
};

// The double monochromator QM640 (model name "NewBRX"): two grating
// turrets on one two-axis stepper ("MonoTable", axis 1 = turret 1), an
// entrance and a middle slit on one-axis steppers, home sensors read through
// the monochromator's own digital I/O card, and an optional VUV extension
// (three more gratings, an alternate source). Each turret carries three
// gratings, one per 120 degree sector. The files mono_qm640*.cpp hold its
// configuration and moves, the slits, the turret homing with the
// calibration map, the home validation and the sensor tests.

// One slit: its motor, scale and home sensor.
struct QM640Slit {
  Motor_Class motor;
  double scale = 1.0;  // micrometres per step
  double width = 0;
  std::int32_t step = 0;
  double home = 300.0;  // micrometres at the home sensor's edge
  int homebit = 78, active = 0;
  int ports[3] = {61, 60, 16};
  int spotOn = 1;
  double spotOffset = 10.0;
};

// The calibration map of one turret: values 1 to 6 held in steps (value 3
// a whole number of steps), 7 to 9 whole steps.
struct QM640Map {
  double v[9] = {};
};

class QM640Mono_Class : public Mono_Class {
 public:
  QM640Mono_Class();

  // The base's operations, answered by the QM640's own.
  int MidSlitWidthSet(double width) override { return MidSlitSet(width); }
  int SlitWidthSet(double width) override { return SlitSet(width); }
  int SlitNarrow() override { return SlitClose(); }
  int SlitWiden(double limit) override { return SlitOpen(limit); }
  int SlitCalibrate(int slit, double width) override;
  int SlitTest(int type, double end, double start, double step, int passes, int exercises) override;
  int Slit1SpotCheck(int force) override;
  int Slit2SpotCheck(int force) override;
  int TableSpotCheck(int force) override;
  double MDV() override { return 0.0; }
  double Wvl2() override { return wavelength; }
  int MonoConfigVirtual(int) override { return QM640_MonoConfig(); }
  int MonoInitVirtual(int) override { return QM640_MonoInitCheck(); }
  int MonoInitVirtual_Slits(int warm) override;
  int MonoInitVirtual_Turrets(int warm) override;
  int GratingChange(int grating) override;
  int GratingChangeKeepAngles(int grating) override;
  int VirtGetPosition(std::FILE* file) override;
  int WvlChange(float wvl) override { return QM640_WvlChange(wvl); }
  std::string MonoName() override { return "NewBRX"; }
  int setang(double a1, double a2) override;
  int setwvl(double w1, double w2) override;
  int setstep(int s1, int s2) override;
  int setblash(int) override { return 0; }
  double AngGet(int turret) override { return TurretAngleGet(turret); }
  double AngGetAlt(int turret) override { return TurretAngleSetGet(turret); }
  int StepGet(int turret) override { return TurretStepGet(turret); }
  double TurretWvlGet(int turret) override;
  int TurretHome() override { return TurretsHome(); }
  int SetSlit(double entrance, double middle) override;
  double SlitGet(int s) override { return SlitWidthGet(s); }
  int GetSlitHome(double* entrance, double* middle) override;
  int SetSlitHome(double entrance, double middle) override;
  int SlitHome() override { return SlitsHome(); }
  int SlitHomeEach(int entrance, int middle) override { return SlitsHomeSelect(entrance, middle); }
  int SlitHomeMark() override { return SlitsHomeMarked(); }
  int SetLagDDE() override;
  int SetLag(int lag1, int lag2) override;
  int TableMap(int type, double start, double end, double step) override;
  int TurretTest(int type, double start, double end, double step, int passes, int exercises,
                 int homeMode) override;
  int HomeValidate(int force) override;
  int HomeValidateNeeded(int force) override;

  // Configuration and checks.
  int QM640_MonoConfig();
  int QM640_MonoInitCheck();
  int IOCardCheck();
  int IOCardReset();
  int MonoPowerPresent();
  int LampCheck();
  int LampIgnited() override { return LampCheck(); }
  int CalBootstrap();
  int SourceSelect();

  // Turret moves (degrees; wavelengths in Angstrom).
  int AngleMove(float a1, float a2);
  int QM640_WvlChange(float wvl);
  double TurretAngleGet(int turret);
  double TurretAngleSetGet(int turret);
  int TurretStepGet(int turret);

  // Slits (micrometres).
  int SlitConfig();
  int MidSlitConfig();
  int SlitHomeOne();  // SlitHome of the entrance slit
  int MidSlitHome();
  int SlitsHome();
  int SlitsHomeSelect(int entrance, int middle);
  int SlitsHomeMarked();
  int SlitSetRaw(double width);
  int MidSlitSet(double width);
  int SlitSet(double width);
  double SlitWidthGet(int slit);
  int SlitClose();
  int SlitOpen(double limit);

  // Turret homing.
  int MonoTableConfig();
  int TableInit();
  int TurretsHome();
  int TableHome();
  int TableHomeCoarse();
  int THF(int attempt, int passes);
  int THFS();
  void CalMapConfig();
  std::string CalVerText(bool measured);
  std::string CalMapText(int turret, bool measured);
  // The staged fine home (calibration versions above 999.0).
  int THFPr(int* status);
  int THFPo(int* status);
  int THFPi(int passes);
  int TableMeasFinePinDo(int passes);
  int TMPA();
  bool TurretsCoarseFailed() const { return TurretsFailedMask(0x03); }
  bool TurretsFineFailed() const { return TurretsFailedMask(0x3f); }
  bool TurretsFailed() const { return TurretsFailedMask(0xffffffffu); }

  // Home validation.
  int HomeValidateLastReturnSet(int ok);

  // The monotonic millisecond tick the validation interval is measured on
  // (32 bits, wrapping); tests put their own clock here.
  std::uint32_t (*ValidateTick)() = nullptr;

  BasicMotor_Class table;
  QM640Slit slits[2];  // entrance, middle
  double spd[2] = {1000, 1000};
  std::int32_t tstep[2] = {0, 0};
  double tang[2] = {0, 0}, tset[2] = {0, 0};
  int coarsebit[2] = {72, 75}, finebit[2] = {73, 76}, fullbit[2] = {-1, -1};
  int sensorActive = 0, fullact[2] = {0, 0};
  int tablePorts[2][3] = {{57, 56, 16}, {59, 58, 16}};
  int turretBacklash = 150;
  int powerBit = 64, ioResetBit = -1, ioCheckBit = 66, ioCard = 3;
  int homeMask = 0x12;
  std::uint32_t fault[3] = {0, 0, 0}, faultPrev[3] = {0, 0, 0};
  int lag[2] = {0, 0};
  float wavelength = 0;
  int swapSlits = 0;
  int homeOnGrating = 0, homeGrating = 1;
  int vuv = 0;
  double alignFilter[5] = {1.0, 3.0, -1, -1, -1};
  // The calibration map: version record, flags, modes, per turret the
  // calibrated and measured values, the fine-pin home positions.
  double calVersion = 999.0;
  int calFlags = 0, measFlags = 0, coarseMode = 5, fineMode = 3;
  int calWords[2] = {0, 0}, measWords[2] = {0, 0};
  QM640Map cal[2], meas[2];
  double finePinHome[2] = {0, 0};
  int mapWarnedConfig = -1;  // the configuration count whose short map lines were reported
  // Validation.
  int lastValidate = 0, validatedSinceStart = 0;
  std::uint32_t lastGoodTick = 0;
  double validateMinutes = 5.0;
  double validateStart[2] = {0, 0};
  int turretValidate[2] = {1, 1};
  double tableSpotStep = 0.02;
  // Set when a hardware action of this model saw Escape or a lost link.
  bool stopped = false;

 private:
  bool TurretsFailedMask(std::uint32_t mask) const;
  // Wavelength to turret angle; false with the box when impossible.
  bool WvlAngle(double wvl, int turret, double* angle);
  int FoldDelta(int delta, int turret) const;
  int TableMove(int s1, int s2, int mode);
  // A move in the turret motor's local step counters (turret 2 stays with
  // one turret).
  int TableLocalMove(int s1, int s2);
  // Which turrets take part in a stage: those without fault bits in mask.
  void StageTurrets(std::uint32_t mask, int (&f)[2]) const;
  int THFStaged(int attempt, int passes);
  bool TableLinkLost() const { return table.linkFailed != 0; }
  int Deg(double degrees, int turret) const;
  bool BitActive(int bit, int state);
  int SlitHomeOf(int which);
  void SlitConfigOf(int which);
  int SlitSetOf(int which, double width);
  void SwapSlitConfig();
};
