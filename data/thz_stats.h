// Statistics of a modulated terahertz source ("thzsttr_stats1"): the
// experimental set of the current slot holds the measurements with the
// source on, the generated set those with it off. At each wavelength the
// points come in groups of nx phase positions, one group per modulation
// period; every group is reduced to its Fourier coefficients of harmonics
// 0 to nh, and count, mean and standard deviation of the absolute and the
// normalised coefficients over the groups of a wavelength are logged and
// written as data files (averages, deviations, deviations scaled to one
// minute at 1 cm-1 resolution). The reply lists the files written.
#pragma once

#include "core/complex.h"

// One group's coefficient of harmonic n (0: the mean of the values; n >= 1:
// 2 / N times the sum of value_k times phasor_k, phasor_k = (sin, cos) of n
// times the k-th phase) over nx values.
struct DataPoint;
Complex THzSTTR_GroupCoefficient(const DataPoint* points, const Complex* phasors, int nx, int n);

// The phases in degrees of the nx positions of a group with nc interleaved
// channels: channel by channel, positions c, c + nc, ... each p * 360 / nx.
void THzSTTR_PhaseTable(int nx, int nc, double* phases);

// "thzsttr_stats1": keys "nx=" (12), "nh=" (6), "nc=" (1), "filepath=" and
// "fileprefix=" ("thzsttr") of the running command's arguments.
void THzSTTR_Stats1();
