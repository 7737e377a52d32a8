// The grouped merit with its points computed in passes of fixed chunks,
// shared among threads: the merit, its curvature and gradient, and a whole
// fit of three thicknesses have the bits of the group-by-group path for 1,
// 2, 4 and 8 threads (the passes' pairs are taken into the sums in the order
// of one thread). Cancel Immediately with the points shared:
// fit_commands_test.cpp.
#include <cstring>

#include "fit/regression/grouped_merit.h"
#include "fit/regression/merit_pool.h"
#include "tests/fit/regression/merit_fixture.h"

namespace {

class MeritThreadsTest : public MeritFixture {
 protected:
  // Three films on the two-film data: two near their true thicknesses, a
  // third thin one the data does not hold.
  void ThreeFilms() {
    BuildModel({{{1.46, 0.0}, 1650.0}, {{2.4, 0.0}, 880.0}, {{1.7, 0.0}, 30.0}});
    LoadData("two_film.txt");
    FitThickness(1);
    FitThickness(2);
    FitThickness(3);
  }
  void Start() {
    Layer(1).thickness = 1650.0;
    Layer(2).thickness = 880.0;
    Layer(3).thickness = 30.0;
  }

  // What one evaluation leaves: the merit, the curvature's lower triangle,
  // the gradient and every point's computed values.
  std::vector<double> Evaluation() {
    Prepare();
    std::vector<double> out{alpha_pack(FitSystem.alpha, FitSystem.beta, 1, 0, 2)};
    for (int i = 0; i < nfit2; ++i) {
      for (int m = 0; m <= i; ++m) out.push_back(FitSystem.alpha[i][m]);
      out.push_back(FitSystem.beta[i]);
    }
    for (int x = 0; x < ExpData[0].numPoints; ++x) {
      out.push_back(FitCalc1[x]);
      out.push_back(FitCalc2[x]);
    }
    return out;
  }

  // What a fit leaves: the thicknesses, the MSE, the error bars and the
  // iterations.
  std::vector<double> FitResult() {
    NormalFit(1);
    EXPECT_EQ(FitWindowState.load(), 4);
    std::vector<double> out{Layer(1).thickness, Layer(2).thickness, Layer(3).thickness, FitMSE,
                            static_cast<double>(iter)};
    for (int i = 0; i < nfit2; ++i) out.push_back(FitSystem.da[i]);
    return out;
  }

  static bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  }
};

TEST_F(MeritThreadsTest, EveryThreadCountGivesTheBitsOfOne) {
  ThreeFilms();
  // The reference: one thread, group by group.
  FitThreads = 1;
  GroupedMerit_GroupsOnlyForTests(true);
  Start();
  const std::vector<double> groupsEvaluation = Evaluation();
  Start();
  const std::vector<double> groupsFit = FitResult();
  GroupedMerit_GroupsOnlyForTests(false);
  std::vector<double> evaluation[4], fit[4];
  const int counts[4] = {1, 2, 4, 8};
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(counts[c]);
    FitThreads = counts[c];
    Start();
    evaluation[c] = Evaluation();
    ASSERT_EQ(nfit2, 3);
    EXPECT_EQ(FloatErrorFlag.load(), 0);
    // The pool has its threads besides the fit's own.
    EXPECT_EQ(MeritPoolThreads(), std::max(counts[c] - 1, 0));
    Start();
    fit[c] = FitResult();
    EXPECT_GT(fit[c][4], 1.0);
    EXPECT_TRUE(SameBits(evaluation[c], groupsEvaluation));
    EXPECT_TRUE(SameBits(fit[c], groupsFit));
  }
  // The fit found the data's films.
  EXPECT_NEAR(groupsFit[0], 1500.0, 1.0);
  EXPECT_NEAR(groupsFit[1], 800.0, 1.0);
}

}  // namespace
