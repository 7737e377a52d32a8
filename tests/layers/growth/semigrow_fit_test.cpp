// The slice-by-slice growth analysis on the film of fixtures/fastdyn_growth.py
// (3 Angstrom a second on silicon): called once per newest slice, the
// thickness history's regression slope gives the growth rate; a second call
// on the same slice keeps one entry; past the largest fitted thickness the
// thickness is extrapolated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "data/range_settings.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/growth/growth_layers.h"
#include "layers/growth/semigrow_fit.h"
#include "layers/growth/semigrow_layer.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "tests/fit/regression/merit_fixture.h"

namespace {

struct GrowthPoint {
  double wvl, time, psi, delta;
};
const GrowthPoint kPoints[] = {
#define FASTDYN_POINTS
#include "tests/layers/growth/fixtures/fastdyn_growth.inc"
#undef FASTDYN_POINTS
};
constexpr int kWavelengths = 50;

class SemiGrowFitTest : public MeritFixture {
 protected:
  void SetUp() override {
    MeritFixture::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    RegisterGrowthLayers();
    MaterialFolders_ResetForTests();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = home_.path();
    RangeSettings_ResetForTests();
  }
  void TearDown() override {
    layers_.clear();
    RangeSettings_ResetForTests();
    MaterialFolders_ResetForTests();
    MaterialFile_ResetForTests();
    LayerKinds_ResetForTests();
    MeritFixture::TearDown();
  }

  void Build() {
    std::FILE* f = std::fopen(home_.file("film.mat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "growing film\nUSER\n0 0\n10 + 8*alloy + wvl/2000\n1 + 4*alloy + 3000/wvl\n"
        "alloy 0.2\n",
        f);
    std::fclose(f);
    std::string name = "film";
    layers_.emplace_back(new SemiGrowLayer());
    layers_.emplace_back(LoadMaterialFile(name, 0));
    ASSERT_NE(layers_[1], nullptr);
    grow_ = static_cast<SemiGrowLayer*>(layers_[0].get());
    std::vector<LayerBase*>& s = stacks_[0];
    s = {layers_[0].get(), layers_[1].get()};
    Model& m = Models[0];
    m.layers = s.data();
    m.layerCount = m.calcCount = 2;
    const int n = static_cast<int>(std::size(kPoints));
    GrowDataPointCapacity(n + 10);
    DataSet_Allocate(&ExpData[0], 0, 0);
    ASSERT_NE(ExpData[0].points, nullptr);
    for (int i = 0; i < n; ++i) {
      DataPoint& p = ExpData[0].points[i];
      p = DataPoint{};
      p.selected = 1;
      p.wvl = static_cast<float>(kPoints[i].wvl);
      p.angle = 70.0f;
      p.value1 = static_cast<float>(kPoints[i].psi);
      p.value2 = static_cast<float>(kPoints[i].delta);
      p.sigma1 = 0.02f;
      p.sigma2 = 0.05f;
      p.time = static_cast<float>(kPoints[i].time);
    }
    ExpData[0].numPoints = n;
    ExpData[0].mode = kModeDynamic;
    BuildWavelengthList(0, &ExpData[0]);
    ASSERT_EQ(FitNWvl, kWavelengths);
    FitAngleValue[0] = 70.0;
    ASSERT_EQ(FitParmAddRemoveDefault(0, static_cast<int>(FitParmKind::Thickness), 0, 0, 1), 1);
    ASSERT_EQ(FitParmExpandAll(), 1);
  }
  // The data up to and including slice `last`.
  void UpTo(int last) { ExpData[0].numPoints = (last + 1) * kWavelengths; }

  std::vector<std::unique_ptr<LayerBase>> layers_;
  SemiGrowLayer* grow_ = nullptr;
};

TEST_F(SemiGrowFitTest, TheThicknessHistoryGivesTheGrowthRate) {
  Build();
  grow_->growthRate = 1.0;
  for (int slice = 2; slice <= 20; ++slice) {
    UpTo(slice);
    ASSERT_EQ(FastDyn(*grow_), 1) << slice;
  }
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
  // Below 10 Angstrom a call starts the history afresh: slices 2 to 4 are
  // not in it.
  EXPECT_EQ(grow_->historyCount, 16);
  // The film above the interface at slice 1 (one second in).
  EXPECT_NEAR(grow_->thickness, 3.0 * 19.0, 0.1);
  EXPECT_NEAR(grow_->growthRate / 3.0, 1.0, 0.01) << grow_->growthRate;

  // A second call on the same slice keeps one entry for it.
  ASSERT_EQ(FastDyn(*grow_), 1);
  EXPECT_EQ(grow_->historyCount, 16);

  // Past the largest fitted thickness the thickness grows by the last slice
  // step times the rate, without a fit.
  grow_->maxthick = 10.0;
  const double before = grow_->thickness;
  UpTo(21);
  ASSERT_EQ(FastDyn(*grow_), 1);
  // One second, to the float rounding of the stored times.
  EXPECT_NEAR(grow_->thickness - before, grow_->growthRate, 1e-3);
}

TEST_F(SemiGrowFitTest, WithoutLayerOneThereIsNoAnalysis) {
  Build();
  Models[0].layerCount = 1;
  EXPECT_EQ(FastDyn(*grow_), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "FastDyn requires a material file for Layer #1");
}

}  // namespace
