// Effective-medium mixing: the rules that turn the dielectric functions of
// two or three constituents, their volume fractions and a depolarisation
// factor into one effective dielectric function, the root finders of the
// three-phase Bruggeman cubic with the Wiener-bound root choice, the
// accumulation operations on tensor records, and the named-option setters
// layers use to take an option from a key and a value text.
//
// Everything here is pure computation: no state, no allocation, no failure
// report. A zero constituent value or a zero difference is not guarded and
// gives the processor's infinities, which the caller's float-error check
// finds.
#pragma once

#include <cstddef>

#include "core/complex.h"
#include "model/optics/layer_tensors.h"

// Mixing rule of an effective-medium layer.
enum EmaMixType : int { kEmaBruggeman = 0, kEmaMaxwellGarnett = 1, kEmaLinear = 2 };

// What the layer-level rules read of a layer: its kind code (1 EMA, 22 and 24
// additive dielectric and index, 75 biaxial Bruggeman), the rule and the
// fractions of constituents 2 and 3 in percent.
struct EmaMixSettings {
  int kind = 1;
  int mixType = kEmaBruggeman;
  double fractionPercent2 = 0.0;
  double fractionPercent3 = 0.0;
};

// The two-phase rule: L exactly 0 mixes linearly, exactly 1 harmonically,
// anything else solves the Bruggeman equation for the root of the plus sign
// (f1 is then taken as 1 - f2).
Complex EmaMix(Complex e1, Complex e2, double f1, double f2, double L);

// The layer-level rules with constituent 1's weight derived from the kind.
Complex EmaLayer_MixTwo(const EmaMixSettings& s, Complex e1, Complex e2, double L);
Complex EmaLayer_MixThree(const EmaMixSettings& s, Complex e1, Complex e2, Complex e3, double L);

// The three-phase Bruggeman root nearest the guess among those in the Wiener
// bounds of the three constituents. For a passive mixture (no constituent
// with gain, no negative fraction) the roots with gain are never chosen: the
// one root without gain is the result when there is only one.
Complex Brug3Solve(Complex e1, Complex e2, Complex e3, double f1, double f2, double f3, double L,
                   Complex guess);

// Roots of a + b x + c x^2 + d x^3 = 0 (ascending powers). With d = 0 the
// quadratic's roots with r3 = r2.
void CubicRoots(Complex a, Complex b, Complex c, Complex d, Complex& r1, Complex& r2,
                Complex& r3);
// Roots of a + b x + c x^2 = 0; both outputs untouched when b = c = 0.
void QuadRoots(Complex a, Complex b, Complex c, Complex& r1, Complex& r2);

// e inside the two-phase Wiener region of e1 and e2 (segment and arc of the
// circle through 0, e1, e2).
bool InWienerBounds(Complex e, Complex e1, Complex e2);
// p inside the triangle a, b, c or any of the three two-phase regions.
bool InWienerBounds3(Complex p, Complex a, Complex b, Complex c);

// x((1-x) a (b+c) - x b c) and (1-x)(a - x(a+b+c)): the terms of the
// three-phase cubic's linear and quadratic coefficients.
Complex Brug3TermLinear(double x, Complex a, Complex b, Complex c);
Complex Brug3TermQuadratic(double x, Complex a, Complex b, Complex c);

// Element-by-element sums and scalings of the tensor records.
void DiagTensorAddAssign(DiagTensor& target, const DiagTensor& addend);
void Tensor3AddAssign(Tensor3& target, const Tensor3& addend);
void Matrix6AddAssign(Matrix6& target, const Matrix6& addend);
void DiagTensorScaleAssign(DiagTensor& target, double factor);
void Tensor3ScaleAssign(Tensor3& target, double factor);
void Matrix6ScaleAssign(Matrix6& target, double factor);

// Named options. Each compares its name with the key without regard to case;
// on a match it stores the value (an integer read the usual way, 0 without
// digits; a real; the text) and returns 1, else leaves the target alone and
// returns 0. OptKeyText copies only a value that fits the target's room
// (terminator included): a longer one is refused with a message naming the
// option, the target keeps its text, and the result is 0.
int OptKeyInt(const char* name, int* target, const char* key, const char* value);
int OptKeyReal(const char* name, double* target, const char* key, const char* value);
int OptKeyText(const char* name, char* target, std::size_t room, const char* key,
               const char* value);
