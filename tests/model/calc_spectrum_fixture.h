// A spectrum for the tests of what the point calculation writes and of
// contexts of their own: model 1 a film on silicon below water (the
// ambient), averaged over thickness, bandwidth and angle (the general
// route); model 2 two films in air (the short route of Psi/Delta points);
// points of Psi/Delta and reflectance types, some with an instrument type of
// their own, some with a fixed polariser.
#pragma once

#include "model/optics/calc_context.h"
#include "tests/model/gen_calc_fixture.h"

namespace zt {

class CalcSpectrumTest : public GenCalcTest {
 protected:
  // Builds both models and the points, and prepares the models.
  void Spectrum() {
    Build(1, {Layer({3.87, 0.02}, 0.0), Layer({1.46, 0.0}, 1000.0), Layer({2.0, 0.1}, 30.0)});
    Model& m =
        Build(0, {Layer({3.87, 0.02}, 0.0), Layer({1.46, 0.0}, 1000.0), Layer({1.33, 0.0}, 0.0)});
    m.options.AmbientOnTop = 1;
    m.options.EllipsometerType = 1;
    m.options.NonIdealMode = 4;  // thickness non-uniformity, bandwidth and angle spread
    m.options.ThkUni = 3.0;
    m.options.BndWidth = 2.0;
    m.options.AngSprd = 0.5;
    ModelOptions_SetupAvgWindow(m.options);
    int reflectance = -1;
    for (int t = 0; t < kDataTypeCount && reflectance < 0; ++t)
      if (DataTypes[t].typeClass == 3 && (DataTypes[t].sideMask & 15) == 1 &&
          !DataTypes[t].specialCalc)
        reflectance = t;
    EXPECT_GE(reflectance, 0);
    for (int k = 0; k < 16; ++k) {
      DataPoint& p =
          Point(k, k % 4 == 3 ? reflectance : k % 4, 4000.0f + 150.0f * k, 60.0f + 1.0f * k);
      p.value2 = 90.0f;
      if (k % 3 == 1) p.ellipsometerType = 3;
      if (k % 5 == 2) {
        p.fileStamp1 = 2;  // a fixed polariser at the stamp's azimuth
        p.stamp = 30.0f;
      }
    }
    PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
    PrepareModelsAndInvalidate(CalcCx(), &Models[1]);
  }
  // The model of point k.
  static Model& ModelOf(int k) { return Models[k % 2]; }
};

}  // namespace zt
