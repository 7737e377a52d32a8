// The diagnostic constant-plus-drift fit of the calibration points: a
// noise-free synthetic series per slit group is recovered, the groups are
// formed in the order the points name them, a phase is taken to the
// measured branch, and the fit writes diagnose.log but never hardware.cnf.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/profile_path.h"
#include "hardware/acquisition/das_eq_func.h"
#include "hardware/calibration/das_eq/das_eq_func_fit.h"
#include "tests/support/test_home.h"

namespace {

// An element of slit group grp at time t (ms) whose pair means are (a, b)
// in both the parts' and the magnitude-phase accumulators, with a small
// scatter over n acquisitions.
DasEqCDE FuncFitElement(int grp, double t, double a, double b, int n = 10) {
  DasEqCDE e;
  e.grp = grp;
  e.raw.time1 = t;
  e.dc.mod1.num = n;
  e.dc.mod1.xave_tc = 0.5;
  e.coef.re2.xave_tc = a, e.coef.im2.xave_tc = b;
  e.coef.mod2.xave_tc = a, e.coef.phase2.xave_tc = b;
  e.coef.re2.sigx = e.coef.im2.sigx = e.coef.mod2.sigx = e.coef.phase2.sigx = 1e-4;
  return e;
}

TEST(DasEqFuncFit, RecoversAConstantPlusDriftSeriesPerGroup) {
  // Two groups, each A + 1e-9 t B over times up to 5e8 ms.
  const double A[2][2] = {{0.8, 0.1}, {0.3, -0.2}}, B[2][2] = {{0.02, -0.05}, {-0.04, 0.03}};
  std::vector<DasEqCDE> list;
  for (int i = 0; i < 12; ++i) {
    const int g = i % 2;
    const double t = 4e7 * i;
    list.push_back(
        FuncFitElement(g, t, A[g][0] + 1e-9 * t * B[g][0], A[g][1] + 1e-9 * t * B[g][1]));
  }
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    DasEqFit fit;
    ASSERT_EQ(DasEqFuncFit_Do(fit, list, mode, 0), 0);
    ASSERT_EQ(fit.groups.size(), 2u);
    for (int g = 0; g < 2; ++g)
      for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(fit.groups[g].A[k], A[g][k], 1e-9);
        EXPECT_NEAR(fit.groups[g].B[k], B[g][k], 1e-9);
      }
  }
}

TEST(DasEqFuncFit, GroupsFollowThePointsAndFourElementsAreTooFew) {
  std::vector<DasEqCDE> list = {FuncFitElement(3, 0, 0.5, 10), FuncFitElement(1, 1, 0.6, 11),
                                FuncFitElement(3, 2, 0.7, 12)};
  DasEqFit fit;
  fit.calcmode = 1;
  fit.elements = list;
  DasEqFit_PreparePoints(fit, 1);
  ASSERT_EQ(fit.groups.size(), 4u);
  EXPECT_EQ(fit.groups[3].count, 2);
  EXPECT_EQ(fit.groups[3].A[0], 0.5);
  EXPECT_EQ(fit.groups[3].A[1], 10);
  // Entry 1 was made by the growth to 3 before its own point came.
  EXPECT_EQ(fit.groups[1].count, 1);
  EXPECT_EQ(fit.groups[1].A[0], 0);
  EXPECT_EQ(fit.groups[0].count, 0);
  EXPECT_EQ(fit.groups[2].count, 0);
  DasEqFit_AddFc0Parms(fit, true);
  EXPECT_EQ(fit.parmCount, 4);  // groups 1 and 3 only
  EXPECT_GE(fit.SRFit_FindParm("fc0_a_1"), 0);
  EXPECT_LT(fit.SRFit_FindParm("fc0_a_0"), 0);
  DasEqFit_AddFc0Parms(fit, false);
  EXPECT_EQ(fit.parmCount, 0);

  std::vector<DasEqCDE> five(5, FuncFitElement(0, 0, 0.5, 10));
  DasEqFit a;
  EXPECT_EQ(DasEqFuncFit_Do(a, five, 1, 0), 0);
  five[0].ok = 0;
  DasEqFit b;
  EXPECT_EQ(DasEqFuncFit_Do(b, five, 1, 0), -2);
  DasEqFit c;
  EXPECT_EQ(DasEqFuncFit_Do(c, std::vector<DasEqCDE>(5, FuncFitElement(0, 0, 0.5, 10)), 1, 1), -1);
}

TEST(DasEqFuncFit, PhaseIsTakenToTheMeasuredBranchAndErrorFloorsByMode) {
  DasEqFit fit;
  fit.elements = {FuncFitElement(0, 0, 0.5, -5)};
  DasEqCDE& e = fit.elements[0];
  e.coef.mod2.sigx = e.coef.phase2.sigx = e.coef.re2.sigx = e.coef.im2.sigx = 0;
  DasEqFit_PreparePoints(fit, 0);
  EXPECT_EQ(fit.points[0].error[0], 0.00002);
  EXPECT_EQ(fit.points[0].error[1], 0.002);
  fit.calcmode = 0;
  fit.groups[0].A[1] = 350;
  fit.SRFit_Alloc(2, 1, 1);
  fit.EvalPoint(0);
  EXPECT_DOUBLE_EQ(fit.points[0].model[1], -10);
  DasEqFit parts;
  parts.elements = fit.elements;
  DasEqFit_PreparePoints(parts, 1);
  EXPECT_EQ(parts.points[0].error[1], 0.00002);
}

TEST(DasEqFuncFit, WritesDiagnoseLogAndNeverTheConfiguration) {
  zt::TestHome home;
  HardwareCnfPathSet(home.file("hardware.cnf"));  // the path is kept from the first use
  HardwareCnfPut("Hardware", "Det0nl", "1.5 0.01 0 1.5 0.3 0");
  const std::string before = zt::ReadFileBytes(HardwareCnfPath());
  ASSERT_FALSE(before.empty());
  const int level = CalibDiagLevel().load();
  CalibDiagLevel() = 2;
  std::vector<DasEqCDE> list;
  for (int i = 0; i < 6; ++i) list.push_back(FuncFitElement(0, 1e6 * i, 0.5 + 1e-3 * i, 3));
  for (int mode : {0, 1}) {
    DasEqFit fit;
    EXPECT_EQ(DasEqFuncFit_Do(fit, list, mode, 0), 0);
  }
  CalibDiagLevel() = level;
  EXPECT_EQ(zt::ReadFileBytes(HardwareCnfPath()), before);
  const std::string diag = zt::ReadFileBytes(home.file("diagnose.log"));
  EXPECT_NE(diag.find("DasEqFuncFit_Do: calcmode=0 fc_slot=0"), std::string::npos);
  EXPECT_NE(diag.find("DasEqFuncFit_Do: calcmode=1 fc_slot=0"), std::string::npos);
  EXPECT_NE(diag.find("fc0+fc1"), std::string::npos);
}

}  // namespace
