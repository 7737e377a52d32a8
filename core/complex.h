// Complex numbers for the optics: a plain two-double value type and the free
// functions every calculation is written in. The conventions are fixed and
// callers rely on them:
//  - ComplexSqrt is the principal root, real part >= 0, imaginary part with
//    the sign of the argument's imaginary part (-0 counting as positive); in
//    the left half-plane the imaginary part is formed first from |z| - x,
//    so that no sum cancels anywhere (sqrt(-4) = 2i);
//  - ComplexArg of a number whose real part is exactly 0 is +pi/2 for a
//    positive imaginary part and -pi/2 otherwise (so arg 0 = -pi/2);
//  - ComplexTan and ComplexCot saturate to +-i beyond |Im z| = 300 before any
//    exponential is formed.
// Nothing here reports failures: a division by zero yields the processor's
// infinities and not-a-numbers, which FloatErrorCheck finds afterwards.
// Everything is inline because these run in the innermost loops of every
// model evaluation.
#pragma once

#include <cmath>

struct Complex {
  double re;
  double im;
};

namespace complex_detail {
inline constexpr double kPi = 3.141592653589793238462643383279502884;
inline constexpr double kHalfPi = kPi / 2.0;
inline constexpr double kHalf = 0.5;
}  // namespace complex_detail

// ---- arithmetic -----------------------------------------------------------

inline Complex ComplexAdd(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex ComplexSub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex RealAddComplex(double x, Complex z) { return {x + z.re, z.im}; }
inline Complex ComplexAddReal(Complex z, double x) { return {x + z.re, z.im}; }
inline Complex RealSubComplex(double x, Complex z) { return {x - z.re, -z.im}; }
inline Complex ComplexSubReal(Complex z, double x) { return {z.re - x, z.im}; }

inline Complex ComplexMul(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Complex RealMulComplex(double x, Complex z) { return {x * z.re, x * z.im}; }
inline Complex ComplexMulReal(Complex z, double x) { return {x * z.re, x * z.im}; }

// No scaling against overflow: |b|^2 is formed directly.
inline Complex ComplexDiv(Complex a, Complex b) {
  const double g = 1.0 / (b.re * b.re + b.im * b.im);
  return {g * (a.re * b.re + a.im * b.im), g * (a.im * b.re - a.re * b.im)};
}
inline Complex RealDivComplex(double x, Complex z) {
  const double f = 1.0 / (z.re * z.re + z.im * z.im);
  return {x * z.re * f, -x * z.im * f};
}
// Multiplication by the reciprocal, not two divisions.
inline Complex ComplexDivReal(Complex z, double x) {
  const double r = 1.0 / x;
  return {z.re * r, z.im * r};
}

inline Complex ComplexSquare(Complex z) { return {z.re * z.re - z.im * z.im, 2.0 * z.re * z.im}; }
inline Complex ComplexConj(Complex z) { return {z.re, -z.im}; }
inline double ComplexImag(Complex z) { return z.im; }
inline double ComplexNorm(Complex z) { return z.re * z.re + z.im * z.im; }
inline double ComplexAbs(Complex z) { return std::sqrt(z.re * z.re + z.im * z.im); }
inline Complex ComplexAbsAsComplex(Complex z) { return {std::sqrt(z.re * z.re + z.im * z.im), 0.0}; }

inline double ComplexArg(Complex z) {
  if (z.re == 0.0) return z.im > 0.0 ? complex_detail::kHalfPi : -complex_detail::kHalfPi;
  return std::atan2(z.im, z.re);
}

// Modulus and argument (radians). Note the argument here is the plain atan2,
// without ComplexArg's rule for a zero real part.
inline void ComplexToPolar(Complex z, double& r, double& theta) {
  r = std::sqrt(z.re * z.re + z.im * z.im);
  theta = std::atan2(z.im, z.re);
}
inline Complex ComplexToPolar(Complex z) {
  return {std::sqrt(z.re * z.re + z.im * z.im), std::atan2(z.im, z.re)};
}
inline Complex ComplexFromPolar(double r, double theta) {
  return {r * std::cos(theta), r * std::sin(theta)};
}

inline bool ComplexEqual(Complex a, Complex b) { return a.re == b.re && a.im == b.im; }
inline bool ComplexNotEqual(Complex a, Complex b) { return !(a.re == b.re && a.im == b.im); }

inline Complex ComplexAddAssign(Complex& a, Complex b) {
  a.re += b.re;
  a.im += b.im;
  return a;
}
inline Complex ComplexSubAssign(Complex& a, Complex b) {
  a.re -= b.re;
  a.im -= b.im;
  return a;
}
inline Complex ComplexMulAssign(Complex& a, Complex b) {
  a = ComplexMul(a, b);
  return a;
}
inline Complex ComplexAddRealAssign(Complex& a, double x) {
  a.re += x;
  return a;
}
inline Complex ComplexScaleAssign(Complex& a, double x) {
  a.re *= x;
  a.im *= x;
  return a;
}

// ---- elementary functions -------------------------------------------------

namespace complex_detail {
// The root of a number whose |z|^2 overflows or underflows a double (parts
// beyond about 1e+-154, subnormal parts): the same formulas on z scaled by
// 2^-+600, the root scaled back by 2^+-300, exact powers of two throughout.
// The imaginary part is then divided out of the unscaled y, so a small y
// next to a huge x keeps its digits.
inline Complex SqrtScaled(Complex z) {
  const double x = z.re;
  const double y = z.im;
  const int k = std::fabs(x) + std::fabs(y) > 1.0 ? -600 : 600;
  const double xs = std::scalbn(x, k);
  const double ys = std::scalbn(y, k);
  if (xs == 0.0) {
    const double g = std::scalbn(std::sqrt(std::fabs(ys) * kHalf), -k / 2);
    return y >= 0.0 ? Complex{g, g} : Complex{g, -g};
  }
  const double m = std::sqrt(xs * xs + ys * ys);
  if (x < 0.0) {
    const double t = std::scalbn(std::sqrt((m - xs) * kHalf), -k / 2);
    const double r = std::fabs(y) / t * kHalf;
    return y >= 0.0 ? Complex{r, t} : Complex{r, -t};
  }
  const double r = std::scalbn(std::sqrt((xs + m) * kHalf), -k / 2);
  return {r, y / r * kHalf};
}
}  // namespace complex_detail

inline Complex ComplexSqrt(Complex z) {
  const double x = z.re;
  const double y = z.im;
  const double s = x * x + y * y;
  // Only where |z|^2 leaves the normal range (and for zero and not-a-number)
  // does the root take the scaled form; every other value gives the same
  // bits as the plain formulas below.
  if (!(s >= 0x1p-1022 && s <= 0x1.fffffffffffffp+1023)) [[unlikely]]
    return complex_detail::SqrtScaled(z);
  if (x == 0.0) {
    const double g = std::sqrt(std::fabs(y) * complex_detail::kHalf);
    return y >= 0.0 ? Complex{g, g} : Complex{g, -g};
  }
  const double m = std::sqrt(s);
  if (x < 0.0) {
    // Left half-plane: |z| - x has no cancellation, so the imaginary part is
    // taken first and the real part follows from 2 re im = y, which keeps
    // full precision right up to the negative real axis.
    const double t = std::sqrt((m - x) * complex_detail::kHalf);
    const double r = std::fabs(y) * complex_detail::kHalf / t;
    return y >= 0.0 ? Complex{r, t} : Complex{r, -t};
  }
  const double r = std::sqrt((x + m) * complex_detail::kHalf);
  return {r, y * complex_detail::kHalf / r};
}

inline Complex ComplexExp(Complex z) {
  const double e = std::exp(z.re);
  return {e * std::cos(z.im), e * std::sin(z.im)};
}

inline Complex ComplexLog(Complex z) {
  return {std::log(std::sqrt(z.re * z.re + z.im * z.im)), ComplexArg(z)};
}

namespace complex_detail {
// w = e^(iz) = e^(-Im z)(cos Re z, sin Re z) and 1/w = conj(w)/|w|^2.
inline void ExpIZ(Complex z, Complex& w, Complex& inv_w) {
  const double e = std::exp(-z.im);
  w = {e * std::cos(z.re), e * std::sin(z.re)};
  const double f = 1.0 / (w.re * w.re + w.im * w.im);
  inv_w = {w.re * f, -w.im * f};
}
// a/b formed as a*conj(b)/|b|^2.
inline Complex DivByConj(Complex a, Complex b) {
  const double f = 1.0 / (b.re * b.re + b.im * b.im);
  return {(a.re * b.re + a.im * b.im) * f, (a.im * b.re - a.re * b.im) * f};
}
}  // namespace complex_detail

inline Complex ComplexCos(Complex z) {
  Complex w, iw;
  complex_detail::ExpIZ(z, w, iw);
  return {(w.re + iw.re) * 0.5, (w.im + iw.im) * 0.5};
}

inline Complex ComplexSin(Complex z) {
  Complex w, iw;
  complex_detail::ExpIZ(z, w, iw);
  // (a + ib)/(2i) = (b - ia)/2
  const double a = w.re - iw.re;
  const double b = w.im - iw.im;
  return {b * 0.5, -a * 0.5};
}

inline Complex ComplexTan(Complex z) {
  if (z.im > 300.0) return {0.0, 1.0};
  if (z.im < -300.0) return {0.0, -1.0};
  Complex w, iw;
  complex_detail::ExpIZ(z, w, iw);
  const Complex num = ComplexSub(w, iw);
  const Complex den = ComplexAdd(w, iw);
  const Complex q = complex_detail::DivByConj(num, den);
  return {q.im, -q.re};  // -i * q
}

inline Complex ComplexCot(Complex z) {
  if (z.im > 300.0) return {0.0, -1.0};
  if (z.im < -300.0) return {0.0, 1.0};
  Complex w, iw;
  complex_detail::ExpIZ(z, w, iw);
  const Complex num = ComplexAdd(w, iw);
  const Complex den = ComplexSub(w, iw);
  const Complex q = complex_detail::DivByConj(num, den);
  return {-q.im, q.re};  // i * q
}

inline Complex ComplexSinh(Complex z) {
  const double ep = std::exp(z.re);
  const double em = std::exp(-z.re);
  const Complex a{ep * std::cos(z.im), ep * std::sin(z.im)};
  const Complex b{em * std::cos(-z.im), em * std::sin(-z.im)};
  return {(a.re - b.re) * 0.5, (a.im - b.im) * 0.5};
}

inline Complex ComplexCosh(Complex z) {
  const double ep = std::exp(z.re);
  const double em = std::exp(-z.re);
  const Complex a{ep * std::cos(z.im), ep * std::sin(z.im)};
  const Complex b{em * std::cos(-z.im), em * std::sin(-z.im)};
  return {(a.re + b.re) * 0.5, (a.im + b.im) * 0.5};
}
