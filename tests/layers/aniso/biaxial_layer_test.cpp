// The anisotropic layer kinds: tilt angles to Euler angles, the triclinic
// lattice, principal values and tensor assembly, the free-carrier tensor,
// option keys and fit parameters, the 4x4 optics of a uniaxial layer made of
// two materials against the independent Berreman reference, and model-file
// round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/float_error.h"
#include "core/ports.h"
#include "core/spectral_units.h"
#include "model/calc_publish.h"
#include "model/layer_companions.h"
#include "layers/aniso/aniso_layers.h"
#include "layers/aniso/biaxial_layer.h"
#include "layers/aniso/mo_biaxial_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_hooks.h"
#include "model/optics/element_values.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/model_calculator.h"
#include "model/model_file.h"
#include "model/optics/model_prepare.h"
#include "model/optics/stack_eval.h"
#include "tests/model/test_layers.h"
#include "tests/model/test_model_env.h"
#include "tests/support/test_paths.h"

namespace {

// Real and imaginary parts are each held to the tolerance on their own. A tolerance of 0 asks for
// equal values, which the tests use where a number should pass through without arithmetic.
void ExpectNear(Complex a, Complex b, double tol, const std::string& what) {
  EXPECT_NEAR(a.re, b.re, tol) << what;
  EXPECT_NEAR(a.im, b.im, tol) << what;
}

// Allocates a constant-epsilon material for SetMaterial; the tests keep no pointer to it and do
// not delete it.
FixedEpsLayer* Eps(double re, double im = 0.0) { return new FixedEpsLayer({re, im}); }

// The polar angle follows tan² theta = tan² thetaX + tan² thetaY, and psi is the direction of the
// tilt, with phi = phi2 - psi. For 5, 20, 30: the root of 0.1325 + 0.3333 is 0.6825, so theta is
// 34.31; psi = atan(0.3640 / 0.5774) = 32.23 and phi = 5 - 32.23 = -27.23. A negative thetaY alone
// gives a negative theta instead of turning phi by 180 degrees.
TEST(BiaxialLayer, TiltAnglesGiveEulerAngles) {
  struct Case {
    double phi2, thetaX, thetaY;
    double phi, theta, psi;
  };
  const Case cases[] = {
      {12.0, 0.0, 0.0, 12.0, 0.0, 0.0},
      {0.0, 0.0, 30.0, 0.0, 30.0, 0.0},
      {0.0, 0.0, -30.0, 0.0, -30.0, 0.0},
      {0.0, 20.0, 0.0, -90.0, 20.0, 90.0},
      {5.0, 20.0, 30.0, -27.227944, 34.313577, 32.227944},
  };
  for (const Case& c : cases) {
    BiaxialLayer layer(21);
    layer.phi2 = c.phi2;
    layer.thetaX = c.thetaX;
    layer.thetaY = c.thetaY;
    OrientationRecord rec;
    // The sample azimuth goes into its own field of the record and is not added to phi: the first
    // case still expects phi = 12, not 19.
    const double azimuth = 7.0;
    layer.GetOrientation(CalcCx(), &azimuth, &rec);
    EXPECT_NEAR(rec.angle[0], c.phi, 1e-6) << c.thetaX << " " << c.thetaY;
    EXPECT_NEAR(rec.angle[1], c.theta, 1e-6) << c.thetaX << " " << c.thetaY;
    EXPECT_NEAR(rec.angle[2], c.psi, 1e-6) << c.thetaX << " " << c.thetaY;
    EXPECT_EQ(rec.azimuthOffset, 7.0);
  }
}

// The first vector lies in the x-z plane and both vectors have unit length, with the third along
// z. Alpha is the angle of the first to z, beta that of the second to z, and gamma the angle
// between the two. Either the angles or the components are the input, chosen by latticeDefMode,
// and SyncLattice derives the others.
TEST(BiaxialLayer, TriclinicLatticeFromAnglesAndFromComponents) {
  BiaxialLayer byAngles(70);
  byAngles.alpha = 60.0;
  byAngles.beta = 70.0;
  byAngles.gamma = 80.0;
  byAngles.SyncLattice(true);
  EXPECT_NEAR(byAngles.a[2], 0.5, 1e-6);
  EXPECT_NEAR(byAngles.a[0], 0.866025, 1e-6);
  EXPECT_NEAR(byAngles.b[2], 0.342020, 1e-6);
  // From the dot product of the two vectors: b[0] = (cos gamma - a[2] b[2]) / a[0] = (0.173648 -
  // 0.171010) / 0.866025 = 0.003046. Then b[1] completes the unit length.
  EXPECT_NEAR(byAngles.b[0], 0.003046, 1e-6);
  EXPECT_NEAR(byAngles.b[1], 0.939688, 1e-6);

  // Only a[2], b[0] and b[2] are free. The rest follows from unit length: a[0] = sqrt(1 - 0.25)
  // and b[1] = sqrt(1 - 0.09 - 0.16), both 0.866025. Gamma is the arc cosine of 0.866025 * 0.3 +
  // 0.5 * 0.4 = 0.4598, which is 62.63 degrees.
  BiaxialLayer byComponents(70);
  byComponents.latticeDefMode = 1;
  byComponents.a[2] = 0.5;
  byComponents.b[0] = 0.3;
  byComponents.b[2] = 0.4;
  byComponents.SyncLattice(true);
  EXPECT_NEAR(byComponents.a[0], 0.866025, 1e-6);
  EXPECT_NEAR(byComponents.b[1], 0.866025, 1e-6);
  EXPECT_NEAR(byComponents.alpha, 60.0, 1e-6);
  EXPECT_NEAR(byComponents.beta, 66.421822, 1e-6);
  EXPECT_NEAR(byComponents.gamma, 62.625306, 1e-6);

  // Both vectors lie along z, so alpha is 0 and a[0] vanishes. b[2] = 1 already uses up the unit
  // length, and the given b[0] = 0.2 has to be cut to 0; otherwise b[1] would be the root of 1 -
  // 0.04 - 1, a negative number.
  BiaxialLayer edge(70);
  edge.latticeDefMode = 1;
  edge.a[2] = 1.0;
  edge.b[0] = 0.2;
  edge.b[2] = 1.0;
  edge.SyncLattice(true);
  EXPECT_EQ(edge.a[0], 0.0);
  EXPECT_EQ(edge.alpha, 0.0);
  EXPECT_EQ(edge.b[0], 0.0);
  EXPECT_EQ(edge.b[1], 0.0);
}

TEST(BiaxialLayer, PrincipalValuesValidationAndRange) {
  // A biaxial layer asking for three materials with only the first.
  BiaxialLayer partial(18);
  partial.anisoType = 2;
  partial.SetMaterial(0, Eps(2.0, 0.1));
  DiagTensor d;
  const double wvl = 5000.0;
  // A missing material falls back to the first one, so y and z repeat x. The values can be read
  // without a null material being touched, although validation still rejects the layer.
  partial.GetEpsPrincipal(TheCalcContext, &wvl, &d);
  ExpectNear(d.x, {2.0, 0.1}, 0.0, "x");
  ExpectNear(d.y, {2.0, 0.1}, 0.0, "y");
  ExpectNear(d.z, {2.0, 0.1}, 0.0, "z");
  // A null result means valid. The assertion comes first because the string comparison that
  // follows is about the message, not about whether there is one.
  ASSERT_NE(partial.ValidateLayer(), nullptr);
  EXPECT_STREQ(partial.ValidateLayer(), "Must specify a material");
  double range[2];
  partial.GetWvlRange(range);
  EXPECT_EQ(range[0], 0.0);
  EXPECT_EQ(range[1], 0.0);

  // Magneto-optic kind: x = y = material 1, z = material 3; material 2 is Q.
  BiaxialLayer mo(20);
  mo.anisoType = 2;
  mo.SetMaterial(0, Eps(2.0));
  mo.SetMaterial(1, Eps(0.01));
  mo.SetMaterial(2, Eps(3.0));
  mo.GetEpsPrincipal(TheCalcContext, &wvl, &d);
  ExpectNear(d.x, {2.0, 0.0}, 0.0, "mo x");
  ExpectNear(d.y, {2.0, 0.0}, 0.0, "mo y");
  ExpectNear(d.z, {3.0, 0.0}, 0.0, "mo z");
  EXPECT_EQ(mo.ValidateLayer(), nullptr);

  // Biaxial: material 2 gives z, material 3 gives y.
  BiaxialLayer bi(18);
  bi.anisoType = 2;
  bi.SetMaterial(0, Eps(2.0));
  bi.SetMaterial(1, Eps(2.5));
  bi.SetMaterial(2, Eps(2.2));
  bi.GetEpsPrincipal(TheCalcContext, &wvl, &d);
  ExpectNear(d.x, {2.0, 0.0}, 0.0, "x");
  ExpectNear(d.y, {2.2, 0.0}, 0.0, "y");
  ExpectNear(d.z, {2.5, 0.0}, 0.0, "z");

  // Kind 52 has no materials, is always valid, and ranges over 0.1 to 1e12.
  BiaxialLayer retarder(52);
  EXPECT_EQ(retarder.ValidateLayer(), nullptr);
  retarder.GetWvlRange(range);
  EXPECT_EQ(range[0], 0.1);
  EXPECT_EQ(range[1], 1e12);
}

// Without the instrument's retarder indices a type 2b layer fails the point
// of the context it is computed in, and only that point: another context's
// point and the context's next point are clean, and the program-wide error
// flag is untouched.
TEST(BiaxialLayer, TheRetarderWithoutItsIndicesFailsItsOwnPointOnly) {
  ports::ResetAll();  // the default port has no retarder indices
  FloatErrorReset();
  auto failing = std::make_unique<CalcContext>();
  auto other = std::make_unique<CalcContext>();
  BiaxialLayer retarder(52);
  BiaxialLayer bi(18);
  bi.anisoType = 2;
  bi.SetMaterial(0, Eps(2.0));
  bi.SetMaterial(1, Eps(2.5));
  bi.SetMaterial(2, Eps(2.2));
  double wvl = 5000.0;
  DiagTensor d;
  // Opens a new point in this context, so that the status read after the call belongs to this call
  // alone.
  StartPointStatus(*failing);
  retarder.GetEpsPrincipal(*failing, &wvl, &d);
  // The status is checked before the context starts its next point, because the reason text is
  // only good until then.
  const CalcStatus failed = PointStatusOf(*failing);
  EXPECT_EQ(failed.code, 1);
  EXPECT_STREQ(failed.reason,
               "Biaxial layer type 2b: the retarder-material indices are not available; the "
               "point is not computed.");
  // The failure is recorded in the context and not in the program-wide flag, which other points
  // would also see.
  EXPECT_EQ(FloatErrorFlag.load(), 0);

  StartPointStatus(*other);
  bi.GetEpsPrincipal(*other, &wvl, &d);
  EXPECT_TRUE(PointStatusOf(*other).ok());
  // The value of material 3 shows that the other context really computed its point, besides
  // reporting no failure.
  EXPECT_EQ(d.y.re, 2.2);
  // The context that failed is used again with a complete layer: starting a point clears the
  // earlier failure.
  StartPointStatus(*failing);
  bi.GetEpsPrincipal(*failing, &wvl, &d);
  EXPECT_TRUE(PointStatusOf(*failing).ok());
}

// Fit parameters are numbered, and each kind answers only to its own numbers: 3 is refused by kind
// 21 but is the pitch of kind 19. The address returned is that of the layer's field itself, so a
// fit writes straight into the layer.
TEST(BiaxialLayer, OptionKeysAndFitParameters) {
  BiaxialLayer layer(21);
  struct Nmat {
    const char* value;
    int type;
  };
  // The type is the material count less one, held to 0 to 2: a count of 0 gives type 0 instead of
  // -1, and a count of 5 gives type 2.
  for (const Nmat& n : {Nmat{"0", 0}, Nmat{"1", 0}, Nmat{"3", 2}, Nmat{"5", 2}}) {
    EXPECT_EQ(layer.SetOptionKey("nmat", n.value), 1);
    EXPECT_EQ(layer.anisoType, n.type) << n.value;
  }
  EXPECT_EQ(layer.SetOptionKey("other", "1"), 0);

  double* address = nullptr;
  const char* parmName = nullptr;
  ASSERT_EQ(layer.FitParmAddress(1, &address, &parmName), 1);
  EXPECT_STREQ(parmName, "Thetax");
  EXPECT_EQ(address, &layer.thetaX);
  EXPECT_EQ(layer.FitParmAddress(3, &address, &parmName), 0);
  EXPECT_EQ(layer.FitParmAddress(10, &address, &parmName), 0);
  float low = 0, high = 0, step = 0;
  layer.FitParmRange(1, &low, &high, &step);
  EXPECT_EQ(low, -60.0f);
  layer.FitParmRange(0, &low, &high, &step);
  EXPECT_EQ(high, 190.0f);
  EXPECT_EQ(step, 0.01f);

  BiaxialLayer crystal(19);
  ASSERT_EQ(crystal.FitParmAddress(3, &address, &parmName), 1);
  EXPECT_STREQ(parmName, "Pitch");
  MoBiaxialLayer carriers(65);
  ASSERT_EQ(carriers.FitParmAddress(17, &address, &parmName), 1);
  EXPECT_STREQ(parmName, "MagField");
  EXPECT_EQ(address, &carriers.ownMagField);
  carriers.FitParmRange(13, &low, &high, &step);
  EXPECT_EQ(low, 10.0f);
  EXPECT_EQ(high, 23.0f);
}

// Tensor assembly in the principal frame (all angles 0).
TEST(BiaxialLayer, TensorAssemblyOfMagnetoOpticAndTriclinicKinds) {
  const double wvl = 5000.0;
  OrientationRecord zero{};
  Tensor3 t;
  // Magneto-optic with isotropic materials: gyration i Q x between x and y.
  BiaxialLayer mo(20);
  mo.anisoType = 1;
  mo.SetMaterial(0, Eps(2.0, 0.1));
  mo.SetMaterial(1, Eps(0.05));
  DiagTensor d;
  mo.GetEpsPrincipal(TheCalcContext, &wvl, &d);
  mo.RotateEpsTensor(TheCalcContext, &wvl, &d, &zero, &t);
  // With Q = 0.05 and x = 2 + 0.1i this is -0.005 + 0.1i. The tensor is stored row by row, so
  // element 3 is yx and element 1 is xy, and the two must have opposite signs.
  const Complex g{-0.05 * 0.1, 0.05 * 2.0};  // i Q x
  ExpectNear(t.m[3], g, 1e-15, "yx");
  ExpectNear(t.m[1], {-g.re, -g.im}, 1e-15, "xy");
  ExpectNear(t.m[2], {0, 0}, 0.0, "xz");
  ExpectNear(t.m[0], {2.0, 0.1}, 0.0, "xx");
  // Without a second material there is no gyration.
  mo.anisoType = 0;
  mo.RotateEpsTensor(TheCalcContext, &wvl, &d, &zero, &t);
  ExpectNear(t.m[3], {0, 0}, 0.0, "no gyration");

  // Triclinic: the lattice tensor.
  BiaxialLayer tri(70);
  tri.alpha = 60.0;
  tri.beta = 70.0;
  tri.gamma = 80.0;
  // Each principal value contributes its excess over 1 along one lattice vector, here 1, 2 and 3
  // for the first vector, the second and z. These are the factors in the expected sums below.
  const DiagTensor e{{2.0, 0.0}, {3.0, 0.0}, {4.0, 0.0}};
  tri.SetMaterial(0, Eps(2.0));
  tri.RotateEpsTensor(TheCalcContext, &wvl, &e, &zero, &t);
  // Read after the tensor call, since this test sets only the angles and does not call SyncLattice
  // itself.
  const double ax = tri.a[0], az = tri.a[2], bx = tri.b[0], by = tri.b[1], bz = tri.b[2];
  EXPECT_NEAR(t.m[0].re, 1.0 + ax * ax * 1.0 + bx * bx * 2.0, 1e-14);
  // The first vector has no y part and the third is along z, so the second vector alone adds to
  // yy: 1 + 2 * 0.939688², about 2.766.
  EXPECT_NEAR(t.m[4].re, 1.0 + by * by * 2.0, 1e-14);
  // The 4.0 is the vacuum 1 plus the whole excess 3 of the third value, whose direction is z
  // itself.
  EXPECT_NEAR(t.m[8].re, 4.0 + az * az * 1.0 + bz * bz * 2.0, 1e-14);
  EXPECT_NEAR(t.m[2].re, ax * az * 1.0 + bx * bz * 2.0, 1e-14);
  // The tensor is symmetric, and the tolerance of 0 asks for exactly the same number on both sides
  // of the diagonal.
  EXPECT_NEAR(t.m[6].re, t.m[2].re, 0.0);
}

// One of these tests writes the global magnetic field, so it is reset after each test to keep the
// value from reaching the next.
class FreeCarrier : public ::testing::Test {
 protected:
  void TearDown() override { MagneticFields_ResetForTests(); }
};

TEST_F(FreeCarrier, TensorValues) {
  OrientationRecord zero{};
  Tensor3 t;
  MoBiaxialLayer layer(65);
  // Without a field: the Drude term per axis.
  layer.FreeCarrierTensor(CalcCx(), t, 50000.0, zero);
  EXPECT_NEAR(t.m[0].re, -2.2424e-3, 1e-7);
  EXPECT_NEAR(t.m[0].im, 2.2424e-6, 1e-10);
  ExpectNear(t.m[1], {0, 0}, 0.0, "xy");
  Tensor3 negative;
  // Without a field the charge enters the Drude term squared, so its sign must not change a single
  // element.
  layer.charge = -1.0;
  layer.FreeCarrierTensor(CalcCx(), negative, 50000.0, zero);
  for (int i = 0; i < 9; ++i) ExpectNear(negative.m[i], t.m[i], 0.0, "q only scales the field");

  // A field along z couples x and y only.
  MoBiaxialLayer field(65);
  field.anisoType = 2;
  // Each axis gets its own mass and broadening. The real part falls with the mass, from -2.242e-3
  // at mass 1 to about half at 2 and a third at 3. The ratio of imaginary to real part is the
  // broadening over the light's wavenumber: 50000 A is 2000 per cm, so 20, 50 and 70 give 0.01,
  // 0.025 and 0.035.
  field.mStar[0] = 1.0, field.mStar[1] = 2.0, field.mStar[2] = 3.0;
  field.gammaW[0] = 20.0, field.gammaW[1] = 50.0, field.gammaW[2] = 70.0;
  field.ownMagField = 1.0;
  // The tensor still holds the earlier layer's result; the expected values hold only if the call
  // replaces it instead of adding to it.
  field.FreeCarrierTensor(CalcCx(), t, 50000.0, zero);
  struct Element {
    int index;
    double re, im;
  };
  // The field terms xy and yx are opposite in sign, unlike the equal pairs of the symmetric
  // lattice tensor.
  const Element expected[] = {{0, -2.242222e-3, 2.242223e-5}, {1, -1.830780e-8, -5.229491e-7},
                              {3, 1.830780e-8, 5.229491e-7},  {4, -1.120523e-3, 2.801308e-5},
                              {8, -7.465675e-4, 2.612986e-5}};
  for (const Element& e : expected) {
    // The tolerance is relative because the elements run from about 2e-3 down to 2e-8; one
    // absolute limit would be too loose for the small ones or too tight for the large ones.
    EXPECT_NEAR(t.m[e.index].re, e.re, std::fabs(e.re) * 1e-6) << e.index;
    EXPECT_NEAR(t.m[e.index].im, e.im, std::fabs(e.im) * 1e-6) << e.index;
  }
  for (int i : {2, 5, 6, 7}) ExpectNear(t.m[i], {0, 0}, 0.0, "no z coupling");
}

TEST_F(FreeCarrier, CarrierParametersAndFieldSources) {
  MoBiaxialLayer layer(65);
  layer.anisoType = 0;
  layer.mStar[1] = 2.0;
  layer.mStar[2] = 3.0;
  // For type 0 the first axis speaks for all three, so the masses 2 and 3 set on the other axes
  // are overwritten with the first axis's 1.
  layer.SyncCarrierParams();
  EXPECT_EQ(layer.mStar[1], 1.0);
  EXPECT_EQ(layer.mStar[2], 1.0);
  layer.anisoType = 2;
  layer.carrierWidthMode = 1;
  layer.mStar[0] = 2.0;
  layer.mobility[0] = 1000.0;
  layer.SyncCarrierParams();
  // In mobility mode the broadening is derived as 9337.29 / (mass * mobility), in wavenumbers:
  // 9337.29 / (2 * 1000) = 4.6686.
  EXPECT_NEAR(layer.gammaW[0], 4.6686437, 1e-7);

  // Switching from broadenings to mobilities shows the mobility of the
  // broadening in effect.
  MoBiaxialLayer widths(65);
  widths.gammaW[0] = 2.0;
  // The switch converts the value instead of only changing the mode: 9337.29 / (1 * 2) = 4668.64.
  // A bare change of mode would leave whatever mobility was stored before, and with it another
  // broadening.
  widths.SwitchCarrierWidthMode(1);
  EXPECT_EQ(widths.carrierWidthMode, 1);
  EXPECT_NEAR(widths.mobility[0], 4668.6437, 1e-9);
  EXPECT_NEAR(widths.mobility[2], 4668.6437, 1e-9);  // type 0: one value for all axes

  // A field direction outside the unit circle lies in the x-y plane.
  layer.ownUnitX = 0.9;
  // 0.81 + 0.64 is more than 1, so no z component can complete a unit vector. The x component is
  // kept, y is cut to sqrt(1 - 0.81) = sqrt(0.19), about 0.436, and z becomes 0.
  layer.ownUnitY = 0.8;
  layer.ownMagField = 1.0;
  OrientationRecord zero{};
  const RMat3 f = layer.MagFieldCrossMatrix(CalcCx(), zero);
  EXPECT_NEAR(f.m[5], 0.9, 1e-15);             // bx
  EXPECT_NEAR(f.m[6], std::sqrt(0.19), 1e-15);  // by
  EXPECT_NEAR(f.m[1], 0.0, 1e-15);             // bz

  // The global source follows the global field.
  layer.fieldSource = 2;
  layer.SelectFieldSource();
  // Set after the source was selected, so the 3.5 read through the parameter's address has to come
  // from the global field and not from the layer's own field, which is still 1.0.
  GlobalMagneticField.magField = 3.5;
  double* address = nullptr;
  ASSERT_EQ(layer.FitParmAddress(17, &address, nullptr), 1);
  EXPECT_EQ(*address, 3.5);
}

// ---- 4x4 optics of the layer --------------------------------------------------

class AnisoLayerOptics : public ::testing::Test {
 protected:
  // The calculation keeps much of its state in globals, so each test begins by putting back the
  // layers, units, error flag, context and hooks. The stack evaluator is started last, on top of
  // the fresh state.
  void SetUp() override {
    LayerBase_ResetForTests();
    LayerEvalState_ResetForTests();
    SpectralUnitsReset();
    FloatErrorReset();
    CalcContext_ResetForTests();
    CalcHooks_ResetForTests();
    StackEval_Startup();
  }
  void TearDown() override {
    // The model points at a stack that was local to the test body and is gone by now. It is
    // detached before the layer state is reset, so that nothing can follow the old pointer.
    Models[0].layers = nullptr;
    Models[0].layerCount = Models[0].calcCount = 0;
    FloatErrorReset();
    LayerBase_ResetForTests();
  }
};

// The tilted uniaxial film of fixtures/berreman_expm.py made of two
// materials: the layer's own tensor path meets the independent reference.
TEST_F(AnisoLayerOptics, UniaxialFilmOfTwoMaterialsMatchesTheReference) {
  // One row of the reference: the film's three principal epsilons, its Euler angles and thickness,
  // the measuring conditions, and the 16 elements of the expected Mueller matrix.
  struct Ref {
    double exr, exi, eyr, eyi, ezr, ezi, phi, theta, psi, d, wvl, angle, azimuth;
    double m[16];
  };
  const Ref refs[] = {
#include "tests/model/fixtures/berreman_expm.inc"
  };
  // The substrate is given as an index n + ik and squared to an epsilon: 3.875 + 0.016i becomes
  // about 15.0154 + 0.124i.
  FixedEpsLayer substrate(ComplexSquare({3.875, 0.016}));
  BiaxialLayer film(18);
  film.anisoType = 1;
  // For type 1 the first material serves the x and y axes and the second the z axis, so the film
  // has epsilon 2.6 + 0.005i along its optic axis and 2.0 across it.
  film.SetMaterial(0, Eps(2.0));
  film.SetMaterial(1, Eps(2.6, 0.005));
  film.theta = 35.0;
  film.thickness = 800.0;
  LayerBase* stack[2] = {&substrate, &film};
  Model& m = Models[0];
  m.layers = stack;
  m.layerCount = m.calcCount = 2;
  m.backCount = 0;
  for (const Ref& r : refs) {
    // The number must match the film's second material exactly, since the film is built once above
    // and the rows of other films would not describe it. Only the azimuth and the matrix are taken
    // from the row.
    if (r.ezr != 2.6) continue;  // the tilted uniaxial rows
    PrepareModelsAndInvalidate(CalcCx(), &m);
    // Confirms that the model is prepared for the anisotropic calculation, which is the path this
    // comparison is about.
    ASSERT_EQ(m.calcLinks.anisotropic, 1);
    CalcContext& cx = CalcCx();
    // The test calls the stack evaluation directly instead of going through a data point, so it
    // fills in the point's conditions itself. The wavelength and its inverse are separate fields
    // and must agree.
    cx.CalcModel = &m;
    cx.CalcWavelength = 5000.0;
    cx.CalcInvWavelength = 1.0 / 5000.0;
    cx.CalcAngle = 70.0;
    cx.AmbientEps = 1.0;
    cx.CalcSampleRotation = r.azimuth;
    cx.NeedFront = 1;
    cx.FrontOnly = 1;
    JonesCalculator el;
    CalcStackAtPoint(cx, &m, nullptr, 0, &el);
    ASSERT_EQ(FloatErrorFlag.load(), 0);
    RMat4 mm{};
    // The calculation yields a Jones matrix, while the reference holds Mueller elements, so the
    // result is converted before the comparison.
    MuellerFromJones(0, mm, el.J[4]);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(mm.m[i], r.m[i], 1e-8) << i << " " << r.azimuth;
  }
  // The context is shared, so the last row's rotation is taken out again.
  CalcCx().CalcSampleRotation = 0.0;
}

// ---- model files ------------------------------------------------------------

const std::string kMaterials = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";

// Loading a file creates layers from the kind table, so the table is emptied and filled with just
// the dispersion and anisotropic kinds. The material folder points at the fixtures, where names
// such as Si and SiO2 are looked up. TearDown empties the table again and resets the magnetic
// fields that carrier layers use.
class AnisoModelFile : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    RegisterAnisoLayers();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = kMaterials;
  }
  void TearDown() override {
    ModelEnvTest::TearDown();
    LayerKinds_ResetForTests();
    MagneticFields_ResetForTests();
  }
};

// The file is read, checked field by field, saved, read again and saved once more. The two saved
// files are compared with each other and not with the text written here, whose spacing and number
// formats are its own.
TEST_F(AnisoModelFile, AnisotropicLayersRoundTripWithEveryField) {
  const std::string path = home.file("aniso.mod");
  zt::WriteFileBytes(
      path,
      "Anisotropic films\n"
      "4\n"
      "0\t'Si'\t10000000.000000\t1.000000\n"
      "21\t'tilted'\t800.000000\t1.000000\n"
      "\t1 5.5 20.25 30.125 0 2 1 0 0 0 1 0 0 0 1 1 0 0 0 1 0 0 0 1 -1 999 0 90 90 90 "
      "'SiO2'  'Si' \n"
      "70\t'lattice'\t300.000000\t1.000000\n"
      "\t2 10 20 30 0 2 0 0 0 0 0 0 0 0 1 1 0 0 0 1 0 0 0 1 -1 999 1 0 0 0 "
      "'SiO2'  'Si'  'Ghost' \n"
      "66\t'carriers'\t50.000000\t1.000000\n"
      "\t0 1 0.1 0.2 1.5 1.1 1.2 1.3 20 30 40 100 200 300 18.5 -1\n"
      "\t2 1 2 3 0 2 1 0 0 0 1 0 0 0 1 1 0 0 0 1 0 0 0 1 -1 999 0 90 90 90 "
      "'SiO2'  'Si'  'SiO2' \n"
      "0 1 1 1.000000 0 1 1 1.000000\n");
  // The lattice layer's components: az 0.5, bx 0.3, bz 0.4.
  std::string text = zt::ReadFileBytes(path);
  const std::string from = "\t2 10 20 30 0 2 0 0 0 0 0 0 0 0 1";
  // The angles 10 20 30 occur only in the lattice layer's line, so the replacement touches no
  // other layer. a[0] and b[1] stay 0 in the file and must be derived on loading, as must the
  // angles, which are also written as 0.
  text.replace(text.find(from), from.size(), "\t2 10 20 30 0 2 0 0 0.5 0.3 0 0.4 0 0 1");
  zt::WriteFileBytes(path, text);

  ModelFileOpen(path.c_str());
  Model& m = Models[0];
  ASSERT_EQ(m.layerCount, 4);
  // Kind 17 is the placeholder put in for something that could not be loaded; no layer of the
  // stack itself may have become one.
  for (int i = 1; i < 4; ++i) EXPECT_NE(m.layers[i]->kind, 17) << i;
  auto* tilted = dynamic_cast<BiaxialLayer*>(m.layers[1]);
  ASSERT_NE(tilted, nullptr);
  EXPECT_EQ(tilted->kind, 21);
  EXPECT_EQ(tilted->anisoType, 1);
  EXPECT_EQ(tilted->phi2, 5.5);
  EXPECT_EQ(tilted->thetaX, 20.25);
  EXPECT_EQ(tilted->thetaY, 30.125);
  ASSERT_NE(tilted->materials[1], nullptr);
  EXPECT_STREQ(tilted->materials[0]->name, "SiO2");
  EXPECT_STREQ(tilted->materials[1]->name, "Si");
  auto* lattice = dynamic_cast<BiaxialLayer*>(m.layers[2]);
  ASSERT_NE(lattice, nullptr);
  EXPECT_EQ(lattice->latticeDefMode, 1);
  EXPECT_NEAR(lattice->alpha, 60.0, 1e-9);
  EXPECT_NEAR(lattice->beta, 66.421822, 1e-6);
  // A material that no folder holds becomes a named placeholder.
  ASSERT_NE(lattice->materials[2], nullptr);
  EXPECT_EQ(lattice->materials[2]->kind, 17);
  EXPECT_STREQ(lattice->materials[2]->name, "Dummy for Ghost");
  EXPECT_TRUE(boxes.Saw("Could not open file: Ghost"));
  auto* carriers = dynamic_cast<MoBiaxialLayer*>(m.layers[3]);
  ASSERT_NE(carriers, nullptr);
  // The carrier layer has a line of its own before the common anisotropic line. It holds the width
  // mode, the field direction and strength, then masses, broadenings and mobilities by axis, and
  // ends with log10N and the charge.
  EXPECT_EQ(carriers->kind, 66);
  EXPECT_EQ(carriers->carrierWidthMode, 1);
  EXPECT_EQ(carriers->ownMagField, 1.5);
  EXPECT_EQ(carriers->log10N, 18.5);
  EXPECT_EQ(carriers->charge, -1.0);
  EXPECT_EQ(carriers->mobility[2], 300.0);
  EXPECT_EQ(carriers->anisoType, 2);
  EXPECT_EQ(carriers->thetaY, 3.0);

  // The carriers of all three axes survive (the block gives the type after
  // the carrier line).
  EXPECT_EQ(carriers->mStar[1], 1.2);
  // Saved and read again, then saved again: the same file, the same fields;
  // the placeholder still names the missing material.
  dialogs.Choose(home.file("first"));
  ModelFileSave();
  const std::string first = zt::ReadFileBytes(home.file("first.mod"));
  ModelFileOpen(home.file("first.mod").c_str());
  ASSERT_EQ(m.layerCount, 4);
  dialogs.Choose(home.file("second"));
  ModelFileSave();
  EXPECT_EQ(zt::ReadFileBytes(home.file("second.mod")), first);
  // The saved file carries the missing material's own name, not the placeholder's name "Dummy for
  // Ghost", so the reference can still be resolved once the material exists.
  EXPECT_NE(first.find("'Ghost'"), std::string::npos);
  // Opening a file replaces the model's layers, so the pointers from the first load must not be
  // used any more; each one is fetched again.
  tilted = dynamic_cast<BiaxialLayer*>(m.layers[1]);
  ASSERT_NE(tilted, nullptr);
  EXPECT_EQ(tilted->thetaY, 30.125);
  carriers = dynamic_cast<MoBiaxialLayer*>(m.layers[3]);
  ASSERT_NE(carriers, nullptr);
  EXPECT_EQ(carriers->mobility[1], 200.0);
  EXPECT_EQ(carriers->ownUnitY, 0.2);
  lattice = dynamic_cast<BiaxialLayer*>(m.layers[2]);
  ASSERT_NE(lattice, nullptr);
  // The derived component comes through the second load as well: sqrt(1 - 0.09 - 0.16) = 0.866025.
  EXPECT_NEAR(lattice->b[1], 0.866025, 1e-6);
}

// A layer saved as a material file loads back by its name with its fields.
TEST_F(AnisoModelFile, MaterialFileRoundTrip) {
  MaterialFolders.count = 2;
  // The test's own folder is added behind the fixtures, so the saved layer can be found by its
  // bare name while Si and SiO2 still come from the fixtures.
  MaterialFolders.path[1] = home.file("");
  MoBiaxialLayer layer(73);
  layer.anisoType = 1;
  layer.phi2 = 12.0;
  layer.thetaY = -8.5;
  layer.log10N = 19.25;
  layer.alpha = 80.0;
  std::string si = "Si", sio2 = "SiO2";
  layer.SetMaterial(0, LoadMaterialFile(si, 0));
  layer.SetMaterial(1, LoadMaterialFile(sio2, 0));
  ASSERT_NE(layer.materials[1], nullptr);
  {
    std::FILE* f = std::fopen(home.file("carriers.mat").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The description is written without a line break because the material block begins with its
    // own.
    std::fputs("free carriers", f);
    layer.WriteMaterialBlock(f);
    // Closed before loading, so that the buffered text is in the file when it is read back.
    std::fclose(f);
  }
  std::string name = "carriers";
  std::unique_ptr<LayerBase> loaded(LoadMaterialFile(name, 0));
  ASSERT_NE(loaded, nullptr);
  // The cast gives null unless the tag in the file brought back the carrier class, so it checks
  // the layer's type as well as its fields.
  auto* back = dynamic_cast<MoBiaxialLayer*>(loaded.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->kind, 73);
  EXPECT_EQ(back->anisoType, 1);
  EXPECT_EQ(back->phi2, 12.0);
  EXPECT_EQ(back->thetaY, -8.5);
  EXPECT_EQ(back->log10N, 19.25);
  EXPECT_NEAR(back->alpha, 80.0, 1e-9);
  ASSERT_NE(back->materials[1], nullptr);
  EXPECT_STREQ(back->materials[1]->name, "SiO2");
}

// A material file that names itself loads a few levels deep and stops with
// placeholders and a message, instead of loading without end.
TEST_F(AnisoModelFile, SelfReferringMaterialFileStops) {
  MaterialFolders.count = 1;
  // Only the test's folder is searched, so the material named 'loop' inside loop.mat can be
  // nothing but the file itself.
  MaterialFolders.path[0] = home.file("");
  zt::WriteFileBytes(home.file("loop.mat"),
                     "a layer made of itself\nBiaxial\n\t0 0 0 0 0 2 1 0 0 0 1 0 0 0 1 1 0 0 0 1 "
                     "0 0 0 1 -1 999 0 90 90 90 'loop' \n");
  std::string name = "loop";
  std::unique_ptr<LayerBase> loaded(LoadMaterialFile(name, 0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(boxes.Saw("Material files refer to each other too deeply: loop"));
  int depth = 0;
  // Follows the first material down the chain. Loaded levels are kind 18, and checking this before
  // the cast is what makes the cast valid; the walk ends at the placeholder, which has another
  // kind.
  for (LayerBase* l = loaded.get(); l != nullptr && l->kind == 18; ++depth)
    l = static_cast<BiaxialLayer*>(l)->materials[0];
  // The bounds are wide on purpose: the file has to load more than one level and then stop, but
  // the exact limit is not fixed here.
  EXPECT_GT(depth, 1);
  EXPECT_LT(depth, 12);
}

// Writing a layer and looking up its tag must lead back to the same kind. A lookup gives one kind
// per tag, so two kinds that shared a tag would make at least one of them fail.
TEST_F(AnisoModelFile, MaterialFileTagsNameTheirKinds) {
  for (int kind : {18, 19, 20, 21, 51, 52, 69, 70, 71, 79, 80, 81, 82, 83, 84, 65, 66, 72, 73}) {
    std::unique_ptr<LayerBase> layer(CreateLayerByKind(static_cast<unsigned>(kind)));
    ASSERT_NE(layer, nullptr) << kind;
    const std::string file = home.file("tag.mat");
    // Opening for writing empties the file, so the same name can serve every kind without an
    // earlier block being read.
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    LayerWriteMaterialBlock(*layer, f);
    std::fclose(f);
    const std::string text = zt::ReadFileBytes(file);
    // The block starts with a line break, so the search begins at 1 to find the end of the tag's
    // line. For "\nBiaxial\n" the end is 8, and 7 characters from position 1 give "Biaxial".
    const std::size_t end = text.find('\n', 1);
    const std::string tag = text.substr(1, end - 1);
    EXPECT_EQ(LayerKindOfKeyword(tag.c_str()), kind) << tag;
  }
}

}  // namespace
