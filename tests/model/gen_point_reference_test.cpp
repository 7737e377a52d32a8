// Psi and Delta of bare substrates, films and a three-layer stack against an
// independent characteristic-matrix calculation (fixtures/thin_film_psi_delta.py).
#include <cmath>

#include "tests/model/gen_calc_fixture.h"
#include "tests/model/fixtures/thin_film_cases.h"

namespace {

using RefCase = zt::ThinFilmCase;
constexpr const auto& kGenPointReferenceCases = zt::kThinFilmCases;

double GenPointReferenceWrap(double d) {
  while (d > 180.0) d -= 360.0;
  while (d <= -180.0) d += 360.0;
  return d;
}

class ReferenceTest : public GenCalcTest {
 protected:
  void Compute(const RefCase& c, int ellipsometerType, double* y) {
    std::vector<LayerBase*> stack{Layer({c.subN, c.subK}, 0.0)};
    for (int i = 0; i < c.count; ++i)
      stack.push_back(Layer({c.layers[i].n, c.layers[i].k}, c.layers[i].d));
    Model& m = Build(0, stack);
    m.options.EllipsometerType = ellipsometerType;
    Point(0, 0, c.wvl, c.angle);
    Calc(0, y);
    ASSERT_EQ(FloatErrorFlag.load(), 0);
  }
};

// Ellipsometer type 1 forms both angles with arc tangents.
TEST_F(ReferenceTest, ArcTangentTypeAgreesToTenDigits) {
  for (const RefCase& c : kGenPointReferenceCases) {
    double y[2];
    Compute(c, 1, y);
    EXPECT_NEAR(y[0], c.psi, 1e-10) << c.wvl << " " << c.angle << " layers " << c.count;
    EXPECT_NEAR(GenPointReferenceWrap(y[1] - c.delta), 0.0, 1e-10)
        << c.wvl << " " << c.angle << " layers " << c.count;
  }
}

// Type 0 uses arc cosines and gives |Delta| in [0, 180].
TEST_F(ReferenceTest, ArcCosineTypeAgrees) {
  for (const RefCase& c : kGenPointReferenceCases) {
    double y[2];
    Compute(c, 0, y);
    EXPECT_NEAR(y[0], c.psi, 1e-5) << c.wvl << " " << c.angle;
    EXPECT_NEAR(y[1], std::fabs(GenPointReferenceWrap(c.delta)), 1e-5) << c.wvl << " " << c.angle;
  }
}

}  // namespace
