// The share of the light reflected and absorbed in each layer, against an
// independent characteristic-matrix calculation
// (fixtures/absorption_reference.py).
#include "model/absorption.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "core/fit_port.h"
#include "core/float_error.h"
#include "model/optics/calc_context.h"
#include "model/calc_publish.h"
#include "model/optics/model_prepare.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

struct RefLayer {
  double n, k, d;
};
struct AbsCase {
  float wvl, angle;
  double subN, subK;
  int count;
  RefLayer layers[3];
  double rp, rs;
  double ap[4], as[4];  // substrate first
};
const AbsCase kCases[] = {
#include "tests/model/fixtures/absorption_reference.inc"
};

class Absorption : public GenCalcTest {
 protected:
  void SetUp() override {
    GenCalcTest::SetUp();
    AbsorptionReset();
    // The calculation prepares every model slot in use: here only the first
    // holds a stack.
    ModelsInUseCount = 1;
  }
  void TearDown() override {
    AbsorptionReset();
    GenCalcTest::TearDown();
  }
  Model& Stack(const AbsCase& c) {
    std::vector<LayerBase*> stack{Layer({c.subN, c.subK}, 0.0)};
    for (int i = 0; i < c.count; ++i) stack.push_back(Layer({c.layers[i].n, c.layers[i].k}, c.layers[i].d));
    return Build(0, stack);
  }
  DataPoint At(float wvl, float angle) {
    DataPoint p{};
    p.selected = 1;
    p.ellipsometerType = 1;
    p.type = 3;  // the absorption report's point: a type that forms the transmission
    p.wvl = wvl;
    p.angle = angle;
    return p;
  }
};

TEST_F(Absorption, ReflectedAndAbsorbedSharesMatchTheTransferMatrix) {
  for (const AbsCase& c : kCases) {
    Model& m = Stack(c);
    EXPECT_EQ(AbsorptionCalc(CalcCx(), &m, &set_, At(c.wvl, c.angle)), 0)
        << c.wvl << " " << c.angle;
    EXPECT_NEAR(AbsIncidentFlux[0].re, 1.0, 1e-12);
    EXPECT_NEAR(AbsIncidentFlux[1].re, 1.0, 1e-12);
    EXPECT_NEAR(-AbsReflectedFlux[0].re, c.rp, 1e-10) << c.wvl << " " << c.angle;
    EXPECT_NEAR(-AbsReflectedFlux[1].re, c.rs, 1e-10) << c.wvl << " " << c.angle;
    double sum_p = 0, sum_s = 0;
    for (int i = 0; i <= c.count; ++i) {
      const LayerBase* l = Model_Layer(m, i);
      EXPECT_NEAR(l->calcE[0].re, c.ap[i], 1e-10) << "layer " << i << " of case " << c.wvl << " " << c.angle;
      EXPECT_NEAR(l->calcE[1].re, c.as[i], 1e-10) << "layer " << i << " of case " << c.wvl << " " << c.angle;
      sum_p += l->calcE[0].re;
      sum_s += l->calcE[1].re;
    }
    // Energy balance: R + every absorbed share (the substrate's is what is
    // transmitted into it) = 1.
    EXPECT_NEAR(c.rp + sum_p, 1.0, 1e-10);
    EXPECT_NEAR(c.rs + sum_s, 1.0, 1e-10);
  }
}

TEST_F(Absorption, TheFirstBalanceFailureOfARunIsDumpedOnce) {
  // A Psi/Delta point forms no transmission, so nothing reaches the layers
  // and the balance fails; the count says how many failed.
  const AbsCase& c = kCases[0];
  Model& m = Stack(c);
  DataPoint front_only = At(c.wvl, c.angle);
  front_only.type = 0;
  EXPECT_EQ(AbsorptionCalc(CalcCx(), &m, &set_, front_only), -1);
  EXPECT_EQ(AbsProblemCount, 1);
  const std::string log = zt::ReadFileBytes(home_.file("diagnose.log"));
  EXPECT_NE(log.find("AbsorptionCalc Problem"), std::string::npos);
  EXPECT_EQ(AbsorptionCalc(CalcCx(), &m, &set_, front_only), -1);
  EXPECT_EQ(AbsProblemCount, 2);
  EXPECT_EQ(zt::ReadFileBytes(home_.file("diagnose.log")), log);
}

// The balance reads and writes no error flag: a point that fails (here the
// model's null layer fails the preparation, code 103) goes to the publisher
// it is given, and only the program's entry puts the code into the flag.
TEST_F(Absorption, AFailedPointGoesToItsPublisherAndTheFlagOnlyThroughTheProgramsEntry) {
  const AbsCase* film = std::find_if(std::begin(kCases), std::end(kCases),
                                     [](const AbsCase& k) { return k.count >= 1; });
  ASSERT_NE(film, std::end(kCases));
  const AbsCase& c = *film;
  Model& m = Stack(c);
  stacks_[0][1] = nullptr;
  static int published;
  published = 0;
  auto own = std::make_unique<CalcContext>();
  AbsorptionCalcPublishing(
      *own, &m, &set_, At(c.wvl, c.angle),
      [](CalcContext& cx) { PrepareModelsStatus(cx, nullptr); },
      [](const CalcStatus& status) { published = status.code; });
  EXPECT_EQ(published, 103);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  AbsorptionCalc(CalcCx(), &m, &set_, At(c.wvl, c.angle));
  EXPECT_EQ(FloatErrorFlag.load(), 103);
}

}  // namespace
