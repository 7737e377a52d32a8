// A working state for the environment-file and generation tests: the data
// store of the file tests, the dispersion layer kinds, the models reset and
// the point calculation set up; helpers build Cauchy stacks (fixed n and k
// with B = C = 0 and exponent 0) and fill data sets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/float_error.h"
#include "data/env_file.h"
#include "envgen/env_file_frame.h"
#include "envgen/gen_data.h"
#include "envgen/gen_window.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_represent.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/optics/model_prepare.h"
#include "tests/data/data_test_env.h"
#include "fit/regression/fit_program_settings.h"

namespace zt {

struct StackLayer {
  double n, k, thickness;
};

class EnvTest : public DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    DataPointCapacity = 2000;
    DataSet_Allocate(&ExpData[0], 0, 0);
    DataSet_Allocate(&GenData[0], 0, 1);
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    ModelPagesConfigured = 1;
    ModelEditor_ResetForTests();
    ResetAllModels();
    FloatErrorReset();
    CalcContext_ResetForTests();
    LayerEvalState_ResetForTests();
    ModelPrepare_ResetForTests();
    CalcGenPoint_Startup();
    GenData_ResetForTests();
    EnvFile_ResetForTests();
    FitParmList_ResetForTests();
    FitDefaults_ResetForTests();
    FitRepresent_ResetForTests();
    FitWavelengths_ResetForTests(ProgramFitProblem().wvls);
    FitArrays_ResetForTests();
    for (int t = 0; t < kDataTypeCount; ++t) DataTypes[t].generate = t == 0 ? 1 : 0;
  }
  void TearDown() override {
    ModelEditor_ResetForTests();
    GenData_ResetForTests();
    EnvFile_ResetForTests();
    FitParmList_ResetForTests();
    FitDefaults_ResetForTests();
    FitRepresent_ResetForTests();
    FitWavelengths_ResetForTests(ProgramFitProblem().wvls);
    // The fit arrays live in tracked memory, which the data fixture frees.
    FitArrays_ResetForTests();
    FloatErrorReset();
    CalcContext_ResetForTests();
    LayerEvalState_ResetForTests();
    ModelPrepare_ResetForTests();
    LayerKinds_ResetForTests();
    DataFileTest::TearDown();
  }

  // Model `slot`: the substrate and then the films, each a Cauchy layer.
  Model& BuildStack(int slot, const std::vector<StackLayer>& stack) {
    Model& m = Models[slot];
    Model_Clear(m);
    int capacity = std::max(LayerCapacity.load(), static_cast<int>(stack.size()) + 2);
    EXPECT_TRUE(Model_ResizeLayers(m, capacity));
    for (std::size_t i = 0; i < stack.size(); ++i) {
      auto* c = static_cast<CauchyLayer*>(CreateLayerByKind(2));
      c->A = stack[i].n;
      c->B = c->C = 0.0;
      c->kAmp = stack[i].k;
      c->exponent = 0.0;
      c->thickness = stack[i].thickness;
      std::snprintf(c->name, sizeof c->name, "layer%zu", i);
      m.layers[i] = c;
    }
    m.layerCount = m.calcCount = static_cast<int>(stack.size());
    return m;
  }

  // Runs a remote command's handler with its argument text.
  std::string Run(void (*handler)(), const std::string& args) {
    Remote(args, handler);
    return DDE_Return;
  }

  static DataPoint MakePoint(int type, float wvl, float angle, float v1, float v2) {
    DataPoint p{};
    p.selected = 1;
    p.type = type;
    p.wvl = wvl;
    p.angle = angle;
    p.value1 = v1;
    p.value2 = v2;
    p.sigma1 = 0.1f;
    p.sigma2 = 0.2f;
    p.ellipsometerType = 255;
    return p;
  }
};

}  // namespace zt
