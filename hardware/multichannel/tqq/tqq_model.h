// The optical-train model of the multichannel generator: for a calibration
// record (its channel and polarizer angle) the normalised Fourier
// coefficients the instrument should measure, in the two configurations.
//
// Rotating-compensator configuration: the light leaving the sample is the
// Stokes-like vector (e, d, c, b) of a polarizer at P' = P - Az1 acting on
// the sample; the channel's system matrix (five rows: DC, the two second and
// the two fourth harmonic amplitudes of the rotating compensator of
// retardance delta followed by the analyzer, with the higher-order terms of
// its calibration) projects it onto the coefficients (Collins, Rev. Sci.
// Instrum. 61 (1990) 2029 for the rotating-compensator harmonics).
// Multichannel file configuration: the rotating-polarizer form with its
// attenuation, phase and polarization-dependent sensitivity.
//
// The model has no state of its own: it reads the generator, the terms below
// and TqqModel as they stand.
#pragma once

#include <complex>

// Which quantities the model varies and where the sample comes from.
struct TqqModelState {
  int modelMode = 0;    // `model mode`: 0 calibration, 1 Mueller, 2 refinement, 3 Jones
  int sampleCount = 0;  // model-sample count (mode 0)
  double straightOffset = 0, sample2Offset = 0, sample3Offset = 0;
  double polarizerTermsFlag = 0;         // `polarizer-terms flag`
  double theta1 = 0, theta2 = 0, p = 1;  // refinement parameters (mode 2), degrees
  // `Mueller elements`: m21 m31 m41 m12 m22 m32 m42 m13 m23 m33 m43 m14 m24 m34 m44
  double mueller[15] = {};
  double jones[6] = {};                  // `Jones parameters`: J1, J2, J3 as (re, im)
  int coefficientNormalisationFlag = 0;  // `coefficient normalisation flag`
  int noDcDefault = 1;                   // the "nodc=" option's value
  int vibrationTest = 0;
};
extern TqqModelState TqqModel;

// `TqqAzTerms`: the polarizer terms of one measurement.
struct TqqAzTermsRecord {
  double t1 = 0, u1 = 1, t2 = 0, u2 = 1;
  float p1 = 0.0f;
};
extern TqqAzTermsRecord TqqAzTermsNow;
void TqqAzTerms(float p1, float p2);

// `TqqChannelTerms`: the channel's trigonometry and system matrix.
struct TqqChannelTermsRecord {
  double cX = 1, sX = 0, c2 = 1, s2 = 0, c4 = 1, s4 = 0, sd = 0, cd = 1;
  double row[5][4] = {};  // DC, H1..H4 applied to (e, d, c, b)
};
extern TqqChannelTermsRecord TqqChannelTermsNow;
void TqqChannelTerms(int channel);

// The model values of the record at `place` into out (2 or 4 values); the
// count.
int TqqModelEval(int place, double* out);

// Reference sample n from layer model n - 1: Psi and Delta of data set
// n - 1's first point taken at wavelength wvl (Angstrom); false, with one log
// line a run, when the set has no point or the model fails there.
bool TqqModelSampleFromLayerModel(int n, double wvl, double* psi, double* del);

// Every record's model values from the model; the selector is left at
// every channel (kTqqAllChannels).
void TqqStoreModelCoeffs();

// Mode 3's conversion: the Mueller elements (order of TqqModel.mueller) of
// the Jones matrix [[J1, J1 J2], [J3, 1]] as the model forms them.
void TqqJonesToMueller(std::complex<double> j1, std::complex<double> j2, std::complex<double> j3,
                       double* m15);

// Both records and the model state back to their start (tests).
void ResetTqqModel();
