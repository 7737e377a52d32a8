// General-oscillator films on tabulated silicon through the point
// calculation: fused silica as three Sellmeier rows and a Tauc-Lorentz film,
// Psi and Delta against an independent characteristic-matrix calculation
// (fixtures/genosc_psi_delta.py).
#include <cmath>
#include <memory>
#include <string>

#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/genosc_layer.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "tests/model/gen_calc_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// One reference row: film is the number handed to Film(), wvl and angle go to Point(), and psi and
// delta are the expected results.
struct PointRef {
  int film;
  float wvl, angle;
  double psi, delta;
};
// Aggregate initialisation ties the order of values in the .inc rows to the field order of
// PointRef. The test visits films 0 and 1 only, so a row with another number would be skipped
// silently.
const PointRef kRefs[] = {
#include "tests/layers/dispersion/fixtures/genosc_psi_delta.inc"
};

// Brings an angle in degrees into (-180, 180] by whole turns: 359.5 becomes -0.5, and -180 becomes
// 180.
double Wrap(double d) {
  while (d > 180.0) d -= 360.0;
  while (d <= -180.0) d += 360.0;
  return d;
}

class GenOscPoint : public GenCalcTest {
 protected:
  // Registration has to come before Film(), which creates its layer by kind number.
  void SetUp() override {
    GenCalcTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
  }
  void TearDown() override {
    GenCalcTest::TearDown();
    LayerKinds_ResetForTests();
  }
  // Hands the layer to owned_ and returns the same pointer, so the call can be nested where a raw
  // pointer is needed.
  LayerBase* Own(LayerBase* layer) {
    owned_.emplace_back(layer);
    return layer;
  }
  LayerBase* Silicon() {
    std::string name = zt::SourceDir() + "/tests/layers/dispersion/fixtures/Si.mat";
    LayerBase* si = LoadMaterialFile(name, 0);
    EXPECT_NE(si, nullptr);
    return Own(si);
  }
  // Rows count from 1 but b and c from 0, so row 1 takes b[0] and c[0]. For film 0, E1Offset
  // supplies the constant 1 of the Sellmeier sum.
  GenOscLayer* Film(int which) {
    auto* l = static_cast<GenOscLayer*>(Own(CreateLayerByKind(50)));
    if (which == 0) {
      const double b[3] = {0.6961663, 0.4079426, 0.8974794};
      const double c[3] = {0.0684043, 0.1162414, 9.896161};
      l->E1Offset = 1.0;
      l->count = 3;
      for (int r = 1; r <= 3; ++r) {
        GenOscRow& row = l->rows[r];
        row.type = 4;
        row.form = 7;  // micron, A Wvl^2/(Wvl^2 - Wvl0^2)
        row.enabled = 1;
        row.parms[0] = b[r - 1];
        row.parms[1] = c[r - 1];
      }
      l->thickness = 1234.5;
    } else {
      l->E1Offset = 1.5;
      l->count = 1;
      GenOscRow& row = l->rows[1];
      row.type = 7;
      row.enabled = 1;
      const double p[4] = {120.0, 3.6, 2.4, 1.2};
      for (int k = 0; k < 4; ++k) row.parms[k] = p[k];
      l->thickness = 500.0;
    }
    return l;
  }
};

// Delta is periodic, so the difference is wrapped before comparison: 179.9 against -179.9 counts
// as 0.2 degrees apart, not 359.8.
TEST_F(GenOscPoint, FilmsOnSiliconGiveTheReferencePsiAndDelta) {
  for (int film = 0; film < 2; ++film) {
    Model& m = Build(0, {Silicon(), Film(film)});
    m.options.EllipsometerType = 1;
    for (const PointRef& r : kRefs) {
      if (r.film != film) continue;
      Point(0, 0, r.wvl, r.angle);
      double y[2] = {};
      Calc(0, y);
      ASSERT_EQ(FloatErrorFlag.load(), 0);
      EXPECT_NEAR(y[0], r.psi, 1e-9) << "film " << film << " at " << r.wvl << " " << r.angle;
      EXPECT_NEAR(Wrap(y[1] - r.delta), 0.0, 1e-9) << "film " << film << " at " << r.wvl;
    }
  }
}

}  // namespace
