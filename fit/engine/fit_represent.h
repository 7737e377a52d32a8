// The representations in which the merit compares measured and calculated
// values, and their weights. A global weighting mode (0..18) chooses the
// representation of ellipsometric pairs (Psi/Delta, tan Psi and cos Delta,
// pseudo-dielectric function, rho, N/C/S and single components) and whether
// the error bars weight them; intensity-type values are compared as single
// values, weighted by their error bars and a reflection or transmission
// weight, or as base-10 logarithms.
#pragma once

struct DataPoint;

// The settings (kept by the fit defaults): each problem's own
// (FitMeritWork::represent; the program's under the names FitWeighting,
// ReflWeight, TransWeight and FitLogIntensity of
// fit/regression/fit_program_settings.h).
struct FitRepresentSettings {
  int weighting = 0;           // 0..18
  double reflWeight = 100.0;   // percent
  double transWeight = 100.0;  // percent
  int logIntensity = 0;
};

inline constexpr int kFitWeightingCount = 19;
// The name of weighting mode m in the fit defaults list; null outside 0..18.
const char* FitWeightingName(int mode);

// Converts a selected point of the fit's work copy into the fit
// representation in place and gives its weights; the number of values 0..3.
int DataToFitRep(const FitRepresentSettings& rep, DataPoint* point, double* w1, double* w2,
                 double* w3);
// Converts a calculated pair in place (value3 receives a third value); the
// wrap of Delta is against *deltaRef. The number of values 1..3.
int CalcToDataRep(const FitRepresentSettings& rep, double* pair, double* value3, int type,
                  const float* angle, const double* deltaRef);
