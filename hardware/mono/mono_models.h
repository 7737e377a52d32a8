// The monochromator models: the PTI drive (a stepper on the controller's
// motor outputs, gratings changed by hand), the DK242 and the older DK on
// the controller's serial pass-through, and the Acton and QM640 objects,
// which this version does not drive (their initialisation says so).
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
  int setblash(int) override { return 0; }
  double TurretWvlGet(int) override { return wavelength; }
  int TurretHome() override;
  int TurretReset() override;
  int SetSlit(double entrance, double middle) override;
  double SlitGet(int s) override;
  int SlitHomeEach(int entrance, int middle) override;

  int GChange(int grating);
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

// Models told elsewhere: chosen by name, their initialisation reports that
// this version does not drive them and leaves the monochromator
// uninitialised.
class ActonMono_Class : public Mono_Class {
 public:
  ActonMono_Class() { nGratings = 3; }
  double MDV() override { return 0.0; }
  int MonoInitVirtual(int warm) override;
  std::string MonoName() override { return "Acton"; }
};

class QM640Mono_Class : public Mono_Class {
 public:
  QM640Mono_Class();
  double MDV() override { return 0.0; }
  int MonoInitVirtual(int warm) override;
  std::string MonoName() override { return "NewBRX"; }
};
