// The retarder plate as one biaxial layer in the private retarder model:
// its Mueller matrix against an independent 4x4 calculation of the slab in
// transmission (fixtures/veltrin_model_mueller.py), the same bits on a
// second call, the experimental set left as it was, and a point that fails
// without the generator's index functions.
#include <gtest/gtest.h>

#include <cstring>

#include "core/float_error.h"
#include "core/hardware_port.h"
#include "hardware/measurement/veltrin_model_mueller.h"
#include "hardware/psg/retarder_optics.h"
#include "layers/aniso/aniso_layers.h"
#include "model/optics/model_calculator.h"
#include "tests/hardware/measurement/generator_sample_fixture.h"

namespace {

// The port operations as the instrument's top installs them.
class RetarderPort : public HardwarePort {
 public:
  bool RetarderIndices(double lambda, double shift, double* n, double* nShifted,
                       double* second) override {
    *n = OrdIndex(lambda);
    *nShifted = OrdIndexShift(lambda, shift);
    *second = ExtIndex(lambda);
    return true;
  }
};

struct PlateCase {
  double wvl, angle, rotation, thickness, thetaX, thetaY, phi2, deltaN, material;
  double m[16];
};
const PlateCase kPlates[] = {
#include "tests/hardware/measurement/fixtures/veltrin_model_mueller.inc"
};

class VeltrinModelMuellerTest : public GeneratorSampleTest {
 protected:
  void SetUp() override {
    GeneratorSampleTest::SetUp();
    RegisterAnisoLayers();
    ports::RegisterHardware(&port_);
    material_ = RetarderMaterial();
  }
  void TearDown() override {
    RetarderMaterialSet(material_);
    ports::RegisterHardware(nullptr);
    VeltrinModelMueller_ResetForTests();
    GeneratorSampleTest::TearDown();
  }
  RMat4 Plate(const PlateCase& c) {
    RetarderMaterialSet(static_cast<int>(c.material));
    RMat4 m{};
    EXPECT_TRUE(VeltrinModelMueller(&m, c.wvl, c.angle, c.rotation, c.thickness, c.thetaX, c.thetaY,
                                    c.phi2, c.deltaN));
    return m;
  }
  RetarderPort port_;
  int material_ = 0;
};

TEST_F(VeltrinModelMuellerTest, TheSlabMatchesTheIndependentFourByFourReference) {
  const DataPoint before = points_[0];
  for (const PlateCase& c : kPlates) {
    const RMat4 m = Plate(c);
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(m.m[i], c.m[i], 1e-10)
          << "element " << i << " at " << c.wvl << " A, " << c.angle << " deg, rotation "
          << c.rotation << ", " << c.thickness << " um, material " << c.material;
    // The same arguments give the same bits again.
    const RMat4 again = Plate(c);
    EXPECT_EQ(std::memcmp(&m, &again, sizeof m), 0) << c.wvl;
  }
  // The experimental set's point is where it was.
  EXPECT_EQ(std::memcmp(&points_[0], &before, sizeof before), 0);
  EXPECT_EQ(ExpData[0].numPoints, 1);
}

TEST_F(VeltrinModelMuellerTest, WithoutTheGeneratorsIndicesThePointFails) {
  ports::RegisterHardware(nullptr);
  RMat4 m{};
  m.m[3] = 7;
  EXPECT_FALSE(VeltrinModelMueller(&m, 6328, 5, 0, 20, 0, 0, 0, 0));
  const RMat4 identity = MuellerIdentity();
  EXPECT_EQ(std::memcmp(&m, &identity, sizeof m), 0);
  // The failure stays the plate's: the caller's floating-point state is
  // as it was.
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  // The generator's indices come back: the next call calculates, and a
  // caller's raised flag is neither cleared nor in the way.
  ports::RegisterHardware(&port_);
  FloatErrorFlag.store(1);
  EXPECT_TRUE(VeltrinModelMueller(&m, 6328, 5, 0, 20, 0, 0, 0, 0));
  EXPECT_EQ(FloatErrorFlag.load(), 1);
  FloatErrorReset();
  EXPECT_NEAR(m.m[0], kPlates[0].m[0], 1e-3);
}

}  // namespace
