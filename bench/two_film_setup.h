// The two-film fit of the benchmarks: 1,500 points (500 wavelengths x 3
// angles) of a TiO2-like film (n = 2.4, 800 A) over a SiO2-like one
// (n = 1.46, 1500 A) on a fixed-index substrate, the data the model's own
// values at the true thicknesses stored as floats, both thicknesses in the
// fit-parameter list; Start() puts them 10 % away.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "bench/index_layer.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_run.h"
#include "fit/regression/fit_startup.h"
#include "fit/engine/grouped_merit.h"
#include "fit/regression/program_fit.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/model.h"
#include "model/optics/model_options.h"
#include "model/optics/model_prepare.h"
#include "platform/message_box.h"

// What a fit benchmark starts with: boxes answered by their defaults, the
// point calculation and the fit set up.
inline void StartFit() {
  platform::SetBoxResponder(
      [](const platform::BoxRequest& r) { return platform::DefaultBoxAnswer(r.flags); });
  CalcGenPoint_Startup();
  DataTypes_Init(1);
  FitRegression_Startup();
  FitMerit_Startup();
  FitArraysAllocate();
}

// Model 0 (the only one) of the stack given (substrate first), Delta by arc
// tangent, and slot 0's data: 500 wavelengths from 3000 to 10000 A at each
// angle given, Psi/Delta with sigmas 0.02 and 0.1, valued by the model
// itself (floats).
inline void ModelAndOwnData(std::vector<LayerBase*>& stack, std::initializer_list<float> angles) {
  for (int i = 1; i < kModelCount; ++i) Models[i].layerCount = 0;
  Model& m = Models[0];
  m.layers = stack.data();
  m.layerCount = m.calcCount = static_cast<int>(stack.size());
  m.backCount = 0;
  ModelOptions_SetDefaults(m.options);
  m.options.EllipsometerType = 1;
  DataSet& exp = ExpData[0];
  DataSet_Allocate(&exp, 0, 0);
  int n = 0;
  for (float angle : angles)
    for (int w = 0; w < 500; ++w) {
      DataPoint& p = exp.points[n++];
      p = DataPoint{};
      p.selected = 1;
      p.ellipsometerType = 255;
      p.wvl = static_cast<float>(3000.0 + 7000.0 * w / 499.0);
      p.angle = angle;
      p.sigma1 = 0.02f;
      p.sigma2 = 0.1f;
    }
  exp.numPoints = n;
  PrepareModelsAndInvalidate(CalcCx(), &m);
  for (int i = 0; i < n; ++i) {
    double y[2];
    CalcGenPoint(y, &m, &exp, i, 0);
    exp.points[i].value1 = static_cast<float>(y[0]);
    exp.points[i].value2 = static_cast<float>(y[1]);
  }
}

struct TwoFilmSetup {
  std::vector<std::unique_ptr<IndexLayer>> layers;
  std::vector<LayerBase*> stack;

  TwoFilmSetup() {
    StartFit();
    layers.push_back(std::make_unique<IndexLayer>(Complex{3.875, 0.016}, 0.0));
    layers.push_back(std::make_unique<IndexLayer>(Complex{1.46, 0.0}, 1500.0));
    layers.push_back(std::make_unique<IndexLayer>(Complex{2.4, 0.0}, 800.0));
    for (auto& l : layers) stack.push_back(l.get());
    ModelAndOwnData(stack, {65.0f, 70.0f, 75.0f});
    FitParmAddRemove(1, static_cast<int>(FitParmKind::Thickness), 0, 0, 1, 0.0f, 5000.0f, 0.0f, -1,
                     1.0f);
    FitParmAddRemove(2, static_cast<int>(FitParmKind::Thickness), 0, 0, 1, 0.0f, 5000.0f, 0.0f, -1,
                     1.0f);
    Start();
    FitParmExpandAll(ProgramFitProblem());
    alpha_pack_prep(ProgramFitProblem(), 1, 0);
  }
  void Start() {
    layers[1]->thickness = 1650.0;
    layers[2]->thickness = 880.0;
  }
};
