// A clean fit state for one test: preset capacities, the fit's work arrays
// and port, two models (three Cauchy layers in slot 0, three in slot 1),
// optional experimental points in slot 0, and every box recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/capacity_hooks.h"
#include "core/current_slot.h"
#include "core/ports.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/engine/fit_orderings.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_represent.h"
#include "fit/regression/fit_startup.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/time_parm_functions.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_options.h"
#include "platform/message_box.h"
#include "fit/regression/fit_program_settings.h"

// Gives each test the same starting state for the program's global fit data and takes it down
// again afterwards. SetUp clears the globals, allocates the work arrays and installs the port
// before it builds the models. Models and ExpData hold only raw pointers into owned_, stacks_ and
// points_, so TearDown detaches them before the fixture's vectors go away. A derived fixture
// therefore calls this SetUp before its own work and this TearDown after it.
class FitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    remote::ResetRemoteState();
    ResetTrackedMemory();
    ResetCapacityHooks();
    DataTypes_Init(1);
    FitRegression_Startup();
    FitArraysAllocate();
    InstallFitPort();
    // The responder captures this, so TearDown has to remove it before the fixture is destroyed.
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes.push_back(r.text);
      return platform::DefaultBoxAnswer(r.flags);
    });
    Build(0, 3);
    Build(1, 3);
    CurrentSlotIndex = 0;
    CurrentLayerIndex = 0;
  }
  void TearDown() override {
    // Slot 2 is cleared too, because a test may build a model there itself.
    for (int i = 0; i < 3; ++i) Clear(i);
    ExpData[0].points = nullptr;
    ExpData[0].numPoints = 0;
    ExpData[0].mode = 0;
    FitArrays_ResetForTests();
    FitWavelengths_ResetForTests(ProgramFitProblem().wvls);
    FitRepresent_ResetForTests();
    FitDefaults_ResetForTests();
    FtStore_ResetForTests();
    SpectralUnitsReset();
    ports::ResetAll();
    ResetCapacityHooks();
    ResetTrackedMemory();
    platform::SetBoxResponder(nullptr);
    remote::ResetRemoteState();
    CurrentSlotIndex = 0;
    CurrentLayerIndex = 0;
  }

  // Model i made of n Cauchy layers, substrate first; back side optional.
  Model& Build(int i, int n, int back = 0) {
    Clear(i);
    Model& m = Models[i];
    std::vector<LayerBase*>& s = stacks_[i];
    for (int k = 0; k < back + n; ++k) {
      // owned_ keeps replaced layers until the fixture ends, so pointers from an earlier Build
      // stay valid.
      owned_.push_back(std::make_unique<CauchyLayer>());
      owned_.back()->thickness = 100.0 * (k + 1);
      s.push_back(owned_.back().get());
    }
    // Taken after the last push_back, since growth can move the buffer. With back = 2 and n = 3
    // the thicknesses run from 100 to 500, layers[0] is the 300 one, and the back side sits at
    // layers[-2] and layers[-1].
    m.layers = s.data() + back;
    m.backCount = back;
    m.layerCount = m.calcCount = n;
    return m;
  }
  void Clear(int i) {
    Model& m = Models[i];
    m.layers = nullptr;
    m.layerCount = m.calcCount = m.backCount = 0;
    ModelOptions_SetDefaults(m.options);
    stacks_[i].clear();
  }

  // Experimental slot 0 holds the points (wavelength, angle) given.
  void Points(const std::vector<std::pair<float, float>>& wa, int type = 0) {
    // One zeroed point beyond the count gives even an empty list a non-null pointer.
    points_.assign(wa.size() + 1, DataPoint{});
    for (std::size_t k = 0; k < wa.size(); ++k) {
      DataPoint& p = points_[k];
      p.selected = 1;
      p.type = type;
      p.wvl = wa[k].first;
      p.angle = wa[k].second;
      p.time = static_cast<float>(k);
    }
    ExpData[0].points = points_.data();
    ExpData[0].numPoints = static_cast<int>(wa.size());
  }
  // angles x wavelengths points, wavelengths 3000, 3100, ...
  void Grid(int angles, int wavelengths) {
    std::vector<std::pair<float, float>> wa;
    // Grid(3, 50) makes 150 points: 3000 to 7900 at angle 65, then the same wavelengths at 70 and
    // at 75.
    for (int a = 0; a < angles; ++a)
      for (int w = 0; w < wavelengths; ++w) wa.emplace_back(3000.0f + 100.0f * w, 65.0f + 5.0f * a);
    Points(wa);
  }

  std::vector<std::string> boxes;
  std::vector<DataPoint> points_;

 private:
  std::vector<std::unique_ptr<LayerBase>> owned_;
  std::vector<LayerBase*> stacks_[3];
};
