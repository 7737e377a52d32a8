/*
 * Checks how the real and complex arrays manage storage when they are resized, copied, assigned
 * and freed. Size and capacity are separate: shrinking to a non-zero size keeps the storage, and
 * growing past the capacity keeps the old elements and fills in the rest. Copies own their
 * storage, so changing one array does not touch the other.
 */
#include "core/double_array.h"

#include <gtest/gtest.h>

namespace {

TEST(DoubleArray, ShrinkKeepsCapacityAndGrowingBackRestoresValues) {
  DoubleArray a;
  const double start[] = {1.0, 2.0, 3.0};
  ASSERT_EQ(DoubleArray_Resize(a, 3, start, 1), 0);
  EXPECT_EQ(a.capacity, 3);
  ASSERT_EQ(DoubleArray_Resize(a, 2), 0);
  EXPECT_EQ(a.size, 2u);
  EXPECT_EQ(a.capacity, 3);
  EXPECT_EQ(a[0], 1.0);
  EXPECT_EQ(a[1], 2.0);
  // Within the capacity nothing comes from a source: the old third value is back.
  const double other[] = {9.0, 9.0, 9.0};
  ASSERT_EQ(DoubleArray_Resize(a, 3, other, 1), 0);
  EXPECT_EQ(a[2], 3.0);
  // Past the capacity the further elements come from the source, with its stride.
  const double source[] = {10.0, -1.0, 11.0, -1.0};
  // Only elements 3 and 4 are new. They read the source from its start, at source[0] and
  // source[2], not at the index they fill.
  ASSERT_EQ(DoubleArray_Resize(a, 5, source, 2), 0);
  EXPECT_EQ(a.capacity, 5);
  EXPECT_EQ(a[0], 1.0);
  EXPECT_EQ(a[2], 3.0);
  EXPECT_EQ(a[3], 10.0);
  EXPECT_EQ(a[4], 11.0);
}

TEST(DoubleArray, ResizeToZeroFreesAndDataIsNullWhenEmpty) {
  DoubleArray a;
  EXPECT_EQ(DoubleArray_Data(a), nullptr);
  ASSERT_EQ(DoubleArray_Resize(a, 4), 0);
  EXPECT_NE(DoubleArray_Data(a), nullptr);
  EXPECT_EQ(a[3], 0.0);
  // Zero is special: unlike other shrinking, it releases the storage and the capacity.
  ASSERT_EQ(DoubleArray_Resize(a, 0), 0);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.capacity, 0);
  EXPECT_EQ(DoubleArray_Data(a), nullptr);
}

TEST(ComplexArray, NewElementsAreZeroAndCopyAndAssignFollowTheSource) {
  ComplexArray a;
  ASSERT_EQ(ComplexArray_Resize(a, 2), 0);
  EXPECT_EQ(a[1].re, 0.0);
  EXPECT_EQ(a[1].im, 0.0);
  a[0] = Complex{1.0, 2.0};
  a[1] = Complex{3.0, 4.0};

  ComplexArray copy;
  ComplexArray_Copy(copy, a);
  ASSERT_EQ(copy.size, 2u);
  EXPECT_EQ(copy[1].im, 4.0);
  EXPECT_NE(copy.data, a.data);

  ComplexArray same_size;
  ComplexArray_Resize(same_size, 2);
  Complex* storage = same_size.data;
  ComplexArray_Assign(same_size, a);
  EXPECT_EQ(same_size.data, storage);  // copied in place
  EXPECT_EQ(same_size[0].re, 1.0);

  ComplexArray bigger;
  ComplexArray_Resize(bigger, 7);
  // Unlike a resize, assigning from a different size does not keep the larger capacity: 7 becomes
  // 2.
  ComplexArray_Assign(bigger, a);
  EXPECT_EQ(bigger.size, 2u);
  EXPECT_EQ(bigger.capacity, 2);
  EXPECT_EQ(bigger[1].re, 3.0);

  // Self-assignment must not release the elements before they are copied.
  ComplexArray_Assign(a, a);
  EXPECT_EQ(a[0].im, 2.0);
  ComplexArray_Free(a);
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.data, nullptr);
}

}  // namespace
