// Column extraction: the codes and the copied values.
#include "analysis/column_extract.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The fields differ in size, so a column can only be read by stepping a whole record from one
// value to the next.
struct Rec {
  std::int32_t id;
  double value;
  std::string name;
};

TEST(ColumnExtract, Codes) {
  const std::vector<Rec> recs = {{1, 0.5, "a"}, {2, 1.5, "b"}, {3, 2.5, "c"}};
  std::vector<double> values;
  EXPECT_EQ(ColumnExtractDouble(values, recs, &recs[0].value), 0);
  EXPECT_EQ(values, (std::vector<double>{0.5, 1.5, 2.5}));
  std::vector<std::int32_t> ids;
  EXPECT_EQ(ColumnExtractInt(ids, recs, &recs[1].id), 0);  // from the second record on
  // The result has one slot for each record: starting at the second of three leaves two ids to
  // copy, and the last slot is 0.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 3, 0}));
  std::vector<std::string> names;
  EXPECT_EQ(ColumnExtractString(names, recs, &recs[0].name), 0);
  EXPECT_EQ(names.back(), "c");

  const std::vector<Rec> none;
  // The old value shows that a failing call empties the output.
  values = {9.0};
  EXPECT_EQ(ColumnExtractDouble(values, none, &recs[0].value), -2);
  EXPECT_TRUE(values.empty());
  const std::vector<Rec> one = {{1, 0.5, "a"}};
  values = {9.0};
  // The same field one whole record further on, just outside the one-element vector.
  const double* past = reinterpret_cast<const double*>(
      reinterpret_cast<const unsigned char*>(&one[0].value) + sizeof(Rec));
  EXPECT_EQ(ColumnExtractDouble(values, one, past), -3);
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(ColumnExtractDouble(values, one, &recs[0].value), -3);  // another vector's record
}

}  // namespace
