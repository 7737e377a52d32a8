// The conversion of the calculator's results into the two values of a data
// type: Psi and Delta by ellipsometer type, intensities, normalised Mueller
// elements, Jones elements, and the unwrapping of anisotropic ellipsometry.
#pragma once

#include "core/complex.h"
#include "core/stokes.h"

// Psi into y[0] and Delta into y[1], degrees; nothing for a type above 9.
void StokesToPsiDelta(double* y, const StokesVector& s, int ellipsometerType);
// Delta in degrees through the arc cosine, as StokesToPsiDelta gives it for
// the ellipsometer types 0 and 6 (the first Stokes component not zero).
double StokesAcosDelta(const StokesVector& s, int ellipsometerType);

struct UnwrapAnisoResult {
  double retardance[2];  // atan|K11/K22|, arg(K11/K22)
  double axis;           // X
  double rotation;       // rho
  double offDiagonal;    // percent
};
// a = rpp/rss, b = rps/rpp, c = rsp/rss.
UnwrapAnisoResult UnwrapAniso(Complex a, Complex b, Complex c);
