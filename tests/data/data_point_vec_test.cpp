// Data-point vectors of the fit studies and the integer vectors of the
// environment file.
#include "data/data_point_vec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "data/env_file.h"

namespace {

TEST(DataPointVec, CheckedResizeAndAssign) {
  std::vector<DataPoint> v(2);
  v[0].wvl = 5000.0f;
  // Asking for the size it already has must not move the storage, so the old address is kept for
  // comparison.
  const DataPoint* before = v.data();
  EXPECT_EQ(DataPointVecResizeChecked(v, 2), 0);
  EXPECT_EQ(v.data(), before);  // untouched
  EXPECT_EQ(DataPointVecResizeChecked(v, 4), 0);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].wvl, 5000.0f);
  // Growing keeps the old points and fills the new ones with zeros.
  EXPECT_EQ(v[3].wvl, 0.0f);
  EXPECT_EQ(v[3].type, 0);
  DataPoint src[3] = {};
  for (int i = 0; i < 3; ++i) src[i].angle = 60.0f + i;
  // Assigning replaces the contents and the size: four points become two, with angles 61 and 62.
  EXPECT_EQ(DataPointVecAssign(v, src + 1, 2), 0);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].angle, 62.0f);
}

TEST(EnvFileIntVector, RoundTripAndEmpty) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EnvStream = f;
  EnvErrorMark = 0.0;
  // An unusual value, so that finding it in EnvErrorMark later shows that the failure copied the
  // progress mark there.
  EnvProgressMark = 9.5;
  // Direction 1 writes and 0 reads, through the same function.
  EnvDirection = 1;
  std::vector<std::int32_t> out = {3, -1, 70000};
  std::vector<std::int32_t> empty;
  EXPECT_EQ(EnvFileIOIntVector(&out), 3);
  EXPECT_EQ(EnvFileIOIntVector(&empty), 1);
  std::rewind(f);
  EnvDirection = 0;
  // The targets start with other contents, so leftovers would show. The empty vector must come
  // back empty, not as 7 and 8.
  std::vector<std::int32_t> in = {5}, in2 = {7, 8};
  EXPECT_EQ(EnvFileIOIntVector(&in), 3);
  EXPECT_EQ(in, out);
  EXPECT_EQ(EnvFileIOIntVector(&in2), 1);  // count 0
  EXPECT_TRUE(in2.empty());
  EXPECT_EQ(EnvErrorMark, 0.0);
  EXPECT_NE(EnvFileIOIntVector(&in2), 3);  // the end of the file: latched
  EXPECT_EQ(EnvErrorMark, 9.5);
  std::fclose(f);
  // These globals are shared with other users of the environment file, and the stream would
  // otherwise point to a closed file.
  EnvStream = nullptr;
  EnvErrorMark = 0.0;
  EnvProgressMark = 1.0;
  EnvDirection = 0;
}

}  // namespace
