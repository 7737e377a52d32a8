// The finiteness test of a calculated value, apart from the program-wide
// floating-point error flag (core/float_error.h): the optics test their own
// results and fail their own point, so they need the test and not the flag.
#pragma once

#include <cmath>

// 1 for a not-a-number or an infinity of either sign, else 0.
inline int IsNotFinite(double x) { return std::isfinite(x) ? 0 : 1; }
