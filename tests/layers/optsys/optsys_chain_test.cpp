// Elements in the point calculation: models that name each other, value
// setters in the order of the layer list, and a point that leaves the
// elements as it found them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "hardware/user_values/user_value_store.h"
#include "layers/dispersion/formula_equation.h"
#include "layers/dispersion/formula_layers.h"
#include "layers/optsys/optsys_elements.h"
#include "model/optics/element_chain.h"
#include "model/optics/element_values.h"
#include "model/optics/patterning_layer.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

constexpr Complex kSi{3.875, 0.016};

// The product of fixtures/optsys_reference.py for the system below.
constexpr double kSystem[16] = {
#include "tests/layers/optsys/fixtures/optsys_system_reference.inc"
};

// The patterning element of fixtures/optsys_reference.py.
constexpr double kPatterning[16] = {
#include "tests/layers/optsys/fixtures/patterning_reference.inc"
};

class OptSysChainTest : public GenCalcBoxTest {
 protected:
  template <class T, class... Args>
  T* Element(Args... args) {
    auto e = std::make_unique<T>(args...);
    T* raw = e.get();
    owned_.push_back(std::move(e));
    return raw;
  }
  // Polarizer, retarder (90 degrees, azimuth 30), a two-film sample named by
  // a calcmod element and a 10-degree rotation, from the top of the list
  // down, in model 1; the sample in model 2.
  struct System {
    PolarizerLayer* pol;
    Retarder3Layer* ret;
    CalcModLayer* cm;
    RotationLayer* rot;
  };
  System BuildSystem() {
    System s{Element<PolarizerLayer>(), Element<Retarder3Layer>(), Element<CalcModLayer>(),
             Element<RotationLayer>()};
    s.ret->R[0] = 90.0;
    s.ret->choice = 2;
    s.ret->Rot1 = 30.0;
    s.cm->sampleModel = 2;
    s.rot->Rot1 = 10.0;
    Build(1, {Layer(kSi, 0), Layer({1.457, 0.0}, 900.0), Layer({2.05, 0.01}, 300.0)});
    Build(0, {Layer(kSi, 0), s.rot, s.cm, s.ret, s.pol});
    Point(0, 0, 5000.0f, 70.0f);
    return s;
  }
  // Prepares every model, then computes point 0 of model `i`.
  void CalcAll(double* y, int i = 0) {
    for (int k = 0; k < 3; ++k)
      if (Models[k].layers != nullptr) PrepareModelsForCalc(CalcCx(), &Models[k]);
    Calc(0, y, Models[i]);
  }
  // Point 0 of model 1 fails: the flag is up and the pair is (1, 0).
  void ExpectPointFails() {
    Point(0, 0, 5000.0f, 70.0f);
    double y[2] = {7, 7};
    CalcAll(y);
    EXPECT_NE(FloatErrorFlag.load(), 0);
    EXPECT_EQ(y[0], 1.0);
    EXPECT_EQ(y[1], 0.0);
  }
};

TEST_F(OptSysChainTest, ModelsThatLeadBackToThemselvesAreRefused) {
  // A model naming itself, and two models naming each other.
  struct Case {
    int first, second;  // sample models of the calcmod in models 1 and 2 (0: no model 2)
  };
  for (const Case c : {Case{1, 0}, Case{2, 1}}) {
    SCOPED_TRACE(c.first);
    boxes.clear();
    FloatErrorReset();
    auto* a = Element<CalcModLayer>();
    a->sampleModel = c.first;
    Build(0, {Layer(kSi, 0), a});
    if (c.second != 0) {
      auto* b = Element<CalcModLayer>();
      b->sampleModel = c.second;
      Build(1, {Layer(kSi, 0), b});
    }
    ExpectPointFails();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Circular model reference in optical-system element");
    ClearModel(0);
    ClearModel(1);
  }
}

TEST_F(OptSysChainTest, APatterningEntryNamingItsOwnModelIsRefused) {
  // Directly, and through a calcmod element of model 2 whose patterning
  // entry names model 2 back.
  for (int through : {0, 1}) {
    SCOPED_TRACE(through);
    boxes.clear();
    FloatErrorReset();
    auto* p = Element<PatterningLayer>();
    p->mixtures[0].entries[0].model = through == 0 ? 1 : 2;
    p->mixtures[0].entries[1] = {3, 40.0};
    p->Patterning_Normalize();
    Build(2, {Layer(kSi, 0), Layer({1.457, 0.0}, 800.0)});
    if (through == 0) {
      Build(0, {Layer(kSi, 0), p});
    } else {
      auto* cm = Element<CalcModLayer>();
      cm->sampleModel = 2;
      Build(0, {Layer(kSi, 0), cm});
      Build(1, {Layer(kSi, 0), p});
    }
    ExpectPointFails();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Circular model reference in optical-system element");
    for (int k = 0; k < 3; ++k) ClearModel(k);
  }
}

TEST_F(OptSysChainTest, ANamedModelWithElementsTakesThemAlong) {
  // Model 2: a film stack behind a 45-degree rotation; model 1 names it.
  auto* rotation = Element<RotationLayer>();
  rotation->Rot1 = 45.0;
  Build(1, {Layer(kSi, 0), Layer({1.457, 0.0}, 800.0), rotation});
  auto* cm = Element<CalcModLayer>();
  cm->sampleModel = 2;
  Build(0, {Layer(kSi, 0), cm});
  Point(0, 0, 5000.0f, 70.0f);
  for (int k = 0; k < 2; ++k) PrepareModelsForCalc(CalcCx(), &Models[k]);
  RMat4 named, own;
  ASSERT_TRUE(ElementChainMatrix(CalcCx(), &Models[0], &set_, 0, 1, 0, named));
  ASSERT_TRUE(ElementChainMatrix(CalcCx(), &Models[1], &set_, 0, 2, 0, own));
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(named.m[k], own.m[k], 1e-14) << k;
  EXPECT_TRUE(boxes.empty());
}

TEST_F(OptSysChainTest, AnOpticalSystemIsTheProductOfItsRotatedElements) {
  BuildSystem();
  for (int k = 0; k < 2; ++k) PrepareModelsForCalc(CalcCx(), &Models[k]);
  RMat4 m;
  ASSERT_TRUE(ElementChainMatrix(CalcCx(), &Models[0], &set_, 0, 4, 0, m));
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(m.m[k], kSystem[k], 1e-10) << k;
  // The sixteen Mueller-matrix types of the point, as "genpoint" answers
  // them: m11 itself, every other element over m11, each value twice.
  for (int k = 0; k < 16; ++k) {
    Point(0, 68 + k, 5000.0f, 70.0f);
    double y[2];
    CalcAll(y);
    ASSERT_EQ(FloatErrorFlag.load(), 0) << k;
    EXPECT_NEAR(y[0], k == 0 ? kSystem[0] : kSystem[k] / kSystem[0], 1e-10) << k;
    EXPECT_EQ(y[1], y[0]) << k;
  }
}

TEST_F(OptSysChainTest, PatterningAddsTheModelsReferredToTheirSubstrates) {
  // Models 2 ... 5: two films on silicon, the oxide 50 A thicker in each.
  for (int slot = 1; slot < 5; ++slot)
    Build(slot, {Layer(kSi, 0), Layer({1.457, 0.0}, 800.0 + 50.0 * (slot + 1)),
                 Layer({2.05, 0.01}, 300.0)});
  auto* p = Element<PatterningLayer>();
  p->mixtures[0].entries[0].model = 2;
  p->mixtures[0].entries[1] = {3, 40.0};
  p->mixtures[1].entries[0].model = 4;
  p->mixtures[1].entries[1] = {5, 25.0};
  p->mixtures[1].incoherentFraction = 30.0;
  Build(0, {Layer(kSi, 0), p});
  Point(0, 0, 5000.0f, 70.0f);
  for (int k = 0; k < 5; ++k) PrepareModelsForCalc(CalcCx(), &Models[k]);
  RMat4 m;
  ASSERT_TRUE(ElementChainMatrix(CalcCx(), &Models[0], &set_, 0, 1, 0, m));
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(m.m[k], kPatterning[k], 1e-12) << k;
  EXPECT_TRUE(boxes.empty());
}

TEST_F(OptSysChainTest, AModelNamedInSeveralEntriesCountsInEachAsACopyOfItWould) {
  // Models 2 and 3 named in both mixtures (model 3 twice in the second),
  // against the same mixtures naming their copies 4 and 5 there: a model
  // is computed once per point, and each entry adds it with its own
  // fraction.
  for (int slot : {1, 3})
    Build(slot, {Layer(kSi, 0), Layer({1.457, 0.0}, 850.0), Layer({2.05, 0.01}, 300.0)});
  for (int slot : {2, 4})
    Build(slot, {Layer(kSi, 0), Layer({1.457, 0.0}, 1200.0), Layer({1.9, 0.05}, 150.0)});
  auto matrixOf = [&](int two, int three) {
    auto* p = Element<PatterningLayer>();
    p->mixtures[0].entries[0].model = 2;
    p->mixtures[0].entries[1] = {3, 40.0};
    p->mixtures[1].entries[0].model = three;
    p->mixtures[1].entries[1] = {two, 25.0};
    p->mixtures[1].entries[2] = {three, 10.0};
    p->mixtures[1].incoherentFraction = 30.0;
    Build(0, {Layer(kSi, 0), p});
    Point(0, 0, 5000.0f, 70.0f);
    for (int k = 0; k < 5; ++k) PrepareModelsForCalc(CalcCx(), &Models[k]);
    RMat4 m;
    EXPECT_TRUE(ElementChainMatrix(CalcCx(), &Models[0], &set_, 0, 1, 0, m));
    return m;
  };
  const RMat4 shared = matrixOf(2, 3);
  const RMat4 copies = matrixOf(4, 5);
  EXPECT_EQ(std::memcmp(&shared, &copies, sizeof shared), 0);
  // The copies are not the other entries' models over again.
  const RMat4 firstOnly = matrixOf(2, 2);
  EXPECT_NE(std::memcmp(&shared, &firstOnly, sizeof shared), 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(OptSysChainTest, APatterningEntryThatIsNotFiniteFailsThePoint) {
  // Model 3's film has no finite index: the sum would carry it on.
  Build(1, {Layer(kSi, 0), Layer({1.457, 0.0}, 800.0)});
  Build(2, {Layer(kSi, 0), Layer({std::nan(""), 0.0}, 800.0)});
  auto* p = Element<PatterningLayer>();
  p->mixtures[0].entries[0].model = 2;
  p->mixtures[0].entries[1] = {3, 40.0};
  Build(0, {Layer(kSi, 0), p});
  ExpectPointFails();
}

TEST_F(OptSysChainTest, PatterningEntriesWalkedIdealGiveTheGeneralResponsesBits) {
  // The set-ups: two mixtures of two models each; models shared across
  // mixtures, one of them with an ambient on top and back-side light, under
  // a chain averaged over its bandwidth; and that patterning in model 7,
  // named by a calcmod element under a retarder.
  auto build = [&](int setup) {
    for (int k = 0; k < 7; ++k) ClearModel(k);
    for (int slot = 1; slot < 6; ++slot)
      Build(slot, {Layer(kSi, 0), Layer({1.457, 0.0}, 800.0 + 50.0 * (slot + 1)),
                   Layer({1.9 + 0.05 * slot, 0.01}, 300.0)});
    Model& six = Build(5, {Layer(kSi, 0), Layer({1.457, 0.0}, 950.0), Layer({2.1, 0.02}, 200.0),
                           Layer({1.33, 0.0}, 0.0)});
    six.options.AmbientOnTop = 1;
    six.options.BackRefl = 0.5;
    auto* p = Element<PatterningLayer>();
    if (setup == 0) {
      p->mixtures[0].entries[0].model = 2;
      p->mixtures[0].entries[1] = {3, 40.0};
      p->mixtures[1].entries[0].model = 4;
      p->mixtures[1].entries[1] = {5, 40.0};
      p->mixtures[1].incoherentFraction = 30.0;
    } else {
      p->mixtures[0].entries[0].model = 2;
      p->mixtures[0].entries[1] = {3, 40.0};
      p->mixtures[0].entries[2] = {6, 15.0};
      p->mixtures[1].entries[0].model = 3;
      p->mixtures[1].entries[1] = {2, 25.0};
      p->mixtures[1].incoherentFraction = 30.0;
      p->mixtures[2].entries[0].model = 6;
      p->mixtures[2].entries[1] = {4, 50.0};
      p->mixtures[2].incoherentFraction = 20.0;
    }
    p->Patterning_Normalize();
    if (setup < 2) {
      Model& one = Build(0, {Layer(kSi, 0), p});
      if (setup == 1) {
        one.options.NonIdealMode = 2;
        one.options.BndWidth = 2.0;
        one.options.BackRefl = 0.5;
        ModelOptions_SetupAvgWindow(one.options);
      }
    } else {
      Build(6, {Layer(kSi, 0), p});
      auto* cm = Element<CalcModLayer>();
      cm->sampleModel = 7;
      auto* ret = Element<Retarder3Layer>();
      ret->R[0] = 60.0;
      ret->choice = 2;
      ret->Rot1 = 20.0;
      Build(0, {Layer(kSi, 0), cm, ret});
    }
    // The set-ups that leave model 7 empty do not prepare it: a failed
    // preparation fails every later point of its context.
    for (int k = 0; k < 7; ++k)
      if (Models[k].layers != nullptr) PrepareModelsAndInvalidate(CalcCx(), &Models[k]);
  };
  struct Type {
    int code, ellipsometer;
  };
  std::vector<Type> types = {{0, 255}, {0, 0}, {0, 2}, {0, 5}, {1, 255}, {3, 255}, {10, 255}};
  for (int code = 69; code <= 83; ++code) types.push_back({code, 255});
  struct Result {
    double y[2];
    int failed;
  };
  auto point = [&](const Type& t, float wvl, float angle, bool general) {
    DataPoint& pt = Point(0, t.code, wvl, angle);
    pt.ellipsometerType = t.ellipsometer;
    pt.value2 = 90.0f;
    CalcModelJones_GeneralOnlyForTests(general);
    FloatErrorReset();
    InvalidateCalcCache(CalcCx());
    Result r{{0.0, 0.0}, 0};
    CalcGenPoint(r.y, &Models[0], &set_, 0, 0);
    r.failed = FloatErrorFlag.load();
    CalcModelJones_GeneralOnlyForTests(false);
    return r;
  };
  for (int setup = 0; setup < 3; ++setup) {
    build(setup);
    for (const Type& t : types)
      for (int k = 0; k < 3; ++k) {
        const float wvl = 4000.0f + 900.0f * static_cast<float>(k);
        const float angle = 55.0f + 10.0f * static_cast<float>(k);
        SCOPED_TRACE(::testing::Message() << "set-up " << setup << ", type " << t.code << "/"
                                          << t.ellipsometer << ", " << wvl << " A");
        const Result general = point(t, wvl, angle, true);
        const Result ideal = point(t, wvl, angle, false);
        // Every point is answered, both ways to the bit.
        EXPECT_EQ(general.failed, 0);
        EXPECT_EQ(ideal.failed, 0);
        EXPECT_EQ(std::memcmp(ideal.y, general.y, sizeof ideal.y), 0)
            << ideal.y[0] << " " << ideal.y[1] << " against " << general.y[0] << " "
            << general.y[1];
      }
  }
}

TEST_F(OptSysChainTest, SettersActFromTheTopOfTheListDown) {
  UserValueStore::ResetForTests();
  auto* lower = Element<SetUserLayer>(59);
  auto* upper = Element<SetUserLayer>(59);
  lower->Rot1 = 1.0;
  upper->Rot1 = 2.0;
  auto* third = Element<SetUserLayer>(77);
  third->Rot1 = 3.0;
  Build(0, {Layer(kSi, 0), lower, third, upper});
  Point(0, 0, 5000.0f, 70.0f);
  double y[2];
  CalcAll(y);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(UserValueStore::Get(1), 1.0);  // the lower element came last
  EXPECT_EQ(UserValueStore::Get(3), 3.0);
  UserValueStore::ResetForTests();
}

TEST_F(OptSysChainTest, APointLeavesTheElementsAsItFoundThem) {
  const System sys = BuildSystem();
  auto [pol, ret, cm, rot] = sys;
  ret->CalcAng2 = 0.5;
  ret->typeOverload = 4;
  ret->SetRef(16, new FixedEpsLayer({12.0, 0.0}));  // the rotation from a layer
  cm->SetRef(2, new FixedEpsLayer({1.2, 0.0}));
  cm->ambientOverride = cm->refLayer[2];
  const OptSysLayer* elements[4] = {pol, ret, cm, rot};
  // Every field of each element from its version to the medium of the angle.
  auto bytes = [&] {
    std::vector<std::vector<unsigned char>> out;
    for (const OptSysLayer* e : elements)
      out.emplace_back(reinterpret_cast<const unsigned char*>(&e->version),
                       reinterpret_cast<const unsigned char*>(&e->ambientOverride + 1));
    return out;
  };
  const auto before = bytes();
  double y[2];
  CalcAll(y);
  ASSERT_EQ(FloatErrorFlag.load(), 0) << (boxes.empty() ? "" : boxes.back());
  EXPECT_EQ(CalcCx().IncidenceMediumLayer, nullptr);
  EXPECT_TRUE(bytes() == before);
}

// A film whose index is 1.5 + 0.1 USER(1): a value an element set is seen
// where the formula is evaluated.
class UserValueChainTest : public OptSysChainTest {
 protected:
  void SetUp() override {
    OptSysChainTest::SetUp();
    UserValueStore::ResetForTests();
    auto film = std::make_unique<UserLayer>();
    ParamEquation_SetText(&film->first, "1.5+0.1*USER(1)");
    ParamEquation_SetText(&film->second, "0.001");
    ASSERT_EQ(Equation_Compile(&film->first, nullptr, nullptr), 1);
    ASSERT_EQ(Equation_Compile(&film->second, nullptr, nullptr), 1);
    film->thickness = 900.0;
    film->cacheOn = 0;  // as the layer's own compile leaves a formula reading USER(
    film_ = film.get();
    owned_.push_back(std::move(film));
    // Model 2: the film on silicon, named by a calcmod element of model 1.
    Build(1, {Layer(kSi, 0), film_});
    calcmod_ = Element<CalcModLayer>();
    calcmod_->sampleModel = 2;
  }
  void TearDown() override {
    UserValueStore::ResetForTests();
    OptSysChainTest::TearDown();
  }
  // Model 1 without setters: point k with user1 = u (the program's value).
  double Reference(int k, double u) {
    Build(0, {Layer(kSi, 0), calcmod_});
    PrepareAll();
    UserValueStore::SetUser1(u);
    double y[2];
    CalcGenPoint(y, &Models[0], &set_, k, 0);
    EXPECT_EQ(FloatErrorFlag.load(), 0);
    UserValueStore::ResetForTests();
    return y[0];
  }
  void PrepareAll() {
    for (int k = 0; k < 2; ++k) PrepareModelsAndInvalidate(CalcCx(), &Models[k]);
  }
  UserLayer* film_ = nullptr;
  CalcModLayer* calcmod_ = nullptr;
};

TEST_F(UserValueChainTest, AValueSetBelowTheSampleHoldsForTheNextPoint) {
  // The same point twice, then another wavelength.
  Point(0, 0, 5000.0f, 70.0f);
  Point(1, 0, 5000.0f, 70.0f);
  Point(2, 0, 6000.0f, 65.0f);
  set_.numPoints = 3;
  const double start[3] = {Reference(0, 0.0), Reference(1, 0.0), Reference(2, 0.0)};
  const double set[3] = {Reference(0, 2.0), Reference(1, 2.0), Reference(2, 2.0)};
  ASSERT_NE(start[1], set[1]);
  // The setter is evaluated after the sample model (lower in the list): the
  // first point sees the value before it, the later ones the value it set.
  // (The chain turns the setter's identity by its Rot1, the value, on both
  // sides: equal to rounding.)
  auto* setter = Element<SetUserLayer>(59);
  setter->Rot1 = 2.0;
  Build(0, {Layer(kSi, 0), setter, calcmod_});
  PrepareAll();

  // The program's context, point by point: the value goes back to the
  // program's values when each point ends.
  double y[2];
  for (int k = 0; k < 3; ++k) {
    CalcGenPoint(y, &Models[0], &set_, k, 0);
    ASSERT_EQ(FloatErrorFlag.load(), 0) << (boxes.empty() ? "" : boxes.back());
    EXPECT_NEAR(y[0], k == 0 ? start[0] : set[k], 1e-10) << k;
  }
  EXPECT_EQ(UserValueStore::Get(1), 2.0);

  // A context of a thread of its own, one run: the value holds from point
  // to point in the context, and the program's values stay as they were.
  UserValueStore::ResetForTests();
  auto cx = std::make_unique<CalcContext>();
  CalcContext::MakePrivate(*cx);
  double run[6];
  ASSERT_EQ(CalcGenPoints(*cx, run, &Models[0], &set_, 0, 3, 0), 3);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(run[2 * k], k == 0 ? start[0] : set[k], 1e-10) << k;
  EXPECT_EQ(ElementUserValue(*cx, 1), 2.0);
  EXPECT_EQ(UserValueStore::Get(1), 0.0);
  // Its next run goes on from its own value.
  ASSERT_EQ(CalcGenPoints(*cx, run, &Models[0], &set_, 0, 1, 0), 1);
  EXPECT_NEAR(run[0], set[0], 1e-10);
}

TEST_F(UserValueChainTest, SetUser3BeforeAnyUserValueAndTwoSettersInOrder) {
  // The film reads user3 (no list exists yet), two setuser elements of
  // user1 above it: the lower one is evaluated later and its value is the
  // one left; the setuser3 element above the sample is seen at once.
  ParamEquation_SetText(&film_->first, "1.5+0.1*USER(3)+0.01*USER(1)");
  ASSERT_EQ(Equation_Compile(&film_->first, nullptr, nullptr), 1);
  Point(0, 0, 5000.0f, 70.0f);
  set_.numPoints = 1;
  auto* upper = Element<SetUserLayer>(59);
  auto* lower = Element<SetUserLayer>(59);
  auto* third = Element<SetUserLayer>(77);
  upper->Rot1 = 5.0;
  lower->Rot1 = 1.0;
  third->Rot1 = 2.0;
  Build(0, {Layer(kSi, 0), calcmod_, lower, third, upper});
  PrepareAll();
  ASSERT_EQ(UserValueStore::ListSize(), 0);
  double y[2];
  CalcGenPoint(y, &Models[0], &set_, 0, 0);
  ASSERT_EQ(FloatErrorFlag.load(), 0) << (boxes.empty() ? "" : boxes.back());
  EXPECT_EQ(UserValueStore::Get(1), 1.0);
  EXPECT_EQ(UserValueStore::Get(3), 2.0);
  EXPECT_EQ(UserValueStore::ListSize(), 11);
  // The sample saw user3 = 2 and the lower setter's user1 = 1: the
  // index 1.5 + 0.2 + 0.01 of a film read with those values set beforehand.
  ParamEquation_SetText(&film_->first, "1.71");
  ASSERT_EQ(Equation_Compile(&film_->first, nullptr, nullptr), 1);
  EXPECT_NEAR(y[0], Reference(0, 0.0), 1e-12);
}

TEST_F(UserValueChainTest, TwoThreadsWithTheirOwnContextsGiveTheBitsOfOne) {
  // The setter below the sample: each context's points depend on its own
  // earlier ones. One thread computes the run, then two threads at once.
  for (int k = 0; k < 16; ++k) Point(k, k % 3 == 0 ? 1 : 0, 4000.0f + 150.0f * k, 55.0f + k);
  auto* setter = Element<SetUserLayer>(59);
  setter->Rot1 = 2.0;
  auto* field = Element<SetHFieldLayer>();
  field->Rot1 = 0.5;
  Build(0, {Layer(kSi, 0), setter, field, calcmod_});
  PrepareAll();
  const auto run = [&](std::vector<double>& y) {
    auto cx = std::make_unique<CalcContext>();
    y.assign(5 * 32, 0.0);
    for (int r = 0; r < 5; ++r)
      if (CalcGenPoints(*cx, y.data() + 32 * r, &Models[0], &set_, 0, 16, 0) != 16) return false;
    return ElementField(*cx).magField == 0.5;
  };
  std::vector<double> one, results[2];
  ASSERT_TRUE(run(one));
  bool ok[2] = {false, false};
  std::thread a([&] { ok[0] = run(results[0]); }), b([&] { ok[1] = run(results[1]); });
  a.join();
  b.join();
  for (int t = 0; t < 2; ++t) {
    EXPECT_TRUE(ok[t]) << t;
    EXPECT_EQ(std::memcmp(results[t].data(), one.data(), one.size() * sizeof(double)), 0) << t;
  }
  // No thread of its own wrote the program's values.
  EXPECT_EQ(UserValueStore::Get(1), 0.0);
  EXPECT_EQ(GlobalMagneticField.magField, 0.0);
}

}  // namespace
