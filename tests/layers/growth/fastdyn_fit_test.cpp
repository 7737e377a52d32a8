// The fast dynamic fit end to end: dynamic data of a film growing on silicon
// (fixtures/fastdyn_growth.py, exact three-phase values), a fast dynamic
// layer at layer 0 and the film's user equation at layer 1. The ordinary fit
// hands over to it; it recovers growth rate, composition and angle, fills the
// generated set, and its selection follows the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/gen_data_port.h"
#include "fit/regression/program_fit.h"
#include "layers/growth/fastdyn_fit.h"
#include "tests/layers/growth/growth_fit_fixture.h"

namespace {

using growth_test::kPoints;
using growth_test::kWavelengths;

struct NoisyPoint {
  float psi, delta;
};
const NoisyPoint kNoisy[] = {
#define FASTDYN_NOISY_POINTS
#include "tests/layers/growth/fixtures/fastdyn_noisy.inc"
#undef FASTDYN_NOISY_POINTS
};
// rate, composition, MSE and the two error bars of fixtures/fastdyn_noisy.py.
const double kNoisyResult[] = {
#define FASTDYN_NOISY_RESULT
#include "tests/layers/growth/fixtures/fastdyn_noisy.inc"
#include "fit/regression/fit_run_flags.h"
#undef FASTDYN_NOISY_RESULT
};

// The fit reaches the growth fit through the generated data's port, whose
// owner sits above the growth layers.
struct GrowthOwner : GenDataPort {
  int SubstrateFit(int display) override { return GrowthSubstrateFit(display); }
};

class FastDynFitTest : public growth_test::GrowthFitFixture {
 protected:
  void SetUp() override {
    GrowthFitFixture::SetUp();
    ports::RegisterGenData(&owner_);
  }
  // Model 0: the fast dynamic layer and the film; the data of the fixture.
  void Build() {
    fast_ = new FastDynLayer();
    BuildWith(fast_);
  }
  void FitRateAndAlloy() {
    ASSERT_EQ(FitParmAddRemoveDefault(0, static_cast<int>(FitParmKind::Rate), 0, 0, 1), 1);
    ASSERT_EQ(
        FitParmAddRemoveDefault(1, static_cast<int>(FitParmKind::LayerParm), alloyIndex_, 0, 1), 1);
    ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  }
  FitSummary RunFit() {
    return ProgramFitRun(FitRunOptions{}, [](const FitIterationEvent&) {});
  }

  GrowthOwner owner_;
  FastDynLayer* fast_ = nullptr;
};

TEST_F(FastDynFitTest, AnEntireLayerFitRecoversRateCompositionAndAngle) {
  Build();
  ASSERT_EQ(FitParmAddRemoveDefault(NoLayer, static_cast<int>(FitParmKind::AngleOffset), 0, 0, 1),
            1);
  FitRateAndAlloy();
  fast_->growthRate = 3.3;
  *alloy_ = 0.22;
  ProgramFitProblem().wvls.angleValue[0] = 70.2;
  // From 10 % away the late slices are a thousand Angstrom off: the loop
  // needs more than its default of 8 iterations to get there.
  fast_->maxiter = 30;
  const FitSummary s = RunFit();
  ASSERT_EQ(s.result, 1) << (Boxes().empty() ? "" : Boxes().front());
  EXPECT_NEAR(fast_->growthRate / 3.0, 1.0, 1e-4) << fast_->growthRate;
  EXPECT_NEAR(*alloy_ / 0.2, 1.0, 1e-4) << *alloy_;
  EXPECT_NEAR(ProgramFitProblem().wvls.angleValue[0], 70.0, 1e-4);
  EXPECT_TRUE(Boxes().empty());
  const FastDynSelectionInfo sel = FastDynLastSelection();
  EXPECT_EQ(sel.rows, kWavelengths);
  EXPECT_EQ(sel.slots, 10);
  // The generated set: one point per slot and graphed wavelength, forward in
  // time, Delta within 0 to 180 degrees.
  const DataSet& gen = GenData[0];
  ASSERT_EQ(gen.numPoints, 10 * kWavelengths);
  EXPECT_EQ(gen.mode, kModeDynamic);
  for (int i = 0; i < gen.numPoints; ++i) {
    EXPECT_GE(gen.points[i].value2, 0.0f);
    EXPECT_LE(gen.points[i].value2, 180.0f);
    if (i >= kWavelengths) {
      EXPECT_GE(gen.points[i].time, gen.points[i - kWavelengths].time);
    }
  }
  // At the fitted values the generated values are the fixture's.
  const DataPoint& last = gen.points[gen.numPoints - 1];
  EXPECT_EQ(last.time, static_cast<float>(59.0 / 60.0));
  EXPECT_NEAR(last.value1, kPoints[std::size(kPoints) - 1].psi, 1e-3);
  EXPECT_NEAR(last.value2, kPoints[std::size(kPoints) - 1].delta, 1e-3);
}

// With noise equal to the standard deviations the fit lands on the
// script's minimum and its error bars are the script's 1.65 MSE
// sqrt(diag(inverse curvature)) within the forward-difference derivatives'
// tolerance.
TEST_F(FastDynFitTest, NoisyDataGiveTheScriptsMinimumAndErrorBars) {
  Build();
  for (int i = 0; i < ExpData[0].numPoints; ++i) {
    ExpData[0].points[i].value1 = kNoisy[i].psi;
    ExpData[0].points[i].value2 = kNoisy[i].delta;
  }
  FitRateAndAlloy();
  fast_->growthRate = 3.3;
  *alloy_ = 0.22;
  fast_->maxiter = 30;
  fast_->fillgen = 0;
  const FitSummary s = RunFit();
  ASSERT_EQ(s.result, 1) << (Boxes().empty() ? "" : Boxes().front());
  EXPECT_NEAR(fast_->growthRate / kNoisyResult[0], 1.0, 1e-6);
  EXPECT_NEAR(*alloy_ / kNoisyResult[1], 1.0, 1e-6);
  EXPECT_NEAR(ProgramFitProblem().mse / kNoisyResult[2], 1.0, 1e-6);
  ASSERT_TRUE(ErrorBarsCurrent);
  EXPECT_NEAR(ProgramFitProblem().system.da[0] / kNoisyResult[3], 1.0, 2e-3);
  EXPECT_NEAR(ProgramFitProblem().system.da[1] / kNoisyResult[4], 1.0, 2e-3);
}

struct SelectionCase {
  const char* name;
  int fittype, numpts, slices, fitvi, fitweight;
  int wantSlots, wantExtended;
};

TEST_F(FastDynFitTest, TheSelectionFollowsTheSettings) {
  fast_ = new FastDynLayer();
  BuildWith(fast_, 150);
  FitRateAndAlloy();
  const int slices = 150;
  const SelectionCase cases[] = {
      {"numpts above the limit", 1, 150, 60, 0, 0, 60, 2},
      {"numpts above the cap of 100 slices", 1, 150, slices, 0, 0, 100, 2},
      {"end points", 2, 20, 30, 0, 0, 32, 2},
      {"one interface part a row for Psi only", 1, 10, 60, 1, 4, 10, 2 + kWavelengths},
      {"two parts a row for rho", 1, 10, 60, 1, 3, 10, 2 + 2 * kWavelengths},
  };
  for (const SelectionCase& c : cases) {
    fast_->fittype = c.fittype;
    fast_->numpts = c.numpts;
    fast_->fitvi = c.fitvi;
    fast_->fitweight = c.fitweight;
    fast_->fillgen = 0;
    fast_->maxiter = 1;
    ExpData[0].numPoints = c.slices * kWavelengths;
    BuildWavelengthList(ProgramFitProblem().wvls, 0, &ExpData[0]);
    ProgramFitProblem().wvls.angleValue[0] = 70.0;
    ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
    FastDynCalc(*fast_, 1, 0);
    const FastDynSelectionInfo sel = FastDynLastSelection();
    EXPECT_EQ(sel.slots, c.wantSlots) << c.name;
    EXPECT_EQ(sel.extended, c.wantExtended) << c.name;
  }
}

TEST_F(FastDynFitTest, TooFewSlicesLeaveTheValuesAndGiveZeroErrorBarsQuietly) {
  FitParmSet& parms = ProgramFitProblem().parms;
  Build();
  FitRateAndAlloy();
  fast_->minpts = 70;  // more than the 60 slices
  fast_->growthRate = 3.3;
  const FitSummary s = RunFit();
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(fast_->growthRate, 3.3);
  for (int k = 0; k < parms.nfit; ++k) EXPECT_EQ(ProgramFitProblem().system.da[k], 0.0);
  EXPECT_TRUE(Boxes().empty());
}

// Surface + Layer: the first pass fits the thickness from the layer start
// (and the average composition), the second the near-surface region; the
// call ends as a Surface + Layer fit again with the first pass's
// composition as the average.
TEST_F(FastDynFitTest, SurfaceAndLayerEndsWithTheFirstPassesAverage) {
  Build();
  ASSERT_EQ(FitParmAddRemoveDefault(0, static_cast<int>(FitParmKind::Thickness), 0, 0, 1), 1);
  ASSERT_EQ(FitParmAddRemoveDefault(1, static_cast<int>(FitParmKind::LayerParm), alloyIndex_, 0, 1),
            1);
  ASSERT_EQ(FitParmAddRemoveDefault(0, static_cast<int>(FitParmKind::LayerParm), 2, 0, 1), 1);
  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  fast_->fittype = 3;
  fast_->fillgen = 0;
  fast_->maxiter = 30;
  fast_->slwvls[0] = '\0';
  fast_->thickness = 160.0;  // the film at the last slice is 177 Angstrom thick
  *alloy_ = 0.21;
  EXPECT_EQ(FastDynCalc(*fast_, 0, 0), 1) << (Boxes().empty() ? "" : Boxes().front());
  EXPECT_EQ(fast_->fittype, 3);
  EXPECT_NEAR(fast_->AveAlloy, 0.2, 1e-3);
  // The near-surface pass sees the film over a pseudo-substrate measured
  // 150 Angstrom into the growth, which the virtual-interface model matches
  // only to first order: its composition is not the first pass's.
  // The first pass's thickness stands.
  EXPECT_NEAR(fast_->thickness, 3.0 * 59.0, 0.05);
}

// A film whose constants cannot be computed (its formula gives no finite
// value) ends the fit with the calculation's error instead of fitting the
// formula's fall-back values.
TEST_F(FastDynFitTest, AFilmWhoseConstantsFailEndsTheFitWithTheCalculationsError) {
  Build();
  FitRateAndAlloy();
  *alloy_ = std::nan("");
  EXPECT_EQ(FastDynCalc(*fast_, 0, 0), 0);
  const std::vector<std::string>& boxes = Boxes();
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), "FastDyn calculation error"), boxes.end());
}

TEST_F(FastDynFitTest, AnEntireLayerOfOnePointIsRefused) {
  Build();
  FitRateAndAlloy();
  fast_->numpts = 1;
  fast_->growthRate = 3.3;
  EXPECT_EQ(FastDynCalc(*fast_, 0, 0), 1);
  EXPECT_EQ(fast_->growthRate, 3.3);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Entire Layer needs at least 2 data points for the fit");
}

// Settings over the command port: a value that is no number answers
// "Error: ..." and changes nothing; good ones are taken.
TEST_F(FastDynFitTest, BadSettingsOverTheCommandPortAnswerAnErrorAndChangeNothing) {
  Build();
  CurrentModelIndex = 0;
  CurrentLayerIndex = 0;
  const std::string reply = RunCommandBuffer("editlayer(numpts=lots)");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("numpts"), std::string::npos) << reply;
  EXPECT_EQ(fast_->numpts, 10);
  EXPECT_EQ(RunCommandBuffer("editlayer(numpts=20, fittype=1)"), "OK");
  EXPECT_EQ(fast_->numpts, 20);
  EXPECT_EQ(fast_->fittype, 1);
}

TEST_F(FastDynFitTest, AnotherKindAtLayerZeroIsNoFastDynFit) {
  Build();
  FitRateAndAlloy();
  std::swap(stacks_[0][0], stacks_[0][1]);
  EXPECT_EQ(FastDynCalc(*fast_, 0, 0), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Not a FastDyn Layer");
}

}  // namespace
