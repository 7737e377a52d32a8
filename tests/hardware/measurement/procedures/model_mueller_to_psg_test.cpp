// The sample model's Mueller matrix handed to the generator: a wavelength
// below 1000 Angstrom is taken as 5000, the angle is scaled by the angle
// factor, an empty model gives the identity, and experimental set 0 is left
// as it was.
#include <gtest/gtest.h>

#include "hardware/measurement/procedures/scan_record.h"
#include "model_matrix/model_mueller.h"
#include "tests/hardware/measurement/generator_sample_fixture.h"

namespace {

class ModelMuellerToPsgTest : public GeneratorSampleTest {};

TEST_F(ModelMuellerToPsgTest, TheModelsMatrixAtTheWavelengthAndScaledAngle) {
  Build(0, {Layer(Complex{3.0, 0.5}, 0.0)});
  struct Case {
    double wvl, aoi, factor, wvlUsed, aoiUsed;
  } cases[] = {{6328, 70, 1, 6328, 70}, {500, 70, 1, 5000, 70}, {6328, 35, 2, 6328, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wvl);
    StandardPsg().aniso_angle = c.factor;
    ModelMuellerToPSG(c.wvl, c.aoi, 0);
    const RMat4 slot = ModelMuellerMatrix(CalcCx(), 0, c.wvlUsed, c.aoiUsed);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(StandardPsg().MuellerMatrix.m[i], slot.m[i], 1e-12);
  }
  EXPECT_EQ(points_[0].wvl, 4000.0f);
  EXPECT_EQ(points_[0].angle, 45.0f);
}

TEST_F(ModelMuellerToPsgTest, AnEmptyModelGivesTheIdentity) {
  StandardPsg().MuellerMatrix.m[6] = 5;
  ModelMuellerToPSG(6328, 70, 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(StandardPsg().MuellerMatrix.m[i], i % 5 == 0 ? 1.0 : 0.0);
}

}  // namespace
