// Optics of a single interface and of a bare substrate.
//
// FresnelInterfaceR works on the complex conjugates of the dielectric
// functions it is given, so its coefficients follow the n - ik convention
// in which the ellipsometric ratio is formed; with rho = rp/rs,
// Psi = atan |rho| and Delta = arg rho, PseudoEpsilon(Psi, Delta, phi)
// gives back the substrate's epsilon. FresnelInterfaceT works on the
// dielectric functions as given. Both use the p convention in which
// rp = -rs at normal incidence:
//   rp = (e2 c - N1 k)/(e2 c + N1 k),  rs = (N1 c - k)/(N1 c + k),
//   tp = 2 N1 N2 c/(e2 c + N1 k),      ts = 2 N1 c/(N1 c + k),
// with c = cos phi, N = sqrt(e) and k = sqrt(e2 - e1 sin^2 phi), the root
// taken with Im k <= 0 when Im e2 <= 0.
// Angles are in degrees; phi is the angle of incidence in the first medium.
#pragma once

#include "core/complex.h"

void FresnelInterfaceR(Complex eps1, Complex eps2, double phi, Complex& rp, Complex& rs);
void FresnelInterfaceT(Complex eps1, Complex eps2, double phi, Complex& tp, Complex& ts);

// The pseudo-dielectric function <eps> = sin^2 phi (1 + tan^2 phi
// ((1 - rho)/(1 + rho))^2) for rho = tan Psi e^(-i Delta) (ambient eps 1).
// phi is clamped to [-89.99, 89.99] and sin^2 phi raised to at least 1e-6.
Complex PseudoEpsilon(double psi, double delta, double phi);
