// One spectrum of the multichannel instrument at the present sample position
// and angle of incidence, appended to an experimental data set; and the
// window-effect correction of the multiple-angle base's discrete angles.
#pragma once

#include <complex>
#include <string>

struct DataPoint;
struct DataSet;
struct MethodLineSource;

// The data types of the scans ("type="): 0 standard, 1 depolarization,
// 2 anisotropic, 3 Mueller matrix, 4 Mueller-Jones combined.
inline constexpr int kInstrDataTypes = 5;
// The results of InstrumentScanAcquire besides 0.
inline constexpr int kInstrNoStorage = -1;    // the slot's set has no point storage
inline constexpr int kInstrNotMeasured = -2;  // the measurement failed (its message shown)
inline constexpr int kInstrSetFull = -3;      // the spectrum would not fit (message shown)
inline constexpr int kInstrTypeRefused = -4;  // a data type this instrument does not measure

// The points one selected pixel leaves in the set for a data type: 1, 2, 3,
// 11, 14 for types 0 to 4; 0 for a type outside them. The dialogs' capacity
// check and the acquisition use this one count.
int PointsPerWavelength(int type);

// Why the instrument does not measure a data type; empty when it does.
std::string InstrDataTypeRefusal(int type);

// Measures and appends one spectrum: 0, or one of the codes above. Every
// selected and measured pixel gives its points; x and y are the translator
// coordinates stamped on them (0 for angle scans).
int InstrumentScanAcquire(int slot, int transmission, int revs, double pol, double angle, double x,
                          double y);

// The points of types 0 and 1 from the generator's present coefficients
// (one measurement, or two zones with twoZone): the reduction, the
// multiple-angle base's window correction, Delta into the model's range,
// and every selected, measured pixel's point(s) appended to the set (which
// must have room for them).
void InstrumentSpectrumPoints(DataSet& set, int type, int twoZone, int transmission, double angle,
                              double x, double y);

// The points of type 2 once its zones are recorded: z holds the zones'
// ratios tan(Psi) e^(i Delta) of the n selected pixels (zone k of pixel j
// at k n + j; +45, 0, +90), and with high the generator's present results
// are the -45 zone's. Each pixel's Jones fit gives n AnE, then n Asp, then
// n Aps points appended to the set (which must have room for them).
void InstrumentRatioPoints(DataSet& set, int n, int transmission, double angle, double x, double y,
                           const std::complex<double>* z, bool high);

// Fills a point from the generator's results of pixel i; 1.
int TqqFillPoint(DataPoint& point, int pixel, int type, double angle, double x, double y);

// Keeps the generator's present coefficients as the next zone of every
// channel (its calibration records, one place a zone) at polarizer angle
// pol; 1, or 0 after a message when the records have no room.
int TqqStoreZone(float pol);

// The Jones ratios AnE, Asp, Aps of one channel and the one-sigma errors of
// their real and imaginary parts.
struct TqqJonesRatios {
  std::complex<double> ratio[3];
  double sigma[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
};

// The Jones ratios of channel i from the ratios tan(Psi) e^(i Delta) of its
// zones at +45 (z1), 0 (z2) and +90 (z3) degrees and, when z4 is given, -45:
// the closed-form estimate refined by the generator's Jones fit over the
// channel's zone records (they must be in place, one per zone).
TqqJonesRatios TqqJonesFit(int channel, std::complex<double> z1, std::complex<double> z2,
                           std::complex<double> z3, const std::complex<double>* z4);

// Psi and Delta (degrees) of a complex ratio into a point, with one-sigma
// bars from those of its real and imaginary parts (their correlation left
// out).
void TqqRatioPoint(std::complex<double> z, double sRe, double sIm, DataPoint& p);

// The end of a scan over the set: its points sorted and grouped, its method
// lines emptied, and the generator's part of the header the caller
// completes and writes.
void FinishScanSet(DataSet& set, MethodLineSource& header);

// The correction of one discrete angle's optics ([PRUL] "WinEff%d").
struct WinEffCorrection {
  int first = 1, second = 0;
  int deltaMode = 1;
  int psiMode = 3;
  double c[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  // Reads "%d,%d,%d,%lf x 8"; a text that is short keeps the defaults of
  // what it leaves out.
  void Read(const std::string& text);
  // Degrees, at a wavelength in Angstrom.
  double DeltaOffset(double wvl) const;
  double AnalyzerAngle(double wvl) const;
  void Apply(double wvl, double* psi, double* delta) const;
};

// The record of discrete angle index (0..3) from the instrument file.
WinEffCorrection WinEffCorrectionOf(int index);
