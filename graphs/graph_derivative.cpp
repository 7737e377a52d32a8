/*
 * Fits a polynomial to the shared window arrays and evaluates it at one of their points. The
 * caller fills GraphDerivX and GraphDerivY afresh before each call, because the fit overwrites
 * them.
 */
#include "graphs/graph_derivative.h"

#include <cmath>

double GraphDerivX[kDerivWindowRoom];
double GraphDerivY[kDerivWindowRoom];
double GraphDerivCoef[11];
int derivpts = 5;
int derivpolydegree = 2;
int derivorder = 1;

namespace {
// Returns the factor that brings the farthest value to distance 1 from at; a constant window would
// divide by zero, so it uses 1 / at, or 1 for zeros.
double Scale(const double* v, int n, double at) {
  double lo = v[0], hi = v[0];
  for (int i = 1; i < n; ++i) {
    lo = std::fmin(lo, v[i]);
    hi = std::fmax(hi, v[i]);
  }
  if (lo != hi) return 1 / std::fmax(std::fabs(lo - at), std::fabs(hi - at));
  return lo == 0 ? 1 : 1 / at;
}
}  // namespace

long double GraphWindowDerivative(int s, int valueFlag) {
  const int n = derivpts < 1 ? 1 : (derivpts > kDerivWindowRoom ? kDerivWindowRoom : derivpts);
  const int deg = derivpolydegree < 0 ? 0 : (derivpolydegree > 10 ? 10 : derivpolydegree);
  // Saved first, since the loop below turns entry s itself into 0.
  const double xs = GraphDerivX[s], ys = GraphDerivY[s];
  const double ox = Scale(GraphDerivX, n, xs), oy = Scale(GraphDerivY, n, ys);
  for (int i = 0; i < n; ++i) {
    GraphDerivX[i] = ox * (GraphDerivX[i] - xs);
    GraphDerivY[i] = oy * (GraphDerivY[i] - ys);
  }
  // normal equations: sum x^(j+k) c_k = sum y x^j
  double powSums[21] = {};
  double rhs[11] = {};
  for (int i = 0; i < n; ++i) {
    double p = 1;
    for (int k = 0; k <= 2 * deg; ++k) {
      powSums[k] += p;
      if (k <= deg) rhs[k] += GraphDerivY[i] * p;
      p *= GraphDerivX[i];
    }
  }
  double a[11][12];
  const int m = deg + 1;
  for (int r = 0; r < m; ++r) {
    for (int c = 0; c < m; ++c) a[r][c] = powSums[r + c];
    a[r][m] = rhs[r];
  }
  for (int p = 0; p < m; ++p) {  // no pivot search
    for (int r = p + 1; r < m; ++r) {
      const double f = a[r][p] / a[p][p];
      for (int c = p; c <= m; ++c) a[r][c] -= f * a[p][c];
    }
  }
  for (int r = m - 1; r >= 0; --r) {
    double v = a[r][m];
    for (int c = r + 1; c < m; ++c) v -= a[r][c] * GraphDerivCoef[c];
    GraphDerivCoef[r] = v / a[r][r];
  }
  const int d = derivorder;
  if (valueFlag == 0 && d > 0) {
    if (d > deg) return 0;
    long double fact = 1;
    for (int k = 2; k <= d; ++k) fact *= k;
    // At the origin only the term of order d survives, giving d! times its coefficient; ox^d / oy
    // undoes the scaling.
    return fact * GraphDerivCoef[d] * std::pow(ox, d) / oy;
  }
  return ys + GraphDerivCoef[0] / oy;
}
