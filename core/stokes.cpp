/*
 * Formats Stokes vectors and builds those of linear polarizers, recomputing the cosine and sine
 * only when the azimuth differs from the last one in that cache.
 */
#include "core/stokes.h"

#include <cmath>
#include <cstdio>

#include "core/math_constants.h"

char* StokesFormat(const StokesVector& s, char* text, std::size_t size) {
  if (text == nullptr || size == 0) return text;
  std::snprintf(text, size, "s1=%f, s2=%f, s3=%f, s4=%f", s.s1, s.s2, s.s3, s.s4);
  return text;
}

namespace {

struct LinearCache {
  // The initial values must agree: a first call with azimuth 0 returns them without computing
  // anything.
  double azimuth = 0.0;
  double cos2a = 1.0;
  double sin2a = 0.0;

  StokesVector At(double a) {
    if (a != azimuth) {
      const double t = a * MathConstants.Two * MathConstants.DegToRad;
      cos2a = std::cos(t);
      sin2a = std::sin(t);
      azimuth = a;
    }
    return {1.0, cos2a, sin2a, 0.0};
  }
};

thread_local LinearCache g_cache_a;
thread_local LinearCache g_cache_b;

}  // namespace

StokesVector StokesLinearCachedA(double azimuth) { return g_cache_a.At(azimuth); }
StokesVector StokesLinearCachedB(double azimuth) { return g_cache_b.At(azimuth); }
