// The optical-system element kinds: their matrices against the textbook
// reference of fixtures/optsys_reference.py, the cases of their behaviour as
// tables, and the physics the formulas must keep (Brewster, energy balance,
// the rhomb's retardance per reflection).
#include "layers/optsys/optsys_elements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/polarization.h"
#include "data/data_types.h"
#include "hardware/user_values/user_value_store.h"
#include "layers/aniso/mo_biaxial_layer.h"
#include "model/optics/calc_context.h"
#include "model/optics/element_values.h"
#include "model/layer_kinds.h"
#include "model/optics/model_calculator.h"
#include "model/optics/model_options.h"
#include "model/optics/opt_sys_layer.h"
#include "tests/model/test_layers.h"

namespace {

// One referenced layer of a table row, given as a complex epsilon and not as an index. With set at
// 0 the element gets no layer in that place, which is a case of its own and not the same as an
// epsilon of zero.
struct Ref {
  int set;
  double re, im;
};

// One row of the reference table: the element kind, the point, the element's fields and the
// sixteen matrix values in the order of RMat4::m. The rows are initialized by position, so the
// order of these members has to match the included file. Rot1 is not part of a row and keeps its
// default.
struct ReferenceCase {
  const char* name;
  int kind;
  double wvl, angle;
  double R[5];
  double M[8];
  double rot2, rot3, rot4, thick1, thick2, angle1, angle2;
  int choice;
  Ref refs[3];
  double expected[16];
};

const ReferenceCase kReference[] = {
#include "tests/layers/optsys/fixtures/optsys_reference.inc"
};

// A private calculation context at a wavelength and a mapped angle.
std::unique_ptr<CalcContext> ContextAt(double wvl, double angle) {
  auto cx = std::make_unique<CalcContext>();
  CalcContext::MakePrivate(*cx);
  cx->CalcWavelength = wvl;
  // The inverse is stored beside the wavelength and does not follow it by itself, so both are set
  // together: 5000 gives 0.0002.
  cx->CalcInvWavelength = 1.0 / wvl;
  cx->CalcAngle = angle;
  return cx;
}

// The kinds are registered first, because the layer is then created by its number alone.
// Registration is repeated on every call, and one test may call this several times. The caller
// owns the result, which is null if the created layer is not an optical-system element.
std::unique_ptr<OptSysLayer> Make(int kind) {
  RegisterOptSysElements();
  auto* e = dynamic_cast<OptSysLayer*>(CreateLayerByKind(static_cast<unsigned>(kind)));
  return std::unique_ptr<OptSysLayer>(e);
}

// Referenced layer i (from 0) of a fixed epsilon.
void SetRefEps(OptSysLayer& e, int i, Complex eps) { e.SetRef(i, new FixedEpsLayer(eps)); }

TEST(OptSysElementsTest, MatricesMatchTheTextbookReference) {
  for (const ReferenceCase& c : kReference) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<OptSysLayer> e = Make(c.kind);
    ASSERT_NE(e, nullptr);
    for (int i = 0; i < 5; ++i) e->R[i] = c.R[i];
    for (int i = 0; i < 8; ++i) e->M[i] = c.M[i];
    e->Rot2 = c.rot2;
    e->Rot3 = c.rot3;
    e->Rot4 = c.rot4;
    e->Thick1 = c.thick1;
    e->Thick2 = c.thick2;
    e->Angle1 = c.angle1;
    e->Angle2 = c.angle2;
    e->choice = c.choice;
    // Places without a layer stay empty, so the row also tests what the element assumes there.
    for (int i = 0; i < 3; ++i)
      if (c.refs[i].set) SetRefEps(*e, i, {c.refs[i].re, c.refs[i].im});
    auto cx = ContextAt(c.wvl, c.angle);
    const RMat4 m = e->ElementMueller(*cx);
    for (int k = 0; k < 16; ++k)
      EXPECT_NEAR(m.m[k], c.expected[k], 1e-12 * std::max(1.0, std::fabs(c.expected[k])))
          << "element " << k;
  }
}

TEST(OptSysElementsTest, MuellerFromPsiDeltaIsTheIsotropicSample) {
  const RMat4 m = MuellerFromPsiDelta(30.0, 70.0);
  // The matrix depends on twice Psi, so 30 degrees enters as 60: element 1 is -cos 60 = -0.5, and
  // element 10 is sin 60 * cos 70, about 0.296.
  const double c = std::cos(60.0 * M_PI / 180), s = std::sin(60.0 * M_PI / 180);
  const double cd = std::cos(70.0 * M_PI / 180), sd = std::sin(70.0 * M_PI / 180);
  const double expected[16] = {1, -c, 0,      0,      -c, 1, 0,       0,
                               0, 0,  s * cd, s * sd, 0,  0, -s * sd, s * cd};
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(m.m[k], expected[k], 1e-15) << k;
  // Psi exactly 45: cos 0 and sin 1 without rounding.
  const RMat4 q = MuellerFromPsiDelta(45.0, 0.0);
  // In double precision cos(M_PI / 2) is about 6e-17 and not 0, so a plain evaluation would fail
  // this exact comparison.
  EXPECT_EQ(q.m[1], 0.0);
  EXPECT_EQ(q.m[10], 1.0);
}

// |rp|^2 = M11 + M12 and |rs|^2 = M11 - M12 of a diagonal Jones matrix.
double Rp2(const RMat4& m) { return m.m[0] + m.m[1]; }
double Rs2(const RMat4& m) { return m.m[0] - m.m[1]; }

// Checks the reflecting and the transmitting element against each other instead of a table: for a
// lossless interface, what is reflected and what is transmitted must add up to 1 for p and for s
// separately.
TEST(OptSysElementsTest, FresnelElementsKeepEnergyAndBrewster) {
  const double n = 1.5, theta = 50.0;
  std::unique_ptr<OptSysLayer> r = Make(34), t = Make(35);
  for (OptSysLayer* e : {r.get(), t.get()}) {
    // Layer 1 is the medium the light comes from and layer 2 the one it enters. Both take epsilon,
    // hence n * n = 2.25 for an index of 1.5.
    SetRefEps(*e, 0, {1.0, 0.0});
    SetRefEps(*e, 1, {n * n, 0.0});
  }
  auto cx = ContextAt(5000.0, theta);
  const RMat4 mr = r->ElementMueller(*cx), mt = t->ElementMueller(*cx);
  const double ci = std::cos(theta * M_PI / 180);
  const double ct = std::sqrt(1.0 - std::pow(std::sin(theta * M_PI / 180) / n, 2));
  // The transmitted beam has another index and another cross-section, so |t|^2 alone is not a
  // power. At 50 degrees the refracted cosine is about 0.860 and the factor 1.5 * 0.860 / 0.643,
  // about 2.01.
  const double factor = n * ct / ci;  // the transmitted power per unit area
  EXPECT_NEAR(Rp2(mr) + factor * Rp2(mt), 1.0, 1e-12);
  EXPECT_NEAR(Rs2(mr) + factor * Rs2(mt), 1.0, 1e-12);
  // Brewster's angle is atan(1.5), about 56.3 degrees, where the p reflection vanishes.
  auto brewster = ContextAt(5000.0, std::atan(n) * 180 / M_PI);
  EXPECT_NEAR(Rp2(r->ElementMueller(*brewster)), 0.0, 1e-15);
}

TEST(OptSysElementsTest, RhombRetardsByTheTotalReflectionFormulaTwice) {
  const double n = 1.51;
  std::unique_ptr<OptSysLayer> e = Make(36);
  SetRefEps(*e, 0, {n * n, 0.0});
  e->Angle1 = e->Angle2 = 54.6;
  auto cx = ContextAt(5000.0, 0.0);
  const RMat4 m = e->ElementMueller(*cx);
  // The internal angle: the cosine clamped just below 1.
  const double theta = 54.6 + std::acos(0.99999999) * 180 / M_PI;
  const double s = std::sin(theta * M_PI / 180), c = std::cos(theta * M_PI / 180);
  // One total reflection retards by about 45 degrees at this index and angle, so the two of the
  // rhomb give about 90.
  const double delta = 2.0 * std::atan(c * std::sqrt(s * s - 1.0 / (n * n)) / (s * s));
  // Elements 10 and 11 are proportional to cos Delta and sin Delta, as in the isotropic sample
  // above, so atan2 returns the retardance whatever the common factor.
  const double total = std::atan2(m.m[11], m.m[10]);
  EXPECT_NEAR(std::cos(total), std::cos(2.0 * delta), 1e-12);
  // Only the size of the sine is compared: the test fixes the amount of retardance, not its sign.
  EXPECT_NEAR(std::fabs(std::sin(total)), std::fabs(std::sin(2.0 * delta)), 1e-12);
}

TEST(OptSysElementsTest, RetardersGiveTheirRetardance) {
  std::unique_ptr<OptSysLayer> r2 = Make(53);
  r2->R[0] = 100.0;
  // R0 is in nanometres and the wavelength in angstroms: 100 nm / 500 nm = 0.2 waves = 72 degrees.
  EXPECT_NEAR(r2->RetardanceAt(5000.0), 72.0, 1e-12);
  // The array is filled by the RetardanceAt call above, so it has to be read after it: entry 0
  // holds nanometres and entry 1 waves.
  EXPECT_NEAR(r2->retardance[0], 100.0, 1e-12);
  EXPECT_NEAR(r2->retardance[1], 0.2, 1e-15);
  std::unique_ptr<OptSysLayer> r3 = Make(54);
  r3->R[0] = 125.0;
  r3->choice = 0;
  EXPECT_NEAR(r3->RetardanceAt(5000.0), 90.0, 1e-12);
  // A fixed path of 125 nm retards less at a longer wavelength: 125 / 600 * 360 = 75 degrees.
  EXPECT_NEAR(r3->RetardanceAt(6000.0), 75.0, 1e-12);
  r3->choice = 2;
  r3->R[0] = 90.0;
  // With choice 2 the value is the retardance itself in degrees, so it must come back exactly at
  // each wavelength.
  for (double wvl : {3000.0, 5000.0, 9000.0}) EXPECT_EQ(r3->RetardanceAt(wvl), 90.0);
  // The design line of the dialog.
  auto* design = dynamic_cast<DesignRetarderLayer*>(r2.get());
  ASSERT_NE(design, nullptr);
  design->UpdateDesignDisplay();
  EXPECT_STREQ(design->DesignText(), "Retardance@500.0nm = 100.00nm = 0.2000waves = 72.00\xc2\xb0");
}

// ---- the cases of the elements' behaviour --------------------------------------

RMat4 At(OptSysLayer& e, double wvl = 5000.0, double angle = 70.0) {
  // Each call builds a new context, so whatever an element sets in it is gone when the call
  // returns. Tests that need to look at the context afterwards call ElementMueller themselves.
  auto cx = ContextAt(wvl, angle);
  return e.ElementMueller(*cx);
}

// The expected values are taken as a reference to an array of exactly 16, so an array of another
// length does not compile.
void ExpectMatrix(const RMat4& m, const double (&expected)[16], double tolerance) {
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(m.m[k], expected[k], tolerance) << "element " << k;
}

constexpr double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// An element without referenced layers must not invent a material. The kinds below fall back to
// the identity, except the polarizer, which still passes half of unpolarized light, and the rhomb,
// which reflects nothing without an index step and so gives zeros.
TEST(OptSysElementsTest, ElementsWithoutLayersAreTheirIdealForm) {
  struct Case {
    int kind;
    double expected[16];
    // Rows that name no angle are taken at 70 degrees; the rhomb's row sets 0.
    double angle = 70.0;
  };
  const Case cases[] = {
      {29, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},          // base element
      {34, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},          // fresnelr
      {33, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},          // window
      {31, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},          // retarder
      {38, {0.5, 0.5, 0, 0, 0.5, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // polarizer
      {37, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},          // psi-del
      {39, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},          // mmatrix
      {61, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},          // jones
      {42, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},          // settings
      {36, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},     // rhomb, one medium
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::unique_ptr<OptSysLayer> e = Make(c.kind);
    e->Thick1 = 3.0;  // the retarder's plates cancel without layers at any thickness
    e->Thick2 = 500.0;
    ExpectMatrix(At(*e, 5000.0, c.angle), c.expected, 1e-15);
  }
}

TEST(OptSysElementsTest, BaseElementReflectsFromVacuumIntoItsMaterial) {
  std::unique_ptr<OptSysLayer> e = Make(29);
  // Only layer 2 is given, so the incident side falls back to vacuum.
  SetRefEps(*e, 1, {2.25, 0.0});
  const RMat4 m = At(*e, 5000.0, 0.0);
  // For an index of 1.5 this is (0.5 / 2.5)^2 = 0.04.
  const double r2 = std::pow((1.5 - 1.0) / (1.5 + 1.0), 2);
  EXPECT_NEAR(m.m[0], r2, 1e-15);
  EXPECT_NEAR(m.m[1], 0.0, 1e-15);
  EXPECT_NEAR(m.m[10], -r2, 1e-15);  // rp = -rs at normal incidence
}

TEST(OptSysElementsTest, RotationOf45DegreesSwapsTheLinearStokesComponents) {
  std::unique_ptr<OptSysLayer> e = Make(43);
  e->Rot1 = 45.0;
  const RMat4 m = At(*e);
  // Stokes components turn by twice the angle, so 45 degrees acts as 90: the cosines are 0, and
  // the sines put 1 at element 6 and -1 at element 9.
  const double expected[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  ExpectMatrix(m, expected, 1e-15);
  EXPECT_STREQ(e->ShortDescription(), "Coord Rot = 45.000\xc2\xb0");
}

TEST(OptSysElementsTest, DispersiveMuellerAndJonesElementsReadTheirLayers) {
  std::unique_ptr<OptSysLayer> m2 = Make(60);
  m2->M[0] = 80.0;
  SetRefEps(*m2, 0, {50.0, 7.0});
  // The real part of layer 1 replaces M11 in percent: 50 gives 0.5, where the element's own 80
  // would give 0.8.
  EXPECT_EQ(At(*m2).m[0], 0.5);
  // Jones, Psi 45 and Delta 0 for A and C and B zero: Jps equals Jss, so
  // the matrix is that of [[1, 0], [1, 1]] times D.
  std::unique_ptr<OptSysLayer> j = Make(61);
  j->choice = 1;
  j->M[0] = 45.0;
  j->M[4] = 45.0;
  auto cx = ContextAt(5000.0, 70.0);
  const RMat4 got = j->ElementMueller(*cx);
  const RMat4 want = JonesToMueller({1, 0}, {1, 0}, {0, 0}, {1, 0});
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(got.m[k], want.m[k], 1e-15) << k;
  // Referenced layer 18 rotates the output side whatever Rot2 holds.
  j->Rot2 = 10.0;
  // Index 17 is layer 18, since SetRefEps counts from 0. Its 30 degrees must replace the Rot2 of
  // 10 and not add to it, which the expected matrix turned by 30 checks.
  SetRefEps(*j, 17, {30.0, 0.0});
  const RMat4 turned = j->ElementMueller(*cx);
  const RMat4 expected = MuellerRotateLeft(30.0, want);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(turned.m[k], expected.m[k], 1e-15) << k;
}

// The element averaged over the bandwidth and the angle spread of the
// options, against fixtures/averaged_mueller.py (the averaging rule applied
// to the textbook matrices); the point's wavelength and angle come back.
struct AveragedCase {
  const char* name;
  int kind;
  double R[5];
  double thick2, rot2;
  Ref refs[2];
  double wvl, angle;
  int type, mode, profile, points;
  double bandwidth, spread;
  double expected[16];
};

const AveragedCase kAveraged[] = {
#include "tests/layers/optsys/fixtures/averaged_mueller.inc"
};

TEST(OptSysElementsTest, AveragedMuellerFollowsTheAveragingRule) {
  for (const AveragedCase& c : kAveraged) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<OptSysLayer> e = Make(c.kind);
    ASSERT_NE(e, nullptr);
    for (int i = 0; i < 5; ++i) e->R[i] = c.R[i];
    e->Thick2 = c.thick2;
    e->Rot2 = c.rot2;
    for (int i = 0; i < 2; ++i)
      if (c.refs[i].set) SetRefEps(*e, i, {c.refs[i].re, c.refs[i].im});
    ModelOptions o;
    // The defaults come first, because they would overwrite the values of the row.
    ModelOptions_SetDefaults(o);
    o.NonIdealMode = c.mode;
    o.ConvProfile = c.profile;
    o.ConvPoints = c.points;
    o.BndWidth = c.bandwidth;
    o.AngSprd = c.spread;
    auto cx = ContextAt(c.wvl, c.angle);
    // The data type of the point is part of the input of the averaging, so it is set in the
    // context before the call.
    cx->CalcDataType = c.type;
    const RMat4 m = e->AveragedMueller(*cx, o);
    for (int k = 0; k < 16; ++k)
      EXPECT_NEAR(m.m[k], c.expected[k], 1e-12 * std::max(1.0, std::fabs(c.expected[k])))
          << "element " << k;
    // Averaging evaluates the element away from the nominal point, in the same context. The
    // comparison is exact because later elements calculate with these values, and a leftover
    // rounding error would shift them.
    EXPECT_EQ(cx->CalcWavelength, c.wvl);
    EXPECT_EQ(cx->CalcInvWavelength, 1.0 / c.wvl);
    EXPECT_EQ(cx->CalcAngle, c.angle);
  }
}

TEST(OptSysElementsTest, StokesPreviewOfPInput) {
  std::unique_ptr<OptSysLayer> e = Make(39);
  auto* mm = dynamic_cast<MMatrixLayer*>(e.get());
  ASSERT_NE(mm, nullptr);
  // The default matrix passes the p input unchanged. The Mueller dialog expects the same text in
  // its preview.
  EXPECT_EQ(mm->StokesPreview(1), "P-in\n\r 1.0000\n\r 1.0000\n\r 1.0000\n\r 0.0000\n\r 0.0000");
}

TEST(OptSysElementsTest, AngleMapAndOverloadingLastOnePoint) {
  std::unique_ptr<OptSysLayer> e = Make(29);
  e->CalcAng1 = 0.0;
  e->CalcAng2 = 0.0;
  e->CalcAng3 = 0.0;
  e->typeOverload = 4;
  auto cx = ContextAt(5000.0, 70.0);
  // The table has to be filled before sideType is read from it below.
  DataTypes_Init(1);
  float angle = 70.0f;
  const int reflection = 10;
  int type = reflection;
  OptSysPointSave saved;
  // BeginPoint changes the angle and the type through its references and keeps the originals in
  // saved, so each call needs its own matching EndPoint before the point's values can be used
  // again.
  EXPECT_EQ(e->BeginPoint(*cx, angle, type, saved), 1);
  // With all three coefficients at 0 the map sends any angle to 0, so 70 becomes 0.
  EXPECT_EQ(angle, 0.0f);
  // Overloading counts from 1, with 0 for none, so 4 picks entry 3 of the side types.
  EXPECT_EQ(type, DataTypes[reflection].sideType[3]);
  e->EndPoint(*cx, angle, type, saved);
  EXPECT_EQ(angle, 70.0f);
  EXPECT_EQ(type, reflection);
  // Referenced layer 17 gives the element's rotation at the point, and the
  // element's own Rot1 stays.
  e->Rot1 = 5.0;
  SetRefEps(*e, 16, {12.5, 0.0});
  e->BeginPoint(*cx, angle, type, saved);
  EXPECT_EQ(saved.rotation, 12.5);
  EXPECT_EQ(e->Rot1, 5.0);
}

TEST(OptSysElementsTest, ValueSettersSetTheValuesOfTheirContext) {
  UserValueStore::ResetForTests();
  MagneticFields_ResetForTests();
  // Values of the program that differ from the defaults: they show what a context takes over, and
  // at the end that no element has written to them.
  UserValueStore::SetUser2(7.0);
  GlobalMagneticField.unitY = 0.125;
  auto cx = ContextAt(5000.0, 70.0);
  std::unique_ptr<OptSysLayer> u3 = Make(77);
  u3->Rot1 = 3.25;
  // A setter acts only through the context it is given and must leave the light alone, hence the
  // identity with a tolerance of 0.
  ExpectMatrix(u3->ElementMueller(*cx), kIdentity, 0.0);
  EXPECT_EQ(ElementUserValue(*cx, 3), 3.25);  // the list was created first
  EXPECT_EQ(cx->ElementValues.user.listSize, 11);
  EXPECT_EQ(ElementUserValue(*cx, 2), 7.0);  // taken over from the program's values
  std::unique_ptr<OptSysLayer> u1 = Make(59), u2 = Make(76), u4 = Make(78);
  u1->Rot1 = 1.5;
  u2->Rot1 = -2.0;
  u4->Rot1 = 4.0;
  for (OptSysLayer* e : {u1.get(), u2.get(), u4.get()}) e->ElementMueller(*cx);
  EXPECT_EQ(ElementUserValue(*cx, 1), 1.5);
  EXPECT_EQ(ElementUserValue(*cx, 2), -2.0);
  EXPECT_EQ(ElementUserValue(*cx, 4), 4.0);
  EXPECT_STREQ(u2->ShortDescription(), "User2=-2");
  // Setuser4 without a list sets nothing.
  auto fresh = ContextAt(5000.0, 70.0);
  u4->ElementMueller(*fresh);
  // The context made here has no list, so user4 reads as 0 although the same element stored 4 in
  // the other context.
  EXPECT_EQ(ElementUserValue(*fresh, 4), 0.0);
  EXPECT_EQ(fresh->ElementValues.user.listSize, 0);

  // The field setter uses Rot1 as the strength and Rot2 and Rot3 as the direction parts hx and hy.
  std::unique_ptr<OptSysLayer> h = Make(67);
  h->Rot1 = 0.7;
  h->Rot2 = 0.25;
  h->Rot3 = -0.5;
  ExpectMatrix(h->ElementMueller(*cx), kIdentity, 0.0);
  const MagneticFieldRecord f = ElementField(*cx);
  EXPECT_EQ(f.magField, 0.7);
  EXPECT_EQ(f.unitX, 0.25);
  EXPECT_EQ(f.unitY, -0.5);
  EXPECT_STREQ(h->ShortDescription(), "Mag=0.7, hx=0.25, hy=-0.50");
  // A free-carrier layer of the global field reads the one set in its
  // context; another context still reads the program's.
  MoBiaxialLayer mo;
  mo.fieldSource = 2;
  // Called after fieldSource is assigned, so that the choice takes effect before the matrix is
  // read.
  mo.SelectFieldSource();
  mo.charge = 1.0;
  OrientationRecord zero{};
  const RMat3 set = mo.MagFieldCrossMatrix(*cx, zero);
  // The strength times its direction part: 0.7 * 0.25 = 0.175, and 0.7 * -0.5 = -0.35 for the next
  // one.
  EXPECT_NEAR(set.m[5], 0.7 * 0.25, 1e-15);  // bx
  EXPECT_NEAR(set.m[6], -0.7 * 0.5, 1e-15);  // by
  const RMat3 program = mo.MagFieldCrossMatrix(*fresh, zero);
  // The program's field has a unitY of 0.125 but a strength of 0, so the product is 0. A value of
  // 0.175 here would mean that the field had leaked from the other context.
  EXPECT_EQ(program.m[5], 0.0);  // no strength

  // A point writes none of the program's values.
  EXPECT_EQ(UserValueStore::Get(1), 0.0);
  EXPECT_EQ(UserValueStore::Get(2), 7.0);
  EXPECT_EQ(UserValueStore::ListSize(), 0);
  EXPECT_EQ(GlobalMagneticField.magField, 0.0);
  EXPECT_EQ(GlobalMagneticField.unitY, 0.125);
  // Both stores are global, so the 7.0 and the 0.125 set above are cleared for the tests that
  // follow.
  MagneticFields_ResetForTests();
  UserValueStore::ResetForTests();
}

// Several indices may lead to the same field under different names and ranges: 4 and 68 both
// address Rot1, as a rotation within 190 degrees and as user4 within 1e8. The index, not the
// address, therefore decides the name and the limits.
TEST(OptSysElementsTest, FitTableNamesAndRanges) {
  std::unique_ptr<OptSysLayer> e = Make(61);
  struct Row {
    int index;
    const char* name;
    double* field;
    float low, high, step;
  };
  // The Mueller elements run in order from 13, so M44 is 13 + 15 = 28. The Jones names reach the
  // same array in another order: 56 is M[4], while 58 is M[2].
  const Row rows[] = {
      {0, "CalcAng1", &e->CalcAng1, -180, 180, 0.01f},
      {4, "Rot1", &e->Rot1, -190, 190, 0.01f},
      {7, "Rot4", &e->Rot4, -1e8f, 1e8f, 0.1f},
      {13, "M11", &e->M[0], -1e8f, 1e8f, 0.1f},
      {28, "M44", &e->M[15], -1e8f, 1e8f, 0.1f},
      {29, "t0", &e->thickness, -100, 100000, 0.1f},
      {46, "R0", &e->R[0], -100000, 100000, -0.01f},
      {50, "R4", &e->R[4], -2, 2, 0.00001f},
      {56, "Jpsr", &e->M[4], -1e8f, 1e8f, 0.1f},
      {58, "Jspr", &e->M[2], -1e8f, 1e8f, 0.1f},
      {61, "Jssi", &e->M[7], -1e8f, 1e8f, 0.1f},
      {65, "Hhx", &e->Rot2, -1, 1, -0.01f},
      {68, "user4", &e->Rot1, -1e8f, 1e8f, 0.1f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    double* address = nullptr;
    const char* name = nullptr;
    EXPECT_EQ(e->FitParmAddress(r.index, &address, &name), 1);
    // The pointers themselves are compared, because equal values in two fields would hide an index
    // that leads to the wrong one.
    EXPECT_EQ(address, r.field);
    EXPECT_STREQ(name, r.name);
    float lo, hi, st;
    e->FitParmRange(r.index, &lo, &hi, &st);
    EXPECT_EQ(lo, r.low);
    EXPECT_EQ(hi, r.high);
    EXPECT_EQ(st, r.step);
  }
  double* address = nullptr;
  // The name pointer may be null when only the address is wanted. The return value tells whether
  // the index lies in the table, so a caller has to check the address for null as well.
  EXPECT_EQ(e->FitParmAddress(42, &address, nullptr), 1);  // no parameter, still answered
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(e->FitParmAddress(117, &address, nullptr), 0);  // the table's end
}

}  // namespace
