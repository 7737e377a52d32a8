// Local polynomial derivative and smoothing: a least-squares polynomial of
// degree derivpolydegree through a window of derivpts points (at most 100),
// fitted in coordinates normalised around the point of interest by the
// normal equations (Gaussian elimination without pivoting), gives the
// derivorder-th derivative or the smoothed value
// there. Savitzky and Golay, Anal. Chem. 36 (1964) 1627, in the general
// least-squares form that allows uneven x and an off-centre point.
#pragma once

constexpr int kDerivWindowRoom = 100;
extern double GraphDerivX[kDerivWindowRoom];  // window x, filled by the caller
extern double GraphDerivY[kDerivWindowRoom];  // window y
extern double GraphDerivCoef[11];             // coefficients of the last fit
extern int derivpts;
extern int derivpolydegree;
extern int derivorder;

// With valueFlag 0 and derivorder > 0 the derivorder-th derivative dy/dx
// at window point s, else the smoothed y there. The window is normalised
// in place. A singular system gives a non-finite result.
long double GraphWindowDerivative(int s, int valueFlag);
