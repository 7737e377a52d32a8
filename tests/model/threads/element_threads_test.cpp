// Two threads, each with a calculation context of its own, compute the
// points of an optical system at the same time: a calcmod element naming a
// sample model (evaluated three times for a multiple-pass type, with the
// element's back-side reflections) and a patterning element mixing two
// models (computed ideal and unpatterned). What the elements change of the
// models they evaluate lives in the context: under ThreadSanitizer a write
// to a model's options would be reported, and a thread reading the other's
// change would lose the bits of one.
#include "model/optics/calc_context.h"
#include "model/optics/opt_sys_layer.h"
#include "model/optics/patterning_layer.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

constexpr Complex kSi{3.875, 0.016};

class ElementThreadsTest : public GenCalcTest {
 protected:
  template <class T>
  T* Element() {
    auto e = std::make_unique<T>();
    T* raw = e.get();
    owned_.push_back(std::move(e));
    return raw;
  }
  // The first type of the given class and side that needs no special
  // calculation.
  static int TypeOf(int typeClass, int side) {
    for (int t = 0; t < kDataTypeCount; ++t)
      if (DataTypes[t].typeClass == typeClass && (DataTypes[t].sideMask & 15) == side &&
          !DataTypes[t].specialCalc)
        return t;
    return -1;
  }
};

TEST_F(ElementThreadsTest, TwoThreadsComputeAnOpticalSystemWithTheBitsOfOne) {
  // Model 2: a film on silicon averaged over its bandwidth, with back-side
  // reflections of its own; models 3 and 4: two films each.
  Model& sample = Build(1, {Layer(kSi, 0), Layer({1.457, 0.0}, 900.0)});
  sample.options.BackRefl = 0.5;
  sample.options.NonIdealMode = 2;
  sample.options.BndWidth = 2.0;
  ModelOptions_SetupAvgWindow(sample.options);
  for (int slot = 2; slot < 4; ++slot)
    Build(slot,
          {Layer(kSi, 0), Layer({1.457, 0.0}, 600.0 + 100.0 * slot), Layer({2.05, 0.01}, 300.0)});
  auto* calcmod = Element<OptSysLayer>();
  calcmod->sampleModel = 2;
  calcmod->fixedToSystem = 0;
  auto* pattern = Element<PatterningLayer>();
  pattern->mixtures[0].entries[0].model = 3;
  pattern->mixtures[0].entries[1] = {4, 40.0};
  pattern->mixtures[1].entries[0].model = 4;
  pattern->mixtures[1].incoherentFraction = 30.0;
  pattern->Patterning_Normalize();
  Build(0, {Layer(kSi, 0), pattern, calcmod});

  const int types[] = {0, 1, 78, TypeOf(1, 2), TypeOf(1, 4), TypeOf(1, 8)};
  for (int k = 0; k < 16; ++k) {
    const int type = types[k % 6];
    ASSERT_GE(type, 0) << k;
    Point(k, type, 4000.0f + 150.0f * k, 55.0f + 1.5f * k).value2 = 90.0f;
  }
  for (int slot = 0; slot < 4; ++slot) PrepareModelsAndInvalidate(CalcCx(), &Models[slot]);
  ExpectTwoThreadsGiveTheBitsOfOne([](int) -> Model& { return Models[0]; }, 10);
  // The sample model keeps its own options.
  EXPECT_EQ(sample.options.BackRefl, 0.5);
  EXPECT_EQ(sample.options.NonIdealMode, 2);
}

}  // namespace
