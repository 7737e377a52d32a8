// Stokes vectors and the short dot products of the polarization code.
// s1 is the intensity; a linear polarizer at azimuth a (degrees) passes
// (1, cos 2a, sin 2a, 0).
#pragma once

#include <cstddef>

struct StokesVector {
  double s1;
  double s2;
  double s3;
  double s4;
};

inline double Dot3(double a1, double a2, double a3, double b1, double b2, double b3) {
  return a1 * b1 + a2 * b2 + a3 * b3;
}

inline double Dot4(double a1, double a2, double a3, double a4,  //
                   double b1, double b2, double b3, double b4) {
  return a1 * b1 + a2 * b2 + a3 * b3 + a4 * b4;
}

// (1, s2/s1, s3/s1, s4/s1), each formed with the reciprocal of s1; a vector
// with s1 = 0 is returned unchanged.
inline StokesVector StokesNormalize(const StokesVector& s) {
  if (s.s1 == 0.0) return s;
  const double f = 1.0 / s.s1;
  return {1.0, s.s2 * f, s.s3 * f, s.s4 * f};
}

// Writes "s1=%f, s2=%f, s3=%f, s4=%f" into text (at most size bytes, always
// terminated when size > 0) and returns text.
char* StokesFormat(const StokesVector& s, char* text, std::size_t size);

// The Stokes vector of a linear polarizer at the azimuth (degrees). Each of
// the two keeps its own last azimuth with its cosine and sine, so that a
// caller alternating between two polarizers recomputes nothing. The caches
// are per thread.
StokesVector StokesLinearCachedA(double azimuth);
StokesVector StokesLinearCachedB(double azimuth);
