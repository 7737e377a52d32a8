// The current sample model's Mueller matrix for the generator: the angle
// factor applied, the reflection and transmission types, the identity of
// an empty model, and the experimental set left as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "hardware/measurement/model_mueller_at.h"
#include "model_matrix/model_mueller.h"
#include "tests/hardware/measurement/generator_sample_fixture.h"

namespace {

constexpr double kDeg = 3.141592653589793238462643383279502884 / 180.0;

class ModelMuellerAtTest : public GeneratorSampleTest {};

// tan Psi e^{i Delta} = rp / rs of a bare substrate of index n (ambient 1).
void FresnelPsiDelta(std::complex<double> n, double aoi, double* psi, double* cosDelta) {
  const double s = std::sin(aoi * kDeg), c = std::cos(aoi * kDeg);
  const std::complex<double> ct = std::sqrt(1.0 - s * s / (n * n));
  const std::complex<double> rp = (n * c - ct) / (n * c + ct);
  const std::complex<double> rs = (c - n * ct) / (c + n * ct);
  const std::complex<double> rho = rp / rs;
  *psi = std::atan(std::abs(rho));
  *cosDelta = std::cos(std::arg(rho));
}

TEST_F(ModelMuellerAtTest, ASubstrateGivesFresnelsPsiAndDeltaAtTheScaledAngle) {
  const Complex n{3.0, 0.5};
  Build(0, {Layer(n, 0.0)});
  struct Case {
    double aoi, factor;
  };
  for (const Case& c : {Case{70, 1}, Case{35, 2}, Case{60, 0}}) {
    StandardPsg().aniso_angle = c.factor;
    RMat4 m{};
    ASSERT_TRUE(ModelMuellerAt(6328, c.aoi, &m));
    const double angle = c.aoi * (c.factor != 0 ? c.factor : 1.0);
    double psi = 0, cosDelta = 0;
    FresnelPsiDelta({n.re, n.im}, angle, &psi, &cosDelta);
    const double m11 = m.m[0];
    EXPECT_NEAR(std::abs(m.m[1] / m11), std::abs(std::cos(2 * psi)), 1e-6) << c.aoi;
    EXPECT_NEAR(m.m[10] / m11, std::sin(2 * psi) * cosDelta, 1e-6) << c.aoi;
    // The same as the slot's matrix at the scaled angle.
    const RMat4 slot = ModelMuellerMatrix(CalcCx(), 0, 6328, angle);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], slot.m[i], 1e-12) << i;
  }
  // The set's point is untouched.
  EXPECT_EQ(points_[0].wvl, 4000.0f);
  EXPECT_EQ(points_[0].angle, 45.0f);
  EXPECT_EQ(points_[0].type, 0);
}

TEST_F(ModelMuellerAtTest, AnEmptyModelIsTheIdentity) {
  RMat4 m{};
  m.m[6] = 5;
  ASSERT_TRUE(ModelMuellerAt(6328, 70, &m));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], i % 5 == 0 ? 1.0 : 0.0) << i;
}

}  // namespace
