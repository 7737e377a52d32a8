// The monochromator models: the PTI drive (a stepper on the controller's
// motor outputs, gratings changed by hand), the DK242 and the older DK on
// the controller's serial pass-through, the Acton on the same
// pass-through, and the QM640 object, which this version does not drive
// (its initialisation says so).
#pragma once
#include <cstdint>
#include <string>

#include "hardware/mono/mono.h"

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

// A model told elsewhere: chosen by name, its initialisation reports that
// this version does not drive it and leaves the monochromator
// uninitialised.

class QM640Mono_Class : public Mono_Class {
 public:
  QM640Mono_Class();
  double MDV() override { return 0.0; }
  int MonoInitVirtual(int warm) override;
  std::string MonoName() override { return "NewBRX"; }
};
