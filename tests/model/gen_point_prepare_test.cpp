// Model preparation, the baseline-with-sample normalisation and the
// transmitted phase.
#include <cmath>
#include <memory>
#include <string>

#include "model/optics/baseline_sample_layer.h"
#include "model/optics/model_response.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

constexpr Complex kGenPointPrepareSi{3.875, 0.016};
constexpr Complex kGenPointPrepareOxide{1.457, 0.0};

class NeighbourLayer final : public IndexLayer {
 public:
  using IndexLayer::IndexLayer;
  int PrepareNeighbours() override { return 1; }
};

class PrepareTest : public GenCalcBoxTest {};

TEST_F(PrepareTest, WindowExceptionHidesTheWindowsFromTypeOneInstruments) {
  Model& m = Build(0, {Layer(kGenPointPrepareSi, 0), Layer(kGenPointPrepareOxide, 900.0)});
  m.options.WinEffects.offsetMode = 1;
  m.options.WinEffects.DelOff[0] = 0.5;
  Point(0, 0, 5000.0f, 70.0f);
  struct Case {
    int exception, ellipsometerType, on;
  };
  for (const Case c : {Case{0, 1, 1}, Case{1, 1, 0}, Case{1, 0, 1}}) {
    DataTypes[0].windowException = c.exception;
    m.options.EllipsometerType = c.ellipsometerType;
    double y[2];
    Calc(0, y);
    EXPECT_EQ(CalcCx().WindowEffectsOn, c.on) << c.exception << " " << c.ellipsometerType;
  }
  DataTypes[0].windowException = 0;
  m.options.WinEffects.DelOff[0] = 0.0;
  double y[2];
  Calc(0, y);
  EXPECT_EQ(CalcCx().WindowEffectsOn, 0);
}

TEST_F(PrepareTest, NullLayerStopsThePreparation) {
  IndexLayer* sub = Layer(kGenPointPrepareSi, 0);
  Model& m = Build(0, {sub, sub});
  stacks_[0][1] = nullptr;
  PrepareModelsForCalc(CalcCx(), &m);
  EXPECT_EQ(FloatErrorFlag.load(), 103);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "A NULL layer has been detected, j=0, i=1");
}

// A failed preparation is its context's: every point the context computes
// fails with its code and text (told once, not shown again) until a
// preparation succeeds; the error flag and another context are untouched.
TEST_F(PrepareTest, AFailedPreparationFailsItsContextsPointsAndNothingElse) {
  IndexLayer* sub = Layer(kGenPointPrepareSi, 0);
  Model& m = Build(0, {sub, Layer(kGenPointPrepareOxide, 900.0)});
  Point(0, 0, 5000.0f, 70.0f);
  auto failing = std::make_unique<CalcContext>();
  auto other = std::make_unique<CalcContext>();
  ASSERT_EQ(PrepareModelsStatus(*other, &m), 0);
  double clean[2];
  ASSERT_TRUE(CalcGenPoint(*other, clean, &m, &set_, 0, 0).ok());
  stacks_[0][1] = nullptr;
  EXPECT_EQ(PrepareModelsStatus(*failing, &m), 103);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  boxes.clear();
  for (int round = 0; round < 2; ++round) {
    double y[2];
    const CalcStatus status = CalcGenPoint(*failing, y, &m, &set_, 0, 0);
    EXPECT_EQ(status.code, 103) << round;
    EXPECT_STREQ(status.reason, "A NULL layer has been detected, j=0, i=1") << round;
    EXPECT_FALSE(status.shown) << round;
  }
  double y[2];
  CalcStatus status;
  EXPECT_EQ(CalcGenPoints(*failing, y, &m, &set_, 0, 1, 0, &status), 1);
  EXPECT_EQ(status.code, 103);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_TRUE(boxes.empty());
  stacks_[0][1] = Layer(kGenPointPrepareOxide, 900.0);
  EXPECT_EQ(PrepareModelsStatus(*failing, &m), 0);
  EXPECT_TRUE(CalcGenPoint(*failing, y, &m, &set_, 0, 0).ok());
  EXPECT_EQ(y[0], clean[0]);
  EXPECT_EQ(y[1], clean[1]);
}

// The preparation tells its sink and shows nothing itself: without a sink
// the text goes to the log only, and the run stops with the same code.
TEST_F(PrepareTest, WithoutASinkTheFailureShowsNoBoxAndKeepsItsCode) {
  std::vector<std::string> told;
  static std::vector<std::string>* seen = nullptr;
  seen = &told;
  IndexLayer* sub = Layer(kGenPointPrepareSi, 0);
  Model& m = Build(0, {sub, sub});
  stacks_[0][1] = nullptr;
  SetModelMessageSink([](const char* text, ModelMessageKind kind) {
    seen->push_back(std::string(text) +
                    (kind == ModelMessageKind::kErrorLogged ? " (logged)" : ""));
  });
  PrepareModelsForCalc(CalcCx(), &m);
  EXPECT_EQ(FloatErrorFlag.load(), 103);
  EXPECT_EQ(told, std::vector<std::string>{"A NULL layer has been detected, j=0, i=1 (logged)"});
  FloatErrorFlag.store(0);
  SetModelMessageSink(nullptr);
  PrepareModelsForCalc(CalcCx(), &m);
  EXPECT_EQ(FloatErrorFlag.load(), 103);
  EXPECT_TRUE(boxes.empty());
  seen = nullptr;
}

TEST_F(PrepareTest, TopLayerGetsTheLayerBelowAndNoUpperNeighbour) {
  owned_.push_back(std::make_unique<NeighbourLayer>(kGenPointPrepareOxide, 10.0));
  LayerBase* top = owned_.back().get();
  IndexLayer* sub = Layer(kGenPointPrepareSi, 0);
  IndexLayer* mid = Layer(kGenPointPrepareOxide, 5.0);
  Model& m = Build(0, {sub, mid, top});
  PrepareModelsForCalc(CalcCx(), &m);
  EXPECT_EQ(top->nearNeighbour, mid);
  EXPECT_EQ(top->farNeighbour, nullptr);
  EXPECT_EQ(top->linkMode, 1);
}

TEST_F(PrepareTest, LayerCachesSurviveWhenSwitchedOff) {
  IndexLayer* sub = Layer(kGenPointPrepareSi, 0);
  Model& m = Build(0, {sub});
  CalcCx().LayerCacheWork = 1;
  LayerEpsAt(CalcCx(), sub, 5000.0);
  const double before = sub->cachedWvl;
  CalcCx().LayerCacheOff = 1;
  PrepareModelsForCalc(CalcCx(), &m);
  EXPECT_EQ(sub->cachedWvl, before);
  CalcCx().LayerCacheOff = 0;
  CalcCx().LayerCacheWork = 0;
}

TEST_F(PrepareTest, BaselineNormalisesIntensities) {
  auto baselineLayer = std::make_unique<BaselineSampleLayer>();
  baselineLayer->baselineModel = 2;
  baselineLayer->fixedAngle = 0;  // the data point's angle, common options
  baselineLayer->separateOptions = 0;
  BaselineSampleLayer* bl = baselineLayer.get();
  owned_.push_back(std::move(baselineLayer));
  Build(1, {Layer(kGenPointPrepareSi, 0)});
  Model& sample = Build(0, {Layer(kGenPointPrepareSi, 0), Layer(kGenPointPrepareOxide, 900.0), bl});
  Point(0, 10, 5000.0f, 70.0f);  // pR
  double y[2];
  Calc(0, y);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(sample.calcLinks.baselineModel, &Models[1]);

  // The same point without the baseline layer, and the bare substrate.
  double film[2], bare[2];
  Build(0, {Layer(kGenPointPrepareSi, 0), Layer(kGenPointPrepareOxide, 900.0)});
  Calc(0, film);
  Calc(0, bare, Models[1]);
  EXPECT_NEAR(y[0], film[0] / bare[0], 1e-13);
}

TEST_F(PrepareTest, BaselineOptionsComeBackWhenItsPointFails) {
  auto baselineLayer = std::make_unique<BaselineSampleLayer>();
  baselineLayer->baselineModel = 2;
  baselineLayer->separateOptions = 1;
  BaselineSampleLayer* bl = baselineLayer.get();
  owned_.push_back(std::move(baselineLayer));
  SetAnisoStackHook(nullptr);  // the baseline model's anisotropic point then fails
  owned_.push_back(std::make_unique<AnisoTestLayer>(kGenPointPrepareOxide, 100.0));
  LayerBase* aniso = owned_.back().get();
  PrepareModelsForCalc(CalcCx(), &Build(1, {Layer(kGenPointPrepareSi, 0), aniso}));
  Build(0, {Layer(kGenPointPrepareSi, 0), bl});
  Point(0, 10, 5000.0f, 70.0f).ellipsometerType = 5;
  double y[2];
  Calc(0, y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_NE(FloatErrorFlag.load(), 0);
  EXPECT_EQ(Models[1].options.EllipsometerType, 0);
}

// "Common Data and Baseline Options" computes the baseline model with the
// sample model's options (here its angle offset), "Separate Options" with
// its own; neither model's options change.
TEST_F(PrepareTest, BaselineOptionsFollowTheOptionsMode) {
  auto baselineLayer = std::make_unique<BaselineSampleLayer>();
  baselineLayer->baselineModel = 2;
  baselineLayer->fixedAngle = 0;
  BaselineSampleLayer* bl = baselineLayer.get();
  owned_.push_back(std::move(baselineLayer));
  Point(0, 10, 5000.0f, 60.0f);  // pR
  for (const int separate : {0, 1}) {
    SCOPED_TRACE(separate);
    bl->separateOptions = separate;
    // The bare substrate at the sample's offset of 7 degrees and at its own 0.
    Model& bare = Build(1, {Layer(kGenPointPrepareSi, 0)});
    double atSampleOffset[2], atOwnOffset[2];
    bare.options.AngOff = 7.0;
    Calc(0, atSampleOffset, bare);
    bare.options.AngOff = 0.0;
    Calc(0, atOwnOffset, bare);
    Model& film = Build(0, {Layer(kGenPointPrepareSi, 0), Layer(kGenPointPrepareOxide, 900.0)});
    film.options.AngOff = 7.0;
    double alone[2];
    Calc(0, alone);
    Build(0, {Layer(kGenPointPrepareSi, 0), Layer(kGenPointPrepareOxide, 900.0), bl})
        .options.AngOff = 7.0;
    double y[2];
    Calc(0, y);
    ASSERT_EQ(FloatErrorFlag.load(), 0);
    const double baseline = separate ? atOwnOffset[0] : atSampleOffset[0];
    EXPECT_NEAR(y[0], alone[0] / baseline, 1e-13);
    EXPECT_EQ(Models[0].options.AngOff, 7.0);
    EXPECT_EQ(Models[1].options.AngOff, 0.0);
    // The two baselines differ: the case tells the modes apart.
    EXPECT_GT(std::fabs(atOwnOffset[0] - atSampleOffset[0]), 1e-3);
  }
  Models[0].options.AngOff = 0.0;
}

// Vacuum films on a vacuum substrate only delay the wave: the transmitted
// phase less the reference of the propagated thicknesses is nothing.
TEST_F(PrepareTest, TransmittedPhaseRefersToThePropagatedThickness) {
  Build(0, {Layer({1.0, 0.0}, 0), Layer({1.0, 0.0}, 1234.0)}, {Layer({1.0, 0.0}, 777.0)});
  Point(0, 16, 5000.0f, 0.0f);  // Tph
  double y[2];
  Calc(0, y);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_NEAR(std::remainder(y[0], 360.0), 0.0, 1e-9);
  // A glass film does not cancel.
  Build(0, {Layer({1.0, 0.0}, 0), Layer(kGenPointPrepareOxide, 1234.0)});
  Calc(0, y);
  EXPECT_GT(std::fabs(std::remainder(y[0], 360.0)), 1.0);
}

// A thick glass plate: incoherent multiple reflections between its faces.
// R is the single-face reflectance at normal incidence, T = 1 - R.
TEST_F(PrepareTest, ThickPlateSumsTheInnerReflections) {
  Build(0, {Layer({1.5, 0.0}, 1e7)}, {});
  const double r = 0.04, t = 0.96;
  double y[2];
  Point(0, 4, 5000.0f, 0.0f);  // pT, up to 30 passes
  Calc(0, y);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  double expectedT = 0.0;
  for (int k = 0; k <= 30; ++k) expectedT += t * t * std::pow(r, 2 * k);
  EXPECT_NEAR(y[0], expectedT, 1e-12);
  EXPECT_NEAR(y[0], (1 - r) / (1 + r), 1e-12);
  Point(1, 7, 5000.0f, 0.0f);  // pRb, BackRefl 3: three passes
  Calc(1, y);
  const double expectedR = r + t * t * r * (1 + r * r + r * r * r * r);
  EXPECT_NEAR(y[0], expectedR, 1e-12);
  Point(2, 10, 5000.0f, 0.0f);  // pR: the front face only
  Calc(2, y);
  EXPECT_NEAR(y[0], r, 1e-12);
}

}  // namespace
