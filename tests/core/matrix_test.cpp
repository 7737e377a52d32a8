/*
 * Checks the 4x4 complex, 4x4 real and 3x3 tensor arithmetic against products held in a fixture
 * and against simple identities. Matrices are flat arrays, and the complex fixtures store real and
 * imaginary parts in turn. Several tests pass the same object as input and output, because the
 * operations have to allow that.
 */
#include <gtest/gtest.h>

#include "core/matrix3.h"
#include "core/matrix4.h"

namespace {

#include "tests/core/fixtures/matrix_reference.inc"

// Needs 32 doubles: element i takes its real part from 2i and its imaginary part from 2i + 1.
CMat4 LoadC(const double* v) {
  CMat4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = {v[2 * i], v[2 * i + 1]};
  return m;
}

void ExpectCMat(const CMat4& m, const double* want) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(m.m[i].re, want[2 * i], 1e-13) << i;
    EXPECT_NEAR(m.m[i].im, want[2 * i + 1], 1e-13) << i;
  }
}

TEST(CMat4, ProductMatchesNumpyAlsoWhenOutputIsAnInput) {
  const CMat4 a = LoadC(kCMatA), b = LoadC(kCMatB);
  CMat4 out;
  CMat4Mul(a, b, out);
  ExpectCMat(out, kCMatAB);
  CMat4 a2 = a;
  // The result overwrites the left factor here and the right one below. A product that stored
  // elements while still reading its inputs would give wrong values in one of them.
  CMat4Mul(a2, b, a2);
  ExpectCMat(a2, kCMatAB);
  CMat4 b2 = b;
  CMat4Mul(a, b2, b2);
  ExpectCMat(b2, kCMatAB);
}

TEST(CMat4, ScaleAddSub) {
  const CMat4 a = LoadC(kCMatA), b = LoadC(kCMatB);
  CMat4 sum, diff, sc, scc;
  CMat4Add(a, b, sum);
  CMat4Sub(sum, b, diff);
  CMat4Scale(2.0, a, sc);
  CMat4ScaleComplex({0, 1}, a, scc);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(diff.m[i].re, a.m[i].re, 1e-15);
    // Doubling is exact in binary floating point, so no tolerance is needed. Adding and then
    // subtracting b can round, hence the 1e-15 above.
    EXPECT_EQ(sc.m[i].im, 2 * a.m[i].im);
    EXPECT_EQ(scc.m[i].re, -a.m[i].im);  // i*(x + iy) = -y + ix
    EXPECT_EQ(scc.m[i].im, a.m[i].re);
  }
}

TEST(RMat4, ProductAndElementwiseOperations) {
  RMat4 a, b;
  for (int i = 0; i < 16; ++i) {
    a.m[i] = kRMatA[i];
    b.m[i] = kRMatB[i];
  }
  const RMat4 p = RMat4Mul(a, b);
  const RMat4 s = RMat4Sub(RMat4Add(a, b), b);
  // Squares single elements, not the matrix: (-2a)^2 = 4a^2, so the sign has to vanish.
  const RMat4 sq = RMat4SquareElements(RMat4Scale(-2.0, a));
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(p.m[i], kRMatAB[i], 1e-13) << i;
    EXPECT_NEAR(s.m[i], a.m[i], 1e-15);
    EXPECT_DOUBLE_EQ(sq.m[i], 4 * a.m[i] * a.m[i]);
  }
  // The arguments fill the array in storage order.
  const RMat4 set = RMat4Set(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(set.m[i], i);
}

TEST(Tensor3, RotationByMixedProductsMatchesNumpyInPlace) {
  RMat3 r, rt;
  Tensor3 t;
  for (int i = 0; i < 9; ++i) {
    r.m[i] = kRMat3[i];
    t.m[i] = {kTensor3[2 * i], kTensor3[2 * i + 1]};
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rt.m[3 * i + j] = r.m[3 * j + i];
  // R*T*R^T with the output aliased to the input both times.
  RMat3MulTensor3(r, t, t);
  // Takes the R*T left in t by the call above, so the two calls cannot be swapped without changing
  // their operands.
  Tensor3MulRMat3(t, rt, t);
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(t.m[i].re, kTensor3Rotated[2 * i], 1e-13) << i;
    EXPECT_NEAR(t.m[i].im, kTensor3Rotated[2 * i + 1], 1e-13) << i;
  }
}

}  // namespace
