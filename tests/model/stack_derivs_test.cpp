// The forward-mode thickness derivatives of Psi and Delta against central
// differences of the point calculation itself.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "model/optics/calc_gen_point.h"
#include "model/optics/stack_derivs.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

// A fixed-index film whose optical constants say they ignore thickness, as
// the fit asks of a model before it takes thickness columns in closed form.
class FilmLayer final : public IndexLayer {
 public:
  using IndexLayer::IndexLayer;
  bool OpticalConstantsIgnoreThickness() const override { return true; }
};

class StackDerivsTest : public GenCalcTest {
 protected:
  FilmLayer* Film(Complex n, double d) {
    auto layer = std::make_unique<FilmLayer>(n, d);
    FilmLayer* raw = layer.get();
    owned_.push_back(std::move(layer));
    return raw;
  }
  // Psi and Delta of point 0 through CalcGenPoint with film g at thickness t
  // (Delta kept in the window of the point's value2).
  void PairAt(Model& m, int g, double t, double* y) {
    const double saved = m.layers[g]->thickness;
    m.layers[g]->thickness = t;
    Calc(0, y, m);
    m.layers[g]->thickness = saved;
    ASSERT_EQ(FloatErrorFlag.load(), 0);
  }
};

struct Film {
  Complex n;
  double d;
};

struct DerivCase {
  const char* what;
  Film films[3];
  int count;
  double angle;
  int ellipsometerType;  // 255: the model's (1)
};

// Transparent, absorbing and metallic films; a film of zero thickness
// (derivative at the edge where the walk skips it); very thick films (a
// transparent one of 100 um, an absorbing one whose bottom is dark); the
// ellipsometer types' forms of Psi and Delta (0: Delta by arc cosine, 2:
// Psi folded below 45, 5, 6, 7); angles from near-normal to grazing.
constexpr DerivCase kDerivCases[] = {
    {"two transparent films", {{{1.46, 0.0}, 1500.0}, {{2.4, 0.0}, 800.0}}, 2, 70.0, 255},
    {"absorbing on transparent", {{{1.46, 0.0}, 1200.0}, {{2.05, 0.08}, 350.0}}, 2, 65.0, 255},
    {"metal film", {{{1.46, 0.0}, 300.0}, {{0.2, 3.0}, 120.0}}, 2, 75.0, 255},
    {"near normal", {{{1.46, 0.0}, 1500.0}, {{2.4, 0.0}, 800.0}}, 2, 15.0, 255},
    {"grazing", {{{1.46, 0.0}, 1500.0}, {{2.4, 0.0}, 800.0}}, 2, 85.0, 255},
    {"zero-thickness film", {{{1.46, 0.0}, 1000.0}, {{2.0, 0.1}, 0.0}}, 2, 70.0, 255},
    {"thick transparent", {{{1.46, 0.0}, 1.0e6}, {{2.4, 0.0}, 800.0}}, 2, 70.0, 255},
    {"thick absorbing", {{{1.46, 0.0}, 900.0}, {{2.05, 0.3}, 2.0e5}}, 2, 70.0, 255},
    {"three films",
     {{{1.46, 0.0}, 700.0}, {{2.05, 0.08}, 250.0}, {{1.38, 0.0}, 900.0}},
     3,
     60.0,
     255},
    {"type 0", {{{1.46, 0.0}, 1500.0}, {{2.4, 0.0}, 800.0}}, 2, 70.0, 0},
    {"type 2", {{{1.46, 0.0}, 1500.0}, {{2.4, 0.0}, 800.0}}, 2, 70.0, 2},
    {"type 5", {{{1.46, 0.0}, 1200.0}, {{2.05, 0.08}, 350.0}}, 2, 65.0, 5},
    {"type 6", {{{1.46, 0.0}, 1200.0}, {{2.05, 0.08}, 350.0}}, 2, 65.0, 6},
    {"type 7", {{{1.46, 0.0}, 1500.0}, {{2.4, 0.0}, 800.0}}, 2, 55.0, 7},
};

// Each film's derivatives at several wavelengths: the central difference
// of step h (1e-3 A, 1e-2 A on the 100 um film) has a truncation error of
// h^2 |f'''| / 6 and a rounding error of some 1e-15 |f| / h, both below
// 1e-8 of the derivative here; the tolerance is 1e-6 relative with an
// absolute floor of 1e-10 degree per Angstrom for derivatives near zero
// (the films under a dark one: typical ones are 1e-3 to 1e-1).
TEST_F(StackDerivsTest, DerivativesAreTheCentralDifferencesOfThePointCalculation) {
  int compared = 0;
  for (const DerivCase& c : kDerivCases) {
    for (float wvl : {3000.0f, 4731.0f, 8000.0f}) {
      SCOPED_TRACE(testing::Message() << c.what << " at " << wvl);
      std::vector<LayerBase*> stack{Film({3.875, 0.016}, 0.0)};
      for (int i = 0; i < c.count; ++i) stack.push_back(Film(c.films[i].n, c.films[i].d));
      Model& m = Build(0, stack);
      m.options.EllipsometerType = 1;
      DataPoint& p = Point(0, 0, wvl, static_cast<float>(c.angle));
      p.ellipsometerType = static_cast<std::uint8_t>(c.ellipsometerType);
      double y[2];
      Calc(0, y, m);
      p.value2 = static_cast<float>(y[1]);
      ThicknessDerivs d;
      d.count = c.count;
      for (int i = 0; i < c.count; ++i) d.layer[i] = i + 1;
      PrepareModelsAndInvalidate(CalcCx(), &m);
      ASSERT_TRUE(CalcPointThicknessDerivs(CalcCx(), &m, &set_, 0, 0, d));
      // The pair is the point calculation's.
      EXPECT_NEAR(d.psi, y[0], 1e-9);
      EXPECT_NEAR(std::remainder(d.delta - y[1], 360.0), 0.0, 1e-9);
      for (int i = 0; i < c.count; ++i) {
        const double t = c.films[i].d;
        const double h = t > 1e5 ? 1e-2 : 1e-3;
        double up[2], down[2];
        PairAt(m, i + 1, t + h, up);
        PairAt(m, i + 1, t - h, down);
        const double dPsi = (up[0] - down[0]) / (2.0 * h);
        const double dDelta = std::remainder(up[1] - down[1], 360.0) / (2.0 * h);
        EXPECT_NEAR(d.dPsi[i], dPsi, 1e-6 * std::fabs(dPsi) + 1e-10) << "film " << i + 1;
        EXPECT_NEAR(d.dDelta[i], dDelta, 1e-6 * std::fabs(dDelta) + 1e-10) << "film " << i + 1;
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 3 * 29);
}

// The vector kernel's derivatives, carried in its lanes alongside the
// values, are the one-point closed form's to rounding: 1e-12 of the
// point's largest derivative, with a floor of 1e-15 degree per Angstrom
// (1e-12 of the smallest typical one, 1e-3), since under a dark film both
// forms give nothing but rounding noise of some 1e-16. A full batch of
// eight wavelengths (two passes of four lanes, or one of eight) and a
// partial one in another order, over every stack and type above.
TEST_F(StackDerivsTest, TheLanesDerivativesAreTheOnePointClosedForms) {
  const float wavelengths[kThicknessDerivsBatch] = {3000.0f, 3500.0f, 4000.0f, 4731.0f,
                                                    5500.0f, 6300.0f, 7200.0f, 8000.0f};
  const int full[kThicknessDerivsBatch] = {0, 1, 2, 3, 4, 5, 6, 7};
  const int partial[3] = {5, 0, 6};
  const int modes[kThicknessDerivsBatch] = {};
  int compared = 0;
  for (const DerivCase& c : kDerivCases) {
    SCOPED_TRACE(c.what);
    std::vector<LayerBase*> stack{Film({3.875, 0.016}, 0.0)};
    for (int i = 0; i < c.count; ++i) stack.push_back(Film(c.films[i].n, c.films[i].d));
    Model& m = Build(0, stack);
    m.options.EllipsometerType = 1;
    for (int k = 0; k < kThicknessDerivsBatch; ++k) {
      DataPoint& p = Point(k, 0, wavelengths[k], static_cast<float>(c.angle));
      p.ellipsometerType = static_cast<std::uint8_t>(c.ellipsometerType);
    }
    ThicknessDerivs request;
    request.count = c.count;
    for (int i = 0; i < c.count; ++i) request.layer[i] = i + 1;
    PrepareModelsAndInvalidate(CalcCx(), &m);
    for (const auto& [indices, n] :
         {std::pair{full, kThicknessDerivsBatch}, std::pair{partial, 3}}) {
      ThicknessDerivs lanes[kThicknessDerivsBatch];
      ASSERT_TRUE(
          CalcPointsThicknessDerivs(CalcCx(), &m, &set_, indices, modes, n, request, lanes));
      for (int l = 0; l < n; ++l) {
        ThicknessDerivs one = request;
        ASSERT_TRUE(CalcPointThicknessDerivs(CalcCx(), &m, &set_, indices[l], 0, one));
        SCOPED_TRACE(testing::Message() << "point " << indices[l]);
        EXPECT_NEAR(lanes[l].psi, one.psi, 1e-12 * std::fabs(one.psi));
        EXPECT_NEAR(lanes[l].delta, one.delta, 1e-12 * std::fabs(one.delta));
        double largest = 1e-3;
        for (int i = 0; i < c.count; ++i)
          largest = std::max({largest, std::fabs(one.dPsi[i]), std::fabs(one.dDelta[i])});
        for (int i = 0; i < c.count; ++i) {
          EXPECT_NEAR(lanes[l].dPsi[i], one.dPsi[i], 1e-12 * largest) << "film " << i + 1;
          EXPECT_NEAR(lanes[l].dDelta[i], one.dDelta[i], 1e-12 * largest) << "film " << i + 1;
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 11 * 29);
}

// A run that carries the derivatives (a fit's pass of values) gives its
// pairs the bits of the plain run and its derivatives those of the batch
// above, bit for bit: each lane takes the same inputs through the same
// operations, and the derivatives read neither the first-reflection share
// nor the form of Psi. Only Psi itself differs for the types that take it
// through the arc cosine (0, 5, 6, 7), to rounding. A film the walk skips
// at zero thickness is left to the one-point closed form (ok 0). Eleven
// points a stack: a full batch and a partial one, in another order.
TEST_F(StackDerivsTest, ARunCarriesTheBatchsDerivativesBesideThePlainRunsPairs) {
  const float wavelengths[kThicknessDerivsBatch] = {3000.0f, 3500.0f, 4000.0f, 4731.0f,
                                                    5500.0f, 6300.0f, 7200.0f, 8000.0f};
  constexpr int kRun = 11;
  const int indices[kRun] = {0, 1, 2, 3, 4, 5, 6, 7, 5, 0, 6};
  const int modes[kRun] = {};
  int compared = 0;
  for (const DerivCase& c : kDerivCases) {
    SCOPED_TRACE(c.what);
    std::vector<LayerBase*> stack{Film({3.875, 0.016}, 0.0)};
    for (int i = 0; i < c.count; ++i) stack.push_back(Film(c.films[i].n, c.films[i].d));
    Model& m = Build(0, stack);
    m.options.EllipsometerType = 1;
    for (int k = 0; k < kThicknessDerivsBatch; ++k) {
      DataPoint& p = Point(k, 0, wavelengths[k], static_cast<float>(c.angle));
      p.ellipsometerType = static_cast<std::uint8_t>(c.ellipsometerType);
    }
    ThicknessDerivs request;
    request.count = c.count;
    for (int i = 0; i < c.count; ++i) request.layer[i] = i + 1;
    PrepareModelsAndInvalidate(CalcCx(), &m);
    double plain[2 * kRun], carried[2 * kRun];
    ASSERT_EQ(CalcGenPoints(CalcCx(), plain, &m, &set_, indices, modes, kRun), kRun);
    ThicknessDerivs run[kRun];
    unsigned char ok[kRun];
    PrepareModelsAndInvalidate(CalcCx(), &m);
    ASSERT_EQ(CalcGenPointsWithThicknessDerivs(CalcCx(), carried, &m, &set_, indices, modes, kRun,
                                               request, run, ok),
              kRun);
    EXPECT_EQ(std::memcmp(plain, carried, sizeof plain), 0);
    const bool skipped = c.films[c.count - 1].d == 0.0;
    const bool byAcos = c.ellipsometerType == 0 || c.ellipsometerType == 5 ||
                        c.ellipsometerType == 6 || c.ellipsometerType == 7;
    for (int l = 0; l < kRun; ++l) {
      SCOPED_TRACE(testing::Message() << "point " << l);
      ASSERT_EQ(ok[l], skipped ? 0 : 1);
      if (skipped) continue;
      ThicknessDerivs batch[1];
      ASSERT_TRUE(
          CalcPointsThicknessDerivs(CalcCx(), &m, &set_, &indices[l], modes, 1, request, batch));
      if (byAcos)
        EXPECT_NEAR(run[l].psi, batch[0].psi, 1e-12 * std::fabs(batch[0].psi));
      else
        EXPECT_EQ(run[l].psi, batch[0].psi);
      EXPECT_EQ(run[l].delta, batch[0].delta);
      for (int i = 0; i < c.count; ++i) {
        EXPECT_EQ(run[l].dPsi[i], batch[0].dPsi[i]) << "film " << i + 1;
        EXPECT_EQ(run[l].dDelta[i], batch[0].dDelta[i]) << "film " << i + 1;
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, kRun * 27);
}

// The stored thickness in nanometres: the derivative is per nanometre.
TEST_F(StackDerivsTest, TheDerivativeIsPerUnitOfTheStoredThickness) {
  FilmLayer* film = Film({2.4, 0.0}, 80.0);
  Model& m = Build(0, {Film({3.875, 0.016}, 0.0), film});
  ThicknessUnit = 1;  // nm (the fixture resets it)
  ASSERT_DOUBLE_EQ(ThicknessToAngstrom(1.0), 10.0);
  Point(0, 0, 5000.0f, 70.0f);
  ThicknessDerivs d;
  d.count = 1;
  d.layer[0] = 1;
  PrepareModelsAndInvalidate(CalcCx(), &m);
  ASSERT_TRUE(CalcPointThicknessDerivs(CalcCx(), &m, &set_, 0, 0, d));
  double up[2], down[2];
  PairAt(m, 1, 80.0 + 1e-4, up);
  PairAt(m, 1, 80.0 - 1e-4, down);
  EXPECT_NEAR(d.dPsi[0], (up[0] - down[0]) / 2e-4, 1e-6 * std::fabs(d.dPsi[0]));
}

// Points the closed form does not cover are declined, so that the fit
// takes finite differences: a data type that is not a front-side Psi/Delta
// pair, an anisotropic film, a film that moves the fields its own way, a
// film whose optical constants may follow its thickness, a film that is
// not walked (the substrate), and a mode other than 0.
TEST_F(StackDerivsTest, PointsOutsideThePlainRouteAreDeclined) {
  FilmLayer* film = Film({2.4, 0.0}, 800.0);
  Model& m = Build(0, {Film({3.875, 0.016}, 0.0), film});
  Point(0, 0, 5000.0f, 70.0f);
  ThicknessDerivs d;
  d.count = 1;
  d.layer[0] = 1;
  PrepareModelsAndInvalidate(CalcCx(), &m);
  ASSERT_TRUE(CalcPointThicknessDerivs(CalcCx(), &m, &set_, 0, 0, d));
  EXPECT_FALSE(CalcPointThicknessDerivs(CalcCx(), &m, &set_, 0, 1, d));
  const int index[1] = {0}, one[1] = {1};
  ThicknessDerivs lanes[1];
  EXPECT_FALSE(CalcPointsThicknessDerivs(CalcCx(), &m, &set_, index, one, 1, d, lanes));
  d.layer[0] = 0;
  EXPECT_FALSE(CalcPointThicknessDerivs(CalcCx(), &m, &set_, 0, 0, d));
  d.layer[0] = 1;
  for (int type = 4; type < kDataTypeCount; ++type) {
    const DataTypeInfo& rec = DataTypes[type];
    if (rec.typeClass == 1 && !rec.specialCalc && !rec.isMatrixElement && (rec.sideMask & 15) == 1)
      continue;
    points_[0].type = type;
    EXPECT_FALSE(CalcPointThicknessDerivs(CalcCx(), &m, &set_, 0, 0, d)) << type;
  }
  points_[0].type = 0;
  std::vector<IndexLayer::Step> log;
  film->log = &log;  // its transfer is then its own
  EXPECT_FALSE(CalcPointThicknessDerivs(CalcCx(), &m, &set_, 0, 0, d));
  film->log = nullptr;
  auto aniso = std::make_unique<AnisoTestLayer>(Complex{2.4, 0.0}, 800.0);
  Model& a = Build(1, {Film({3.875, 0.016}, 0.0), aniso.get()});
  // A layer whose optical constants may follow its thickness.
  Model& plain = Build(2, {Film({3.875, 0.016}, 0.0), Layer({2.4, 0.0}, 800.0)});
  PrepareModelsAndInvalidate(CalcCx(), &plain);
  EXPECT_FALSE(CalcPointThicknessDerivs(CalcCx(), &plain, &set_, 0, 0, d));
  PrepareModelsAndInvalidate(CalcCx(), &a);
  EXPECT_FALSE(CalcPointThicknessDerivs(CalcCx(), &a, &set_, 0, 0, d));
  EXPECT_EQ(ThicknessDerivsFilmOf(&m, &film->thickness), 1);
  EXPECT_EQ(ThicknessDerivsFilmOf(&m, &m.layers[0]->thickness), -1);
  EXPECT_EQ(ThicknessDerivsFilmOf(&a, &film->thickness), -1);
}

}  // namespace
