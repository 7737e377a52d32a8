// The multichannel family's alignment objects: the tilt alignment's quad
// reading over the controller's quad acquisition (0xB011, short reply) and
// the Z alignment's measurement hooks on the detector array (the intensity
// of the acquired channels, the preparation with its wavelength-range
// channel selection). TqqAlignObjectsInit makes both objects the current
// ones and reads their settings.
//
// Threads: as the shared alignment objects (align_procedure.h): used by one
// alignment at a time on the thread of its command.
#pragma once
#include "hardware/measurement/align/align_procedure.h"

class TqqAlignProcedure_Class final : public AlignProcedure_Class {
 public:
  TqqAlignProcedure_Class() { delayRevsConfigured = 1; }
  // One quad acquisition into quad, quad2 and gain; 0 (a lost link is
  // marked in lastOk and in the initialisation flags).
  int QuadAcquire() override;
  int ProbeModeCheck() override;
  void AcquireEnd() override;
  void StatusLine() override;
  int lastOk = 1;
};

class TqqAutoAlignState final : public AutoAlignState {
 public:
  // The Z-alignment angle from [Focusing] ZAlignAngle (70 without it).
  void Configure() override;
  int MeasureIntensity(int revolutions) override;  // TqqZAlignIntensity
  int MeasurePrepare() override;                   // TqqZAlignPrepare
  void AcquireStop() override;
  void IntensityKeep() override { previousIntensity = currentIntensity; }
  void StatusText(std::string* line) override;

  int intensityMode = 0;  // nonzero: the AC intensity, no dark correction
  double previousIntensity = 0.0, currentIntensity = 0.0;
  int seriesCount = 0, recordedSeries = 0;
  double zAlignAngle = 70.0;
  int fastMode = 0;
  int runningRevs = 1;  // revolutions of the acquisition the preparation started
};

TqqAlignProcedure_Class& TqqAlignProcedure();
TqqAutoAlignState& TqqAutoAlign();

// Makes the family's objects the current ones and sets up the auxiliary
// A/D card (AuxADCardInit).
void TqqAlignObjectsInit();

// Reads the quad detector's and the Z alignment's settings (TiltAlignerConfig,
// Configure); with a quad detector configured, sets up the auxiliary A/D card
// that reads it (0x6002, 0xB022) with the detector's output bit inactive. 0.
int AuxADCardInit();

// The acquisition flags of the channels in use, kept and put back.
void AcqFlagsSave();
void AcqFlagsRestore();

// Selects the acquired channels by wavelength (Angstrom); "wvlstart=" and
// "wvlend=" of a running remote command replace the two values.
void TqqWvlRangeSelect(double start, double end);

// Back to the start (tests).
void ResetTqqAlignObjects();
