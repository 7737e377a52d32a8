// The simulator's RT data file: the cell a data line's code and tag select,
// the method lines' settings and the preamplifier values they change on the
// load's own copy, the limits of the stored fields, and the lines that load
// nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hardware/acquisition/sim/sim_buffer.h"

namespace {

class SimRtFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (std::filesystem::temp_directory_path() /
            ("druxsim_rt_" + std::to_string(::getpid()) + ".dat"))
               .string();
    sb.druxsim_preamp_db.assign(3, std::vector<Preamp>(4));
    sb.druxsim_preamp_db[1].resize(2);
    sb.druxsim_preamp_db[2].resize(3);
  }
  void TearDown() override { std::remove(path.c_str()); }
  int Load(const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return SimRtFileLoad(sb, path, table, 1500);
  }
  // The scale of a record: 1e9 / (P6 fg PM Rf cff).
  double Scale(const Preamp& p, double cff) const {
    return 1e9 / (p.chopPerVolt * p.filterGain * p.PM * p.Rf * cff);
  }
  std::string path;
  SimBuffer sb;
  SimRtTable table;
};

TEST_F(SimRtFile, DataLineFillsTheCellOfItsCodeAndTag) {
  ASSERT_EQ(Load("xsTy 5000 9 7 300 9 10203\n"), 0);
  ASSERT_EQ(table.size(), 6u);
  ASSERT_EQ(table[1].size(), 8u);
  ASSERT_EQ(table[1][1].size(), 9u);
  ASSERT_EQ(table[1][1][2].size(), 3u);
  ASSERT_EQ(table[1][1][2][1].size(), 1u);
  EXPECT_TRUE(table[1][1][2][0].empty());
  const SimRtPoint& p = table[1][1][2][1][0];
  const double cff = FcVec_TwiceMag1(sb.chopper.coef);
  EXPECT_EQ(p[0], 5000);
  EXPECT_EQ(p[1], 200);   // s0
  EXPECT_EQ(p[2], 300);   // fourth number
  EXPECT_EQ(p[3], 1500);  // s2
  EXPECT_EQ(p[4], 7);
  EXPECT_DOUBLE_EQ(p[5], 7 * Scale(sb.druxsim_preamp_db[1][1], cff));
}

TEST_F(SimRtFile, MethodLinesChangeTheLoadsCopyOnly) {
  ASSERT_EQ(Load("DRUXmethod[ s0=50 cff=2 group=2 rf1=5 ]\n"
                 "uT 4000 0 10 20000 0 20203\n"
                 "DRUXmethod[ group=0 rf1=7 pm1=3 fg1=2 s2=0.2 ]\n"
                 "pT 4100 0 -3 0.5 0 203\n"),
            0);
  // Group 2 has three records: its rf1 is not read, the cff and s0 are.
  const SimRtPoint& a = table[2][1][2][2][0];
  EXPECT_EQ(a[1], 50);
  EXPECT_EQ(a[2], 10000);  // limited
  EXPECT_DOUBLE_EQ(a[5], 10 * Scale(sb.druxsim_preamp_db[2][1], 2));
  // Group 0 has four: Rf 7, PM 3, fg 2 of record 1 for the later line.
  const SimRtPoint& b = table[0][1][2][0][0];
  EXPECT_EQ(b[2], 1);  // 0.5 limited to 1
  EXPECT_EQ(b[3], 1);  // s2 0.2 limited to 1
  EXPECT_EQ(b[4], 0);  // -3 stored as 0
  EXPECT_EQ(b[5], 0);
  EXPECT_EQ(sb.druxsim_preamp_db[0][1].Rf, 2e8);
}

TEST_F(SimRtFile, RfOfAGroupWithFourRecordsTakesEffect) {
  ASSERT_EQ(Load("DRUXmethod[ group=0 rf1=5 ]\nsT 4000 0 10 100 0 203\n"), 0);
  Preamp p = sb.druxsim_preamp_db[0][1];
  p.Rf = 5;
  EXPECT_DOUBLE_EQ(table[0][1][2][1][0][5], 10 * Scale(p, FcVec_TwiceMag1(sb.chopper.coef)));
  EXPECT_EQ(sb.druxsim_preamp_db[0][1].Rf, 2e8);
}

TEST_F(SimRtFile, LinesThatLoadNothing) {
  table.resize(2);
  EXPECT_EQ(Load("pT 5000 0 7 300 0 60203\npT 5000 0 7 300 0 990203\nxx 1 2 3 4 5 203\n"), 0);
  EXPECT_EQ(table.size(), 2u);                    // untouched
  EXPECT_EQ(Load("pT 5000 0 7 300 0 10203"), 0);  // no final line break
  EXPECT_EQ(table.size(), 2u);
  std::remove(path.c_str());
  EXPECT_EQ(SimRtFileLoad(sb, path, table), 0);  // missing file
  EXPECT_EQ(table.size(), 2u);
}

TEST(RtTable, ResizeKeepsCellsAndClearEmpties) {
  SimRtTable t;
  ASSERT_EQ(RtTableResize(t, 2, 1, 1, 3), 0);
  t[1][0][0][2].push_back(SimRtPoint{1, 2, 3, 4, 5, 6});
  ASSERT_EQ(RtTableResize(t, 3, 2, 1, 3), 0);
  EXPECT_EQ(t[1][0][0][2].size(), 1u);
  EXPECT_EQ(t[2][1][0].size(), 3u);
  RtTableClear(t);
  EXPECT_TRUE(t.empty());
}

}  // namespace
