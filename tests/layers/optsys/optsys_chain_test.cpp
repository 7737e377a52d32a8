// Elements in the point calculation: models that name each other, value
// setters in the order of the layer list, and a point that leaves the
// elements as it found them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "hardware/psg/user_values/user_value_store.h"
#include "layers/optsys/optsys_elements.h"
#include "model/element_chain.h"
#include "model/patterning_layer.h"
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
  // The sixteen Mueller-matrix types of the point: each element over m11.
  for (int k = 1; k < 16; ++k) {
    Point(0, 68 + k, 5000.0f, 70.0f);
    double y[2];
    CalcAll(y);
    ASSERT_EQ(FloatErrorFlag.load(), 0) << k;
    EXPECT_NEAR(y[0], kSystem[k] / kSystem[0], 1e-10) << k;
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

}  // namespace
