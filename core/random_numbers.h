// Uniform and normally distributed random numbers on top of the 15-bit C
// run-time generator (platform::CrtRand). The generator is never seeded, so a
// run always draws the same sequence: the global fit, the resampling analyses
// and the instrument simulation rely on that to be repeatable.
#pragma once

// (r1 * 32768 + r2 + 0.5) * 2^-30 from two successive 15-bit values, r1 first.
// The half step keeps the result strictly inside (0, 1).
double RandUniform();

// mean + sigma * sqrt(-2 ln u1) * cos(2 pi u2), with u1 and u2 formed as in
// RandUniform from four successive 15-bit values (Box-Muller, cosine branch;
// the sine branch is deliberately not kept for a later call).
double RandGauss(double mean, double sigma);

// The raw 15-bit draws of the generator, n of them in one step of its shared
// state: exactly the draws n / 2 calls of RandUniform or n / 4 calls of
// RandGauss would take, for the two below. A loop that knows how many it
// needs takes them at once instead of synchronising once per value.
void RandDraws(int* out, int n);
// RandUniform and RandGauss of draws taken before (two and four of them,
// from r on): the same values, to the last bit.
double RandUniformFrom(const int* r);
double RandGaussFrom(const int* r, double mean, double sigma);
