// The angle correction of the bases whose angle comes from a linkage (the
// linear drive and the manual micrometer base): a polynomial in the nominal
// angle fitted to the measured offsets of [ManualAngle] adjust, "porder
// npoints angle offset ...". Below 89 degrees the offset is taken off the
// nominal angle before the linkage's geometry; straight through it is 0.
#pragma once
#include <functional>

#include "fit/poly_fit.h"

// Reads and fits the correction into fit. A point whose offset lies beyond
// 0.5 degree, or whose angle the base does not accept (angleAccepted; the
// message names the range rangeMin..rangeMax), shows the error with the
// points read, leaves no correction and answers 0; else 1 (no points: no
// correction).
int AngleCorrectionInit(PolyFit& fit, const std::function<bool(double)>& angleAccepted,
                        double rangeMin, double rangeMax);
// The correction at a nominal angle (degrees): 0 from 89 degrees on.
double AngleCorrectionAt(const PolyFit& fit, double angle);
