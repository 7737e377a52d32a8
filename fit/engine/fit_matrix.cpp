/*
 * Factors, solves and inverts in place on lower triangles, so entries above the diagonal are
 * neither read nor written. A factor from CholeskyDecomp is what BackSub expects, while
 * SymMatrixInvert takes the unfactored matrix.
 */
#include "fit/engine/fit_matrix.h"

#include <cmath>

#include "fit/engine/fit_messages.h"

int CholeskyDecomp(int n, double** a) {
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      for (int j = i; j < n; ++j) {
        double s = a[j][i];
        const double* lj = a[j];
        const double* li = a[i];
        for (int k = 0; k < i; ++k) s -= lj[k] * li[k];
        a[j][i] = s;
      }
    }
    const double pivot = a[i][i];
    // Written as a negated test so that a NaN pivot fails too.
    if (!(pivot > 0.0)) return 1;
    const double r = std::sqrt(pivot);
    for (int j = i; j < n; ++j) a[j][i] /= r;
  }
  return 0;
}

void BackSub(int n, double** l, double* b) {
  if (n < 1) {
    FitErrorReport("Illegal call to BackSub");
    return;
  }
  // Forward: L y = b.
  b[0] /= l[0][0];
  for (int i = 1; i < n; ++i) {
    double s = b[i];
    const double* li = l[i];
    for (int j = 0; j < i; ++j)
      if (li[j] != 0.0) s -= li[j] * b[j];
    b[i] = s / li[i];
  }
  // Backward: L^T x = y, column by column of L.
  b[n - 1] /= l[n - 1][n - 1];
  for (int r = n - 1; r >= 1; --r) {
    const double xr = b[r];
    const double* lr = l[r];
    for (int i = 0; i < r; ++i)
      if (lr[i] != 0.0) b[i] -= lr[i] * xr;
    b[r - 1] /= l[r - 1][r - 1];
  }
}

// Each sweep shifts the triangle up one row and column, so n sweeps restore the order. Rows 4 and
// 2 5 become 0.3125 and -0.125 0.25.
void SymMatrixInvert(int n, double** a, double* h) {
  for (int c = n - 1; c >= 0; --c) {
    const double p = a[0][0];
    for (int i = 1; i < n; ++i) {
      const double q = a[i][0];
      h[i] = i > c ? q / p : -q / p;
      for (int j = 1; j <= i; ++j) a[i - 1][j - 1] = a[i][j] + q * h[j];
    }
    a[n - 1][n - 1] = 1.0 / p;
    for (int i = 1; i < n; ++i) a[n - 1][i - 1] = h[i];
  }
}
