// A bulk mixture of 50 % void in crystalline Si (Bruggeman, L = 1/3) as the
// substrate: Psi and Delta at every tabulated wavelength of the published
// table against fixtures/ema_reference.py.
#include <cmath>
#include <string>

#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/ema_layer.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "tests/model/gen_calc_fixture.h"
#include "tests/support/test_paths.h"

namespace {

#include "tests/layers/dispersion/fixtures/ema_reference.inc"

// Computes Psi and Delta for a bare substrate made of a silicon and void mixture and compares them
// with a reference table. Layer kinds and material folders are global state: SetUp resets both and
// points the only folder at the fixtures, so the constituent "Si" is looked up there, and TearDown
// clears them before the base fixture goes down.
class EmaPsiDeltaTest : public GenCalcBoxTest {
 protected:
  void SetUp() override {
    GenCalcBoxTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    MaterialFolders_ResetForTests();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";
  }
  void TearDown() override {
    MaterialFolders_ResetForTests();
    MaterialFile_ResetForTests();
    LayerKinds_ResetForTests();
    GenCalcBoxTest::TearDown();
  }
};

TEST_F(EmaPsiDeltaTest, HalfVoidInSiliconMatchesTheReference) {
  auto ema = std::make_unique<EmaLayer>(1);
  EXPECT_EQ(ema->SetOptionKey("mat1", "Si"), 1);
  EXPECT_EQ(ema->SetOptionKey("mat2", "void"), 1);
  ema->FractionPercent[1] = 50.0;
  ema->DepolFactor = 1.0 / 3.0;
  // Without the second constituent there is nothing to mix, so the test stops before building the
  // model.
  ASSERT_NE(ema->Constituent[1], nullptr);
  Model& m = Build(0, {ema.get()});
  m.options.EllipsometerType = 1;
  int n = 0;
  for (const auto& r : kSiVoidRef) {
    Point(0, 0, static_cast<float>(r[0]), static_cast<float>(r[1]));
    double y[2];
    Calc(0, y);
    ASSERT_EQ(FloatErrorFlag.load(), 0);
    // Delta is an angle, so the difference is wrapped into (-180, 180]: 179.9 against -179.9 gives
    // 359.8, which becomes -0.2.
    double dd = y[1] - r[3];
    while (dd > 180.0) dd -= 360.0;
    while (dd <= -180.0) dd += 360.0;
    EXPECT_NEAR(y[0], r[2], 1e-8) << r[0];
    EXPECT_NEAR(dd, 0.0, 1e-8) << r[0];
    ++n;
  }
  // An empty or shortened table would pass the loop unnoticed; this demands more than 40 rows.
  EXPECT_GT(n, 40);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
