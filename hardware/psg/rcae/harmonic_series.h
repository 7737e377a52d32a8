// The light behind turning elements as a sum of harmonics of the base
// rotation: each component is the complex amplitude of the Stokes vector at
// one harmonic n (a component at -n stands for the conjugate of one at +n).
// A fixed element multiplies every component by its matrix; an element
// turning k times per cycle keeps the part of its matrix that does not turn
// and spreads every component onto n +- 2k and n +- 4k; at the detector the
// components of equal |harmonic| are merged into one.
#pragma once

#include <vector>

#include "core/complex.h"
#include "core/matrix4.h"

class OpticalElement;
struct CalPoint;

struct HarmonicComponent {
  int harmonic = 0;
  Complex S[4] = {};  // S0..S3
};
// The rotating-compensator model's name for the same record.
using HarmonicTerm = HarmonicComponent;

// An ordered, growable list of components owned by its caller; the
// components add up, their order means nothing except where said.
struct HarmonicSeries {
  std::vector<HarmonicComponent> items;
};

// The harmonic a merge has absorbed into an earlier component.
constexpr int kSeriesAbsorbed = 999999;

int Series_Count(const HarmonicSeries& series);
// The count made exactly n (new components all zero); 0, or -1 when it
// cannot be (a negative n, no memory: the series then unchanged).
int Series_Resize(HarmonicSeries& series, int n);
// Appends a copy; 0, or -1 when the list cannot grow (then unchanged). A
// full list grows to m + floor(0.05 m) places, m = count + 1.
int Series_Append(HarmonicSeries& series, const HarmonicComponent& component);
// The same harmonic, S' = M S.
HarmonicComponent Component_Transform(const RMat4& m, const HarmonicComponent& component);
// Carries the series through the element at the point: an empty series
// stays empty without the element's matrix being computed; a fixed element
// (RotationRate 0) transforms every component; a turning one appends four
// components per entry component (n + 2k, n - 2k, n + 4k, n - 4k) behind
// the entry components, which keep their places transformed by the
// matrix's symmetric part. Always 0.
int ApplyToSeries(OpticalElement& element, const CalPoint& point, HarmonicSeries& series);
// One component per distinct |harmonic|, non-negative, in the order of
// first occurrence; only S0 is combined (a negative harmonic's S0 enters
// conjugated; S1..S3 of the absorbed components are dropped). Always 0.
int Series_Merge(HarmonicSeries& series);
// The product of two signals' S0: for p outer and q inner,
// (np + nq; S0p R0q / 2) then (np - nq; S0p conj(R0q) / 2); a copy of the
// other when one is empty.
HarmonicSeries Series_Product(const HarmonicSeries& p, const HarmonicSeries& q);
// The same product written into out (which must be neither p nor q), its
// storage kept: a caller that reuses out allocates nothing once it has
// grown.
void Series_ProductInto(HarmonicSeries& out, const HarmonicSeries& p, const HarmonicSeries& q);
