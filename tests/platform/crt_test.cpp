#include "platform/crt.h"

#include <gtest/gtest.h>

// The first values of the classic unseeded 15-bit C run-time sequence, as
// any program built with that run time prints them (srand never called).
TEST(CrtRand, UnseededSequenceStartsWithTheKnownValues) {
  platform::CrtSrand(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int e : expected) EXPECT_EQ(platform::CrtRand(), e);
}

TEST(CrtRand, StaysWithinFifteenBits) {
  platform::CrtSrand(12345);
  for (int i = 0; i < 100000; ++i) {
    int r = platform::CrtRand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, platform::kCrtRandMax);
  }
}

// A block is the same values as single draws, and the sequence goes on
// after it as after them.
TEST(CrtRand, ABlockGivesTheSingleDraws) {
  platform::CrtSrand(1);
  int block[7];
  platform::CrtRandBlock(block, 7);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(block[i], expected[i]);
  for (int i = 7; i < 10; ++i) EXPECT_EQ(platform::CrtRand(), expected[i]);
}
