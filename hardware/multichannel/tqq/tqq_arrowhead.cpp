#include "hardware/multichannel/tqq/tqq_arrowhead.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Cholesky factor in place of a dense n x n symmetric matrix (row-major,
// lower triangle used); false when not positive definite.
bool ArrowCholesky(int n, double* m) {
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      double s = m[j * n + i];
      for (int k = 0; k < i; ++k) s -= m[j * n + k] * m[i * n + k];
      if (j == i) {
        if (!(s > 0.0)) return false;
        m[i * n + i] = std::sqrt(s);
      } else {
        m[j * n + i] = s / m[i * n + i];
      }
    }
  }
  return true;
}

// Solves L L^T x = v in place of v with the factor of ArrowCholesky.
void ArrowSolve(int n, const double* l, double* v) {
  for (int i = 0; i < n; ++i) {
    double s = v[i];
    for (int k = 0; k < i; ++k) s -= l[i * n + k] * v[k];
    v[i] = s / l[i * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = v[i];
    for (int k = i + 1; k < n; ++k) s -= l[k * n + i] * v[k];
    v[i] = s / l[i * n + i];
  }
}

}  // namespace

int TqqArrowheadSolve(int shared, int blocks, int blockSize, double** a, double* b) {
  const int s = shared, q = blockSize;
  if (s < 0 || blocks < 0 || q < 1) return 1;
  const auto Z = [](int i) { return static_cast<std::size_t>(i); };
  // Symmetric access to the lower-triangle rows.
  const auto A = [a](int r, int c) { return r >= c ? a[r][c] : a[c][r]; };
  // The complement S = Ass - sum Bc^T Dc^-1 Bc and its right-hand side
  // bs - sum Bc^T Dc^-1 bc, where Bc (q x s) couples block c to the shared.
  std::vector<double> comp(Z(s * s)), rhs(Z(s));
  for (int i = 0; i < s; ++i) {
    rhs[Z(i)] = b[i];
    for (int j = 0; j < s; ++j) comp[Z(i * s + j)] = A(i, j);
  }
  // Per block: its factor, Dc^-1 Bc (q x s) and Dc^-1 bc, kept for the
  // back substitution.
  std::vector<double> factor(Z(blocks * q * q)), dinvB(Z(blocks * q * s)), dinvb(Z(blocks * q));
  std::vector<double> column(Z(q));
  for (int c = 0; c < blocks; ++c) {
    const int base = s + c * q;
    double* l = &factor[Z(c * q * q)];
    for (int i = 0; i < q; ++i)
      for (int j = 0; j < q; ++j) l[i * q + j] = A(base + i, base + j);
    if (!ArrowCholesky(q, l)) return 1;
    double* db = &dinvB[Z(c * q * s)];
    for (int j = 0; j < s; ++j) {
      for (int i = 0; i < q; ++i) column[Z(i)] = A(base + i, j);
      ArrowSolve(q, l, column.data());
      for (int i = 0; i < q; ++i) db[i * s + j] = column[Z(i)];
    }
    double* dv = &dinvb[Z(c * q)];
    for (int i = 0; i < q; ++i) dv[i] = b[base + i];
    ArrowSolve(q, l, dv);
    for (int i = 0; i < s; ++i) {
      for (int j = 0; j < s; ++j) {
        double t = 0;
        for (int k = 0; k < q; ++k) t += A(base + k, i) * db[k * s + j];
        comp[Z(i * s + j)] -= t;
      }
      double t = 0;
      for (int k = 0; k < q; ++k) t += A(base + k, i) * dv[k];
      rhs[Z(i)] -= t;
    }
  }
  if (s > 0) {
    if (!ArrowCholesky(s, comp.data())) return 1;
    ArrowSolve(s, comp.data(), rhs.data());
  }
  // x_c = Dc^-1 bc - Dc^-1 Bc x_s.
  for (int i = 0; i < s; ++i) b[i] = rhs[Z(i)];
  for (int c = 0; c < blocks; ++c) {
    const int base = s + c * q;
    const double* db = &dinvB[Z(c * q * s)];
    const double* dv = &dinvb[Z(c * q)];
    for (int i = 0; i < q; ++i) {
      double t = dv[i];
      for (int j = 0; j < s; ++j) t -= db[i * s + j] * rhs[Z(j)];
      b[base + i] = t;
    }
  }
  return 0;
}
