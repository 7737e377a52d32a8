// The meta-material 6x6 layer: empty slots as vacuum, the epsilon slot alone
// against the biaxial layer, the full constitutive matrix against the
// independent Berreman matrix of fixtures/meta6x6_berreman.py, the type-2
// angles, fit parameters, the "mat" key, model blocks (round trip, missing
// materials, refused blocks) and the environment pass of the sub-layers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/float_error.h"
#include "core/spectral_units.h"
#include "data/env_file.h"
#include "layers/aniso/aniso_layers.h"
#include "layers/aniso/biaxial_layer.h"
#include "layers/aniso/meta6x6_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/ema_layer.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_hooks.h"
#include "model/optics/complex_ops.h"
#include "model/layer_companions.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "model/optics/stack_eval.h"
#include "tests/layers/aniso/optics_fixture.h"
#include "tests/model/test_layers.h"
#include "tests/model/test_model_env.h"
#include "tests/support/test_paths.h"

namespace {

using namespace cops;

// One reference matrix for one sample azimuth. d holds the 16 complex elements as (re, im) pairs,
// in the order of CMat4::m.
struct RefRow {
  double azimuth;
  double d[32];
};
// The included text supplies the initialiser rows, so a row must keep RefRow's field order: the
// azimuth, then the 32 numbers.
const RefRow kRef[] = {
#include "tests/layers/aniso/fixtures/meta6x6_berreman.inc"
};

// A biaxial layer of three fixed values (x, y, z) turned by its own angles.
BiaxialLayer* Biaxial(Complex x, Complex y, Complex z, double phi, double theta, double psi) {
  // The layer comes back as a raw heap object. A test that keeps it apart from a parent layer
  // deletes it itself, as EpsilonSlotAloneIsTheBiaxialLayer does with plain.
  auto* b = new BiaxialLayer(18);
  b->anisoType = 2;
  b->SetMaterial(0, new FixedEpsLayer(x));
  // The slots run x, z, y: the z value goes to slot 1 and the y value to slot 2. Putting them in
  // alphabetical order would swap two axes of the tensor.
  b->SetMaterial(1, new FixedEpsLayer(z));
  b->SetMaterial(2, new FixedEpsLayer(y));
  b->phi = phi;
  b->theta = theta;
  b->psi = psi;
  return b;
}

// Builds on the cleared state of AnisoOpticsTest, so a matrix depends on the layer and on the
// point that Delta sets, not on an earlier test.
class Meta6x6Optics : public AnisoOpticsTest {
 protected:
  // The layer's differential matrix at the point (0 from PackDelta).
  CMat4 Delta(LayerBase& layer, double kx, double azimuth) {
    // The context keeps the wavelength, its inverse and the square of kx as separate fields, so
    // they have to be set together. For kx = 0.6 the in-plane term is 0.36.
    CalcContext& cx = CalcCx();
    cx.CalcWavelength = 5000.0;
    cx.CalcInvWavelength = 1.0 / 5000.0;
    cx.InPlaneTerm = kx * kx;
    cx.CalcSampleRotation = azimuth;
    CMat4 d{};
    EXPECT_EQ(layer.PackDelta(cx, 5000.0, 800.0, kx, &d), 0);
    // The flag is cleared in SetUp and not between calls, so a float error raised earlier in the
    // same test shows up here too.
    EXPECT_EQ(FloatErrorFlag.load(), 0);
    return d;
  }
};

TEST_F(Meta6x6Optics, EmptySlotsAreVacuum) {
  Meta6x6Layer layer(85);
  LayerTensorSet set;
  const double wvl = 5000.0;
  layer.GetTensorSet(CalcCx(), &wvl, &set);
  const Complex one{1.0, 0.0};
  // Compared exactly: an empty slot stands for the constants 1 or 0, with no rounding to allow
  // for.
  for (const DiagTensor* t : {&set.eps, &set.mu})
    for (Complex v : {t->x, t->y, t->z}) EXPECT_TRUE(v.re == 1.0 && v.im == 0.0);
  for (const DiagTensor* t : {&set.gamma, &set.zeta})
    for (Complex v : {t->x, t->y, t->z}) EXPECT_TRUE(v.re == 0.0 && v.im == 0.0);
  Complex scalar;
  layer.GetEpsilonScalar(CalcCx(), &scalar, wvl);
  EXPECT_TRUE(scalar.re == 1.0 && scalar.im == 0.0);
  Tensor3 vacuum;
  Tensor3_SetIso(vacuum, one);
  CMat4 expected;
  DeltaFromTensor(0.6, vacuum, expected);
  // An isotropic medium looks the same from every azimuth, so the matrix built without an azimuth
  // must equal the layer's at 30.
  EXPECT_LE(MaxDiff(Delta(layer, 0.6, 30.0), expected), 1e-15);
}

// The epsilon block of a biaxial sub-layer, turned by the meta angles, is
// the biaxial layer turned by the same angles.
TEST_F(Meta6x6Optics, EpsilonSlotAloneIsTheBiaxialLayer) {
  const Complex x{2.25, 0.01}, y{2.40, 0.02}, z{2.10, 0.0};
  Meta6x6Layer meta(85);
  // The sub-layer's own angles are 0, which leaves the meta angles as the one rotation to compare
  // with plain's.
  meta.SetSubLayer(0, Biaxial(x, y, z, 0.0, 0.0, 0.0));
  meta.phi = 30.0;
  meta.theta = 40.0;
  meta.psi = 20.0;
  BiaxialLayer* plain = Biaxial(x, y, z, 30.0, 40.0, 20.0);
  // Azimuth 0 alone would not show a mistake in how the sample rotation combines with the layer's
  // own angles.
  for (double az : {0.0, 45.0, 200.0}) {
    const CMat4 a = Delta(meta, 0.8, az);
    EXPECT_LE(MaxDiff(a, Delta(*plain, 0.8, az)), 1e-12) << az;
  }
  // plain was never given to a parent layer, so the test releases it.
  delete plain;
}

// Two slots hold tensors with angles of their own and two hold isotropic values, so the sub-layer
// rotations and the meta rotation act together. The reference rows belong to exactly these values
// and angles; changing one here means computing the fixture again.
TEST_F(Meta6x6Optics, FullTensorMatchesTheReference) {
  Meta6x6Layer meta(85);
  meta.SetSubLayer(0, Biaxial({2.25, 0.01}, {2.40, 0.02}, {2.10, 0.0}, 15.0, 25.0, 35.0));
  meta.SetSubLayer(1, new FixedEpsLayer({1.1, 0.02}));
  meta.SetSubLayer(2, Biaxial({0.0, 0.05}, {0.0, -0.03}, {0.01, 0.02}, 40.0, 10.0, 0.0));
  meta.SetSubLayer(3, new FixedEpsLayer({0.0, -0.04}));
  meta.phi = 30.0;
  meta.theta = 40.0;
  meta.psi = 20.0;
  // The in-plane component for 65 degrees incidence from vacuum, about 0.906. It has to be the
  // value behind the reference rows.
  const double kx = std::sin(65.0 * 3.14159265358979323846 / 180.0);
  for (const RefRow& r : kRef) {
    CMat4 expected;
    // Element i comes from d[2i] and d[2i + 1]; element 5, for example, is d[10] + i d[11].
    for (int i = 0; i < 16; ++i) expected.m[i] = {r.d[2 * i], r.d[2 * i + 1]};
    EXPECT_LE(MaxDiff(Delta(meta, kx, r.azimuth), expected), 1e-10) << r.azimuth;
  }
}

// The rotated tensors are records of the call: a meta layer, a cholesteric
// layer and a mixture of two anisotropic constituents, computed across
// azimuths through their 4x4 kernels, their tensors and the graphs' tensor
// components, leave no tensor record in any layer or sub-layer.
TEST_F(Meta6x6Optics, TheTensorsLeaveNoRecordInTheLayers) {
  Meta6x6Layer meta(85);
  meta.SetSubLayer(0, Biaxial({2.25, 0.01}, {2.40, 0.02}, {2.10, 0.0}, 15.0, 25.0, 35.0));
  meta.SetSubLayer(2, Biaxial({0.0, 0.05}, {0.0, -0.03}, {0.01, 0.02}, 40.0, 10.0, 0.0));
  BiaxialLayer cholesteric(19);
  cholesteric.anisoType = 1;
  cholesteric.SetMaterial(0, new FixedEpsLayer({2.25, 0.0005}));
  cholesteric.SetMaterial(1, new FixedEpsLayer({2.89, 0.0005}));
  cholesteric.theta = 90.0;
  cholesteric.turns = 2.0;
  EmaLayer mixture(1);
  mixture.Constituent[0] = Biaxial({2.0, 0.0}, {2.2, 0.01}, {3.0, 0.05}, 15.0, 40.0, 0.0);
  mixture.Constituent[1] = Biaxial({2.5, 0.01}, {2.4, 0.0}, {2.2, 0.0}, -30.0, 70.0, 10.0);
  mixture.FractionPercent[1] = 40.0;
  LayerBase* const layers[] = {&meta, &cholesteric, &mixture};
  CalcContext& cx = CalcCx();
  const double wvl = 5000.0;
  for (double az : {0.0, 45.0, 200.0}) {
    // Delta goes first because it also writes the azimuth and the wavelength into the shared
    // context. The calls below get the azimuth through cx alone.
    Delta(meta, 0.8, az);
    for (LayerBase* l :
         {static_cast<LayerBase*>(&cholesteric), static_cast<LayerBase*>(&mixture)}) {
      // The returned status and matrix are dropped: this test is about what the call leaves behind
      // in the layers.
      CMat4 d{};
      l->PackDelta(cx, wvl, 800.0, 0.8, &d);
    }
    for (LayerBase* l : layers) {
      Complex scalar;
      l->GetEpsilonScalar(cx, &scalar, wvl);
      DiagTensor principal;
      l->GetEpsPrincipal(cx, &wvl, &principal);
      LayerTensorSet set;
      l->GetTensorSet(cx, &wvl, &set);
      for (int code : {4, 8, 24, 104, 212}) LayerTensorComponent(cx, l, wvl, code, 0);
    }
  }
  // One check after the loops covers all the calls above, since nothing in between clears the
  // flag.
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  // Sub-layers are listed beside their parents because a record could be left in either. Slots 1
  // and 3 of the meta layer were not filled, so they hold no layer to look at.
  const std::vector<LayerBase*> all = {
      &meta,        meta.subLayers[0],        meta.subLayers[2],
      &cholesteric, cholesteric.materials[0], cholesteric.materials[1],
      &mixture,     mixture.Constituent[0],   mixture.Constituent[1]};
  for (size_t i = 0; i < all.size(); ++i) {
    // Puts the index into a failure message; 4, for example, is the first material of the
    // cholesteric layer.
    SCOPED_TRACE(i);
    EXPECT_EQ(all[i]->orientation.Get(), nullptr);
    EXPECT_EQ(all[i]->matrix6.Get(), nullptr);
    EXPECT_EQ(all[i]->tensorSet.Get(), nullptr);
  }
}

// The table fixes the conventions of the conversion. In each row phi + psi equals phi2 and the
// turn is -psi. For tilts 20 and 30, theta = atan(sqrt(tan^2 20 + tan^2 30)) = 34.31 and psi =
// atan(tan 20 / tan 30) = 32.23, so phi = 5 - 32.23 = -27.23. With thetaY = 0 the sign of thetaX
// goes into psi and theta stays positive, while a negative thetaY alone stays in theta.
TEST(Meta6x6Layer, TypeTwoAnglesGiveEulerAngles) {
  struct Case {
    double phi2, thetaX, thetaY;
    double phi, theta, psi, turn;
  };
  const Case cases[] = {
      {12.0, 0.0, 0.0, 12.0, 0.0, 0.0, 0.0},
      {0.0, 20.0, 0.0, -90.0, 20.0, 90.0, -90.0},
      {0.0, -20.0, 0.0, 90.0, 20.0, -90.0, 90.0},
      {0.0, 0.0, -30.0, 0.0, -30.0, 0.0, 0.0},
      {5.0, 20.0, 30.0, -27.227944, 34.313577, 32.227944, -32.227944},
  };
  for (const Case& c : cases) {
    Meta6x6Layer layer(86);
    layer.phi2 = c.phi2;
    layer.thetaX = c.thetaX;
    layer.thetaY = c.thetaY;
    OrientationRecord rec;
    const double azimuth = 7.0;
    layer.GetOrientation(CalcCx(), &azimuth, &rec);
    EXPECT_NEAR(rec.angle[0], c.phi, 1e-6) << c.thetaX << " " << c.thetaY;
    EXPECT_NEAR(rec.angle[1], c.theta, 1e-6) << c.thetaX << " " << c.thetaY;
    EXPECT_NEAR(rec.angle[2], c.psi, 1e-6) << c.thetaX << " " << c.thetaY;
    EXPECT_NEAR(layer.turnDerived, c.turn, 1e-6);
    // The azimuth is handed on as a separate offset and not added to phi, which the check of
    // angle[0] would otherwise show.
    EXPECT_EQ(rec.azimuthOffset, 7.0);
  }
}

TEST(Meta6x6Layer, FitParametersByType) {
  struct Case {
    int kind, index;
    float low, high;
    const char* name;
  };
  const Case cases[] = {{85, 0, -190.0f, 190.0f, "Phi"},  {85, 1, -190.0f, 190.0f, "Theta"},
                        {85, 2, -190.0f, 190.0f, "Psi"},  {86, 0, -190.0f, 190.0f, "Phi2"},
                        {86, 1, -60.0f, 60.0f, "Thetax"}, {86, 2, -60.0f, 60.0f, "Thetay"}};
  for (const Case& c : cases) {
    Meta6x6Layer layer(c.kind);
    float low = 0, high = 0, step = 0;
    layer.FitParmRange(c.index, &low, &high, &step);
    // Exact comparison works because both sides are floats. 0.01f below must keep its suffix, as
    // the double 0.01 is a different number.
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
    EXPECT_EQ(step, 0.01f);
    double* address = nullptr;
    const char* name = nullptr;
    ASSERT_EQ(layer.FitParmAddress(c.index, &address, &name), 1);
    EXPECT_STREQ(name, c.name);
    // The row is picked by the kind (0 for 85, 1 for 86) and the column by the index, so the
    // address must be that of the layer's own field.
    double* expected[2][3] = {{&layer.phi, &layer.theta, &layer.psi},
                              {&layer.phi2, &layer.thetaX, &layer.thetaY}};
    EXPECT_EQ(address, expected[c.kind == 86][c.index]);
  }
  Meta6x6Layer layer(85);
  double* address = nullptr;
  // Index 3 is one past the last parameter and is refused with 0.
  EXPECT_EQ(layer.FitParmAddress(3, &address, nullptr), 0);
}

// ---- files ----------------------------------------------------------------------

const std::string kMeta6x6LayerMaterials = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";

// Gives the block tests a kind table with the dispersion and anisotropic layers and one material
// folder, the fixtures', so that names such as 'Si' in a block can be loaded.
class Meta6x6Files : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    // The kind table outlives a single test, so it is emptied before the kinds are registered, and
    // again in TearDown.
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    RegisterAnisoLayers();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = kMeta6x6LayerMaterials;
  }
  void TearDown() override {
    ModelEnvTest::TearDown();
    LayerKinds_ResetForTests();
  }

  // Returns the bytes that LayerWriteModelBlock produces, including the line end it writes first.
  static std::string Block(Meta6x6Layer& layer) {
    std::FILE* f = std::tmpfile();
    LayerWriteModelBlock(layer, f);
    // C requires a repositioning call between writing a stream and reading it back.
    std::rewind(f);
    std::string text;
    // c is an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
  }
  // Feeds text to the block reader. The outcome is not returned: callers look at readStatus and
  // the layer's fields.
  static void Read(Meta6x6Layer& layer, const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    LayerReadModelBlock(layer, f);
    std::fclose(f);
  }
};

TEST_F(Meta6x6Files, ModelBlockRoundTripsAndReloadsMaterials) {
  Meta6x6Layer layer(86);
  for (int key = 1; key <= 4; ++key) {
    const char* names[4] = {"Si", "SiO2", "void", "Si"};
    EXPECT_EQ(layer.SetOptionKey(("mat" + std::to_string(key)).c_str(), names[key - 1]), 1);
  }
  EXPECT_EQ(layer.SetOptionKey("mat9", "nosuchmaterial"), 1);  // slot 4 kept
  // Angles are not option keys, so the layer reports the key as not its own.
  EXPECT_EQ(layer.SetOptionKey("phi", "3"), 0);
  layer.phi2 = 12.5;
  layer.thetaX = -7.25;
  layer.thetaY = 3.0;
  const std::string text = Block(layer);
  EXPECT_EQ(text.rfind("\n\t1.000000 ", 0), 0u);
  // After the slot count 4 come four flags for filled slots and then the names of those slots.
  EXPECT_NE(text.find(" 4 1 1 1 1 'Si'  'SiO2'  'void'  'Si' "), std::string::npos) << text;
  Meta6x6Layer back(86);
  // Drops the leading line end, so the reader starts on the line with the numbers.
  Read(back, text.substr(1));
  EXPECT_EQ(back.readStatus, 0);
  // The three angles have short, exact decimal and binary forms, so they can be compared without a
  // tolerance after passing through text.
  EXPECT_EQ(back.phi2, 12.5);
  EXPECT_EQ(back.thetaX, -7.25);
  EXPECT_EQ(back.thetaY, 3.0);
  for (int s = 0; s < 4; ++s) {
    ASSERT_NE(back.subLayers[s], nullptr);
    EXPECT_STREQ(back.subLayers[s]->LayerName(), layer.subLayers[s]->LayerName());
  }
  // Writing the copy again also covers the fields not compared one by one above.
  EXPECT_EQ(Block(back), text);
}

TEST_F(Meta6x6Files, MissingMaterialBecomesAPlaceholderAndIsWrittenByName) {
  Meta6x6Layer layer(85);
  // Of the four flags after the count only the second is 1, so the single name belongs to slot 1.
  Read(layer, "1 10 20 30 0 0 0 4 0 1 0 0 'Gone'\n");
  ASSERT_NE(layer.subLayers[1], nullptr);
  EXPECT_STREQ(layer.subLayers[1]->LayerName(), "Dummy for Gone");
  EXPECT_STREQ(layer.subLayers[1]->comment, "Error reading the Gone layer");
  EXPECT_TRUE(boxes.Saw("Could not open file: Gone"));
  EXPECT_EQ(layer.phi, 10.0);
  // The placeholder calls itself "Dummy for Gone", yet the block carries the name first asked for,
  // so saving the model does not lose the reference.
  EXPECT_NE(Block(layer).find(" 4 0 1 0 0 'Gone' "), std::string::npos);
}

TEST_F(Meta6x6Files, DamagedBlocksAreRefusedAndKeepTheLayer) {
  // The blocks claim five slots where the layer has four, a negative count, and two filled slots
  // with a single name.
  const char* blocks[] = {"1 10 20 30 0 0 0 5 1 1 1 1 1 'Si' 'Si' 'Si' 'Si' 'Si'\n",
                          "1 10 20 30 0 0 0 -1\n", "1 10 20 30 0 0 0 4 1 1 0 0 'Si'\n"};
  for (const char* block : blocks) {
    Meta6x6Layer layer(85);
    // Differs from the 10 in the blocks, so a reader that stored the angles before finding the
    // damage would be noticed.
    layer.phi = 1.0;
    Read(layer, block);
    EXPECT_EQ(layer.readStatus, 1) << block;
    EXPECT_EQ(layer.phi, 1.0) << block;
    // The third block names a loadable 'Si' before it breaks off, so no slot may be filled until
    // the whole block has been read.
    for (LayerBase* s : layer.subLayers) EXPECT_EQ(s, nullptr) << block;
  }
  // Through the material file the refusal fails the read.
  std::FILE* f = std::tmpfile();
  std::fputs("1 0 0 0 0 0 0 7\n", f);
  std::rewind(f);
  Meta6x6Layer layer(85);
  char keyword[] = "meta6x6";
  EXPECT_EQ(LayerReadMaterialBlock(layer, keyword, f), 0);
  std::fclose(f);
}

TEST_F(Meta6x6Files, EnvironmentPassRoundTripsTheSubLayers) {
  Meta6x6Layer layer(85);
  layer.SetOptionKey("mat1", "Si");
  layer.SetOptionKey("mat3", "SiO2");
  layer.phi = 11.0;
  layer.psi = -4.0;
  std::FILE* f = std::tmpfile();
  // The same exchange routine serves both directions: 1 writes the layer to f, and 0 below reads
  // it back after the rewind.
  EnvExchange_Begin(f, 1);
  LayerEnvExchange(layer, 2);
  // A failed write ends the test here, as reading back a partial file would say nothing about the
  // reader.
  ASSERT_TRUE(EnvOk());
  std::rewind(f);
  Meta6x6Layer back(85);
  EnvExchange_Begin(f, 0);
  LayerEnvExchange(back, 2);
  EXPECT_TRUE(EnvOk());
  EnvExchange_End();
  std::fclose(f);
  EXPECT_EQ(back.phi, 11.0);
  EXPECT_EQ(back.psi, -4.0);
  // Empty slots have to come back empty, so the pass must carry which slots are filled and not
  // just the layers in them.
  EXPECT_EQ(back.subLayers[1], nullptr);
  EXPECT_EQ(back.subLayers[3], nullptr);
  for (int s : {0, 2}) {
    ASSERT_NE(back.subLayers[s], nullptr);
    EXPECT_EQ(back.subLayers[s]->kind, layer.subLayers[s]->kind);
    EXPECT_STREQ(back.subLayers[s]->LayerName(), layer.subLayers[s]->LayerName());
  }
}

}  // namespace
