// A set that cannot be stored in binary form is saved as text also under a
// binary file name; reading that file back must give the same points.
#include <gtest/gtest.h>

#include <cstring>

#include "data/data_commands.h"
#include "tests/data/data_test_env.h"

namespace zt {
namespace {

constexpr int kE = 0;  // Psi and Delta

class BinaryNameTextTest : public DataFileTest {};

TEST_F(BinaryNameTextTest, TextSavedUnderABinaryNameReadsBack) {
  DataSet& s = ExpData[0];
  std::strcpy(s.comment, "mixed types");
  AddPoint(s, MakePoint(kE, 5000, 70, 20, 100, 0.01f, 0.1f));
  AddPoint(s, MakePoint(kE, 6000, 70, 21, 110, 0.01f, 0.1f));
  const std::string path = home.file("mixed.bdt");
  Remote("file=" + path, [] { DDE_ExpSave(); });
  ASSERT_EQ(DDE_Return, "OK");
  ASSERT_NE(ReadFileBytes(path).find("mixed types"), std::string::npos);

  DataSet_Delete(&s);
  Remote("file=" + path, [] { DDE_ExpOpen(); });
  EXPECT_EQ(DDE_Return, "OK");
  ASSERT_EQ(s.numPoints, 2);
  EXPECT_FLOAT_EQ(s.points[1].wvl, 6000);
  EXPECT_FLOAT_EQ(s.points[1].value2, 110);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(BinaryNameTextTest, ABinaryFileIsStillReadAsBinary) {
  DataSet& s = ExpData[0];
  s.mode = 1;
  std::strcpy(s.comment, "dynamic");
  for (int i = 0; i < 3; ++i) {
    DataPoint p = MakePoint(kE, 5000, 70, 20 + i, 100, 0.01f, 0.1f);
    p.time = static_cast<float>(i);
    AddPoint(s, p);
  }
  const std::string path = home.file("dyn.bdt");
  Remote("file=" + path, [] { DDE_ExpSave(); });
  ASSERT_EQ(DDE_Return, "OK");
  ASSERT_EQ(ReadFileBytes(path).find("dynamic\r\n"), std::string::npos);  // not a text file
  DataSet_Delete(&s);
  Remote("file=" + path, [] { DDE_ExpOpen(); });
  EXPECT_EQ(DDE_Return, "OK");
  EXPECT_EQ(s.numPoints, 3);
  EXPECT_EQ(s.mode, 1);
}

}  // namespace
}  // namespace zt
