// Conversions between the three noise levels the DAS calibration fits
// (modulation, thermal background, DC or photomultiplier level) and the
// preamplifier fields that store them. Each pair is inverse.
#pragma once

// The noise resistance of a thermal level: 2e8 / (793.65 x)^2; 0 for x <= 0.
double NoiseToRf(double x);
// The thermal level of a resistance: 0.00126 sqrt(2e8 / R); 0 for R <= 0.
double RfToNoise(double R);
// The modulation factor of a modulation level: x sqrt(2) / 3; 0 for x <= 0.
double NoiseModFactor(double x);
double ModFactorToNoise(double f);
// The photomultiplier gain of a DC level, (48000 x)^2 with the shot flag
// set; 1 with the flag cleared for x <= 0.
double NoiseDcFactor(double x, double& shot);
double DcFactorToNoise(double pm, double shot);
