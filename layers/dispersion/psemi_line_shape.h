// The parametric-semiconductor critical-point shape: an absorption shape made
// of polynomial pieces on either side of the critical point E0, made odd in
// energy and broadened by a Gaussian of width L = 0.0012 |B|, together with its
// Kramers-Kronig partner.
//
// A polynomial piece convolved with the complex Gaussian kernel
// K(t) = -(2/sqrt(pi)) F(t) + i exp(-t^2) (F Dawson's integral) is a sum of
// the moments T_i(x) = integral from 0 to x of t^i K(t) dt, i = 0..4. These are
// tabulated once on a grid of 0.02 up to x = 20.08 (11-point Simpson blocks)
// and read by four-point Lagrange interpolation; beyond |x| = 20 the real parts
// continue with the 1/t tail of the Dawson term. The interpolation and the
// continuation leave relative errors of about 1e-4 in the real part; the
// tests measure them against an independent integration.
//
// The tables are built on the first call under a once-only guard and are
// never freed; nothing is allocated per call.
#pragma once

#include "core/complex.h"

inline constexpr int kPSemiTableSize = 1005;  // entries per moment table
inline constexpr double kPSemiTableStep = 0.02;

// The moments T0..T(n-1) at x (n at most 5) into out[0..n-1].
void TableInterp4(double x, Complex* out, int n);

// Entry k (0..1004) of moment table i (0..4): the integral from 0 to 0.02 k of
// t^i K(t) dt. Builds the tables when needed.
Complex PSemiMomentEntry(int i, int k);

// One critical point: amplitude A, lower end EL, critical point E0, upper end
// EU, broadening B, side asymmetry g (the lower side weighted 1 - g, the upper
// 1 + g), and per side the relative position of the control point, the
// relative amplitude there and the second-order coefficient of the outer piece.
Complex PSemiLineShape(double E, double A, double EL, double E0, double EU, double B, double g,
                       double PL, double AL, double O2L, double PR, double AR, double O2R);
