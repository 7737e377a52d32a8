// The fast calibration's arrowhead solve against the plain Cholesky solve of
// the whole normal matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "hardware/multichannel/tqq/tqq_arrowhead.h"
#include "fit/srfit.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "tests/hardware/multichannel/tqq_fixture.h"

namespace {

// A random positive definite arrowhead matrix (lower-triangle rows) of two
// shared parameters and `blocks` blocks of two, as J^T J of a Jacobian whose
// rows see the shared parameters and one block's.
struct Arrowhead {
  int n;
  std::vector<std::vector<double>> rows;
  std::vector<double*> table;
  std::vector<double> b;
  explicit Arrowhead(int blocks, unsigned seed) : n(2 + 2 * blocks) {
    rows.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int c = 0; c < blocks; ++c) {
      const int cols[4] = {0, 1, 2 + 2 * c, 3 + 2 * c};
      for (int r = 0; r < 6; ++r) {  // six records per channel
        double jac[4];
        for (double& v : jac) v = gauss(rng);
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j <= i; ++j)
            rows[static_cast<std::size_t>(cols[i])][static_cast<std::size_t>(cols[j])] +=
                jac[i] * jac[j];
      }
    }
    for (auto& r : rows) table.push_back(r.data());
    for (int i = 0; i < n; ++i) b.push_back(gauss(rng));
  }
  // The plain solve: Cholesky of a copy, then the substitutions.
  std::vector<double> Plain() const {
    std::vector<std::vector<double>> copy = rows;
    std::vector<double*> t;
    for (auto& r : copy) t.push_back(r.data());
    EXPECT_EQ(TqqPSG().SRFit::SRFit_Cholesky(n, t.data()), 0);
    std::vector<double> x = b;
    SRFit::SRFit_CholeskySolve(n, t.data(), x.data());
    return x;
  }
};

class TqqArrowheadTest : public zt::TqqTest {};

TEST_F(TqqArrowheadTest, TheSchurSolveIsThePlainSolveWithinRounding) {
  for (const int blocks : {1, 3, 40, 200}) {
    Arrowhead m(blocks, 17u + static_cast<unsigned>(blocks));
    const std::vector<double> want = m.Plain();
    std::vector<double> x = m.b;
    ASSERT_EQ(TqqArrowheadSolve(2, blocks, 2, m.table.data(), x.data()), 0);
    double scale = 0;
    for (double v : want) scale = std::max(scale, std::fabs(v));
    for (int i = 0; i < m.n; ++i)
      EXPECT_NEAR(x[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], 1e-10 * scale)
          << blocks << " blocks, parameter " << i;
  }
}

TEST_F(TqqArrowheadTest, ABlockOrComplementThatIsNotPositiveDefiniteLeavesTheRightSideAlone) {
  for (const int broken : {0, 4}) {  // the shared corner, then a block's
    Arrowhead m(3, 5u);
    m.rows[static_cast<std::size_t>(broken)][static_cast<std::size_t>(broken)] = -1;
    std::vector<double> x = m.b;
    EXPECT_EQ(TqqArrowheadSolve(2, 3, 2, m.table.data(), x.data()), 1) << broken;
    EXPECT_EQ(x, m.b) << broken;
  }
}

// The block inverse against the plain inverse (Cholesky, then a solve for
// every unit vector) on the arrowhead's places, and the blocks written back
// into rows as they were read. Both inverses are backward stable: they
// differ by about the condition (some 1e3 for these random matrices) times
// the double's rounding, far below 1e-10 of the largest entry.
TEST_F(TqqArrowheadTest, TheBlockInverseIsThePlainInverseOnTheArrowheadsPlaces) {
  for (const int blocks : {1, 3, 40}) {
    SCOPED_TRACE(blocks);
    Arrowhead m(blocks, 29u + static_cast<unsigned>(blocks));
    std::vector<std::vector<double>> factor = m.rows;
    std::vector<double*> t;
    for (auto& r : factor) t.push_back(r.data());
    ASSERT_EQ(TqqPSG().SRFit::SRFit_Cholesky(m.n, t.data()), 0);
    std::vector<std::vector<double>> plain(static_cast<std::size_t>(m.n));
    double scale = 0;
    for (int j = 0; j < m.n; ++j) {
      std::vector<double> e(static_cast<std::size_t>(m.n), 0.0);
      e[static_cast<std::size_t>(j)] = 1;
      SRFit::SRFit_CholeskySolve(m.n, t.data(), e.data());
      for (double v : e) scale = std::max(scale, std::fabs(v));
      plain[static_cast<std::size_t>(j)] = e;
    }
    TqqArrowhead a, inv;
    a.Reset(2, blocks, 2);
    a.FromRows(m.table.data());
    TqqArrowheadWork work;
    ASSERT_EQ(TqqArrowheadInverse(a, &inv, work), 0);
    // Written into rows: the inverse's places only, the others untouched.
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(m.n),
                                          std::vector<double>(static_cast<std::size_t>(m.n), 7.0));
    std::vector<double*> rt;
    for (auto& r : rows) rt.push_back(r.data());
    inv.ToRows(rt.data(), false);
    for (int k = 0; k < m.n; ++k)
      for (int l = 0; l <= k; ++l) {
        const bool place = k < 2 || l < 2 || (k - 2) / 2 == (l - 2) / 2;
        const double got = rows[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)];
        if (place)
          EXPECT_NEAR(got, plain[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)],
                      1e-10 * scale)
              << k << ", " << l;
        else
          EXPECT_EQ(got, 7.0) << k << ", " << l;
      }
    // The matrix itself back from its blocks, with the places off the
    // arrowhead zero.
    a.ToRows(rt.data(), true);
    for (int k = 0; k < m.n; ++k)
      for (int l = 0; l <= k; ++l)
        EXPECT_EQ(rows[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)],
                  m.rows[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)])
            << k << ", " << l;
  }
}

}  // namespace
