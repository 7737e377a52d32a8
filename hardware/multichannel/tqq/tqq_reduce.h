// The reduction of one multichannel measurement: the per-channel Fourier
// coefficients of the generator (normalised to the DC) to Psi and Delta with
// their error bars, in both configurations; the calibration records made
// from the coefficients; and the storing of the results as data points.
//
// Rotating-compensator configuration: a closed-form estimate of
// tan(psi) e^(i Delta) = T1 + i T2 from the second and fourth harmonics,
// then, unless told not to, two short least-squares refinements per channel (three iterations each)
// through the optical-train model (mode 2): first theta1 = atan T1 and
// theta2 = atan T2, then the polarization degree p. The error bars are the
// first-order propagation of the coefficient error n at P' = 45 degrees:
// one-sigma bars when n is the one-sigma error of each normalised
// coefficient.
#pragma once

struct DataPoint;
struct DataSet;

// two-zone flag, polarizer angle (degrees; above 99998 the polarizer's
// current angle), no-refinement flag.
void TqqReduce(int twoZone, float pol, int noRefine);

// Appends one record per channel at place i x stride + points per channel,
// from the current coefficients (TqqRecordAdd) or the zone copy
// (TqqRecordAdd2); 1, or 0 after a message when the records have no room.
int TqqRecordAdd(float pol);
int TqqRecordAdd2(float pol);

int TqqStorePsiDelta(DataPoint& point, int channel, int type, double angle, double v, double a);
// One point per channel into the set; 0 as soon as the set is full.
int TqqStorePsiDeltaAll(DataSet& set, int type, double angle, double v, double a);
