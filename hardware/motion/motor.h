// The stepper motors of the instrument. Motor_Class is the base of every
// motor: one axis or two axes that the controller moves together. It holds
// the motor's name (its section in hardware.cnf), the reference number the
// controller's registration returned, the ramp and backlash, the limit,
// home and full-step inputs, the stop-switch words, the override inputs and
// the init flags; it registers with the controller, asks for its status and
// moves with the safety checks (I/O card, overrides) and the backlash.
//
// Every motor enters the registry when built and leaves it when destroyed.
// Motor procedures run on one thread at a time (the command link and the
// hardware-busy state serialise them); a move blocks its caller until the
// reply, the time-out or the loss of the link, never longer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hardware/link/io_bit_set.h"

// Motor command codes.
inline constexpr int kCmdInitSng = 0x7FFF, kCmdInitDbl = 0x8000, kCmdReInitSng = 0x800A,
                     kCmdReInitDbl = 0x800B, kCmdMoveSng = 0x8001, kCmdMoveDbl = 0x8002,
                     kCmdStatusSng = 0x8007, kCmdStatusDbl = 0x8008;
inline constexpr int kCmdClockCheck = 0x6008, kCmdTimingMeasure = 0x6007, kCmdClockRead = 0x6010;

// Move modes.
inline constexpr int kMoveNormal = 0x8004, kMoveHomeApproach = 0x8005, kMoveLash2 = 0x8006,
                     kMoveLongSearch = 0x800C, kMoveSensorSearch = 0x800D;

// MotorStatusWord bits.
inline constexpr int kStatusLow1 = 0x01, kStatusHome1 = 0x02, kStatusHigh1 = 0x04,
                     kStatusLow2 = 0x08, kStatusHome2 = 0x10, kStatusHigh2 = 0x20;
inline constexpr int kStatusLimits = 0x2D, kStatusHomes = 0x12;

// Init flags (mif).
inline constexpr int kMifConfigured = 1, kMifInitialised = 2, kMifPositionValid = 4;

// Registration replies from this number up are refused.
inline constexpr int kMaxRefnum = 15;

// Halves rounded away from zero, truncated toward zero.
int StepRound(double x);
// A count as sent: sign and magnitude (bit 31 for a negative count).
std::uint32_t StepsOnWire(int steps);
// The stop-switch word of one axis.
std::uint32_t StopSwitchWord(int upper, int lower, int home, int count);

// The last motor error: code (0 none), text, status word.
struct LastMotorErrorRecord {
  int code = 0;
  std::string text;
  int status = 0;
};
LastMotorErrorRecord& LastMotorError();
void LastMotorErrorSet(int code, const std::string& text, int status);
void LastMotorErrorClear();
std::string LastMotorErrorText();
std::string LastMotorWarningText();
std::string LastMotorErrorReport(int code);

// The override of all motors ([motors] override, overridemessage).
struct MasterOverrideSettings {
  int masterbit1 = -1, masterstate1 = 1, masterbit2 = -1, masterstate2 = 1;
  std::string message;
};
MasterOverrideSettings& MasterOverride();
void MasterOverrideConfig();

// Controller timer counts per second (0 until obtained).
extern double TimingConstant;
// Clock state of the controller: available, checked this run, and the
// controller clock's offset from the computer's in seconds when last read.
extern int ClockAvailable, ClockChecked;
extern int WindowsTimeCorrection, LowLevelTimeCorrection;
extern double ControllerClockOffset;
// Set while a LocalMoveLash move runs (keeps the clock command out).
extern int MotorMovingFlag;
// The home log ("mtrhome.log"): 1 while on.
extern int MotorHomeLog;
// Set by the program-exit positioning of the monochromator; nothing clears it.
extern int ExitParkFlag;

int ComputerSpeedGet();
// Reads the controller's clock and logs how far it is from the computer's.
// The computer's clock is never set from it.
void ControllerClockSync();

// A (bit, state) pair of a stop condition.
struct StopPair {
  int bit = -1, state = 0;
};

class Motor_Class {
 public:
  Motor_Class();
  virtual ~Motor_Class();
  Motor_Class(const Motor_Class&) = delete;
  Motor_Class& operator=(const Motor_Class&) = delete;

  // Slots 1 to 15.
  virtual int OverrideInactive();
  virtual int SwitchSetSelectDbl(int type);
  virtual int SwitchSetSelect(int type);
  virtual void MotorStatusString(std::string& out);
  virtual void MotorParamString(std::string& out, int twoAxis);
  virtual void Hook() {}
  virtual int PresentCheck();
  virtual int PresentConfigured();
  virtual int Query() { return 1; }
  virtual int FullStepSeek(int count, int dir, int alternate, int* out1, int* out2);
  virtual int HomeSensorsConfigured();
  virtual int MoveSngLow(int steps, int mode);
  virtual int MoveDblLow(int steps1, int steps2, int mode);

  void Motor_Class_Reset();
  void Motor_Class_Config();

  // Init flags.
  bool MotorFlagsHave(int bits) const { return (mif & bits & mifmask) == (bits & mifmask); }
  void MotorFlagsAdd(int bits) { mif |= bits & mifmask; }
  bool MotorFlagsReady(int bits) const;
  bool PresentOrUnknown() const { return present != 0 && (initsng || initdbl); }
  static bool SystemNotReady();
  static int OfflineFlagGet();
  static int ExitParkFlagGet() { return ExitParkFlag; }

  bool StopAxis1Active() { return StopAxisActive(stopAxis1, stopForce1); }
  bool StopAxis2Active() { return StopAxisActive(stopAxis2, stopForce2); }
  bool ValidateActive();
  bool ValidateInactive();
  double LimitBackoffUnits1() const { return PulsePer1 != 0 ? limback / PulsePer1 : 0; }
  double LimitBackoffUnits2() const { return PulsePer2 != 0 ? limback / PulsePer2 : 0; }

  // Controller commands.
  std::uint32_t SetStopSwitchesSng(int upper, int lower, int home, int count);
  std::uint32_t SetStopSwitchesDbl(int upper1, int lower1, int home1, int upper2, int lower2,
                                   int home2, int count);
  int InitSng(int dirbit, int movbit, int dir);
  int InitDbl(int dirbit1, int movbit1, int dir1, int dirbit2, int movbit2, int dir2);
  int ReInitSng(int dirbit, int movbit, int dir);
  int ReInitDbl(int dirbit1, int movbit1, int dir1, int dirbit2, int movbit2, int dir2);
  int StatusSng();
  int StatusDbl();
  int MoveSng(int steps, int mode);
  int MoveDbl(int steps1, int steps2, int mode);
  bool MasterOverrideActive(int showMessage);
  bool OwnOverrideActive(int showMessage);
  bool IoCardLoopCheck(int outBit, int inBit);

  // What the last command of this motor left: 1 when the link failed (lost
  // or no reply in time; the status then says nothing), and 1 when the last
  // MoveSng/MoveDbl was refused before anything was sent.
  int linkFailed = 0;
  int moveRefused = 0;

  int lastdirbit1 = -1, lastdirbit2 = -1;
  int trackdirbits = 1;
  int ownOverrideEnable = 1;
  int overridebit1 = -1, overridestate1 = 1, overridebit2 = -1, overridestate2 = 1;
  std::string overridemessage;
  std::string name;
  std::string alias;
  int refnum = -1, refsng = -1, refdbl = -1;
  int initsng = 0, initdbl = 0;
  int present = -1;
  int counters[4] = {0, 0, 0, 0};
  int mif = 7, mifmask = 7;
  IoBitSet switchSet;
  int validatebit1 = -1, validatebit2 = -1, validatestate1 = 1, validatestate2 = 1;
  double PulsePer1 = 200.0, PulsePer2 = 200.0;
  double wstep1 = 0, wstep2 = 0;
  double startdelay = 0.002, rampfactor = 2.0;
  int rampsize = 3000;
  int backlash = 0, backlash2 = 0, lashalways = 0;
  int scountnow = 3, scountlim = 3;
  int limlower1 = -1, limupper1 = -1, limlower2 = -1, limupper2 = -1;
  int limstate = 0, limback = 0, limstatecnf = 0, limbackcnf = 0;
  double defaultLimitBackoff = 0, defaultHomeBackoff = 0;
  double limitBackoffUnits1 = 0, limitBackoffUnits2 = 0;
  double coarseBackoffUnits1 = 0, coarseBackoffUnits2 = 0, fineBackoffUnits1 = 0,
         fineBackoffUnits2 = 0;
  int allstopflag = 0;
  int scounthomc = 3, scounthomf = 3;
  int homecoarsebit1 = -1, homecoarsebit2 = -1, homefinebit1 = -1, homefinebit2 = -1;
  int homecoarsebit1cnf = -1, homecoarsebit2cnf = -1, homefinebit1cnf = -1, homefinebit2cnf = -1;
  int homestate = 0, homestatecoarse = 0, homestatefine = 0;
  int homestatecoarsecnf = 0, homestatefinecnf = 0;
  int homeback = 0, homebackcoarse = 0, homebackfine = 0;
  int homebackcoarsecnf = 0, homebackfinecnf = 0;
  int fullstepbit1 = -1, fullstepbit2 = -1, fullstepact1 = 0, fullstepact2 = 0;
  int HomeMode = 0;
  double homedir1 = -1.0, homedir2 = -1.0;
  double settleWaitMs = 100.0;
  double homePosition1 = 0, homePosition2 = 0;
  std::uint32_t stopswitch1 = 0x33000000, stopswitch2 = 0x33000000;
  int dirbit1 = 0, movbit1 = 1, dir1 = 1;
  int dirbit2 = 2, movbit2 = 3, dir2 = 1;
  int remaining1 = 0, remaining2 = 0;
  int firstStopFull = 0, firstStop[4] = {0, 0, 0, 0};
  int localpos1 = 0, localpos2 = 0, locallash1 = 0, locallash2 = 0;
  StopPair stopAxis1[3][4], stopAxis2[3][4];
  int stopForce1 = 0, stopForce2 = 0;

 protected:
  // Sends one registration (code 0x7FFF, 0x8000, 0x800A or 0x800B); the
  // acknowledge word, the reference number into *ref when asked for.
  int SendRegistration(int code, int dbl, int* ref);
  int FirstRegistration(int dbl);
  int SendStatus(int code);
  bool OverrideReads(int bit1, int state1, int bit2, int state2, int waitMs);
  bool MoveChecksPass(bool dbl, int waitMs);
  std::string OwnText() const;
  bool StopAxisActive(const StopPair (&groups)[3][4], int force);
  void HomeLogMove(int mode, long made1, long made2, bool dbl);
  void Unregistered(const char* op, int ref);
};

// The registry of live motors.
std::vector<Motor_Class*>& MotorRegistry();
// Marks every registered motor unregistered (hardware initialisation).
void MotorsUnInitAll();
