// Operator spellings of the plain complex functions, for the 4x4 optics where
// formulas are long. Only the arithmetic of core/complex.h, written inline,
// so that no call into a library routine (and no NaN recovery) is made.
#pragma once

#include "core/complex.h"

namespace cops {

inline Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex operator-(Complex a) { return {-a.re, -a.im}; }
inline Complex operator*(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Complex operator*(double x, Complex a) { return {x * a.re, x * a.im}; }
inline Complex operator*(Complex a, double x) { return {x * a.re, x * a.im}; }
inline Complex operator/(Complex a, Complex b) { return ComplexDiv(a, b); }
inline Complex operator/(Complex a, double x) { return {a.re / x, a.im / x}; }
inline Complex operator/(double x, Complex b) { return RealDivComplex(x, b); }
inline Complex& operator+=(Complex& a, Complex b) {
  a.re += b.re;
  a.im += b.im;
  return a;
}
inline Complex& operator-=(Complex& a, Complex b) {
  a.re -= b.re;
  a.im -= b.im;
  return a;
}
inline Complex Conj(Complex a) { return {a.re, -a.im}; }
inline double Norm2(Complex a) { return a.re * a.re + a.im * a.im; }
inline Complex I(Complex a) { return {-a.im, a.re}; }  // i a
inline constexpr Complex kZero{0.0, 0.0};
inline constexpr Complex kOne{1.0, 0.0};

}  // namespace cops
