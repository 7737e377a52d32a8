// The triangular routines against closed forms and a random positive
// definite matrix checked by multiplication.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fit/engine/fit_matrix.h"

namespace {

// A lower triangle by rows with its row pointers.
struct Tri {
  std::vector<std::vector<double>> rows;
  std::vector<double*> ptr;
  using Full = std::vector<std::vector<double>>;
  explicit Tri(const Full& full) {
    const int n = static_cast<int>(full.size());
    rows.resize(static_cast<std::size_t>(n));
    // Row i keeps i + 1 values and the upper half is dropped: {{4, 2}, {2, 3}} is stored as {4}
    // and {2, 3}.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) rows[i].push_back(full[i][j]);
    // Taken only once the rows are full, because a push_back could move a row and leave its
    // pointer stale.
    for (auto& r : rows) ptr.push_back(r.data());
  }
  double** p() { return ptr.data(); }
  // The stored half stands for both: at(0, 2) reads rows[2][0].
  double at(int i, int j) const { return i >= j ? rows[i][j] : rows[j][i]; }
};

TEST(FitMatrix, CholeskyOfTwoByTwoGivesTheClosedFormFactor) {
  Tri t({{4, 2}, {2, 2}});
  ASSERT_EQ(CholeskyDecomp(2, t.p()), 0);
  // By hand: sqrt(4) = 2, then 2 / 2 = 1, then sqrt(2 - 1 * 1) = 1.
  EXPECT_DOUBLE_EQ(t.rows[0][0], 2.0);
  EXPECT_DOUBLE_EQ(t.rows[1][0], 1.0);
  EXPECT_DOUBLE_EQ(t.rows[1][1], 1.0);
}

TEST(FitMatrix, CholeskyRefusesAZeroRowAndColumn) {
  Tri t({{4, 0, 1}, {0, 0, 0}, {1, 0, 3}});
  // The middle pivot is 0, which would be divided by further down; refusal is reported as 1,
  // success as 0.
  EXPECT_EQ(CholeskyDecomp(3, t.p()), 1);
  // A negative diagonal has no real square root, so even a 1 x 1 matrix can be refused.
  Tri neg(Tri::Full{{-1.0}});
  EXPECT_EQ(CholeskyDecomp(1, neg.p()), 1);
}

TEST(FitMatrix, BackSubOnTheIdentityFactorReturnsTheRightHandSide) {
  Tri t({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  ASSERT_EQ(CholeskyDecomp(3, t.p()), 0);
  double b[3] = {3.5, -2.0, 7.25};
  BackSub(3, t.p(), b);
  EXPECT_DOUBLE_EQ(b[0], 3.5);
  EXPECT_DOUBLE_EQ(b[1], -2.0);
  EXPECT_DOUBLE_EQ(b[2], 7.25);
}

TEST(FitMatrix, SymMatrixInvertOfTwoByTwoIsTheClosedForm) {
  Tri t({{4, 2}, {2, 3}});
  double h[2];
  SymMatrixInvert(2, t.p(), h);
  // The determinant is 4 * 3 - 2 * 2 = 8, so the inverse holds 3/8, -2/8 and 4/8.
  EXPECT_NEAR(t.rows[0][0], 0.375, 1e-15);
  EXPECT_NEAR(t.rows[1][0], -0.25, 1e-15);
  EXPECT_NEAR(t.rows[1][1], 0.5, 1e-15);
}

// A random 7 x 7 positive definite matrix: the solve reproduces b and the
// inverse times the matrix is the identity.
TEST(FitMatrix, SolveAndInverseOfARandomPositiveDefiniteMatrix) {
  const int n = 7;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::vector<double>> b(n, std::vector<double>(n)), a(n, std::vector<double>(n, 0.0));
  for (auto& r : b)
    for (double& x : r) x = u(rng);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) a[i][j] += b[i][k] * b[j][k];
      // b times its transpose has no negative eigenvalue but may come close to singular; the 0.1
      // lifts all eigenvalues by that much, which keeps the pivots away from zero.
      if (i == j) a[i][j] += 0.1;
    }
  std::vector<double> rhs(n), x(n);
  for (double& v : rhs) v = u(rng);
  // BackSub overwrites its argument with the solution, so rhs is kept apart for the comparison.
  x = rhs;
  Tri f(a);
  ASSERT_EQ(CholeskyDecomp(n, f.p()), 0);
  BackSub(n, f.p(), x.data());
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < n; ++j) s += a[i][j] * x[j];
    EXPECT_NEAR(s, rhs[i], 1e-10);
  }
  // Starts again from a, because f now holds the factor instead of the matrix.
  Tri inv(a);
  std::vector<double> h(n);
  SymMatrixInvert(n, inv.p(), h.data());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += a[i][k] * inv.at(k, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-9) << i << "," << j;
    }
}

}  // namespace
