// Harmonic analysis of sampled detector signals: the Fourier coefficient of
// chosen harmonics of the rotating optical element, for up to 20 channels
// whose samples may be interleaved in one buffer, computed as the direct sum
// c_f = sum_k s[k] (cos 2 pi f k / N, sin 2 pi f k / N) against precomputed
// tables, then normalised to a reference harmonic.
//
// Each table object remembers for itself which (H, rows, N) it was prepared
// for; two objects never share that record, so preparing one never hides an
// unprepared other.
#pragma once

#include <vector>

#include "core/complex.h"
#include "core/double_array.h"

constexpr int kHarmonicsMaxRows = 20;

class Harmonics_Class {
 public:
  int hnorm = 0;       // reference harmonic; 0 means none
  double scale = 1.0;  // factor applied to every coefficient
  std::vector<ComplexArray> tables;           // per harmonic 0..H: (cos, sin) for the last N
  std::vector<ComplexArray> raw;              // per channel: coefficient of each harmonic 0..H
  std::vector<ComplexArray> normalized;       // per channel: normalised coefficients
  std::vector<ComplexArray> normalized_copy;  // per channel: the same values again

  // The (H, rows, N) of this object's last preparation; (-1, -1, -1) at first.
  int prepared_h = -1;
  int prepared_rows = -1;
  int prepared_n = -1;
};

// Results: 0, or the negative codes below.
constexpr int kHarmonicsFreed = -1;
constexpr int kHarmonicsBadArgument = -2;  // bad channel, bad stride or failed resize
constexpr int kHarmonicsBadHarmonic = -4;  // a harmonic outside 0..H
constexpr int kHarmonicsTableFailed = -8;  // a table could not be sized
constexpr int kHarmonicsEmpty = -16;       // empty table or no samples

// a gets exactly n elements, the first min(old, n) kept, the rest (0, 0).
int Harmonics_ResizeKeep(ComplexArray& a, std::uint32_t n);
int Harmonics_HighestHarmonic(const Harmonics_Class& h);
int Harmonics_Resize(Harmonics_Class& h, int highest, int rows);
int Harmonics_Prepare(Harmonics_Class& h, int highest, int rows, int n,
                      const std::vector<int>& harmonics);
int Harmonics_Compute(Harmonics_Class& h, const DoubleArray& samples, double x,
                      const std::vector<int>& harmonics, int row, int stride, double phase1,
                      double phase2);
int Harmonics_Normalize(Harmonics_Class& h, const std::vector<int>& harmonics, int row,
                        Complex reference);
int Harmonics_ComputeNormalized(Harmonics_Class& h, const DoubleArray& samples, double x,
                                const std::vector<int>& harmonics, int row, int stride,
                                double phase1, double phase2);
