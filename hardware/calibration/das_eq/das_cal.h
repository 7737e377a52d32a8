// The DAS calibration's object: the options of the running calibration of
// the data-acquisition system (the gains and non-linearity of the A/D
// channels and detectors), the working wavelength and signal limits its
// searches find, and the polarization-state setting it measures with. One
// global instance, used by the one thread that runs the calibration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CalDataSet;

class DasCal_Class {
 public:
  int32_t group = 0;           // written into every point measured ("grp")
  double fixedWavelength = 0;  // "fixedwvl1="; -1 when not given
  double wavelength = 0;       // the working wavelength
  int32_t type = 0;            // 200 to 232
  int32_t dataSlot = 0;        // the data-set slot current at start
  int32_t detElement = 0;      // selects the compensation object calibrated
  int32_t detKind = 0;         // "detkind="
  int32_t userefrt = 0, useauxrt = 0, fixedgain = 0;
  int32_t gainNumber = 0;                 // with a fixed gain (default type - 200)
  double gainval = 0;                     // nominal gain of the gain number; -1 unknown
  double perADLower = 0, perADUpper = 0;  // gainval x the limits
  double lowerlimit = 0, upperlimit = 0;  // percent of detector full scale
  double ratio = 0;                       // DC level per percent of full scale; 0 = not found
  int32_t afit = 0, dfit = 0, areset = 0, dreset = 0;
  int32_t admeas = 0;  // "admeas=" and "detmeas="
  int32_t fitn0 = 0, fitndc = 0, fitnrtdc = 0;
  int32_t graphbyslit = 0, graphbysig = 0;
  std::string setupText;  // the run's set-up line
  std::string modelText;  // the last noise-model line
  int32_t fullinfo = 0, checkonly = 0, monotest = 0;
  double stokes[4] = {};  // sv1..sv4 of the last setting
  double polarizer = 0, retarder = 0, x = 0, y = 0;
  double settingWavelength = -1;  // -1: never set

  // The detector noise model (modulation N0, shot NRTDC, background NDC)
  // fitted to the points' harmonic slot; for slot 0 the terms switched on
  // are stored in the measured element and its "det%dn" key, the previous
  // value logged first, and only when the fit determined them. 0, -1 with
  // fewer than 4 points, -2 for a slot the points lack.
  int DoFitN(const std::vector<CalDataSet>& list, int slot, int fitn0, int fitnrtdc, int fitndc);
};

// The one instance.
DasCal_Class& DasCal();
// Back to the constructed state (tests).
void DasCal_Reset();

// ---- the calibration command and its steps ----

// The DAS calibration of the detector element the monochromator selects at
// its wavelength (types 200 to 232): the searches, the slit scan and the
// evaluation, or the reanalysis of a stored ".bin" ("openfile="). Options
// come from the running remote command; the reply collects its results.
void CalibDasEq(int type, int pts, int revs, double accuracy);

// The polarization state, wavelength, slits and gain set for the run. 0.
int DasEq_Prep1(double wavelength);
// The wavelength at which the signal reaches the upper limit without
// overload, and the DC level per percent of detector full scale there
// (ratio). 0, or -1 (invalid detector kind) to -7 (see the messages).
int CalibDasEq_WvlFind(double* wavelength, double* ratio, int revs);
// The upper-limit slit s1 (the present one) and the lower-limit slit s2
// that brings the DC down to the lower limit. 0, -1 (no points asked for)
// or -2 (cancelled).
int CalibDasEq_LowerLimitFind(double slitmin, double* s1, double* s2, int revs, int pts);

// Loads the point list from the ".bin" beside name (appended to the list
// with append). 0, or -1 with the list unchanged and the reason in error
// when the file cannot be opened or read.
int CalibDasEq_LoadData(const std::string& name, bool append, std::string* error);
// True when checkonly, afit, dfit or admeas is set.
bool DasCal_WorkRequested(const DasCal_Class& c);
