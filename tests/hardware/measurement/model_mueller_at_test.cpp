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

// A transmission point takes the transmitted matrix, not the reflected one.
// Light crosses a non-absorbing substrate slab of real index n through both
// faces, its multiple internal reflections adding incoherently. With the
// Fresnel amplitudes t (in), t' (out) and r' (inside) of each polarization,
// the passes carry t t' r'^(2k), so the sums are geometric:
//   Tp = (tp tp')^2 / (1 - rp'^4), Ts likewise,
//   C  = tp tp' ts ts' / (1 - (rp' rs')^2),
//   |m12 / m11| = |Ts - Tp| / (Ts + Tp), m33 / m11 = 2 C / (Ts + Tp).
TEST_F(ModelMuellerAtTest, ATransmissionPointCrossesTheSlabIncoherently) {
  const double n = 1.5, aoi = 60;
  Build(0, {Layer(Complex{n, 0.0}, 0.0)});
  StandardPsg().aniso_angle = 1;
  StandardPsg().Transmission = 1;
  RMat4 m{};
  const bool ok = ModelMuellerAt(6328, aoi, &m);
  StandardPsg().Transmission = 0;
  ASSERT_TRUE(ok);
  const double c = std::cos(aoi * kDeg), s = std::sin(aoi * kDeg);
  const double ct = std::sqrt(1.0 - s * s / (n * n));
  const double ts = 2 * c / (c + n * ct), tp = 2 * c / (n * c + ct);
  const double ts2 = 2 * n * ct / (n * ct + c), tp2 = 2 * n * ct / (ct + n * c);
  const double rs2 = (n * ct - c) / (n * ct + c), rp2 = (ct - n * c) / (ct + n * c);
  const double tP = std::pow(tp * tp2, 2) / (1 - std::pow(rp2, 4));
  const double tS = std::pow(ts * ts2, 2) / (1 - std::pow(rs2, 4));
  const double cross = tp * tp2 * ts * ts2 / (1 - std::pow(rp2 * rs2, 2));
  const double m11 = m.m[0];
  EXPECT_NEAR(std::abs(m.m[1] / m11), std::abs(tS - tP) / (tS + tP), 1e-9);
  EXPECT_NEAR(m.m[10] / m11, 2 * cross / (tS + tP), 1e-9);
}

TEST_F(ModelMuellerAtTest, AnEmptyModelIsTheIdentity) {
  RMat4 m{};
  m.m[6] = 5;
  ASSERT_TRUE(ModelMuellerAt(6328, 70, &m));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], i % 5 == 0 ? 1.0 : 0.0) << i;
}

}  // namespace
