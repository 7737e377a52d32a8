// Each classic dispersion layer as the substrate of a model gives Psi and
// Delta through the point calculation; for a bare substrate the pseudo
// dielectric function of those angles is the layer's own epsilon (the
// two-phase inversion, a closed form independent of the stack code).
#include <cmath>

#include "model/optics/calc_context.h"
#include "core/interface_optics.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/drude_layer.h"
#include "layers/dispersion/kkmat_layer.h"
#include "layers/dispersion/osc_layer.h"
#include "layers/dispersion/psemi_layer.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

class ClassicPointCalc : public GenCalcTest {
 protected:
  void Check(LayerBase& layer, float wvl) {
    SCOPED_TRACE(layer.kind);
    Build(0, {&layer});
    Models[0].options.EllipsometerType = 1;
    Point(0, 0, wvl, 70.0f);
    double y[2] = {};
    Calc(0, y);
    ASSERT_EQ(FloatErrorFlag.load(), 0);
    const Complex inverted = PseudoEpsilon(y[0], y[1], 70.0);
    Complex own{};
    layer.GetEpsilon(TheCalcContext, &own, wvl);
    EXPECT_NEAR(inverted.re, own.re, 1e-8 * (1.0 + std::fabs(own.re)));
    EXPECT_NEAR(inverted.im, own.im, 1e-8 * (1.0 + std::fabs(own.re)));
  }
};

TEST_F(ClassicPointCalc, EveryKindGivesPsiAndDelta) {
  CauchyLayer cauchy;
  cauchy.kAmp = 0.1;
  Check(cauchy, 4500.0f);
  CauchyLayer delN(74);
  delN.A = 2.0;
  Check(delN, 6328.0f);
  OscLayer osc;
  osc.Am[0] = 20.0;
  osc.En[0] = 3.5;
  osc.Br[0] = 0.4;
  Check(osc, 3800.0f);
  DrudeLayer drude;
  drude.rho = 1e-3;
  drude.tau = 10.0;
  auto* base = new CauchyLayer();
  base->A = 3.0;
  drude.SetReference(base);
  Check(drude, 9000.0f);
  PSemiLayer psemi;
  psemi.Enabled[6] = psemi.Enabled[7] = 1;
  psemi.Disc[7] = 999.0;
  psemi.PoleMag = 20.0;
  Check(psemi, 4000.0f);
  KkMatLayer kk;
  auto* inner = new OscLayer();
  inner->Am[0] = 10.0;
  inner->En[0] = 3.0;
  inner->Br[0] = 0.5;
  kk.SetMaterial(inner);
  kk.rangeEnd1 = 12400.0 / 0.5;
  kk.rangeEnd2 = 12400.0 / 10.0;
  Check(kk, 5000.0f);
}

}  // namespace
