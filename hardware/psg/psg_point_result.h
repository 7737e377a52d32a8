// The result of the last measured point, program-wide: Psi, Delta, their
// error bars, the depolarisation and its error bar (degrees and per cent),
// and whether the point was measured at all. The point reduction writes
// it; the scans read it right after the point returns.
#pragma once

struct PsgPointResultRec {
  double psi = 0.0, delta = 0.0;
  double psiErr = 0.0, deltaErr = 0.0;
  double depol = 0.0, depolErr = 0.0;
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
