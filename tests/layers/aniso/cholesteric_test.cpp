// The cholesteric kinds 19 and 51 against the independent staircase of
// fixtures/cholesteric_staircase.py (the helix cut into slabs, each through
// scipy's matrix exponential of its own Berreman matrix), the Bragg band,
// and the kernels' own cases: the untwisted layer, a negative thickness, the
// isotropic fallback, the semi-infinite medium, the in-plane wave vector
// ignored by kind 19 and the test log under its switch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/float_error.h"
#include "core/spectral_units.h"
#include "layers/aniso/biaxial_layer.h"
#include "layers/aniso/cholesteric.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_hooks.h"
#include "model/optics/complex_ops.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/model_calculator.h"
#include "model/optics/stack_eval.h"
#include "tests/layers/aniso/optics_fixture.h"
#include "tests/model/test_layers.h"
#include "tests/support/test_home.h"

namespace {

using namespace cops;
using ::MaxDiff;

struct NormalRow {
  double turns, d, wvl, errT, errM;
  double t[32];
  double mr[16], mt[16], mrOpposite[16], mtOpposite[16];
};
const NormalRow kNormal[] = {
#define CHOLESTERIC_NORMAL
#include "tests/layers/aniso/fixtures/cholesteric_staircase.inc"
#undef CHOLESTERIC_NORMAL
};
struct ObliqueRow {
  double d, turns, wvl, phi, theta, psi, errT;
  double t[32];
};
const ObliqueRow kOblique[] = {
#include "tests/layers/aniso/fixtures/cholesteric_staircase.inc"
};

constexpr double kNs = 1.52;

CMat4 FromRow(const double* t) {
  CMat4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = {t[2 * i], t[2 * i + 1]};
  return m;
}

// Reflection and transmission Mueller matrices of the layer between vacuum
// and the substrate at normal incidence, as the fixture forms them.
void Muellers(const CMat4& t, RMat4& mr, RMat4& mt) {
  // The substrate's forward waves: s (0, 1, -ns, 0) and p (1, 0, 0, ns).
  Complex f[4][2];
  for (int r = 0; r < 4; ++r) {
    const Complex* row = &t.m[4 * r];
    f[r][0] = row[1] - kNs * row[2];
    f[r][1] = row[0] + kNs * row[3];
  }
  Complex inc[2][2], ref[2][2];
  for (int c = 0; c < 2; ++c) {
    inc[0][c] = 0.5 * (f[1][c] - f[2][c]);
    inc[1][c] = 0.5 * (f[0][c] + f[3][c]);
    ref[0][c] = 0.5 * (f[1][c] + f[2][c]);
    ref[1][c] = 0.5 * (f[3][c] - f[0][c]);
  }
  const Complex w = 1.0 / (inc[0][0] * inc[1][1] - inc[0][1] * inc[1][0]);
  const Complex inv[2][2] = {{inc[1][1] * w, -(inc[0][1] * w)}, {-(inc[1][0] * w), inc[0][0] * w}};
  Complex r[2][2];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) r[i][j] = ref[i][0] * inv[0][j] + ref[i][1] * inv[1][j];
  auto jones = [](const Complex(&x)[2][2]) {
    JonesMatrix j;
    j.e[0] = x[1][1];
    j.e[1] = x[1][0];
    j.e[2] = x[0][1];
    j.e[3] = x[0][0];
    return j;
  };
  MuellerFromJones(0, mr, jones(r));
  MuellerFromJones(0, mt, jones(inv));
}

double MaxDiff(const RMat4& a, const double* b) {
  double worst = 0.0;
  for (int i = 0; i < 16; ++i) worst = std::fmax(worst, std::fabs(a.m[i] - b[i]));
  return worst;
}

class Cholesteric : public AnisoOpticsTest {
 protected:
  void TearDown() override {
    CholestericLogOn = 0;
    AnisoOpticsTest::TearDown();
  }

  // The fixture's liquid crystal: ordinary 1.5, extraordinary 1.7, the
  // extraordinary axis in the plane.
  static void Fill(BiaxialLayer& layer, double turns, double phi = 10.0, double theta = 90.0,
                   double psi = 0.0) {
    layer.anisoType = 1;
    layer.SetMaterial(0, new FixedEpsLayer({2.25, 0.0005}));
    layer.SetMaterial(1, new FixedEpsLayer({2.89, 0.0005}));
    layer.phi = phi;
    layer.theta = theta;
    layer.psi = psi;
    layer.turns = turns;
  }

  CMat4 Transfer(BiaxialLayer& layer, double wvl, double d, double kx) {
    CalcContext& cx = CalcCx();
    cx.CalcWavelength = wvl;
    cx.CalcInvWavelength = 1.0 / wvl;
    cx.InPlaneTerm = kx * kx;
    CMat4 out{};
    EXPECT_EQ(layer.PackDelta(cx, wvl, d, kx, &out), 1);
    EXPECT_EQ(FloatErrorFlag.load(), 0);
    return out;
  }
};

TEST_F(Cholesteric, NormalIncidenceMatchesTheStaircase) {
  for (const NormalRow& row : kNormal) {
    BiaxialLayer layer(19);
    Fill(layer, row.turns);
    const CMat4 t = Transfer(layer, row.wvl, row.d, 0.0);
    const std::string what = std::to_string(row.turns) + " turns at " + std::to_string(row.wvl);
    EXPECT_LE(MaxDiff(t, FromRow(row.t)), row.errT + 1e-12) << what;
    RMat4 mr, mt;
    Muellers(t, mr, mt);
    EXPECT_LE(MaxDiff(mr, row.mr), row.errM + 1e-12) << what;
    EXPECT_LE(MaxDiff(mt, row.mt), row.errM + 1e-12) << what;
    if (row.turns >= 3.0) {
      // The helix turning the other way is another sample.
      EXPECT_GT(MaxDiff(mr, row.mrOpposite) + MaxDiff(mt, row.mtOpposite), 100.0 * row.errM)
          << what;
    }
    // Kind 51 at normal incidence is kind 19.
    BiaxialLayer enhanced(51);
    Fill(enhanced, row.turns);
    EXPECT_LE(MaxDiff(Transfer(enhanced, row.wvl, row.d, 0.0), t), 1e-10) << what;
  }
}

// Circular light of one handedness is reflected inside the band from no P to
// ne P (4500 to 5100 Angstrom) and the other passes; the other helix
// reflects the other one; outside the band neither is reflected.
TEST_F(Cholesteric, BraggBandReflectsOneCircularPolarisation) {
  for (const NormalRow& row : kNormal) {
    if (row.turns != 10.25) continue;
    BiaxialLayer layer(19);
    Fill(layer, row.turns);
    RMat4 mr, mt;
    Muellers(Transfer(layer, row.wvl, row.d, 0.0), mr, mt);
    const double plus = mr.m[0] + mr.m[3], minus = mr.m[0] - mr.m[3];
    const double oPlus = row.mrOpposite[0] + row.mrOpposite[3];
    const double oMinus = row.mrOpposite[0] - row.mrOpposite[3];
    if (row.wvl > 4500.0 && row.wvl < 5100.0) {
      EXPECT_GT(plus, 0.9);
      EXPECT_LT(minus, 0.1);
      EXPECT_GT(oMinus, 0.9);
      EXPECT_LT(oPlus, 0.1);
    } else {
      EXPECT_LT(plus, 0.1);
      EXPECT_LT(minus, 0.1);
    }
  }
}

TEST_F(Cholesteric, ObliqueIncidenceMatchesTheStaircase) {
  const double kx = std::sin(60.0 * 3.14159265358979323846 / 180.0);
  for (const ObliqueRow& row : kOblique) {
    BiaxialLayer layer(51);
    Fill(layer, row.turns, row.phi, row.theta, row.psi);
    const CMat4 t = Transfer(layer, row.wvl, row.d, kx);
    EXPECT_LE(MaxDiff(t, FromRow(row.t)), row.errT) << row.d;
    // Only the thickness's size counts.
    EXPECT_LE(MaxDiff(Transfer(layer, row.wvl, -row.d, kx), t), 1e-12) << row.d;
  }
}

// Turns 0: the untwisted layer, as the general path computes it; also with
// the axis along the normal (in-plane isotropic: the closed form's
// eigenvalues coincide).
TEST_F(Cholesteric, NoTurnsIsTheUntwistedLayer) {
  const double kx = 0.7;
  for (int kind : {19, 51, -19, -51}) {
    BiaxialLayer layer(std::abs(kind)), plain(18);
    const double theta = kind > 0 ? 70.0 : 0.0;
    Fill(layer, 0.0, 10.0, theta, 20.0);
    Fill(plain, 0.0, 10.0, theta, 20.0);
    const double k = std::abs(kind) == 19 ? 0.0 : kx;
    const CMat4 t = Transfer(layer, 5000.0, 1200.0, k);
    CalcContext& cx = CalcCx();
    cx.FrontOnly = 0;
    cx.StackScale = 1.0;
    for (int i = 0; i < 16; ++i) cx.StackMatrix.m[i] = i % 5 == 0 ? kOne : kZero;
    cx.CalcAngle = 30.0;
    cx.InPlaneTerm = k * k;
    cx.InPlaneRootKey = -1.0;
    LayerTransfer4x4Exp(cx, &plain, 1200.0);
    // The stack holds the true product times StackScale.
    CMat4 expected;
    CMat4Scale(1.0 / cx.StackScale, cx.StackMatrix, expected);
    EXPECT_LE(MaxDiff(t, expected), 1e-11) << kind;
  }
}

TEST_F(Cholesteric, KindNineteenIgnoresKxAndRunsBackWithANegativeThickness) {
  BiaxialLayer layer(19);
  Fill(layer, 3.0);
  const CMat4 t = Transfer(layer, 5000.0, 9000.0, 0.0);
  const CMat4 oblique = Transfer(layer, 5000.0, 9000.0, 0.8);
  EXPECT_EQ(MaxDiff(t, oblique), 0.0);
  // Whole turns leave no turn of the frame: the negative thickness undoes
  // the positive one.
  const CMat4 back = Transfer(layer, 5000.0, -9000.0, 0.0);
  CMat4 product;
  CMat4Mul(t, back, product);
  CMat4 identity{};
  for (int i = 0; i < 4; ++i) identity.m[5 * i] = kOne;
  EXPECT_LE(MaxDiff(product, identity), 1e-10);
}

// As a semi-infinite medium (no thickness, so no turn rate) a cholesteric
// layer is its untwisted tensor.
TEST_F(Cholesteric, SemiInfiniteMediumIsTheUntwistedTensor) {
  for (int kind : {19, 51}) {
    BiaxialLayer layer(kind), plain(18);
    Fill(layer, 3.0, 10.0, 70.0, 20.0);
    Fill(plain, 3.0, 10.0, 70.0, 20.0);
    CalcContext& cx = CalcCx();
    cx.InPlaneTerm = 0.36;
    CMat4 a{}, b{};
    Complex qa[4], qb[4];
    const int ra = layer.PackEigen(cx, 5000.0, 0.6, &a, qa);
    EXPECT_EQ(ra, plain.PackEigen(cx, 5000.0, 0.6, &b, qb));
    EXPECT_EQ(MaxDiff(a, b), 0.0) << kind;
  }
}

TEST_F(Cholesteric, IsotropicLayerTakesTheClosedForm) {
  for (int kind : {19, 51}) {
    BiaxialLayer layer(kind);
    layer.anisoType = 0;
    layer.SetMaterial(0, new FixedEpsLayer({2.25, 0.01}));
    layer.turns = 2.0;
    CalcContext& cx = CalcCx();
    cx.InPlaneTerm = 0.25;
    cx.StackScale = 1.0;
    CMat4 out{}, expected{};
    ASSERT_EQ(layer.PackDelta(cx, 5000.0, 700.0, 0.5, &out), 1);
    const double scale = cx.StackScale;
    cx.StackScale = 1.0;
    LayerPackDelta(cx, &layer, 5000.0, 700.0, 0.5, &expected);
    EXPECT_EQ(scale, cx.StackScale);
    EXPECT_EQ(MaxDiff(out, expected), 0.0) << kind;
  }
}

TEST_F(Cholesteric, TestLogOnlyUnderItsSwitch) {
  zt::TestHome home;
  BiaxialLayer layer(51);
  Fill(layer, 1.5);
  const CMat4 quiet = Transfer(layer, 5000.0, 4500.0, 0.5);
  EXPECT_EQ(zt::ReadFileBytes(home.file("chiral.log")), "");
  CholestericLogOn = 1;
  const CMat4 logged = Transfer(layer, 5000.0, 4500.0, 0.5);
  EXPECT_EQ(MaxDiff(quiet, logged), 0.0);
  const std::string log = zt::ReadFileBytes(home.file("chiral.log"));
  EXPECT_EQ(log.rfind("\n\n\n\nwvl=5000.0 \xC3\x85\nkx=0.5000000000\nthick=4500.0 \xC3\x85\n"
                      "pitch=1.500 turns\n\ntensor=\n",
                      0),
            0u);
  for (const char* name : {"\nn(eqn59)=1.6666666667\n", "\nU=\n", "\nWminus=\n", "\ndel[3]=\n",
                           "\nt[3]=\n", "squiggle(eqn68)=-9.4247779608\n\n", "\nTp(eqn68a)=\n"})
    EXPECT_NE(log.find(name), std::string::npos) << name;
  char first[64];
  std::snprintf(first, sizeof first, "Tp(eqn65)=\n%.10f+i%.10f  ", logged.m[0].re, logged.m[0].im);
  EXPECT_NE(log.find(first), std::string::npos);
}

}  // namespace
