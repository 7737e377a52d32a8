// Work matrices and value guards of the fitters.
#include "analysis/matrix2d.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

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
  // Row i - 1 holds i values, so row i starts i places after it: the steps are 1, 2 and 3.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(t[i] - t[i - 1], i);
  t[3][3] = 7.0;
  Matrix2DTri copy = t;
  EXPECT_EQ(copy[3][3], 7.0);
  EXPECT_NE(copy[3], t[3]);  // a copy has its own storage
}

TEST(DVector, ReserveGivesAtLeastOneElement) {
  DVector v;
  EXPECT_EQ(v.Data(), nullptr);
  // A request for no elements succeeds and still gives storage for one.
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
    // The second add of the same address replaces the saved 1.0 by 5.0 and adds no entry, so a
    // comes back as 5.0 below, not as 1.0.
    EXPECT_EQ(VarGuardAddDouble(guard, &a), 0);  // the latest add's value is kept
    EXPECT_EQ(guard.Size(), 1u);
    VarGuardAddDouble(guard, &b);
    a = b = 9.0;
    // The throw ends the guard's scope, so its destructor has put both values back before the
    // checks after the handler run.
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(a, 5.0);
  EXPECT_EQ(b, 2.0);
  VarGuardList none;
  EXPECT_EQ(VarGuardAddDouble(none, nullptr), 0);  // nothing guarded
  EXPECT_EQ(none.Size(), 0u);
}

// Guards restore first added first, one may be restored early, and a list
// restored now stays usable.
TEST(VarGuard, OrderRestoreOneAndRestoreNow) {
  std::vector<int> order;
  // Assignment records the id of its source, so each restore that assigns a saved copy leaves its
  // mark in the log. Copy construction records nothing.
  struct Probe {
    std::vector<int>* log;
    int id;
    Probe& operator=(const Probe& o) {
      log->push_back(o.id);
      id = o.id;
      return *this;
    }
    Probe(std::vector<int>* l, int i) : log(l), id(i) {}
    Probe(const Probe&) = default;
  };
  Probe pa(&order, 1), pb(&order, 2), pc(&order, 3);
  std::int32_t i = 7;
  std::uint8_t byte = 1;
  {
    VarGuardList list;
    VarGuardAdd(list, &pa);
    VarGuardAdd(list, &pb);
    VarGuardAdd(list, &pc);
    VarGuardAddInt(list, &i);
    VarGuardAddByte(list, &byte);
    i = 8;
    byte = 0;
    EXPECT_EQ(VarGuardList_RestoreOne(list, &i), 0);
    EXPECT_EQ(i, 7);
    // The early restore leaves its guard in the list: i is changed again here and is still 7 after
    // the scope ends.
    i = 9;
    double other = 0.0;
    // An address that no guard in the list holds is answered with -1.
    EXPECT_EQ(VarGuardList_RestoreOne(list, &other), -1);
    // Only the restores made when the list is destroyed are to be compared below.
    order.clear();
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(i, 7);
  EXPECT_EQ(byte, 1);

  VarGuardList list;
  std::vector<double> v = {1.0, 2.0};
  VarGuardAddVector(list, &v);
  // The size changes along with the values, so the restore must bring back both.
  v.assign(10, 0.0);
  VarGuardList_RestoreNow(list);
  EXPECT_EQ(v, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(list.Size(), 0u);
  VarGuardAddInt(list, &i);  // still usable
  i = 3;
  VarGuardList_Restore(list);
  EXPECT_EQ(i, 7);
  VarGuardList_Restore(list);  // empty: nothing happens
  EXPECT_EQ(i, 7);
}

// A handle's copies share the guard; the last one restores.
TEST(VarGuard, HandlesShareTheGuard) {
  double d = 1.0;
  {
    VarGuardRef outer;
    EXPECT_EQ(outer.Guard().VarGuard_Address(), nullptr);  // an empty base guard
    {
      VarGuardRef ref(new VarGuardOf<double>(&d));
      // From here both handles hold the one guard. The end of ref lowers the count but restores
      // nothing, so d stays 4.0 until outer goes too.
      outer = ref;
      EXPECT_EQ(ref.References(), 2);
      d = 4.0;
    }
    EXPECT_EQ(d, 4.0);
  }
  EXPECT_EQ(d, 1.0);
}

struct ShapeCase {
  bool triangular;
  unsigned r, c;
  std::size_t values;
  std::vector<int> starts;  // offset of each row in the data storage
  int cols;
};

TEST(Matrix2D, ShapesOfBothKinds) {
  // A triangular row grows by one value up to the column count, and the last row is full. For 5 x
  // 3 the rows hold 1, 2, 3, 3 and 3 values, 12 in all; for 3 x 5 they hold 3, 4 and 5, also 12,
  // with starts 0, 3 and 7.
  const ShapeCase cases[] = {
      {false, 3, 4, 12, {0, 4, 8}, 4},
      {true, 4, 4, 10, {0, 1, 3, 6}, 4},
      {true, 5, 3, 12, {0, 1, 3, 6, 9}, 3},
      {true, 3, 5, 12, {0, 3, 7}, 5},
  };
  for (const ShapeCase& k : cases) {
    Matrix2D rect;
    Matrix2DTri tri;
    // Resizing through the base reference must still lay out the rows by the object's own kind.
    Matrix2D& m = k.triangular ? static_cast<Matrix2D&>(tri) : rect;
    ASSERT_EQ(m.Matrix2D_Resize(k.r, k.c), 0);
    EXPECT_EQ(m.StorageCount(), k.values) << k.r << "x" << k.c;
    EXPECT_EQ(m.Rows(), static_cast<int>(k.r));
    EXPECT_EQ(m.Cols(), k.cols);
    for (std::size_t i = 0; i < k.starts.size(); ++i)
      EXPECT_EQ(m[static_cast<int>(i)] - m.StorageStart(), k.starts[i])
          << k.r << "x" << k.c << " row " << i;
    // No rows is a valid request: it succeeds, and the column count becomes 0 although 3 was asked
    // for.
    EXPECT_EQ(m.Matrix2D_Resize(0, 3), 0);
    EXPECT_EQ(m.RowTable(), nullptr);
    EXPECT_EQ(m.Cols(), 0);
  }
}

TEST(Matrix2D, ShrinkKeepsTheStrideGrowRelinks) {
  Matrix2D m;
  ASSERT_EQ(m.Matrix2D_Resize(10, 10), 0);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) m[i][j] = 10 * i + j;
  ASSERT_EQ(m.Matrix2D_Resize(5, 5), 0);
  EXPECT_EQ(m.StorageCount(), 100u);
  // Row 1 still starts 10 places on, so the values that remain keep their (i, j): m[4][4] is 44.
  EXPECT_EQ(m[1] - m[0], 10);
  EXPECT_EQ(m[4][4], 44.0);
  Matrix2D copy(m);  // laid out afresh for 5 x 5 over the copied storage
  EXPECT_EQ(copy[1] - copy[0], 5);
  EXPECT_EQ(copy.StorageCount(), 100u);
  // Growing from 5 x 5 lays the rows out anew even though 64 values would fit in the 100 held. Row
  // 1 then starts at place 8, which was m[0][8] and holds 8.
  ASSERT_EQ(m.Matrix2D_Resize(8, 8), 0);
  EXPECT_EQ(m.StorageCount(), 64u);
  EXPECT_EQ(m[1] - m[0], 8);
  EXPECT_EQ(m[1][0], 8.0);  // values keep their storage places, not (i, j)
  // The byte count for this many doubles does not fit in 64 bits; the resize answers -1 and leaves
  // the matrix empty.
  EXPECT_EQ(m.Matrix2D_Resize(0xFFFFFFFFu, 0xFFFFFFFFu), -1);
  EXPECT_EQ(m.RowTable(), nullptr);
  EXPECT_EQ(m.Rows(), 0);
  EXPECT_EQ(m.StorageCount(), 0u);
}

TEST(Matrix2DTri, ClearAndSwapKeepTheKind) {
  Matrix2DTri t;
  Matrix2D r;
  ASSERT_EQ(t.Matrix2D_Resize(4, 4), 0);
  // After the clear the 3 x 3 storage is counted afresh: 1 + 2 + 3 = 6 values.
  t.Matrix2D_Clear();
  EXPECT_EQ(t.RowTable(), nullptr);
  ASSERT_EQ(t.Matrix2D_Resize(3, 3), 0);
  EXPECT_EQ(t.StorageCount(), 6u);
  ASSERT_EQ(r.Matrix2D_Resize(2, 2), 0);
  // The swap exchanges the storage, 6 values against 4, but not the kinds: after both are cleared,
  // the same 3 x 3 request gives t 6 values and r 9.
  t.Swap(r);
  EXPECT_EQ(t.StorageCount(), 4u);
  EXPECT_EQ(r.StorageCount(), 6u);
  t.Matrix2D_Clear();
  r.Matrix2D_Clear();
  ASSERT_EQ(t.Matrix2D_Resize(3, 3), 0);
  ASSERT_EQ(r.Matrix2D_Resize(3, 3), 0);
  EXPECT_EQ(t.StorageCount(), 6u);
  EXPECT_EQ(r.StorageCount(), 9u);
}

}  // namespace
