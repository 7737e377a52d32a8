// Line shapes of absorption edges and excitons, with the special functions
// only they use. Same conventions as line_shapes.h: stateless, no allocation,
// no error report; E and every energy parameter in one unit (eV), each kernel
// returns the oscillator's term e1 + i e2 without constant offset.
//
// The Kramers-Kronig real parts of TaucLorentzNLineShape and
// CodyLorentzLineShape are evaluated exactly by partial fractions of the
// rational integrand over its complex poles; docs/kk-closed-forms.md derives
// them and says how coinciding poles and the end-point logarithms are treated.
#pragma once

#include "core/complex.h"

// ---- special functions -------------------------------------------------

// The exponential integral Ei(x) for x > 0 (power series up to
// -ln(6e-8), asymptotic series beyond; relative accuracy about 6e-8); 0 for
// x <= 0 and when the series does not converge in 100 terms.
double ExpIntegralEi(double x);

// E1(y) = -Ei(-y) for y > 0: continued fraction above 1, power series below,
// to a relative tolerance of 1e-7 in at most 100 steps (0 otherwise).
double ExpIntegralE1(double y);

// The digamma function psi(z): reflection below Re z = 1/2, the asymptotic
// series for |z| > 4, the duplication formula in between, and a series about
// z = 1 with the eight coefficients zeta(2k+1) - 1.
Complex ComplexDigamma(Complex z);

// ---- kernels ---------------------------------------------------------------

// Tauc-Lorentz term whose edge rises with the integer power n (n rounded to
// the nearest integer): e2 = Amp En C (E - Eg)^n / (En^(n-2) E D) above Eg,
// D = (E^2 - En^2)^2 + C^2 E^2, and e1 its exact Kramers-Kronig transform.
// The transform exists for n = 0..4 only; for any other n e1 is not a
// number, which the callers' floating-point check reports.
Complex TaucLorentzNLineShape(double E, double Amp, double En, double C, double Eg, double n);

// Screened (Wannier) exciton with continuum: gap Eg, width Br, binding
// energy R, screening g.
Complex TanguyLineShape(double E, double Amp, double Eg, double Br, double R, double g);

// Cody-Lorentz term with an Urbach tail below Et' = Eg + Et (Et > 0).
Complex CodyLorentzLineShape(double E, double Amp, double En, double Br, double Eg, double Ep,
                             double Et, double Eu);
// The Kramers-Kronig transform of the Cody-Lorentz absorption over E' >= Etp
// (the guards of CodyLorentzLineShape already applied).
double CodyLorentzRealPart(double E, double Amp, double En, double Br, double Eg, double Ep,
                           double Etp);

// Exciton with n bound states and continuum (gap Eg, width Br, Rydberg R,
// width Br1 of the first bound state).
Complex Holden0LineShape(double E, double Amp, double Eg, double Br, double R, double Br1, int n);
Complex Holden0BandTerm(int n, Complex u, double Eg, double R);
Complex Holden0ExtraTerm(int n, double E, double Br, double Br1, double Eg, double R);
