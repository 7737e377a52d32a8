/*
 * Checks the singular value solver by its mathematical properties, against LAPACK where that is
 * available, and on hand-computed systems. The usual path is Load, then the right side b, then
 * Decompose, which replaces A by the left factor and leaves the values in w and ww, the right
 * factor in V and the solution in x. Covariance, pseudo-inverse and the residual dump build on a
 * finished decomposition. The alternative mode works on a caller's normal matrix through
 * SvdAltSetup, SvdAltSolve and SvdAltFree, in that order. The log tests write into a temporary
 * home.
 */
#include "core/svd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_home.h"

#ifdef ZOLTA_HAVE_LAPACKE
#include <lapacke.h>
#endif

namespace {

using Dense = std::vector<double>;  // row-major m x n

// Entries lie in [-1, 1). One seed repeats the same matrix with a given standard library, but the
// mapping of the distribution may differ between libraries.
Dense RandomMatrix(int m, int n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  Dense a(static_cast<std::size_t>(m) * n);
  for (double& v : a) v = dist(gen);
  return a;
}

// A random m x n matrix of the given rank: the product of m x r and r x n.
Dense RankDeficientMatrix(int m, int n, int rank, unsigned seed) {
  // The second factor takes another seed so that the two are unrelated.
  const Dense left = RandomMatrix(m, rank, seed);
  const Dense right = RandomMatrix(rank, n, seed + 1);
  Dense a(static_cast<std::size_t>(m) * n, 0.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < rank; ++k) a[i * n + j] += left[i * rank + k] * right[k * n + j];
  return a;
}

// Decompose overwrites A, so a solver must be loaded again before each new decomposition. Callers
// set b after this, since it resizes and clears first. It returns void because ASSERT_EQ leaves
// the function without a value.
void Load(SvdSolver_Class& s, const Dense& a, int m, int n) {
  ASSERT_EQ(s.SvdSolver_Resize(m, n), 1);
  s.SvdSolver_Clear();
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) s.A[i][j] = a[i * n + j];
}

double MaxAbs(const Dense& a) {
  double r = 0.0;
  for (double v : a) r = std::max(r, std::fabs(v));
  return r;
}

// The solver doesn't return its values in a promised order, while LAPACK sorts them from the
// largest down.
std::vector<double> SortedDescending(const SvdWorkVector& w, int n) {
  std::vector<double> v(w.Data(), w.Data() + n);
  std::sort(v.begin(), v.end(), std::greater<>());
  return v;
}

struct SvdShape {
  // Rows, columns and rank. The shapes listed below all have m >= n, which the tests use when they
  // size and read their arrays.
  int m, n, rank;  // rank == n: full rank
  unsigned seed;
};

class SvdAgainstReference : public ::testing::TestWithParam<SvdShape> {};

// U * diag(ww) * V^T rebuilds A, and U and V have orthonormal columns
// (for the columns of non-zero singular values).
TEST_P(SvdAgainstReference, FactorsRebuildTheMatrixAndAreOrthonormal) {
  const SvdShape p = GetParam();
  const Dense a = p.rank == p.n ? RandomMatrix(p.m, p.n, p.seed)
                                : RankDeficientMatrix(p.m, p.n, p.rank, p.seed);
  SvdSolver_Class s;
  Load(s, a, p.m, p.n);
  EXPECT_EQ(s.SvdSolver_Decompose(0.0, -1), 0);

  // Rounding errors grow with the entries, so the tolerance for the rebuilt matrix is scaled by
  // the largest one.
  const double scale = MaxAbs(a);
  for (int i = 0; i < p.m; ++i) {
    for (int j = 0; j < p.n; ++j) {
      double r = 0.0;
      // A now holds U, which is why the comparison below uses the separate copy a.
      for (int k = 0; k < p.n; ++k) r += s.A[i][k] * s.ww[k] * s.V[j][k];
      EXPECT_NEAR(r, a[i * p.n + j], 1e-12 * scale) << i << "," << j;
    }
  }
  for (int k = 0; k < p.n; ++k) {
    for (int l = 0; l < p.n; ++l) {
      double vv = 0.0;
      for (int j = 0; j < p.n; ++j) vv += s.V[j][k] * s.V[j][l];
      EXPECT_NEAR(vv, k == l ? 1.0 : 0.0, 1e-12);
      // Decompose sets w to 0 for a value under the threshold. The matching column of U is then
      // not required to be a unit vector, but the columns of V are, so V is checked before this
      // line.
      if (s.w[k] == 0.0 || s.w[l] == 0.0) continue;
      double uu = 0.0;
      for (int i = 0; i < p.m; ++i) uu += s.A[i][k] * s.A[i][l];
      EXPECT_NEAR(uu, k == l ? 1.0 : 0.0, 1e-12);
    }
  }
  for (int k = 0; k < p.n; ++k) EXPECT_GE(s.ww[k], 0.0);
}

#ifdef ZOLTA_HAVE_LAPACKE

// The singular values agree with LAPACK's dgesvd after sorting.
TEST_P(SvdAgainstReference, SingularValuesMatchLapack) {
  const SvdShape p = GetParam();
  const Dense a = p.rank == p.n ? RandomMatrix(p.m, p.n, p.seed)
                                : RankDeficientMatrix(p.m, p.n, p.rank, p.seed);
  // dgesvd destroys its input, so it gets a copy and the solver starts from the same untouched
  // matrix.
  Dense work = a;
  std::vector<double> ref(p.n), superb(p.n);
  ASSERT_EQ(LAPACKE_dgesvd(LAPACK_ROW_MAJOR, 'N', 'N', p.m, p.n, work.data(), p.n, ref.data(),
                           nullptr, 1, nullptr, 1, superb.data()),
            0);

  SvdSolver_Class s;
  Load(s, a, p.m, p.n);
  s.SvdSolver_Decompose(0.0, -1);
  const std::vector<double> got = SortedDescending(s.ww, p.n);
  // ref[0] is the largest value, so small singular values are held to an absolute error and not to
  // a relative one.
  for (int k = 0; k < p.n; ++k) EXPECT_NEAR(got[k], ref[k], 1e-12 * ref[0]) << "k=" << k;
}

// The solution is the minimum-norm least-squares solution that LAPACK's
// dgelss gives with the same relative cut-off.
TEST_P(SvdAgainstReference, SolutionMatchesLapackMinimumNormLeastSquares) {
  const SvdShape p = GetParam();
  const Dense a = p.rank == p.n ? RandomMatrix(p.m, p.n, p.seed)
                                : RankDeficientMatrix(p.m, p.n, p.rank, p.seed);
  const Dense rhs = RandomMatrix(p.m, 1, p.seed + 7);
  // The cut-off must lie above the rounding noise of the lost directions and below the real
  // singular values; the rank check below confirms that it does for these shapes.
  const double rcond = 1e-10;

  Dense work = a;
  // dgelss overwrites the right side with the solution. The m entries are enough for the n
  // unknowns because m >= n.
  Dense bx = rhs;
  std::vector<double> sv(p.n);
  lapack_int rank = 0;
  ASSERT_EQ(LAPACKE_dgelss(LAPACK_ROW_MAJOR, p.m, p.n, 1, work.data(), p.n, bx.data(), 1,
                           sv.data(), rcond, &rank),
            0);
  EXPECT_EQ(rank, p.rank);

  SvdSolver_Class s;
  Load(s, a, p.m, p.n);
  for (int i = 0; i < p.m; ++i) s.b[i] = rhs[i];
  s.SvdSolver_Decompose(rcond, -1);
  // A shape such as 30x8 of rank 3 must lose exactly five values.
  EXPECT_EQ(s.zeroedCount, p.n - p.rank);
  for (int j = 0; j < p.n; ++j) EXPECT_NEAR(s.x[j], bx[j], 1e-9 * (1.0 + std::fabs(bx[j])));
}

#endif  // ZOLTA_HAVE_LAPACKE

INSTANTIATE_TEST_SUITE_P(RandomAndRankDeficient, SvdAgainstReference,
                         ::testing::Values(SvdShape{1, 1, 1, 11}, SvdShape{6, 6, 6, 12},
                                           SvdShape{50, 20, 20, 13}, SvdShape{200, 7, 7, 14},
                                           SvdShape{30, 8, 3, 15}, SvdShape{12, 12, 11, 16},
                                           SvdShape{40, 10, 1, 17}),
                         [](const ::testing::TestParamInfo<SvdShape>& info) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores, hence 30x8_rank3. Two shapes that differ only in their
                           // seed would clash.
                           const SvdShape& p = info.param;
                           return std::to_string(p.m) + "x" + std::to_string(p.n) + "_rank" +
                                  std::to_string(p.rank);
                         });

TEST(SvdSolver, DiagonalMatrixKeepsItsOrderAndSolvesExactly) {
  SvdSolver_Class s;
  Load(s, {3, 0, 0, 0, 2, 0, 0, 0, 1}, 3, 3);
  // b equals the diagonal, so each unknown is b / w = 1.
  s.b[0] = 3;
  s.b[1] = 2;
  s.b[2] = 1;
  EXPECT_EQ(s.SvdSolver_Decompose(0.0, -1), 0);
  EXPECT_DOUBLE_EQ(s.w[0], 3.0);
  EXPECT_DOUBLE_EQ(s.w[1], 2.0);
  EXPECT_DOUBLE_EQ(s.w[2], 1.0);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.x[j], 1.0, 1e-15);
  EXPECT_DOUBLE_EQ(s.wmax, 3.0);
  // The conditioning is the smallest value over the largest, here 1/3, so it falls towards 0 for a
  // poor matrix.
  EXPECT_NEAR(s.conditioning, 1.0 / 3.0, 1e-15);
  EXPECT_EQ(s.zeroedCount, 0);
}

TEST(SvdSolver, ZeroColumnIsZeroedSolvedAsZeroAndMarked) {
  const int m = 5, n = 3;
  Dense a = RandomMatrix(m, n, 21);
  for (int i = 0; i < m; ++i) a[i * n + 1] = 0.0;
  SvdSolver_Class s;
  Load(s, a, m, n);
  for (int i = 0; i < m; ++i) s.b[i] = 1.0 + i;
  s.SvdSolver_Decompose(0.0, -1);
  EXPECT_EQ(s.zeroedCount, 1);
  // The data say nothing about this unknown, and the minimum-norm solution gives it the value 0.
  EXPECT_NEAR(s.x[1], 0.0, 1e-14);

}

TEST(SvdSolver, PseudoInverseNamesTheParameterWithoutSensitivity) {
  // Normal equations J^T J of a Jacobian whose second column is zero.
  const int m = 6, n = 3;
  Dense jac = RandomMatrix(m, n, 22);
  // A zero column in the Jacobian becomes a zero row and a zero column in the normal matrix.
  for (int i = 0; i < m; ++i) jac[i * n + 1] = 0.0;
  Dense normal(n * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int r = 0; r < m; ++r) normal[i * n + j] += jac[r * n + i] * jac[r * n + j];
  SvdSolver_Class s;
  Load(s, normal, n, n);
  s.SvdSolver_Decompose(0.0, -1);
  ASSERT_EQ(s.zeroedCount, 1);
  SvdWorkMatrix P;
  s.SvdSolver_PseudoInverse(P);
  // PseudoInverse fills t by parameter, not by singular value, so the mark shows which parameter
  // lost its sensitivity.
  EXPECT_EQ(s.t[0], 0.0);
  EXPECT_EQ(s.t[1], 1.0);  // the zero column is named
  EXPECT_EQ(s.t[2], 0.0);
}

TEST(SvdSolver, MaxZeroedRestoresValuesTheSolverToleranceWouldKeep) {
  // Singular values 1 and 1e-5 (relative 1e-5).
  SvdSolver_Class s;
  Load(s, {1, 0, 0, 1e-5, 0, 0}, 3, 2);
  // The second argument limits how many values may be zeroed, and -1 means no limit. A tolerance
  // of 1e-3 would drop 1e-5, but with a limit of 0 the threshold is lowered to just below that
  // value.
  s.SvdSolver_Decompose(1e-3, 0);
  EXPECT_EQ(s.zeroedCount, 0);
  EXPECT_DOUBLE_EQ(s.w[1], 1e-5);
  EXPECT_DOUBLE_EQ(s.threshold, 1e-5 - 1e-16);

  // Without the limit the same tolerance zeroes it.
  Load(s, {1, 0, 0, 1e-5, 0, 0}, 3, 2);
  s.SvdSolver_Decompose(1e-3, -1);
  EXPECT_EQ(s.zeroedCount, 1);
  EXPECT_EQ(s.w[1], 0.0);
  EXPECT_DOUBLE_EQ(s.threshold, 1e-3);

  // The default tolerance doesn't zero it at all.
  Load(s, {1, 0, 0, 1e-5, 0, 0}, 3, 2);
  s.SvdSolver_Decompose(0.0, 0);
  EXPECT_EQ(s.zeroedCount, 0);
}

// A Jacobian with one exactly dependent column (a random combination of two
// others, or a copy of one): the solver must zero one singular value every
// time, so the step stays bounded. A cut at 1e-16 of the largest value is
// below double rounding and lets about a quarter of such cases through.
Dense JacobianWithDependentColumn(std::mt19937_64& gen, int m, int n) {
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  Dense a(static_cast<std::size_t>(m) * n);
  for (double& v : a) v = dist(gen);
  // With two columns there is only one other column to depend on, so c2 is 0 and the last column
  // is a multiple of the first.
  const double c1 = dist(gen), c2 = n > 2 ? dist(gen) : 0.0;
  // The % binds before the +, so the index is i * n + (1 % (n - 1)): column 0 for n = 2 and column
  // 1 for larger n. Either way it stays clear of the last column, which is being written.
  for (int i = 0; i < m; ++i) a[i * n + n - 1] = c1 * a[i * n] + c2 * a[i * n + 1 % (n - 1)];
  return a;
}

TEST(SvdSolver, DependentColumnIsFlaggedInEveryRandomCase) {
  std::mt19937_64 gen(20261214);
  std::uniform_int_distribution<int> cols(2, 12), extra(0, 60);
  for (int c = 0; c < 1000; ++c) {
    // m is at least n, with up to 60 rows more. n is drawn first, so the sequence of cases depends
    // on this order.
    const int n = cols(gen), m = n + extra(gen);
    const Dense a = JacobianWithDependentColumn(gen, m, n);
    SvdSolver_Class s;
    Load(s, a, m, n);
    for (int i = 0; i < m; ++i) s.b[i] = 1.0;
    s.SvdSolver_Decompose(0.0, -1);
    ASSERT_EQ(s.zeroedCount, 1) << "case " << c << " (" << m << "x" << n << ")";
    // A rounding-sized singular value that was kept would be divided by and could make the step
    // enormous; this bound would catch that.
    for (int j = 0; j < n; ++j) ASSERT_LT(std::fabs(s.x[j]), 1e6) << "case " << c;
  }
}

TEST(SvdAltMode, DependentParameterIsFlaggedInEveryRandomCase) {
  std::mt19937_64 gen(1612);
  std::uniform_int_distribution<int> cols(2, 12), extra(0, 60);
  for (int c = 0; c < 1000; ++c) {
    const int n = cols(gen), m = n + extra(gen);
    const Dense jac = JacobianWithDependentColumn(gen, m, n);
    // Starts at zero because the loops below add up J^T J. Forming it squares the singular values
    // of the Jacobian, so the dependent direction must be recognised at a different scale than in
    // the test above.
    Dense alpha(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int r = 0; r < m; ++r) alpha[i * n + j] += jac[r * n + i] * jac[r * n + j];
    // The solver takes an array of row pointers. They point into alpha, so alpha must not be
    // resized while they are in use.
    std::vector<double*> rows(n);
    for (int i = 0; i < n; ++i) rows[i] = &alpha[i * n];
    std::vector<double> beta(n, 1.0), step(n, 0.0);
    std::vector<int> parmOfColumn(n), flags(n, 0);
    for (int i = 0; i < n; ++i) parmOfColumn[i] = i;
    SvdFitArrays fit;
    fit.n = n;
    fit.alpha = rows.data();
    fit.beta = beta.data();
    fit.step = step.data();
    fit.fitParmOfColumn = parmOfColumn.data();
    fit.singularFlags = flags.data();
    fit.fitParmCount = n;
    ASSERT_EQ(SvdAltSetup(fit, 0.0), 1);
    // Starts at a count that can't occur, so a solve that left it alone would fail the check.
    int zeroed = -1;
    SvdAltSolve(fit, zeroed, 1);
    // The setup is paired with a free in each round. The step and the flags live in the caller's
    // arrays and can still be read afterwards.
    SvdAltFree();
    ASSERT_EQ(zeroed, 1) << "case " << c << " (" << m << "x" << n << ")";
    int flagged = 0;
    // The flags are 0 or 1, so the sum counts the flagged parameters. In a dependent group one is
    // enough.
    for (int f : flags) flagged += f;
    EXPECT_EQ(flagged, 1) << "case " << c;
    for (int j = 0; j < n; ++j) ASSERT_LT(std::fabs(step[j]), 1e6) << "case " << c;
  }
}

TEST(SvdSolver, DefaultThresholdIsSizeTimesEpsilonOfTheLargest) {
  // 40 x 4: the floor is 40 eps of the largest value, above the stored 1e-16.
  SvdSolver_Class s;
  Load(s, RandomMatrix(40, 4, 31), 40, 4);
  s.SvdSolver_Decompose(0.0, -1);
  // 40 is the larger dimension. The floor is about 8.9e-15 of the largest value, so it rises with
  // the size of the system.
  EXPECT_DOUBLE_EQ(s.threshold, 40 * DBL_EPSILON * s.wmax);
  // A caller's tolerance below the floor is raised to it as well.
  Load(s, RandomMatrix(40, 4, 31), 40, 4);
  s.SvdSolver_Decompose(1e-18, -1);
  EXPECT_DOUBLE_EQ(s.threshold, 40 * DBL_EPSILON * s.wmax);
}

// Entries near 1e154 overflow the squares of the shift, entries near 1e-200
// underflow them; the decomposition must scale them and give the singular
// values of the unscaled matrix times the scale.
TEST(SvdSolver, ExtremeScalesDecomposeLikeTheUnscaledMatrix) {
  const int m = 9, n = 5;
  const Dense base = RandomMatrix(m, n, 41);
  SvdSolver_Class ref;
  Load(ref, base, m, n);
  ASSERT_EQ(ref.SvdSolver_Decompose(0.0, -1), 0);
  const std::vector<double> want = SortedDescending(ref.ww, n);
  // Squaring 1e200 overflows and squaring 1e-200 underflows to 0, so the list covers both ends of
  // the double range.
  for (double scale : {1e154, 3e200, 1e306, 1e-200, 2e-300}) {
    Dense a = base;
    for (double& v : a) v *= scale;
    SvdSolver_Class s;
    Load(s, a, m, n);
    // The right side takes the same factor as the matrix, so it cancels and the exact solution is
    // that of the base matrix with a right side of ones.
    for (int i = 0; i < m; ++i) s.b[i] = scale;
    EXPECT_EQ(s.SvdSolver_Decompose(0.0, -1), 0) << scale;
    EXPECT_EQ(s.zeroedCount, 0) << scale;
    const std::vector<double> got = SortedDescending(s.ww, n);
    // Dividing by the scale first keeps the comparison in a normal range; a tolerance multiplied
    // by the scale could itself underflow.
    for (int k = 0; k < n; ++k) EXPECT_NEAR(got[k] / scale, want[k], 1e-12 * want[0]) << scale;
    // The factors still rebuild the matrix and the solution is scale-free.
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) {
        double r = 0.0;
        // The brackets matter: the singular value is brought back to normal size before it meets
        // the factors.
        for (int k = 0; k < n; ++k) r += s.A[i][k] * (s.ww[k] / scale) * s.V[j][k];
        EXPECT_NEAR(r, base[i * n + j], 1e-12) << scale << " " << i << "," << j;
      }
    }
    for (int j = 0; j < n; ++j) EXPECT_TRUE(std::isfinite(s.x[j])) << scale;
  }
}

TEST(SvdSolver, ResizeAllocatesOnlyWhenTheCapacityIsTooSmall) {
  SvdSolver_Class s;
  ASSERT_EQ(s.SvdSolver_Resize(3, 2), 1);
  // Small requests are rounded up to a capacity of 6 in both directions.
  EXPECT_EQ(s.colCapacity, 6);
  EXPECT_EQ(s.rowCapacity, 6);
  const double* storage = s.A[0];
  ASSERT_EQ(s.SvdSolver_Resize(4, 4), 1);
  // An unchanged address of the first row shows that 4 x 4 was served from the existing storage.
  EXPECT_EQ(s.A[0], storage);
  EXPECT_EQ(s.m, 4);
  EXPECT_EQ(s.n, 4);
  ASSERT_EQ(s.SvdSolver_Resize(10, 5), 1);
  // Only the rows outgrew their capacity; five columns still fit in six, so that figure stays.
  EXPECT_EQ(s.colCapacity, 6);
  EXPECT_EQ(s.rowCapacity, 10);
  // A negative size is refused with 0.
  EXPECT_EQ(s.SvdSolver_Resize(-1, 2), 0);
}

TEST(SvdSolver, CovarianceIsTheInverseOfTheNormalMatrix) {
  const int m = 9, n = 4;
  const Dense a = RandomMatrix(m, n, 31);
  SvdSolver_Class s;
  Load(s, a, m, n);
  s.SvdSolver_Decompose(0.0, -1);
  SvdWorkMatrix cov;
  s.SvdSolver_Covariance(cov);
  EXPECT_EQ(s.covarianceFlag, 1);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double r = 0.0;  // (cov * A^T A)[i][j]
      for (int k = 0; k < n; ++k) {
        double ata = 0.0;
        for (int row = 0; row < m; ++row) ata += a[row * n + k] * a[row * n + j];
        // A^T A is formed from the original a, since s.A no longer holds the matrix. Covariance
        // times that product must be the identity.
        r += cov[i][k] * ata;
      }
      // Looser than the other checks, because the condition number of A^T A is the square of that
      // of A.
      EXPECT_NEAR(r, i == j ? 1.0 : 0.0, 1e-11);
    }
  }
}

TEST(SvdSolver, PseudoInverseSatisfiesThePenroseCondition) {
  const int m = 7, n = 5;
  // Rank 3 in five columns leaves two directions without information, which is what the two marks
  // at the end count.
  const Dense a = RankDeficientMatrix(m, n, 3, 41);
  SvdSolver_Class s;
  Load(s, a, m, n);
  s.SvdSolver_Decompose(1e-10, -1);
  SvdWorkMatrix P;
  s.SvdSolver_PseudoInverse(P);
  // A * P * A = A
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      double r = 0.0;
      for (int k = 0; k < m; ++k) {
        double ap = 0.0;
        // P has n rows and m columns, the transposed shape of A.
        for (int l = 0; l < n; ++l) ap += a[i * n + l] * P[l][k];
        r += ap * a[k * n + j];
      }
      EXPECT_NEAR(r, a[i * n + j], 1e-12);
    }
  }
  int marks = 0;
  // The marks are counted by being non-zero, since for a random matrix it isn't known in advance
  // which parameters get them.
  for (int k = 0; k < n; ++k) marks += s.t[k] != 0.0;
  EXPECT_EQ(marks, 2);
}

TEST(SvdSolver, CorrelationScaleGivesUnitScaledOffDiagonal) {
  const int n = 3;
  SvdSolver_Class s;
  Load(s, {4, 1, 0, 1, 3, 1, 0, 1, 2}, n, n);
  s.SvdSolver_Decompose(0.0, -1);
  SvdWorkMatrix P;
  s.SvdSolver_CorrelationScale(P);
  SvdWorkMatrix cov;
  // A second solver with the same matrix provides the unscaled inverse for comparison.
  SvdSolver_Class plain;
  Load(plain, {4, 1, 0, 1, 3, 1, 0, 1, 2}, n, n);
  plain.SvdSolver_Decompose(0.0, -1);
  SvdWorkMatrix inv;
  plain.SvdSolver_PseudoInverse(inv);
  for (int i = 0; i < n; ++i) {
    // The diagonal keeps the variances. Only the other entries are divided by the root of the
    // product of their two diagonal entries, which turns them into correlations.
    EXPECT_NEAR(P[i][i], inv[i][i], 1e-15);
    for (int j = 0; j < n; ++j) {
      if (i == j) continue;
      EXPECT_NEAR(P[i][j], inv[i][j] / std::sqrt(inv[i][i] * inv[j][j]), 1e-14);
    }
  }
}

TEST(SvdSolver, CopiesAreIndependent) {
  SvdSolver_Class s;
  Load(s, {2, 0, 0, 1}, 2, 2);
  SvdSolver_Class copy(s);
  // Writing to the copy must not reach the source, so the copy needs storage of its own. The same
  // holds for assignment, tested next from the changed copy.
  copy.A[0][0] = 9.0;
  EXPECT_EQ(s.A[0][0], 2.0);
  SvdSolver_Class assigned;
  assigned = copy;
  EXPECT_EQ(assigned.A[0][0], 9.0);
  EXPECT_EQ(assigned.n, 2);
}

// Alternative mode: parameter 2 has no sensitivity (zero row and column).
TEST(SvdAltMode, SingularParameterGetsHugeVarianceAndItsFlag) {
  double row0[] = {4, 1, 0};
  double row1[] = {1, 3, 0};
  double row2[] = {0, 0, 0};
  double* alpha[] = {row0, row1, row2};
  const double beta[] = {1, 2, 5};
  // The junk in step and the ones in flags show that the solver writes these arrays in full, zeros
  // included.
  double step[3] = {9, 9, 9};
  // Column k belongs to parameter parmOfColumn[k], so the singular column 2 must set flag 4 and
  // not flag 2.
  const int parmOfColumn[] = {0, 2, 4};
  int flags[5] = {1, 1, 1, 1, 1};
  double sv[3] = {};
  double vrow0[3], vrow1[3], vrow2[3];
  double* vectors[] = {vrow0, vrow1, vrow2};

  SvdFitArrays fit;
  fit.n = 3;
  fit.alpha = alpha;
  fit.beta = beta;
  fit.step = step;
  fit.fitParmOfColumn = parmOfColumn;
  fit.singularFlags = flags;
  fit.fitParmCount = 5;
  fit.singularValues = sv;
  fit.singularVectors = vectors;

  ASSERT_EQ(SvdAltSetup(fit, 0.0), 1);
  int zeroed = -1;
  // The last argument is the mode; 2 also fills the singular values and vectors supplied above.
  EXPECT_EQ(SvdAltSolve(fit, zeroed, 2), 0);
  EXPECT_EQ(SvdAltFree(), 1);

  EXPECT_EQ(zeroed, 1);
  // The inverse of [[4,1],[1,3]] is [[3,-1],[-1,4]] / 11.
  EXPECT_NEAR(step[0], 1.0 / 11.0, 1e-14);
  // (-1 * 1 + 4 * 2) / 11 = 7/11.
  EXPECT_NEAR(step[1], 7.0 / 11.0, 1e-14);
  // Stays 0 although beta[2] is 5: a direction without sensitivity takes no step.
  EXPECT_NEAR(step[2], 0.0, 1e-14);
  // alpha has been overwritten with the inverse, so a caller that still needs the normal matrix
  // must keep a copy.
  EXPECT_NEAR(alpha[0][0], 3.0 / 11.0, 1e-14);
  EXPECT_NEAR(alpha[1][1], 4.0 / 11.0, 1e-14);
  EXPECT_NEAR(alpha[0][1], -1.0 / 11.0, 1e-14);
  // A huge variance marks the parameter as undetermined, where a pseudo-inverse would give 0.
  EXPECT_EQ(alpha[2][2], 1e16);
  const int expectFlags[5] = {0, 0, 0, 0, 1};
  for (int p = 0; p < 5; ++p) EXPECT_EQ(flags[p], expectFlags[p]) << "parameter " << p;
  // Mode 2 hands out the singular values: 0 and the eigenvalues of the block.
  std::vector<double> got(sv, sv + 3);
  std::sort(got.begin(), got.end());
  EXPECT_NEAR(got[0], 0.0, 1e-15);
  // The block [[4,1],[1,3]] has trace 7 and determinant 11, so its eigenvalues are (7 ± sqrt(49 -
  // 44)) / 2.
  EXPECT_NEAR(got[1], (7.0 - std::sqrt(5.0)) / 2.0, 1e-14);
  EXPECT_NEAR(got[2], (7.0 + std::sqrt(5.0)) / 2.0, 1e-14);
}

TEST(SvdAltMode, LambdaScalesTheDiagonal) {
  double row0[] = {2, 0};
  double row1[] = {0, 4};
  double* alpha[] = {row0, row1};
  const double beta[] = {3, 5};
  double step[2] = {};
  const int parmOfColumn[] = {0, 1};
  int flags[2] = {};
  SvdFitArrays fit;
  fit.n = 2;
  fit.alpha = alpha;
  fit.beta = beta;
  fit.step = step;
  fit.fitParmOfColumn = parmOfColumn;
  fit.singularFlags = flags;
  fit.fitParmCount = 2;
  // The diagonal is multiplied by 1 + lambda: 2 becomes 3 and 4 becomes 6, so the steps are 3/3
  // and 5/6.
  ASSERT_EQ(SvdAltSetup(fit, 0.5), 1);
  int zeroed = -1;
  SvdAltSolve(fit, zeroed, 1);
  SvdAltFree();
  EXPECT_EQ(zeroed, 0);
  EXPECT_NEAR(step[0], 3.0 / 3.0, 1e-15);
  EXPECT_NEAR(step[1], 5.0 / 6.0, 1e-15);
  // The returned inverse contains lambda as well; without it this entry would be 1/4.
  EXPECT_NEAR(alpha[1][1], 1.0 / 6.0, 1e-15);
}

TEST(SvdLog, StampedEntryIsTimeTextThenTheText) {
  zt::TestHome home;
  SvdSolver_Class::SvdSolver_Log("first", true);
  SvdSolver_Class::SvdSolver_Log("second", false);
  const std::string text = zt::ReadFileBytes(home.file("svdlog.log"));
  // 24 characters of time text, its line feed, then "first" and "second" with theirs. The second
  // entry has no stamp and is appended to the same file.
  ASSERT_EQ(text.size(), 24u + 1 + 6 + 7);
  EXPECT_EQ(text[24], '\n');
  EXPECT_EQ(text.substr(25), "first\nsecond\n");
  // The time itself changes from run to run, so only fixed places are checked: the space after the
  // weekday and the colon after the hour, as in the ctime layout.
  EXPECT_EQ(text[3], ' ');
  EXPECT_EQ(text[13], ':');
}

TEST(SvdLog, SystemDumpWritesOneLinePerRow) {
  zt::TestHome home;
  SvdSolver_Class s;
  Load(s, {1, 2, 3, 4}, 2, 2);
  s.b[0] = 0.5;
  s.b[1] = -1.0;
  // Dumped without a decomposition, while A still holds the system. Each row starts with b and
  // ends with a tab.
  s.SvdSolver_DumpSystem();
  EXPECT_EQ(zt::ReadFileBytes(home.file("svdlog.log")),
            "SVD_[b]_[a]=\n"
            "0.50000000\t1.00000000\t2.00000000\t\n"
            "-1.00000000\t3.00000000\t4.00000000\t\n");
}

TEST(SvdLog, ResidualDumpAccumulatesTheMisfit) {
  zt::TestHome home;
  SvdSolver_Class s;
  Load(s, {1, 0, 0, 1, 1, 1}, 3, 2);
  // A2 holds a second copy of the matrix for the dump, because Decompose replaces A with U.
  s.A2[0][0] = 1;
  s.A2[1][1] = 1;
  s.A2[2][0] = 1;
  s.A2[2][1] = 1;
  s.b[0] = 1;
  s.b[1] = 1;
  s.b[2] = 3;
  s.SvdSolver_Decompose(0.0, -1);  // least squares: x = (4/3, 4/3)
  s.SvdSolver_DumpResiduals();
  const std::string text = zt::ReadFileBytes(home.file("svdlog.log"));
  // Each row misses b by 1/3, and the third column is the root of the squares summed so far:
  // sqrt(1/9), sqrt(2/9), sqrt(3/9). There are two unknowns for three rows, so the last row has no
  // x column.
  EXPECT_EQ(text,
            "SVD_[b]_[u*x]_[sqrt_accumlated_sqrd-diff]_[u]_[x]=\n"
            "1.00000000\t1.33333333\t0.33333333\t1.00000000\t0.00000000\t1.33333333\t\n"
            "1.00000000\t1.33333333\t0.47140452\t0.00000000\t1.00000000\t1.33333333\t\n"
            "3.00000000\t2.66666667\t0.57735027\t1.00000000\t1.00000000\t\n");
}

}  // namespace
