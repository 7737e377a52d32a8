// Sobol quasi-random sequence in up to six dimensions, after the routine
// sobseq of Numerical Recipes in C (2nd ed., section 7.7): Bratley and Fox's
// primitive polynomials and initial direction numbers, points generated in
// Gray-code order so that each new point changes one direction number per
// dimension. The global fit draws its random starting points from it so that
// they cover the parameter box evenly.
#pragma once

#include <cstdint>

constexpr int kSobolDims = 6;
constexpr int kSobolBits = 30;

// The one program-wide generator state.
struct SobolState {
  std::uint32_t point_count = 0;                   // points drawn since the last reset
  std::uint32_t ix[kSobolDims] = {};               // current 30-bit integer coordinates
  std::uint32_t iv[kSobolDims * kSobolBits] = {};  // direction numbers, level by level
  double fac = 0.0;                                // 2^-30, integer coordinate to (0, 1)
};
extern SobolState Sobol;

// count <= 0: restart the sequence (the direction numbers are computed on the
// first restart of a run). count > 0: the next point; x[0 .. count-1] is
// filled, dimensions beyond the sixth with RandUniform values. All six
// coordinates advance whatever count is, so mixing dimensions keeps the
// sequence aligned with the point counter.
void SobolNext(int count, double* x);

// Puts the state back to its start-of-run value (tests).
void SobolResetForTests();
