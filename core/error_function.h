// The real and complex error functions of the formula language.
//
// ErfApprox is Abramowitz & Stegun 7.1.28 (absolute error below 3e-7).
// ComplexErfScaled evaluates e^(-y^2) erf(x + iy) by the series of
// Abramowitz & Stegun 7.1.29 with the hyperbolic factors folded into
// Gaussian terms, so nothing overflows for large y; its accuracy is that of
// ErfApprox for the real-axis term and close to double precision otherwise.
#pragma once

#include "core/complex.h"

double ErfApprox(double x);

// e^(-y^2) * erf(z) for z = x + iy.
Complex ComplexErfScaled(Complex z);

// erf(z); (ErfApprox(x), 0) on the real axis.
Complex ComplexErf(Complex z);

// 1 - erf(z).
Complex ComplexErfc(Complex z);
