// The result of the last measured point, program-wide: Psi, Delta, their
// error bars, the depolarisation and its error bar (degrees and per cent),
// and whether the point was measured at all. The point reduction writes
// it; the scans read it right after the point returns.
#pragma once

#include "core/matrix4.h"

struct PsgPointResultRec {
  double psi = 0.0, delta = 0.0;
  double psiErr = 0.0, deltaErr = 0.0;
  double depol = 0.0, depolErr = 0.0;
  // The anisotropic pairs A, B, C and D of the four-azimuth points: each
  // two values (degrees) and their two error bars.
  double aniso[4][4] = {};
  // The two further (Psi, Delta) pairs of a point measured with the
  // automatic retarder, each two values (degrees) and their two error bars,
  // which a scan may record beside the point ("recordveltrin="); held only
  // while retarderPairs is 1. No reduction of this version gives them.
  double retarder[2][4] = {};
  int retarderPairs = 0;
  // 0 while the last point was not measured (lost link, not initialised,
  // acquisition error): then the values are not a result.
  int measured = 0;
};

extern PsgPointResultRec PsgPointResult;

// The error bar the fitter gives a parameter the point does not determine
// (no sensitivity at the result: 1e10); a bar this large or not finite
// means the reduction failed, and the value beside it is no measurement.
inline constexpr double kUndeterminedBar = 1e9;
inline bool PsgBarDetermined(double bar) { return bar < kUndeterminedBar && bar >= 0.0; }

// Marks the last point not measured: no value of an earlier point remains
// (Psi, Delta and the depolarisation 0, both main error bars 90, the
// depolarisation's -1).
void PsgPointResultNotMeasured();

// The further results of a Mueller-matrix point: values 1-2 the (Psi,
// Delta) of rho_sp, 3-4 those of rho_ps, 9-10 the ss element; errors 1-4
// the error bars of values 1-4.
struct PsiDeltaSetRec {
  double value[10] = {};
  double error[8] = {};
};
extern PsiDeltaSetRec PsiDeltaSet;
// How well the Jones description of the last Mueller-matrix point
// reproduces its fitted matrix, and the same measure of the matrix's error
// bars.
extern double JonesQJ, JonesQJErr;
// The sample matrix the offline simulation last used for a record.
extern RMat4 SimMueller;
