// The records of one measured point: the extremes of the stored
// sub-measurements and what TakeData reports to its caller.
#pragma once

// TakeData's answers: the point was measured (its results are those of the
// stored sub-measurements), it failed on low intensity, or it was not
// measured at all (no link, not initialised, an acquisition error or a
// full point store): its results are marked not measured then, never the
// previous point's.
inline constexpr int kPointTaken = 1;
inline constexpr int kPointFailed = 2;
inline constexpr int kPointNotMeasured = -1;

// The extremes over the stored sub-measurements, restarted by the first
// record of a set.
struct StoredSetExtremes {
  double polMin = 0, polMax = 0;  // polarizer minus Ps, once |pol - Ps| > 2
  int polSeen = 0;
  double slitMin = 0, slitMax = 0;
  double azMin = 0, azMax = 0, elMin = 0, elMax = 0;  // relative to the axis offsets
  double dcMin = 0, dcMax = 0;
  double dcMinNoise[3] = {}, dcMaxNoise[3] = {};  // the noise values of those records
};
