// The ground of the growth analyses' end-to-end tests: slot 0 holds a growth
// layer at layer 0 and the film of fixtures/fastdyn_growth.py at layer 1 (a
// user equation whose "alloy" is 0.2), and the experimental set holds that
// script's dynamic data of the film growing on silicon (50 wavelengths x 60
// slices, one second apart) with every wavelength selected.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/range_settings.h"
#include "fit/regression/program_fit.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/growth/fastdyn_layer.h"
#include "layers/growth/growth_layers.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "tests/fit/regression/merit_fixture.h"

namespace growth_test {

struct GrowthPoint {
  double wvl, time, psi, delta;
};
inline const GrowthPoint kPoints[] = {
#define FASTDYN_POINTS
#include "tests/layers/growth/fixtures/fastdyn_growth.inc"
#undef FASTDYN_POINTS
};
inline constexpr int kWavelengths = 50;

class GrowthFitFixture : public MeritFixture {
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
    GenData[0].points = nullptr;
    GenData[0].numPoints = 0;
    layers_.clear();
    RangeSettings_ResetForTests();
    MaterialFolders_ResetForTests();
    MaterialFile_ResetForTests();
    LayerKinds_ResetForTests();
    MeritFixture::TearDown();
  }

  // Model 0: `top` at layer 0 and the film; the data of the fixture. More
  // than its 60 slices repeat them, one second apart (for tests that count
  // what is taken).
  void BuildWith(LayerBase* top, int slices = 60) {
    std::FILE* f = std::fopen(home_.file("film.mat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "growing film\nUSER\n0 0\n10 + 8*alloy + wvl/2000\n1 + 4*alloy + 3000/wvl\n"
        "alloy 0.2\n",
        f);
    std::fclose(f);
    std::string name = "film";
    layers_.emplace_back(top);
    layers_.emplace_back(LoadMaterialFile(name, 0));
    ASSERT_NE(layers_[1], nullptr);
    std::vector<LayerBase*>& s = stacks_[0];
    s = {layers_[0].get(), layers_[1].get()};
    Model& m = Models[0];
    m.layers = s.data();
    m.layerCount = m.calcCount = 2;
    m.backCount = 0;
    alloy_ = GrowthLayer1Parm("alloy", &alloyIndex_);
    ASSERT_NE(alloy_, nullptr);

    const int fixture = static_cast<int>(std::size(kPoints));
    const int n = slices * kWavelengths;
    GrowDataPointCapacity(n + 10);
    DataSet_Allocate(&ExpData[0], 0, 0);
    ASSERT_NE(ExpData[0].points, nullptr);
    for (int i = 0; i < n; ++i) {
      const GrowthPoint& g = kPoints[i % fixture];
      DataPoint& p = ExpData[0].points[i];
      p = DataPoint{};
      p.selected = 1;
      p.ellipsometerType = 255;
      p.wvl = static_cast<float>(g.wvl);
      p.angle = 70.0f;
      p.value1 = static_cast<float>(g.psi);
      p.value2 = static_cast<float>(g.delta);
      p.sigma1 = 0.02f;
      p.sigma2 = 0.05f;
      p.time =
          i < fixture ? static_cast<float>(g.time) : static_cast<float>((i / kWavelengths) / 60.0);
    }
    ExpData[0].numPoints = n;
    ExpData[0].mode = kModeDynamic;
    BuildWavelengthList(ProgramFitProblem().wvls, 0, &ExpData[0]);
    ASSERT_EQ(ProgramFitProblem().wvls.nwvl, kWavelengths);
    ProgramFitProblem().wvls.angleValue[0] = 70.0;
    for (int i = 0; i < kWavelengths; ++i)
      RangeSettings.channelsFit[i] = RangeSettings.channelsGraph[i] = 1;
  }

  std::vector<std::unique_ptr<LayerBase>> layers_;
  double* alloy_ = nullptr;
  int alloyIndex_ = -1;
};

}  // namespace growth_test
