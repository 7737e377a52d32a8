// The fit of a general oscillator layer to its reference material: two
// Lorentz oscillators recovered from the tabulated material that
// fixtures/genosc_two_lorentz.py writes with numpy, the report, "Reset",
// the choice of parameters by mode and range, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/math_constants.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/genosc_layer.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "tests/layers/dispersion/genosc_test_support.h"
#include "tests/model/test_model_env.h"
#include "tests/support/test_paths.h"

namespace {

class GenOscRefFit : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    LayerEvalState_ResetForTests();
    MathConstantsInit();
    RegisterDispersionLayers();
    layer = new GenOscLayer();
    slot = std::make_unique<ModelZeroSlot>(layer);
  }
  void TearDown() override {
    slot.reset();
    delete layer;
    LayerEvalState_ResetForTests();
    LayerKinds_ResetForTests();
    ModelEnvTest::TearDown();
  }
  void Flag(int parm) { fits.AddRemoveDefault(1, 1, parm, 0, 1); }
  void AddLorentz(double a, double en, double br) {
    const int r = layer->GenOsc_AppendRow();
    layer->rows[r].parms[0] = a;
    layer->rows[r].parms[1] = en;
    layer->rows[r].parms[2] = br;
  }
  void LoadTwoLorentz() {
    std::string name = zt::SourceDir() + "/tests/layers/dispersion/fixtures/genosc_two_lorentz.mat";
    LayerBase* ref = LoadMaterialFile(name, 0);
    ASSERT_NE(ref, nullptr) << (boxes.boxes.empty() ? "" : boxes.boxes.back().text);
    layer->SetReference(ref);
  }
  std::string LastBox() const { return boxes.boxes.empty() ? "" : boxes.boxes.back().text; }

  GenOscLayer* layer = nullptr;
  std::unique_ptr<ModelZeroSlot> slot;
};

TEST_F(GenOscRefFit, TwoLorentzOscillatorsAreRecovered) {
  LoadTwoLorentz();
  const double truth[6] = {3.0, 2.5, 0.3, 1.5, 4.2, 0.8};
  layer->E1Offset = 1.2;
  AddLorentz(truth[0] * 1.1, truth[1] * 0.9, truth[2] * 1.1);
  AddLorentz(truth[3] * 0.9, truth[4] * 1.1, truth[5] * 0.9);
  for (int r = 1; r <= 2; ++r)
    for (int k = 0; k < 3; ++k) Flag(10 * r + k);
  layer->graphMode = 1;  // "Fit Both"
  const double start[2][3] = {
      {layer->rows[1].parms[0], layer->rows[1].parms[1], layer->rows[1].parms[2]},
      {layer->rows[2].parms[0], layer->rows[2].parms[1], layer->rows[2].parms[2]}};
  ASSERT_EQ(layer->GenOsc_FitToReference(), 1);
  EXPECT_EQ(LastBox().rfind("nFit=6, nData=501, MSE=", 0), 0u) << LastBox();
  EXPECT_NE(LastBox().find("\nparm#5="), std::string::npos);
  for (int r = 1; r <= 2; ++r)
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(layer->rows[r].parms[k], truth[3 * (r - 1) + k], 1e-5 * truth[3 * (r - 1) + k])
          << "row " << r << " parameter " << k;
  // "Reset" puts the start values back; a second "Reset" does nothing.
  EXPECT_EQ(layer->GenOsc_ResetFit(), 1);
  for (int r = 1; r <= 2; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(layer->rows[r].parms[k], start[r - 1][k]);
  layer->rows[1].parms[0] = 9.0;
  EXPECT_EQ(layer->GenOsc_ResetFit(), 0);
  EXPECT_EQ(layer->rows[1].parms[0], 9.0);
}

TEST_F(GenOscRefFit, TheGraphRangeRestrictsTheFittedParameters) {
  // A Lorentz row at 8 eV on a 1-6 eV graph.
  EXPECT_FALSE(layer->GenOsc_OscInRange(1, 0, 1.0, 6.0));  // no row yet
  AddLorentz(1.0, 8.0, 0.2);
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(layer->GenOsc_OscInRange(1, k, 1.0, 6.0)) << k;
  layer->rows[1].parms[2] = 0.9;  // 8 - 5 * 0.9 = 3.5 eV lies in the range
  EXPECT_TRUE(layer->GenOsc_OscInRange(1, 0, 1.0, 6.0));
  EXPECT_FALSE(layer->GenOsc_OscInRange(1, 1, 1.0, 6.0));
  EXPECT_FALSE(layer->GenOsc_OscInRange(1, 2, 1.0, 6.0));
  // A window that holds the whole range passes.
  layer->rows[1].parms[2] = 5.0;
  EXPECT_TRUE(layer->GenOsc_OscInRange(1, 1, 1.0, 6.0));

  LoadTwoLorentz();
  for (int k = 0; k < 3; ++k) Flag(10 + k);
  layer->rows[1].parms[2] = 0.2;
  EXPECT_EQ(layer->GenOsc_FitToReference(), 0);
  EXPECT_EQ(LastBox(), "No Fit Parameters Defined");
  layer->rows[1].parms[2] = 0.9;
  ASSERT_EQ(layer->GenOsc_FitToReference(), 1);
  EXPECT_EQ(LastBox().rfind("nFit=1, ", 0), 0u) << LastBox();
  EXPECT_EQ(layer->parms[0].value, &layer->rows[1].parms[0]);
  EXPECT_EQ(layer->rows[1].parms[1], 8.0);
  EXPECT_EQ(layer->rows[1].parms[2], 0.9);
}

TEST_F(GenOscRefFit, RefusalsLeaveTheLayerUnchanged) {
  AddLorentz(1.0, 3.0, 0.2);
  Flag(10);
  EXPECT_EQ(layer->GenOsc_FitToReference(), 0);
  EXPECT_EQ(LastBox(), "No Reference Material Defined");
  LoadTwoLorentz();
  // "Fit e1 only" takes no Lorentz parameter.
  layer->graphMode = 2;
  EXPECT_EQ(layer->GenOsc_FitToReference(), 0);
  EXPECT_EQ(LastBox(), "No Fit Parameters Defined");
  // "Fit e2 only" without oscillators.
  layer->GenOsc_DeleteRows(1, 1);
  layer->graphMode = 0;
  EXPECT_EQ(layer->GenOsc_FitToReference(), 0);
  EXPECT_EQ(LastBox(), "No Oscillators Defined");
  // A disabled row is never fitted, marked or not.
  AddLorentz(1.0, 3.0, 0.2);
  Flag(10);
  layer->rows[1].enabled = 0;
  EXPECT_EQ(layer->GenOsc_FitToReference(), 0);
  EXPECT_EQ(LastBox(), "No Fit Parameters Defined");
}

TEST_F(GenOscRefFit, PolesAndOffsetTakeTheirOwnBounds) {
  LoadTwoLorentz();
  AddLorentz(3.0, 2.5, 0.3);
  Flag(10);  // Amp1: 1e-5 step
  Flag(0);   // PolePos: 0..100, no step of its own
  Flag(4);   // E1Offset: -10..30, step 0.0001
  Flag(5);   // Egap
  layer->graphMode = 1;
  ASSERT_EQ(layer->GenOsc_FitToReference(), 1);
  ASSERT_EQ(layer->parmCount, 4);
  // Rows first, then the poles and the offset, then the gap.
  EXPECT_EQ(layer->parms[1].value, &layer->PolePos);
  EXPECT_EQ(layer->parms[1].lower, 0.0);
  EXPECT_EQ(layer->parms[1].upper, 100.0);
  EXPECT_NEAR(layer->parms[1].step, 0.0001, 1e-9);  // not Amp1's 1e-5
  EXPECT_EQ(layer->parms[2].value, &layer->E1Offset);
  EXPECT_EQ(layer->parms[2].lower, -10.0);
  EXPECT_EQ(layer->parms[2].upper, 30.0);
  EXPECT_EQ(layer->parms[3].value, &layer->Egap);
  // "Fit e2 only" leaves the poles and the offset out, the gap in.
  layer->graphMode = 0;
  ASSERT_EQ(layer->GenOsc_FitToReference(), 1);
  EXPECT_EQ(layer->parmCount, 2);
  EXPECT_EQ(layer->parms[1].value, &layer->Egap);
}

TEST_F(GenOscRefFit, TheGridIsBroughtIntoItsLimits) {
  LoadTwoLorentz();
  layer->graphRange[0] = 1.0;
  layer->graphRange[1] = 6.0;
  layer->graphRange[2] = 0.0;
  EXPECT_EQ(layer->GenOsc_LoadReferenceData(CalcCx()), 6);  // step 1
  layer->graphRange[2] = 5e-6;                      // a million points
  EXPECT_EQ(layer->GenOsc_LoadReferenceData(CalcCx()), 5001);
  EXPECT_DOUBLE_EQ(layer->graphRange[2], 0.001);
  layer->graphRange[0] = -2.0;
  layer->graphRange[1] = -3.0;
  EXPECT_GE(layer->GenOsc_LoadReferenceData(CalcCx()), 1);
  EXPECT_EQ(layer->graphRange[0], 0.001);
  EXPECT_GT(layer->graphRange[1], layer->graphRange[0]);
}

}  // namespace
