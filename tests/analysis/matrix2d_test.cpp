// Work matrices and value guards of the fitters.
#include "analysis/matrix2d.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "analysis/var_guard.h"

namespace {

TEST(Matrix2D, RowsAreLinkedAndStorageIsKeptWhenLargeEnough) {
  Matrix2D m;
  EXPECT_EQ(m.Rows(), 0);
  EXPECT_EQ(m.RowTable(), nullptr);
  ASSERT_EQ(m.Matrix2D_Resize(3, 4), 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = 10 * i + j;
  EXPECT_EQ(m[2][3], 23.0);
  EXPECT_EQ(m[1] + 4, m[2]);  // rows follow each other
  double* storage = m[0];
  ASSERT_EQ(m.Matrix2D_Resize(2, 2), 0);
  EXPECT_EQ(m[0], storage);  // smaller: the same storage, only the counts change
  EXPECT_EQ(m.Rows(), 2);
  m.Matrix2D_Free();
  EXPECT_EQ(m.Rows(), 0);
  EXPECT_EQ(m.RowTable(), nullptr);
}

TEST(Matrix2DTri, RowIHoldsIPlusOneValues) {
  Matrix2DTri t;
  ASSERT_EQ(t.Matrix2D_Resize(4, 4), 0);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(t[i] - t[i - 1], i);
  t[3][3] = 7.0;
  Matrix2DTri copy = t;
  EXPECT_EQ(copy[3][3], 7.0);
  EXPECT_NE(copy[3], t[3]);  // a copy has its own storage
}

TEST(DVector, ReserveGivesAtLeastOneElement) {
  DVector v;
  EXPECT_EQ(v.Data(), nullptr);
  EXPECT_EQ(v.Reserve(0), 0);
  EXPECT_EQ(v.Size(), 1u);
  EXPECT_EQ(v.Reserve(5), 0);
  v[4] = 2.0;
  v.Discard();
  EXPECT_EQ(v.Data(), nullptr);
}

TEST(VarGuard, ValuesComeBackHoweverTheScopeIsLeft) {
  double a = 1.0, b = 2.0;
  try {
    VarGuardList guard;
    EXPECT_EQ(VarGuardAddDouble(guard, &a), 0);
    a = 5.0;
    EXPECT_EQ(VarGuardAddDouble(guard, &a), 0);  // the first value is kept
    VarGuardAddDouble(guard, &b);
    a = b = 9.0;
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 2.0);
  VarGuardList none;
  EXPECT_EQ(VarGuardAddDouble(none, nullptr), -1);
}

}  // namespace
