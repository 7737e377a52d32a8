// Edge cases of the point calculation: data-type conversions, back-side
// series, patterning mixes, superlattice order, growth, neutron reflection,
// wavelength shift, averaging nodes and failures.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model/optics/calc_context.h"
#include "core/math_constants.h"
#include "model/model_file.h"
#include "model/optics/value_by_type.h"
#include "tests/model/gen_calc_fixture.h"
#include "tests/support/port_fakes.h"

namespace {

// Checks computed point values against numbers worked out by hand or against a second route
// through the same calculator. Some tests write Jones matrices straight into the calculator and
// convert them, while others build a small stack with the substrate at index 0, describe a data
// point and run Calc on it. Options have to be set before the averaging window is set up, and both
// before Calc. The calculation context, the models and the error flag are shared state, so several
// tests put back a mode, a thickness or a pointer before they end. A failing point is recognised
// by the value pair (1, 0) together with the error flag.
constexpr Complex kGenPointEdgeSi{3.875, 0.016};
constexpr Complex kGenPointEdgeOxide{1.457, 0.0};

// The zero off-diagonal elements mean no conversion between p and s, which is the isotropic case.
JonesMatrix Diag(Complex p, Complex s) { return {{p, {0, 0}, {0, 0}, s}}; }

class EdgeTest : public GenCalcBoxTest {
 protected:
  // Converts J4 = diag(rp, rs) of the calculator for type E.
  void PsiDeltaOf(Complex rp, Complex rs, int ellipsometerType, double* y) {
    // The substrate only gives the calculator a valid model to point at; the reflection itself
    // comes from the matrix written into J[4] below, not from the stack.
    Build(0, {Layer(kGenPointEdgeSi, 0)});
    CalcCx().PointEllipsometerType = ellipsometerType;  // the point's instrument
    // Reset comes before the assignments, so that nothing left from an earlier conversion, such as
    // the previous type in a caller's loop, enters this one.
    CalcCx().ModelCalculator.Reset();
    CalcCx().ModelCalculator.model = &Models[0];
    CalcCx().ModelCalculator.J[4] = Diag(rp, rs);
    CalcCx().ModelCalculator.modeWord = 1;
    CalcCx().ModelCalculator.ValueForDataType(CalcCx(), y, 0, DataTypes[0], 0);
  }
};

// With rp equal to rs the ratio is 1, so Psi = atan(1) = 45 and Delta = 0. Zero lies in the Delta
// range of each type tried here, so one expectation serves all four.
TEST_F(EdgeTest, EqualCoefficientsGivePsi45Delta0) {
  for (int type : {0, 1, 5, 6}) {
    double y[2];
    PsiDeltaOf({0.3, -0.2}, {0.3, -0.2}, type, y);
    EXPECT_NEAR(y[0], 45.0, 1e-6) << type;
    EXPECT_NEAR(y[1], 0.0, 1e-6) << type;
  }
}

TEST_F(EdgeTest, DeltaRangeFollowsTheEllipsometerType) {
  // rp/rs = tan(30) e^(+i 100 deg): the program's Delta is -100.
  const double t = std::tan(30.0 * MathConstants.DegToRad);
  // The value of rs is arbitrary and has a phase of its own; only the ratio rp/rs may matter, so
  // it has to cancel in the result.
  const Complex rs{0.5, 0.1};
  const Complex rp = ComplexMul(rs, ComplexFromPolar(t, 100.0 * MathConstants.DegToRad));
  double y[2];
  PsiDeltaOf(rp, rs, 0, y);
  EXPECT_NEAR(y[0], 30.0, 1e-6);
  // Type 0 loses the sign of Delta: -100 comes out as 100. Types 1 and 5 keep -100, and type 6
  // adds a full turn, -100 + 360 = 260.
  EXPECT_NEAR(y[1], 100.0, 1e-6);  // [0, 180]
  PsiDeltaOf(rp, rs, 5, y);
  EXPECT_NEAR(y[1], -100.0, 1e-10);  // (-180, 180]
  PsiDeltaOf(rp, rs, 6, y);
  EXPECT_NEAR(y[1], 260.0, 1e-6);  // [0, 360)
  PsiDeltaOf(rp, rs, 1, y);
  EXPECT_NEAR(y[0], 30.0, 1e-10);
  EXPECT_NEAR(y[1], -100.0, 1e-10);
}

TEST_F(EdgeTest, MuellerElementOfADarkSampleIsZero) {
  double y[2];
  Build(0, {Layer(kGenPointEdgeSi, 0)});
  CalcCx().ModelCalculator.Reset();
  CalcCx().ModelCalculator.model = &Models[0];
  CalcCx().ModelCalculator.J[4] = Diag({0, 0}, {0, 0});
  // A sample that reflects nothing has zero total intensity, so normalising an element by it would
  // be 0/0. The exact comparison with 0 below also rejects a NaN, which equals nothing.
  CalcCx().ModelCalculator.ValueForDataType(CalcCx(), y, 69, DataTypes[69], 0);  // mm12
  EXPECT_EQ(y[0], 0.0);
  EXPECT_EQ(y[1], 0.0);
}

TEST_F(EdgeTest, UserPolarizerAt45IsTheMeanOfPAndS) {
  Build(0, {Layer(kGenPointEdgeSi, 0), Layer(kGenPointEdgeOxide, 800.0)});
  double p[2], s[2], u[2];
  Point(0, 10, 5000.0f, 70.0f);
  Point(1, 11, 5000.0f, 70.0f);
  Point(2, 12, 5000.0f, 70.0f);
  Calc(0, p);
  Calc(1, s);
  Calc(2, u);
  // At 45 degrees the incident intensity splits evenly, cos^2(45) = sin^2(45) = 0.5, and an
  // isotropic stack adds no cross terms, so the result is the plain mean.
  EXPECT_NEAR(u[0], 0.5 * (p[0] + s[0]), 1e-14);
  // Without this, three results of zero would satisfy the mean as well.
  EXPECT_GT(p[0], 0.0);
}

TEST_F(EdgeTest, BacksideSeriesAddsWholeAndPartialPasses) {
  Build(0, {Layer(kGenPointEdgeSi, 0)});
  JonesCalculator c;
  c.J[4] = Diag({0.3, 0}, {0.2, 0});
  c.J[5] = Diag({0.4, 0}, {0.3, 0});
  c.J[6] = Diag({0.9, 0}, {0.95, 0});
  c.J[7] = Diag({0.8, 0}, {0.85, 0});
  // These two matrices appear in the expected value only as their product 0.7 * 0.7 = 0.49,
  // written as a literal in the pass lambda; a change here needs the same change there.
  c.J[8] = c.J[9] = Diag({0.7, 0}, {0.7, 0});
  c.J[11] = Diag({0.5, 0}, {0.45, 0});
  // First Mueller element of a diagonal Jones matrix with real entries: the mean of the p and s
  // intensities.
  auto m11 = [](double p, double s) { return (p * p + s * s) / 2.0; };
  // Pass k: J7 (J9 J11 J8 J5)^k J9 J11 J8 J6, per polarisation.
  auto pass = [](int k, double j7, double j11, double j5, double j6) {
    const double loop = 0.49 * j11;
    // For p and k = 0 this is 0.8 * 0.245 * 0.9 = 0.1764; each further pass multiplies the
    // amplitude by 0.245 * 0.4 = 0.098.
    return j7 * loop * std::pow(loop * j5, k) * j6;
  };
  // The second argument of BacksideMueller, 0.5, scales the front term only: 0.5 * (0.09 + 0.04) /
  // 2 = 0.0325. The passes below are added without it.
  const double front = 0.5 * m11(0.3, 0.2);
  double expected = front;
  // 2.5 passes count as two whole ones, k = 0 and 1, and half of the third. The weight applies to
  // the intensity of a pass, not to its amplitude, since the passes add incoherently.
  const double w[3] = {1.0, 1.0, 0.5};
  for (int k = 0; k < 3; ++k)
    expected += w[k] * m11(pass(k, 0.8, 0.5, 0.4, 0.9), pass(k, 0.85, 0.45, 0.3, 0.95));
  EXPECT_NEAR(c.BacksideMueller(2.5, 0.5).m[0], expected, 1e-15);
  // No passes: the front result alone.
  c.Reset();
  // The expected front still comes from J[4], so Reset has to leave the matrices as they are. The
  // comparison is exact because with zero passes nothing may be added.
  EXPECT_EQ(c.BacksideMueller(0.0, 0.5).m[0], front);
}

TEST_F(EdgeTest, CoherentMixOfIdenticalRegionsIsOneRegion) {
  Build(0, {Layer(kGenPointEdgeSi, 0)});
  ModelCalculatorClass& calc = CalcCx().ModelCalculator;
  calc.Reset();
  calc.model = &Models[0];
  const JonesMatrix j = Diag({0.3, 0.1}, {-0.2, 0.4});
  // Both regions get the same matrix, so a coherent sum with shares of one half gives 0.5 j + 0.5
  // j = j, and its Mueller matrix must be that of j alone.
  for (int i = 0; i < 2; ++i) calc.NextIntegrator()->J[4] = j;
  PatterningItem* item = calc.NextPatterningItem();
  *item = PatterningItem{1.0, 0, 1, 1, 0.5, 0.5};
  RMat4 expected = {};
  MuellerFromJones(1, expected, j);
  const RMat4 mixed = calc.MuellerFor(TheCalcContext, 1, 0);
  // Only the elements that the isotropic form distinguishes are compared; the next test fills in
  // the rest with MuellerSymmetrise before it compares all sixteen.
  for (int i : {0, 1, 10, 11}) EXPECT_NEAR(mixed.m[i], expected.m[i], 1e-15) << i;
  // The calculator lives in the shared context, and -1 means that no patterning item is in use;
  // otherwise the items made here would stay on its list.
  calc.currentItem = -1;
}

TEST_F(EdgeTest, IsotropicAndFullRegionsMixInFullForm) {
  Build(0, {Layer(kGenPointEdgeSi, 0)});
  ModelCalculatorClass& calc = CalcCx().ModelCalculator;
  calc.Reset();
  calc.model = &Models[0];
  const JonesMatrix a = Diag({0.3, 0.1}, {-0.2, 0.4});
  // The nonzero off-diagonal elements convert between p and s, so this region cannot be described
  // by the isotropic form.
  const JonesMatrix b{{{0.3, 0.0}, {0.05, 0.02}, {-0.03, 0.01}, {0.25, -0.1}}};
  Integrator* ia = calc.NextIntegrator();
  ia->J[4] = a;
  Integrator* ib = calc.NextIntegrator();
  ib->J[4] = b;
  // Marks this region as needing the full form. One such region is enough to turn the whole mix to
  // the full form, which calc.isotropic == 0 confirms below.
  ib->isotropic = 0;
  *calc.NextPatterningItem() = PatterningItem{0.6, 0, 0, 0, 0.5, 0.5};
  *calc.NextPatterningItem() = PatterningItem{0.4, 1, 0, 0, 0.5, 0.5};
  RMat4 ma = {}, mb = {};
  MuellerFromJones(1, ma, a);
  // Brings the reduced isotropic matrix to the full sixteen elements, so that it can be added
  // element by element to the full matrix of the other region.
  MuellerSymmetrise(ma);
  MuellerFromJones(0, mb, b);
  const RMat4 mixed = calc.MuellerFor(TheCalcContext, 1, 0);
  EXPECT_EQ(calc.isotropic, 0);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(mixed.m[i], 0.6 * ma.m[i] + 0.4 * mb.m[i], 1e-15) << i;
  calc.currentItem = -1;
}

TEST_F(EdgeTest, SuperlatticePeriodsAndPartialPeriod) {
  std::vector<IndexLayer::Step> log;
  std::vector<LayerBase*> stack{Layer(kGenPointEdgeSi, 0)};
  for (int t = 1; t <= 5; ++t) {
    // Thickness and tag both follow t, so a log entry shows which layer was evaluated and how much
    // of it. The substrate gets no log, so the record starts at layer 1.
    IndexLayer* l = Layer(kGenPointEdgeOxide, 100.0 * t, t);
    l->log = &log;
    stack.push_back(l);
  }
  Model& m = Build(0, stack);
  m.sl1On = 1;
  m.sl1First = 2;
  m.sl1Last = 4;
  // Layers 2 to 4 make a period of three layers. Half a period is 1.5 layers: layer 2 whole and
  // half of layer 3. That gives three started periods, the last ending at layer 3 with fraction
  // 0.5.
  m.sl1Periods = 2.5;
  Point(0, 0, 5000.0f, 70.0f);
  double y[2];
  Calc(0, y);
  EXPECT_EQ(m.sl1Work.periods, 3);
  EXPECT_EQ(m.sl1Work.lastOfFinal, 3);
  EXPECT_DOUBLE_EQ(m.sl1Work.fraction, 0.5);
  // Layer 1 once, two whole periods 2 3 4, the cut period 2 3, then layer 5, which lies above the
  // superlattice.
  const int order[] = {1, 2, 3, 4, 2, 3, 4, 2, 3, 5};
  ASSERT_EQ(log.size(), std::size(order));
  for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].tag, order[i]) << i;
  EXPECT_DOUBLE_EQ(log[8].thickness, 150.0);  // layer 3 at half its 300
  // Only the last layer of the cut period is thinned; layer 2 before it keeps its full 200.
  EXPECT_DOUBLE_EQ(log[7].thickness, 200.0);

  // Layers 3 to 5 with 2.5 periods end at layer 4 with half of it; a count
  // within 1e-6 of a whole number is whole.
  m.sl1First = 3;
  m.sl1Last = 5;
  PrepareModelsForCalc(CalcCx(), &m);
  EXPECT_EQ(m.sl1Work.periods, 3);
  EXPECT_EQ(m.sl1Work.lastOfFinal, 4);
  EXPECT_NEAR(m.sl1Work.fraction, 0.5, 1e-15);
  // The excess of 4e-7 is below the tolerance, so no third period with a vanishing thickness is
  // started, and the final period runs to its last layer, 5.
  m.sl1Periods = 2.0000004;
  PrepareModelsForCalc(CalcCx(), &m);
  EXPECT_EQ(m.sl1Work.periods, 2);
  EXPECT_EQ(m.sl1Work.lastOfFinal, 5);
  // Zero periods switch the superlattice off altogether instead of leaving an empty range to walk.
  m.sl1Periods = 0.0;
  PrepareModelsForCalc(CalcCx(), &m);
  EXPECT_EQ(m.slActive, 0);
}

TEST_F(EdgeTest, GrowthEvaluatesThePartialFrontLayer) {
  IndexLayer* film = Layer(kGenPointEdgeOxide, 1000.0);
  film->growthRate = 10.0;  // Angstrom per second
  Build(0, {Layer(kGenPointEdgeSi, 0), film});
  Point(0, 0, 5000.0f, 70.0f).time = 0.5f;  // 30 s: 300 Angstrom grown
  CalcCx().GrowthMode = 1;
  double grown[2];
  Calc(0, grown);
  // The grown thickness may replace the layer's own only while the point is computed; the model
  // must come back unchanged.
  EXPECT_EQ(film->thickness, 1000.0);
  CalcCx().GrowthMode = 0;
  // The reference is the same stack with growth off and the film fixed at 10 Angstrom/s * 30 s =
  // 300 Angstrom.
  film->thickness = 300.0;
  double fixed[2];
  Calc(0, fixed);
  EXPECT_NEAR(grown[0], fixed[0], 1e-12);
  EXPECT_NEAR(grown[1], fixed[1], 1e-12);
}

// The growth time divides the thickness by the rate: a rate of 0 or less on
// a layer with a thickness fails the point with a message; a layer without
// thickness takes no time whatever its rate.
TEST_F(EdgeTest, GrowthNeedsAPositiveRateForEveryLayerWithAThickness) {
  struct Case {
    double thickness, rate;
    bool fails;
  };
  for (const Case c : {Case{1000.0, 0.0, true}, Case{1000.0, -2.0, true},
                       Case{0.0, 0.0, false}, Case{1000.0, 10.0, false}}) {
    // The error flag and the recorded messages outlast a point, so they are cleared for each case;
    // a failure in one would otherwise be counted in the next.
    FloatErrorReset();
    boxes.clear();
    IndexLayer* film = Layer(kGenPointEdgeOxide, c.thickness);
    film->growthRate = c.rate;
    IndexLayer* cap = Layer({2.0, 0.0}, 100.0);
    // The cap has a valid rate, so the film alone decides whether a case fails. With the film at
    // zero thickness, growth goes straight to the cap, whose 100 Angstrom take 10 of the 30
    // seconds.
    cap->growthRate = 10.0;
    Build(0, {Layer(kGenPointEdgeSi, 0), film, cap});
    Point(0, 0, 5000.0f, 70.0f).time = 0.5f;
    CalcCx().GrowthMode = 1;
    double y[2] = {0, 0};
    Calc(0, y);
    CalcCx().GrowthMode = 0;
    EXPECT_EQ(FloatErrorFlag.load(), c.fails ? 1 : 0) << c.thickness << " " << c.rate;
    // y starts as (0, 0), so the pair (1, 0) can only have been written by the failing
    // calculation. The comparison works both ways: a case that succeeds must not give that pair.
    EXPECT_EQ(y[0] == 1.0 && y[1] == 0.0, c.fails) << c.thickness << " " << c.rate;
    EXPECT_EQ(film->thickness, c.thickness);
    if (c.fails) {
      ASSERT_EQ(boxes.size(), 1u);
      // Layers are numbered from the substrate as 0, so the film directly above it is Layer#1.
      EXPECT_NE(boxes[0].find("Layer#1 has a growth rate of"), std::string::npos) << boxes[0];
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
}

TEST_F(EdgeTest, GrowthThicknessIsRestoredWhenThePointFails) {
  SetAnisoStackHook(nullptr);  // the anisotropic point then fails
  // The fixture's owned_ list keeps the layer alive; the model receives only the raw pointer.
  owned_.push_back(std::make_unique<AnisoTestLayer>(kGenPointEdgeOxide, 1000.0));
  LayerBase* film = owned_.back().get();
  Build(0, {Layer(kGenPointEdgeSi, 0), film});
  Point(0, 0, 5000.0f, 70.0f).time = 0.5f;
  CalcCx().GrowthMode = 1;
  double y[2];
  Calc(0, y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_NE(FloatErrorFlag.load(), 0);
  EXPECT_EQ(film->thickness, 1000.0);
  // The failure path has to undo the growth bookkeeping too, not just the thickness, or the layer
  // would go into the next point with a reference left from this one.
  EXPECT_EQ(film->fullThicknessRef, nullptr);
}

TEST_F(EdgeTest, NeutronReflectionIsTotalBelowTheCriticalWaveNumber) {
  // Epsilon holds the scattering-length density in 1e-6 / Angstrom^2.
  owned_.push_back(std::make_unique<FixedEpsLayer>(Complex{2.07, 0.0}));
  Build(0, {owned_.back().get()});
  // Critical wave number kc = sqrt(4 pi * density); for 2.07e-6 this is about 0.0051 per Angstrom.
  const double kc = std::sqrt(MathConstants.FourPi * 1e-6 * 2.07);
  double y[2];
  // Below kc the normal component inside the medium is imaginary, so |r| = 1 and everything is
  // reflected.
  Point(0, 17, static_cast<float>(0.8 * kc), 0.0f);
  Calc(0, y);
  EXPECT_NEAR(y[0], 1.0, 1e-12);
  // The data point stores a float, so the expected value is computed from the rounded k; using the
  // double 2 * kc would bring in a difference from the rounding alone.
  const float k = static_cast<float>(2.0 * kc);
  Point(1, 17, k, 0.0f);
  Calc(1, y);
  const double q0 = std::sqrt(double(k) * k - kc * kc);
  // At k = 2 kc the inner component is sqrt(3) kc, so r = (2 - 1.732) / (2 + 1.732) = 0.0718 and
  // the reflectivity is about 0.005.
  const double r = (k - q0) / (k + q0);
  EXPECT_NEAR(y[0], r * r, 1e-15);
}

TEST_F(EdgeTest, WavelengthShiftAndItsPolynomial) {
  Model& m = Build(0, {Layer(kGenPointEdgeSi, 0)});
  double y[2];
  // The shift is in nanometres while the point's wavelength is in Angstrom: 1.0 moves 6000 to
  // 6010.
  m.options.WvlShift = 1.0;
  Point(0, 0, 6000.0f, 70.0f);
  Calc(0, y);
  EXPECT_EQ(CalcCx().CalcWavelength, 6010.0);
  m.options.WvlShift = 0.0;
  m.options.WvlShift1 = 0.001;
  Point(1, 0, 10000.0f, 70.0f);
  Calc(1, y);
  EXPECT_NEAR(CalcCx().CalcWavelength, 10000.5, 1e-9);
}

// Shared options ("global"): a model other than the first is computed with
// the first's options and its own angle offset, one point at a time and in
// a run, without those options being written into it; its options line is
// the one a model holding that copy writes, before and after the
// calculation. The reference is a third model given the copy by hand.
TEST_F(EdgeTest, SharedOptionsComputeAModelWithTheFirstsAndItsOwnAngleOffset) {
  // Each call makes new layers, so the three models have equal stacks but share no layer object
  // and none of its cached values.
  const auto stack = [this] {
    return std::vector<LayerBase*>{Layer(kGenPointEdgeSi, 0), Layer(kGenPointEdgeOxide, 1000.0),
                                   Layer({1.33, 0.0}, 500.0)};
  };
  Model& first = Build(0, stack());
  Model& second = Build(1, stack());
  Model& copy = Build(2, stack());
  // The first's: water as the ambient on top, a wavelength shift; the
  // second's own differ in all three.
  first.options.AmbientOnTop = 1;
  first.options.WvlShift = 2.0;
  first.options.WvlShift1 = 0.001;
  first.options.AngOff = 0.25;
  second.options.WvlShift = -1.0;
  second.options.AngOff = -0.4;
  ModelOptions_Assign(copy.options, first.options);
  copy.options.AngOff = second.options.AngOff;
  const int n = 8;
  for (int k = 0; k < n; ++k)
    Point(k, 0, 4000.0f + 500.0f * static_cast<float>(k / 2), k % 2 ? 65.0f : 75.0f);
  set_.numPoints = n;
  std::vector<double> reference(2 * n), single(2 * n), run(2 * n);
  GlobalModelOptions = 0;
  // The reference run is made with the switch off, so the third model uses exactly the options
  // copied into it.
  PrepareModelsAndInvalidate(CalcCx(), &copy);
  ASSERT_EQ(CalcGenPoints(CalcCx(), reference.data(), &copy, &set_, 0, n, 0), n);

  GlobalModelOptions = 1;  // the line carries the switch too
  const std::string copyLine = ModelOptionsLine(copy);
  EXPECT_EQ(ModelOptionsLine(second), copyLine);
  PrepareModelsAndInvalidate(CalcCx(), &second);
  for (int k = 0; k < n; ++k)
    ASSERT_TRUE(CalcGenPoint(CalcCx(), &single[2 * k], &second, &set_, k, 0).ok());
  // The last point has an odd index and therefore 65 degrees. The offset is the second model's own
  // -0.4; the first model's would give 65.25.
  EXPECT_EQ(CalcCx().CalcAngle, 65.0 - 0.4);
  PrepareModelsAndInvalidate(CalcCx(), &second);
  EXPECT_EQ(CalcGenPoints(CalcCx(), run.data(), &second, &set_, 0, n, 0), n);
  // The comparison is by bytes, not within a tolerance: sharing the options has to lead through
  // the same arithmetic as holding a copy of them.
  EXPECT_EQ(std::memcmp(single.data(), reference.data(), reference.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(run.data(), reference.data(), reference.size() * sizeof(double)), 0);
  EXPECT_EQ(second.options.AmbientOnTop, 0);
  EXPECT_EQ(second.options.WvlShift, -1.0);
  EXPECT_EQ(ModelOptionsLine(second), copyLine);
  // Without the switch the second is computed with its own again.
  GlobalModelOptions = 0;
  PrepareModelsAndInvalidate(CalcCx(), &second);
  ASSERT_TRUE(CalcGenPoint(CalcCx(), &single[0], &second, &set_, 0, 0).ok());
  // The model's own shift of -1 nm gives 3990 Angstrom; under the first model's options the same
  // point lies above 4000.
  EXPECT_EQ(CalcCx().CalcWavelength, 4000.0 - 10.0);
  EXPECT_NE(single[0], reference[0]);
}

TEST_F(EdgeTest, AngleSubstitutionAndStampAngle) {
  Model& m = Build(0, {Layer(kGenPointEdgeSi, 0)});
  m.options.AngOff = 0.1;
  CalcCx().AngleSubstitution.count = 1;
  CalcCx().AngleSubstitution.nominal[0] = 70.0f;
  // The nominal angle 70 is replaced by the actual 70.13 and the offset is added afterwards: 70.13
  // + 0.1 = 70.23.
  CalcCx().AngleSubstitution.actual[0] = 70.13;
  double y[2];
  Point(0, 0, 6000.0f, 70.0f);
  Calc(0, y);
  EXPECT_NEAR(CalcCx().CalcAngle, 70.23, 1e-12);
  Point(1, 0, 6000.0f, 75.0f).fileStamp1 = 7;
  // 75 is not in the substitution table, so it stays, and the stamp and the offset are added: 75 +
  // 0.5 + 0.1 = 75.6.
  points_[1].stamp = 0.5f;
  Calc(1, y);
  EXPECT_NEAR(CalcCx().CalcAngle, 75.6, 1e-12);
}

// The bandwidth average is the window-weighted sum of the node results.
TEST_F(EdgeTest, BandwidthAverageWeighsTheNodes) {
  Model& m = Build(0, {Layer(kGenPointEdgeSi, 0), Layer({2.0, 0.05}, 700.0)});
  m.options.NonIdealMode = 2;
  m.options.BndWidth = 2.0;
  m.options.ConvPoints = 5;
  m.options.EllipsometerType = 1;
  // Builds the node list from the mode, width and number of points, so it has to follow those
  // assignments; list then refers to the result.
  ModelOptions_SetupAvgWindow(m.options);
  const WeightList& list = *m.options.AvgWindow;
  ASSERT_EQ(list.count, 5);
  Point(0, 0, 5000.0f, 70.0f);
  double y[2];
  Calc(0, y);
  ASSERT_EQ(FloatErrorFlag.load(), 0);

  RMat4 sum = {};
  for (int i = 0; i < 5; ++i) {
    JonesCalculator node;
    // The bandwidth of 2 nm is 20 Angstrom, so a node at position x lies at 5000 - 20 x. Calling
    // the stack directly skips the point setup, which is why the inverse wavelength, angle and
    // ambient are set by hand too.
    CalcCx().CalcWavelength = 5000.0 - 20.0 * list.positions[static_cast<size_t>(i)];
    CalcCx().CalcInvWavelength = 1.0 / CalcCx().CalcWavelength;
    CalcCx().CalcAngle = 70.0;
    CalcCx().AmbientEps = 1.0;
    CalcCx().FrontOnly = 1;
    CalcStackAtPoint(CalcCx(), &m, &set_, 0, &node);
    // The average is taken over Mueller matrices, since light of different wavelengths adds in
    // intensity. Psi and Delta are derived once from the sum; averaging them node by node would
    // give a different result.
    MuellerAddScaled(1, sum, node.FrontMueller(1.0), list.weights[static_cast<size_t>(i)]);
  }
  double expected[2];
  StokesToPsiDelta(expected, MuellerTimesStokesIso(1, sum, MathConstants.StokesPlus45), 1);
  EXPECT_NEAR(y[0], expected[0], 1e-10);
  EXPECT_NEAR(y[1], expected[1], 1e-10);
  // The nodes differ: the average is not the centre value.
  m.options.NonIdealMode = 0;
  double centre[2];
  Calc(0, centre);
  EXPECT_GT(std::fabs(centre[1] - y[1]), 1e-6);
}

TEST_F(EdgeTest, NodeWavelengthsAndClampedNodeAngles) {
  std::vector<IndexLayer::Seen> seen;
  IndexLayer* sub = Layer(kGenPointEdgeSi, 0);
  // The substrate records the wavelength and angle of each evaluation, so the size of the record
  // also shows that each node was computed once.
  sub->seen = &seen;
  Model& m = Build(0, {sub});
  m.options.NonIdealMode = 2;
  m.options.BndWidth = 2.0;
  m.options.ConvPoints = 3;
  ModelOptions_SetupAvgWindow(m.options);
  const WeightList& list = *m.options.AvgWindow;
  ASSERT_EQ(list.count, 3);
  Point(0, 0, 5000.0f, 70.0f);
  double y[2];
  Calc(0, y);
  ASSERT_EQ(seen.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(seen[static_cast<size_t>(i)].wvl, 5000.0 - list.positions[static_cast<size_t>(i)] * 20.0);

  seen.clear();
  m.options.NonIdealMode = 3;
  m.options.AngSprd = 1.0;
  m.options.ConvPoints = 5;
  ModelOptions_SetupAvgWindow(m.options);
  // With a spread of 1 degree around 89.9, the upper nodes would pass grazing incidence, so they
  // are held at 89.99999.
  Point(1, 0, 5000.0f, 89.9f);
  Calc(1, y);
  ASSERT_EQ(seen.size(), 5u);
  int clamped = 0;
  for (const auto& s : seen) {
    EXPECT_LE(s.angle, 89.99999);
    if (s.angle == 89.99999) ++clamped;
  }
  EXPECT_GE(clamped, 1);
  // After the average the context holds the nominal angle again, not that of the last node. The
  // cast repeats the point's float rounding of 89.9.
  EXPECT_EQ(CalcCx().CalcAngle, double(89.9f));
}

TEST_F(EdgeTest, MultiModelPatterningMixesTheModels) {
  ModelsInUseCount = 2;
  Model& first = Build(0, {Layer(kGenPointEdgeSi, 0), Layer(kGenPointEdgeOxide, 700.0)});
  Model& second = Build(1, {Layer(kGenPointEdgeSi, 0)});
  Point(0, 10, 5000.0f, 70.0f);  // pR
  double a[2], b[2], mixed[2];
  // Both models are computed alone before patterning is switched on; afterwards the same call
  // would return the mix.
  Calc(0, a, first);
  Calc(0, b, second);
  first.options.PatternMode = 2;
  second.options.PatternMode = 2;
  // The second model takes its 40 percent and the first receives the remainder, 60 percent,
  // although its own percentage is not set here.
  second.options.PercPat = 40.0;
  PrepareModelsAndInvalidate(CalcCx(), nullptr);
  CalcGenPoint(mixed, &first, &set_, 0, 0);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_NEAR(mixed[0], 0.6 * a[0] + 0.4 * b[0], 1e-15);
}

// Thickness non-uniformity of one layer: its thickness (and rate) scaled by
// 1 + x t at each node, the others untouched, everything put back after.
TEST_F(EdgeTest, ThicknessAverageScalesTheChosenLayer) {
  IndexLayer* film = Layer({2.0, 0.05}, 700.0);
  IndexLayer* cap = Layer(kGenPointEdgeOxide, 300.0);
  Model& m = Build(0, {Layer(kGenPointEdgeSi, 0), film, cap});
  m.options.NonIdealMode = 1;
  // 10 percent gives t = 0.1, so a node at position x computes the film at 700 * (1 + 0.1 x).
  m.options.ThkUni = 10.0;
  m.options.ThkUniLayer = 1;
  m.options.ConvPoints = 3;
  m.options.EllipsometerType = 1;
  ModelOptions_SetupAvgWindow(m.options);
  const WeightList& list = *m.options.AvgWindow;
  Point(0, 0, 5000.0f, 70.0f);
  double y[2];
  Calc(0, y);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(film->thickness, 700.0);
  EXPECT_EQ(film->growthRate, 1.0);
  EXPECT_EQ(cap->thickness, 300.0);

  RMat4 sum = {};
  for (int i = 0; i < list.count; ++i) {
    JonesCalculator node;
    film->thickness = 700.0 * (1.0 + 0.1 * list.positions[static_cast<size_t>(i)]);
    CalcCx().CalcWavelength = 5000.0;
    CalcCx().CalcInvWavelength = 1.0 / 5000.0;
    CalcCx().CalcAngle = 70.0;
    CalcCx().AmbientEps = 1.0;
    CalcCx().FrontOnly = 1;
    CalcStackAtPoint(CalcCx(), &m, &set_, 0, &node);
    MuellerAddScaled(1, sum, node.FrontMueller(1.0), list.weights[static_cast<size_t>(i)]);
  }
  // The loop above changed the film by hand, so its nominal thickness is put back here.
  film->thickness = 700.0;
  double expected[2];
  StokesToPsiDelta(expected, MuellerTimesStokesIso(1, sum, MathConstants.StokesPlus45), 1);
  EXPECT_NEAR(y[0], expected[0], 1e-10);
  EXPECT_NEAR(y[1], expected[1], 1e-10);
}

TEST_F(EdgeTest, AngleInAnEqualIncidenceMediumKeepsItsSign) {
  owned_.push_back(std::make_unique<FixedEpsLayer>(Complex{1.0, 0.0}));
  CalcCx().IncidenceMediumLayer = owned_.back().get();
  CalcCx().AmbientEps = 1.0;
  // With vacuum on both sides Snell's law leaves the angle as it is, and the sign must survive the
  // way through sine and arcsine.
  EXPECT_NEAR(AngleFromIncidenceMedium(TheCalcContext, -30.0), -30.0, 1e-12);
  EXPECT_NEAR(AngleFromIncidenceMedium(TheCalcContext, 30.0), 30.0, 1e-12);
  // The layer belongs to the fixture, so the context must not keep pointing at it once the test is
  // over.
  CalcCx().IncidenceMediumLayer = nullptr;
}

TEST_F(EdgeTest, PatterningMixesTheRegionsByArea) {
  IndexLayer* film = Layer(kGenPointEdgeOxide, 1000.0);
  Model& m = Build(0, {Layer(kGenPointEdgeSi, 0), film});
  Point(0, 10, 5000.0f, 70.0f);  // pR
  double withFilm[2], bare[2], mixed[2];
  Calc(0, withFilm);
  // A film of zero thickness stands for the bare region, so the two pure results use the same
  // stack that patterning mixes later.
  film->thickness = 0.0;
  Calc(0, bare);
  film->thickness = 1000.0;
  m.options.PatternMode = 1;
  m.options.PatternLayer = 1;
  m.options.PercPat = 30.0;
  Calc(0, mixed);
  // currentItem is the index of the last item, so 1 means two regions: 70 percent with the film
  // and 30 percent without.
  EXPECT_EQ(CalcCx().ModelCalculator.currentItem, 1);
  EXPECT_NEAR(CalcCx().ModelCalculator.items[0].weight, 0.7, 1e-15);
  EXPECT_NEAR(CalcCx().ModelCalculator.items[1].weight, 0.3, 1e-15);
  EXPECT_NEAR(mixed[0], 0.7 * withFilm[0] + 0.3 * bare[0], 1e-15);
  EXPECT_EQ(film->thickness, 1000.0);
}

TEST_F(EdgeTest, MissingPatternedLayerFailsThePoint) {
  Model& m = Build(0, {Layer(kGenPointEdgeSi, 0), Layer(kGenPointEdgeOxide, 10.0),
                       Layer(kGenPointEdgeOxide, 20.0)});
  m.options.PatternMode = 1;
  m.options.PatternLayer = 5;
  Point(0, 0, 5000.0f, 70.0f);
  double y[2];
  Calc(0, y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(FloatErrorFlag.load(), 2);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "Patterned layer#5 does not exist in the model. (0,3)");
}

TEST_F(EdgeTest, ModelWithoutLayersAndAnisotropicModelsFail) {
  Model& m = Models[0];
  // The array is static because the model keeps the pointer after this block of setup and possibly
  // beyond the test.
  static LayerBase* none[1] = {nullptr};
  m.layers = none;
  m.layerCount = m.calcCount = 0;
  Point(0, 0, 5000.0f, 70.0f);
  double y[2] = {0, 0};
  Calc(0, y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(FloatErrorFlag.load(), 1);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "A model without a substrate has been detected");

  FloatErrorReset();
  // Without the 4x4 stack routine an anisotropic model cannot be computed.
  SetAnisoStackHook(nullptr);
  owned_.push_back(std::make_unique<AnisoTestLayer>(kGenPointEdgeOxide, 100.0));
  LayerBase* aniso = owned_.back().get();
  Build(0, {Layer(kGenPointEdgeSi, 0), aniso});
  y[0] = y[1] = 0.0;
  Calc(0, y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(FloatErrorFlag.load(), 1);
  // A second such point fails the same way; the log says it once.
  FloatErrorReset();
  Calc(0, y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(FloatErrorFlag.load(), 1);
  const std::string log = zt::ReadFileBytes(home_.file("current.log"));
  const std::string text = "anisotropic (4x4) calculation is not available";
  const size_t first = log.find(text);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(text, first + 1), std::string::npos);
}

TEST_F(EdgeTest, DeltaIsBroughtNextToTheMeasuredValue) {
  // Delta is moved by whole turns until it lies nearest the measured value: 350 - 360 = -10 is 20
  // away from 10, and -170 + 360 = 190 is 15 away from 175.
  EXPECT_EQ(DeltaIntoWindow(350.0, 10.0), -10.0);
  EXPECT_EQ(DeltaIntoWindow(-170.0, 175.0), 190.0);
}

TEST_F(EdgeTest, OnlyRowsOfTheTableAreApplied) {
  Model& m = Build(0, {Layer(kGenPointEdgeSi, 0)});
  double target = -1.0;
  zt::FakeFitPort fit;
  // Whatever parameter is asked for, the same variable is handed out, so target shows directly
  // whether a row was applied and which one.
  fit.multiModelTarget = [&target](Model&, int) -> double* { return &target; };
  zt::ScopedPort<FitPort> registered(fit);
  m.multiModel.count = 1;
  for (int r = 0; r < 10; ++r) {
    m.multiModel.fixed[r][0] = 0;
    m.multiModel.values[r][0] = r;
  }
  // The filled rows are 0 to 9, so 10 and -1 lie just outside at either end and must leave target
  // at -1.
  StoreFreeParmValues(m, 10);
  StoreFreeParmValues(m, -1);
  EXPECT_EQ(target, -1.0);
  StoreFreeParmValues(m, 3);
  EXPECT_EQ(target, 3.0);
}

TEST_F(EdgeTest, NormalComponentBranches) {
  // Without an in-plane part the normal component is simply the square root of epsilon.
  CalcCx().InPlaneTerm = 0.0;
  Complex q = CalcKz(TheCalcContext, {2.25, 0.0});
  EXPECT_EQ(q.re, 1.5);
  EXPECT_EQ(q.im, 0.0);
  q = CalcKz(TheCalcContext, {-4.0, 0.0});
  EXPECT_EQ(q.re, 0.0);
  EXPECT_EQ(q.im, 2.0);
  // The root with the positive imaginary part is chosen, so the wave decays. From 2 * re * im =
  // -1e-9 and im = 2 follows re = -2.5e-10; the principal root would have both signs reversed.
  q = CalcKz(TheCalcContext, {-4.0, -1e-9});
  EXPECT_NEAR(q.re, -2.5e-10, 1e-24);
  EXPECT_EQ(q.im, 2.0);
}

TEST_F(EdgeTest, PrismDeviationClampsAndAverages) {
  PrismGeometry_Deviation(TheCalcContext, 60.0, 95.0, 1.0, 2.25);
  EXPECT_EQ(CalcCx().PrismGeometry.Incidence, 90.0);
  EXPECT_EQ(CalcCx().PrismGeometry.Clamped, 1);
  const double d0 = PrismGeometry_Deviation(TheCalcContext, 60.0, 50.0, 1.0, 2.25);
  const double dp = PrismGeometry_Deviation(TheCalcContext, 60.0, 52.0, 1.0, 2.25);
  const double dm = PrismGeometry_Deviation(TheCalcContext, 60.0, 48.0, 1.0, 2.25);
  // The spread of 2 degrees is averaged over 48, 50 and 52 degrees with weights 1/4, 1/2 and 1/4.
  EXPECT_NEAR(
      PrismGeometry_Angles(TheCalcContext, 60.0, 50.0, 1.0, 2.25, 184, 0, 0, 0, 2.0, 0, 1.5),
      0.25 * dm + 0.5 * d0 + 0.25 * dp, 1e-12);
  EXPECT_EQ(CalcCx().PrismGeometry.PathA, 0.0);
  EXPECT_EQ(CalcCx().PrismGeometry.ArmCorrection, 0.0);
  // Minimum deviation of a 60 degree prism of index 1.5 at symmetric passage.
  const double inc = std::asin(1.5 * std::sin(30.0 * MathConstants.DegToRad)) * MathConstants.RadToDeg;
  EXPECT_NEAR(PrismGeometry_Deviation(TheCalcContext, 60.0, inc, 1.0, 2.25), 2.0 * inc - 60.0,
              1e-9);
}

}  // namespace
