// Oscillator line shapes: the complex contribution e1 + i e2 (e2 >= 0 for
// absorption, no constant offset) of one oscillator, critical point or
// free-carrier term to the dielectric function at one photon energy E.
//
// Every kernel is a stateless free function: no allocation, no error report.
// Where a formula would divide by zero, take the logarithm of zero or leave
// its domain, a small floor or shift listed with the kernel replaces the
// offending value. Floating-point overflow is left to the callers, which look
// at FloatErrorCheck after a calculation.
//
// E and every energy parameter of one call share one unit (the callers pass
// eV); DrudeRhoTau alone fixes its units.
//
// The Faddeeva function w(z) = exp(-z^2) erfc(-iz) is evaluated by the
// three-pole rational (Gauss-Hermite) approximation outside |x| < 3.9,
// |y| < 3, and by the Taylor series of exp(-z^2) and of exp(-z^2) erf(iz)
// inside, summed to an absolute change of 1e-6 in |w|^2. Measured against
// exact values in the upper half plane (line_shapes_reference_test.cpp):
// series region at most 1.2e-5 absolute (worst in its corner near 3.75+2.99i),
// rational region at most 1.0e-6 absolute (worst just beyond |x| = 3.9 on the
// real axis) and 6e-8 relative for |z| >= 6; 1.1e-4 relative overall. The
// rational form is the upper-half-plane expansion: for Im z <= -3 it is not w.
#pragma once

#include "core/complex.h"

// ---- special functions -------------------------------------------------

// w(z) = exp(-z^2) erfc(-iz).
Complex ComplexFaddeeva(Complex z);
// (-i/2) ln((1 + iz)/(1 - iz)).
Complex ComplexAtan(Complex z);
// (e^z - e^-z)/(e^z + e^-z).
Complex ComplexTanh(Complex z);
// exp(p ln z) with the principal logarithm; 0 for z = 0.
Complex ComplexPowReal(Complex z, double p);

// ---- kernels ---------------------------------------------------------------

// Tauc-Lorentz: e2 = C En (E - Eg)^2 / (((E^2 - En^2)^2 + C^2 E^2) E) above
// Eg, and its exact Kramers-Kronig partner e1 in closed form; times Amp.
Complex TaucLorentz(double E, double Amp, double En, double C, double Eg);

// Complex Gaussian of the reduced energy x: imaginary part exp(-x^2), real
// part -(2/sqrt(pi)) F(x) with F Dawson's integral.
Complex GaussianLineShape(double x);

// Voigt line (Gaussian and Lorentzian widths in the ratio exp(Bmix), total
// width Br) with its mirror at -En, normalised so that the peak is about Amp.
// The two widths are written back through blor and bgauss.
Complex GaussLorentzLineShape(double E, double Amp, double En, double Br, double Bmix,
                              double* blor, double* bgauss);

// Two Voigt lines split by Split*Br about En and weighted by 1 -+ Asym.
Complex GladLineShape(double E, double Amp, double En, double Br, double Bmix, double Split,
                      double Asym);

// Parabolic-band critical point: Amp G e^(i Phase) (|En| - E - iG)^(-mu),
// G = |Br|/2; Phase in degrees.
Complex CppbLineShape(double E, double Amp, double En, double Br, double Phase, double mu);

// Amp (Elo^2 - E^2 - i E Blo)/(Eto^2 - E^2 - i E Bto).
Complex ToloLineShape(double E, double Amp, double Eto, double Elo, double Bto, double Blo);

// Critical points of the four dimensionalities (M0 and M3 three-dimensional,
// M1 and M2 two-dimensional forms).
Complex Cpm0LineShape(double E, double Amp, double En, double Br);
Complex Cpm1LineShape(double E, double Amp, double En, double Br);
Complex Cpm2LineShape(double E, double Amp, double En, double Br);
Complex Cpm3LineShape(double E, double Amp, double En, double Br);

// Free carriers from resistivity rho (Ohm cm) and scattering time tau (fs);
// E in eV.
Complex DrudeRhoTau(double E, double rho, double tau);

// Lorentz oscillators spread uniformly (LB) or with a parabolic-band weight
// (PB) between Ebot and Etop, each of width Br.
Complex LorentzLBTerm(Complex z1, Complex z2);
Complex LorentzLBLineShape(double E, double Amp, double Br, double Ebot, double Etop);
Complex LorentzPBTerm(Complex z, Complex wv);
Complex LorentzPBLineShape(double E, double Amp, double Br, double Ebot, double Etop);
