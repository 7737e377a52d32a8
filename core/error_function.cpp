/*
 * Evaluates erf for real and complex arguments. Everything rests on ErfApprox, which serves the
 * real axis directly and supplies the real-axis term of the series in ComplexErfScaled. ComplexErf
 * multiplies that scaled result by e^(y^2), and ComplexErfc subtracts from 1.
 */
#include "core/error_function.h"

#include <algorithm>
#include <cmath>

namespace {
// Common factor of the series sums; with it taken out, the 1/(2 pi x) of the first term becomes
// the 1/(4x) used below.
constexpr double kTwoOverPi = 2.0 / 3.141592653589793238462643383279502884;
}  // namespace

double ErfApprox(double x) {
  // The polynomial holds for x >= 0 only, so oddness covers the rest.
  if (x < 0.0) return -ErfApprox(-x);
  constexpr double a1 = 0.0705230784;
  constexpr double a2 = 0.0422820123;
  constexpr double a3 = 0.0092705272;
  constexpr double a4 = 0.0001520143;
  constexpr double a5 = 0.0002765672;
  constexpr double a6 = 0.0000430638;
  const double p = 1.0 + x * (a1 + x * (a2 + x * (a3 + x * (a4 + x * (a5 + x * a6)))));
  const double p2 = p * p;
  const double p4 = p2 * p2;
  const double p8 = p4 * p4;
  const double p16 = p8 * p8;
  // p is 1 at x = 0, giving exactly 0; at x = 1 it is about 1.12255, giving 0.8427.
  return 1.0 - 1.0 / p16;
}

Complex ComplexErfScaled(Complex z) {
  double x = z.re;
  double y = z.im;
  if (y == 0.0) return {ErfApprox(x), 0.0};

  // erf(-z) = -erf(z) and erf(conj z) = conj erf(z): work in the first
  // quadrant and restore the signs at the end.
  double sr = 1.0;
  double si = 1.0;
  // For z = -1 + 2i this gives x = 1, y = -2 and both signs -1; the next test then makes y = 2 and
  // si = +1, so only the real part is negated.
  if (x < 0.0) {
    x = -x;
    y = -y;
    sr = -1.0;
    si = -1.0;
  }
  if (y < 0.0) {
    y = -y;
    si = -sr;
  }

  // The e^(-(y - n/2)^2) terms peak at n = 2y: sum a window of 25 around it.
  // The other terms decay like e^(-n^2/4) and need only n = 1..12.
  const double n0 = std::max(1.0, std::trunc(2.0 * y - 12.0));
  const double g = std::exp(-y * y);

  // On the imaginary axis the real part is exactly 0 and each term's half_n / n^2 shrinks to 0.5 /
  // n, hence the 0.5 taken outside the sums.
  if (x == 0.0) {
    double s_minus = 0.0;
    for (int i = 0; i < 25; ++i) {
      const double n = n0 + i;
      const double d = y - 0.5 * n;
      s_minus += std::exp(-d * d) / n;
    }
    double s_plus = 0.0;
    for (int i = 1; i <= 12; ++i) {
      const double n = i;
      const double d = y + 0.5 * n;
      s_plus += std::exp(-d * d) / n;
    }
    const double s = 0.5 * (s_minus - s_plus);
    return {0.0, kTwoOverPi * (g * y * 0.5 + s) * si};
  }

  const double c = std::cos(2.0 * x * y);
  const double s = std::sin(2.0 * x * y);
  const double four_x2 = 4.0 * x * x;
  double r = 0.0;
  double im = 0.0;
  for (int i = 1; i <= 12; ++i) {
    const double n = i;
    const double half_n = 0.5 * n;
    const double dn = n * n + four_x2;
    const double dp = y + half_n;
    const double e_plus = std::exp(-dp * dp);
    const double e_zero = std::exp(-(n * n * 0.25 + y * y));
    r += (2.0 * x * e_zero - (x * c + half_n * s) * e_plus) / dn;
    im += (x * s - half_n * c) * e_plus / dn;
  }
  for (int i = 0; i < 25; ++i) {
    const double n = n0 + i;
    const double half_n = 0.5 * n;
    const double dn = n * n + four_x2;
    const double dm = y - half_n;
    const double e_minus = std::exp(-dm * dm);
    r += (half_n * s - x * c) * e_minus / dn;
    im += (half_n * c + x * s) * e_minus / dn;
  }
  double extra = 0.0;
  // x is not negative here. Near 0 the quotients would lose 1 - c to cancellation and divide by
  // almost nothing, so their limits are used.
  if (x <= 1e-6) {
    // (1 - cos 2xy)/(4x) and sin(2xy)/(4x) to first order in x.
    r += g * x * y * y * 0.5;
    extra = g * y * 0.5;
  } else {
    r += g * (1.0 - c) / (4.0 * x);
    extra = g * s / (4.0 * x);
  }
  const double k = kTwoOverPi * std::exp(-x * x);
  return {(k * r + ErfApprox(x) * g) * sr, k * (extra + im) * si};
}

Complex ComplexErf(Complex z) {
  if (z.im == 0.0) return {ErfApprox(z.re), 0.0};
  // Overflows once |y| passes about 26.6, while ComplexErfScaled stays finite there.
  const double f = std::exp(z.im * z.im);
  const Complex w = ComplexErfScaled(z);
  return {f * w.re, f * w.im};
}

Complex ComplexErfc(Complex z) {
  const Complex e = ComplexErf(z);
  return {1.0 - e.re, -e.im};
}
