// The effective-medium layers: their blocks in model and material files,
// options, descriptions, ranges and the mixtures they give.
#include "model/optics/calc_context.h"
#include "model/layer_companions.h"
#include "layers/dispersion/ema_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/ema_mix.h"
#include "core/float_error.h"
#include "model/coupled_layer.h"
#include "model/model_file.h"
#include "tests/model/test_model_env.h"
#include "tests/support/test_paths.h"

namespace {

// Reads and writes mixture blocks and checks the resulting layers against mixes computed from
// their constituents. Constituents are given by material name, so the tests depend on the
// registered kinds and on the two material folders set by the fixture. Text goes in through a
// temporary file and the block readers, and comes out through the block writers, which lets a
// round trip be compared byte by byte. Other tests set options or fields directly, then look at
// epsilon, ranges, fit parameters and the recorded message boxes.
const std::string kFixtures = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";

// The unquoted names Si and SiO2 are found in the fixture folder, the names with blanks in the
// home folder. Stream and Written each reuse one file name there, so one call replaces the text of
// the last.
class EmaLayerTest : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    // Materials: the fixtures, and copies under names with blanks.
    zt::WriteFileBytes(home.file("my Si.mat"), zt::ReadFileBytes(kFixtures + "Si.mat"));
    zt::WriteFileBytes(home.file("fused silica.mat"), zt::ReadFileBytes(kFixtures + "SiO2.mat"));
    MaterialFolders.count = 2;
    MaterialFolders.path[0] = kFixtures;
    MaterialFolders.path[1] = home.path();
  }
  void TearDown() override {
    ModelEnvTest::TearDown();
    LayerKinds_ResetForTests();
  }
  // Writes the text to a file and opens it for reading.
  std::FILE* Stream(const std::string& text) {
    const std::string path = home.file("block.txt");
    zt::WriteFileBytes(path, text);
    // The caller closes this handle, and has to do so before the next Stream call writes the same
    // file again.
    return std::fopen(path.c_str(), "rb");
  }
  // Returns the exact bytes of the layer's material or model block. The file is closed before it
  // is read back, since buffered output might otherwise not have reached it.
  std::string Written(LayerBase& layer, bool material) {
    const std::string path = home.file("out.txt");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (material) {
      LayerWriteMaterialBlock(layer, f);
    } else {
      LayerWriteModelBlock(layer, f);
    }
    std::fclose(f);
    return zt::ReadFileBytes(path);
  }
};

TEST_F(EmaLayerTest, ModelBlockWithQuotedNamesRoundTrips) {
  EmaLayer a(1);
  // The numbers are the constituent count, the mix type and the depolarisation factor, followed by
  // a name and a percentage for each constituent.
  std::FILE* in = Stream("\t2 1 0.25 'my Si' 0.0 'fused silica' 30.5\n");
  LayerReadModelBlock(a, in);
  std::fclose(in);
  ASSERT_NE(a.Constituent[0], nullptr);
  ASSERT_NE(a.Constituent[1], nullptr);
  EXPECT_STREQ(a.Constituent[0]->LayerName(), "my Si");
  EXPECT_STREQ(a.Constituent[1]->LayerName(), "fused silica");
  EXPECT_EQ(a.ConstituentCount, 2);
  EXPECT_EQ(a.MixType, 1);
  EXPECT_EQ(a.DepolFactor, 0.25);
  EXPECT_EQ(a.FractionPercent[1], 30.5);
  const std::string text = Written(a, false);
  // The block starts with the line break that ends the line before it and has none at its end. The
  // second read therefore starts at substr(1), after that break.
  EXPECT_EQ(text, "\n\t2 1 0.250000 'my Si' 0.000000 'fused silica' 30.500000");

  EmaLayer b(1);
  in = Stream(text.substr(1));
  LayerReadModelBlock(b, in);
  std::fclose(in);
  EXPECT_EQ(Written(b, false), text);
  const Complex ea = LayerEpsAt(CalcCx(), &a, 5000.0);
  const Complex eb = LayerEpsAt(CalcCx(), &b, 5000.0);
  // Exact equality is fair because 0.25 and 30.5 lose nothing when written with six decimals.
  EXPECT_EQ(ea.re, eb.re);
  EXPECT_EQ(ea.im, eb.im);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EmaLayerTest, OldBlockWithoutQuotesGivesTheSameLayer) {
  EmaLayer a(1);
  std::FILE* in = Stream("\t2 0 0.333 Si 0 SiO2 30\n");
  LayerReadModelBlock(a, in);
  std::fclose(in);
  ASSERT_NE(a.Constituent[1], nullptr);
  EXPECT_STREQ(a.Constituent[0]->LayerName(), "Si");
  EXPECT_STREQ(a.Constituent[1]->LayerName(), "SiO2");
  EXPECT_EQ(a.FractionPercent[1], 30.0);
  // The count of 2 leaves the third slot empty.
  EXPECT_EQ(a.Constituent[2], nullptr);
  EXPECT_STREQ(a.ShortDescription(), "Si/30% SiO2");
}

TEST_F(EmaLayerTest, MissingMaterialBecomesAPlaceholder) {
  EmaLayer a(1);
  std::FILE* in = Stream("\t2 0 0.333 'Si' 0 'unobtainium' 10\n");
  LayerReadModelBlock(a, in);
  std::fclose(in);
  ASSERT_NE(a.Constituent[1], nullptr);
  // The slot is filled with a placeholder of kind 17 rather than left null, and its name and
  // comment keep the name that was asked for.
  EXPECT_EQ(a.Constituent[1]->kind, 17);
  EXPECT_STREQ(a.Constituent[1]->name, "Dummy for unobtainium");
  EXPECT_STREQ(a.Constituent[1]->comment, "Error reading the unobtainium layer");
  EXPECT_TRUE(boxes.Saw("Could not open file: unobtainium"));
}

TEST_F(EmaLayerTest, CountOutsideTheSlotsIsRefusedBeforeLoading) {
  LayerBase* layer = CreateLayerByKeyword("ema");
  ASSERT_NE(layer, nullptr);
  std::FILE* in = Stream("\t7 0 0.333 'Si' 0 'SiO2' 10\n");
  EXPECT_EQ(LayerReadMaterialBlock(*layer, nullptr, in), 0);
  std::fclose(in);
  auto* ema = static_cast<EmaLayer*>(layer);
  // An empty first slot shows that the count was checked before 'Si' was looked up, and the count
  // itself keeps its default of 2.
  EXPECT_EQ(ema->Constituent[0], nullptr);
  EXPECT_EQ(ema->ConstituentCount, 2);
  ASSERT_FALSE(boxes.boxes.empty());
  EXPECT_NE(boxes.boxes.back().text.find("count 7"), std::string::npos);
  delete layer;
}

TEST_F(EmaLayerTest, MaterialBlockNamesTheKind) {
  for (int kind : {1, 22, 24}) {
    LayerBase* layer = CreateLayerByKind(kind);
    ASSERT_NE(layer, nullptr);
    const std::string text = Written(*layer, true);
    const char* word = kind == 22 ? "\nemaadding\n" : kind == 24 ? "\nemaadd_nk\n" : "\nema\n";
    // rfind with position 0 can match only at the start, so this checks that the block begins with
    // the keyword line.
    EXPECT_EQ(text.rfind(word, 0), 0u) << kind;
    delete layer;
  }
  BrugBiaxialLayer b;
  EXPECT_EQ(Written(b, true).rfind("\nbrugbiaxial\n", 0), 0u);
}

TEST_F(EmaLayerTest, AdditiveKindsAndDefaults) {
  // Kind 22 adds the epsilons of its constituents and kind 24 adds their refractive indices, while
  // kind 1 mixes by fraction. With 100 percent for the second constituent, the additive results
  // are plain sums.
  EmaLayer add(22), addN(24), plain(1);
  std::FILE* in = Stream("\t2 2 0.333 'Si' 0 'SiO2' 100\n");
  LayerReadModelBlock(add, in);
  std::fclose(in);
  in = Stream("\t2 2 0.333 'Si' 0 'SiO2' 100\n");
  LayerReadModelBlock(addN, in);
  std::fclose(in);
  in = Stream("\t2 0 0.333 'Si' 0 'SiO2' 0\n");
  LayerReadModelBlock(plain, in);
  std::fclose(in);
  const double w = 6328.0;
  const Complex e1 = LayerEpsAt(CalcCx(), add.Constituent[0], w);
  const Complex e2 = LayerEpsAt(CalcCx(), add.Constituent[1], w);
  const Complex sum = LayerEpsAt(CalcCx(), &add, w);
  EXPECT_NEAR(sum.re, e1.re + e2.re, 1e-12);
  EXPECT_NEAR(sum.im, e1.im + e2.im, 1e-12);
  const Complex n = ComplexAdd(LayerNAt(CalcCx(), addN.Constituent[0], w),
                               LayerNAt(CalcCx(), addN.Constituent[1], w));
  const Complex nn = LayerNAt(CalcCx(), &addN, w);
  EXPECT_NEAR(nn.re, n.re, 1e-12);
  EXPECT_NEAR(nn.im, n.im, 1e-12);
  // A new kind-1 layer has fraction 0: constituent 1 itself.
  const Complex p = LayerEpsAt(CalcCx(), &plain, w);
  EXPECT_NEAR(p.re, e1.re, 1e-9);
  EXPECT_NEAR(p.im, e1.im, 1e-9);
  plain.ConstituentCount = 1;
  // The fields are set directly and the wavelength is the one just evaluated, so the cache is
  // dropped; otherwise the earlier value could be returned. With a count of 1, the 70 percent set
  // next for the second constituent has no effect.
  plain.InvalidateEpsCache();
  plain.FractionPercent[1] = 70.0;
  const Complex one = LayerEpsAt(CalcCx(), &plain, w);
  EXPECT_EQ(one.re, e1.re);
  EXPECT_EQ(add.MixType, 2);
  // The block named just two constituents, so this 100 for the third is the default of the
  // additive kind.
  EXPECT_EQ(add.FractionPercent[2], 100.0);
}

TEST_F(EmaLayerTest, OptionKeys) {
  EmaLayer a(1);
  // The digit counts from 1, so mat3 fills slot 2. Higher digits are held to the last slot, and
  // "mat" without a digit means the first.
  EXPECT_EQ(a.SetOptionKey("mat3", "SiO2"), 1);
  ASSERT_NE(a.Constituent[2], nullptr);
  EXPECT_STREQ(a.Constituent[2]->LayerName(), "SiO2");
  EXPECT_EQ(a.SetOptionKey("mat7", "Si"), 1);  // still constituent 3
  EXPECT_STREQ(a.Constituent[2]->LayerName(), "Si");
  // The mat keys are matched in lower case only, while NMAT and Type are accepted with capitals.
  EXPECT_EQ(a.SetOptionKey("MAT3", "SiO2"), 0);
  EXPECT_EQ(a.SetOptionKey("mat", "SiO2"), 1);
  ASSERT_NE(a.Constituent[0], nullptr);
  EXPECT_EQ(a.SetOptionKey("NMAT", "3"), 1);
  EXPECT_EQ(a.ConstituentCount, 3);
  // A mix type outside the range is clamped and not refused: 5 becomes 2 and -1 becomes 0.
  EXPECT_EQ(a.SetOptionKey("type", "5"), 1);
  EXPECT_EQ(a.MixType, 2);
  EXPECT_EQ(a.SetOptionKey("Type", "-1"), 1);
  EXPECT_EQ(a.MixType, 0);
  EXPECT_EQ(a.SetOptionKey("depth", "1"), 0);
  // A material name longer than a block can hold is refused with a message.
  const std::string longName(600, 'x');
  // The return value 1 says that the key is known, even though the value is refused and the slot
  // stays empty.
  EXPECT_EQ(a.SetOptionKey("mat2", longName.c_str()), 1);
  EXPECT_EQ(a.Constituent[1], nullptr);
  EXPECT_TRUE(boxes.Saw("Value for option mat2 too long (600 characters, at most 499)"));
}

TEST_F(EmaLayerTest, DescriptionRangeAndValidation) {
  EmaLayer a(1);
  EXPECT_STREQ(a.ValidateLayer(), "Must specify a material");
  EXPECT_STREQ(a.ShortDescription(), "Error in layer");
  double r[2];
  // Without constituents the range collapses to 0..0 and epsilon is 1, so a half-built layer can
  // still be queried.
  a.GetWvlRange(r);
  EXPECT_EQ(r[0], 0.0);
  EXPECT_EQ(r[1], 0.0);
  EXPECT_EQ(LayerEpsAt(CalcCx(), &a, 5000.0).re, 1.0);
  a.SetOptionKey("mat1", "Si");
  a.SetOptionKey("mat2", "SiO2");
  a.FractionPercent[1] = 25.0;
  EXPECT_EQ(a.ValidateLayer(), nullptr);
  EXPECT_STREQ(a.ShortDescription(), "Si/25% SiO2");
  double s[2], o[2];
  a.Constituent[0]->GetWvlRange(s);
  a.Constituent[1]->GetWvlRange(o);
  a.GetWvlRange(r);
  // The mixture is usable only where both materials are: the larger of the lower ends up to the
  // smaller of the upper ends.
  EXPECT_EQ(r[0], std::max(s[0], o[0]));
  EXPECT_EQ(r[1], std::min(s[1], o[1]));
  float lo = 0, hi = 0, step = 0;
  a.FitParmRange(2, &lo, &hi, &step);
  EXPECT_EQ(hi, 1.0f);
  double* address = nullptr;
  const char* parm = nullptr;
  EXPECT_EQ(a.FitParmAddress(1, &address, &parm), 1);
  // The first constituent's percentage is not offered as a parameter, so index 1 reaches
  // FractionPercent[2], named EMA3 by its place counted from 1.
  EXPECT_EQ(address, &a.FractionPercent[2]);
  EXPECT_STREQ(parm, "EMA3");
  EXPECT_EQ(a.FitParmAddress(3, &address, &parm), 0);
}

TEST_F(EmaLayerTest, BiaxialBlockRoundTripsAndMixesPerAxis) {
  BrugBiaxialLayer a;
  // After the factor 0.2 comes the XYSplit of 0.3. Further on, the integer 4 and the seven reals
  // 1.5 to 7.5 go into the spare fields, which have to be kept so that a save writes them back.
  std::FILE* in = Stream(
      "\t2 0 0.2 0.3 3.446 4 1.5 2.5 3.5 4.5 5.5 6.5 7.5 'my Si' 0.0 'fused silica' 40\n");
  LayerReadModelBlock(a, in);
  std::fclose(in);
  EXPECT_EQ(a.XYSplit, 0.3);
  EXPECT_EQ(a.SpareInt, 4);
  EXPECT_EQ(a.SpareReal[6], 7.5);
  const std::string text = Written(a, false);
  BrugBiaxialLayer b;
  in = Stream(text.substr(1));
  LayerReadModelBlock(b, in);
  std::fclose(in);
  EXPECT_EQ(Written(b, false), text);

  const double w = 6328.0;
  const Complex e1 = LayerEpsAt(CalcCx(), a.Constituent[0], w);
  const Complex e2 = LayerEpsAt(CalcCx(), a.Constituent[1], w);
  DiagTensor d;
  a.GetEpsPrincipal(TheCalcContext, &w, &d);
  // The z axis takes DepolFactor 0.2, and XYSplit divides the remaining 0.8 between the others: qx
  // = 0.3 * 0.8 = 0.24 and qy = 0.56. The three factors add up to 1.
  const double qx = 0.3 * 0.8, qy = 0.8 - qx;
  const Complex x = EmaMix(e1, e2, 0.6, 0.4, qx);
  const Complex y = EmaMix(e1, e2, 0.6, 0.4, qy);
  const Complex z = EmaMix(e1, e2, 0.6, 0.4, 0.2);
  EXPECT_NEAR(d.x.re, x.re, 1e-12);
  EXPECT_NEAR(d.y.re, y.re, 1e-12);
  EXPECT_NEAR(d.z.im, z.im, 1e-12);
  // The scalar answer is the mean of the axes.
  const Complex mean = LayerEpsAt(CalcCx(), &a, w);
  EXPECT_NEAR(mean.re, (x.re + y.re + z.re) / 3.0, 1e-12);
  // Equal factors: every axis the isotropic Bruggeman value.
  a.DepolFactor = 1.0 / 3.0;
  // The remaining 2/3 is halved, which gives 1/3 on each axis.
  a.XYSplit = 0.5;
  a.GetEpsPrincipal(TheCalcContext, &w, &d);
  const Complex iso = EmaMix(e1, e2, 0.6, 0.4, 1.0 / 3.0);
  EXPECT_NEAR(d.x.re, iso.re, 1e-12);
  EXPECT_NEAR(d.y.im, iso.im, 1e-12);
  EXPECT_NEAR(d.z.re, iso.re, 1e-12);
  EXPECT_EQ(a.SetOptionKey("type", "1"), 1);
  // The type key is accepted, but this kind stays at mix type 0.
  EXPECT_EQ(a.MixType, 0);
  double* address = nullptr;
  const char* parm = nullptr;
  // Index 3, which the plain EmaLayer refuses, exists here as the split between x and y.
  EXPECT_EQ(a.FitParmAddress(3, &address, &parm), 1);
  EXPECT_STREQ(parm, "EMAfxy");
}

// Through the whole model file: an EMA film with constituent names holding
// blanks is read, saved, and the saved file reads back to the same file.
TEST_F(EmaLayerTest, ModelFileWithQuotedConstituentsRoundTrips) {
  const std::string original = home.file("ema.mod");
  zt::WriteFileBytes(original,
                     "EMA film on Si\r\n2\r\n0\t'Si'\t10000000.000000\t1.000000\r\n"
                     "1\t'EMA'\t250.000000\t1.000000\r\n"
                     "\t2 0 0.333333 'my Si' 0.000000 'fused silica' 30.000000\r\n"
                     "0 1 1 1.000000 0 1 1 1.000000\r\n");
  ModelFileOpen(original.c_str());
  Model& m = Models[0];
  ASSERT_EQ(m.layerCount, 2);
  auto* ema = dynamic_cast<EmaLayer*>(m.layers[1]);
  ASSERT_NE(ema, nullptr);
  ASSERT_NE(ema->Constituent[1], nullptr);
  EXPECT_STREQ(ema->Constituent[0]->LayerName(), "my Si");
  EXPECT_STREQ(ema->Constituent[1]->LayerName(), "fused silica");
  EXPECT_EQ(ema->FractionPercent[1], 30.0);
  // The name is chosen without an extension and the save adds .mod, as the next read shows.
  dialogs.Choose(home.file("first"));
  ModelFileSave();
  const std::string first = zt::ReadFileBytes(home.file("first.mod"));
  EXPECT_NE(first.find("'my Si' 0.000000 'fused silica' 30.000000"), std::string::npos);
  ModelFileOpen(home.file("first.mod").c_str());
  dialogs.Choose(home.file("second"));
  ModelFileSave();
  // The first save is the reference, not the hand-written original, so the test asks for a stable
  // result of saving and not for the original's exact layout.
  EXPECT_EQ(zt::ReadFileBytes(home.file("second.mod")), first);
  // The only box is the question before the second open replaces the models.
  for (const auto& b : boxes.boxes) {
    if (b.text != "Delete ALL models from memory?") ADD_FAILURE() << b.text;
  }
}

// A constituent coupled back to the mixture itself fails the point instead
// of recursing without end: the point of its own context only (kinds 1 and
// 24 meet the loop entering the mixture, 75 in the anisotropic mixing).
TEST_F(EmaLayerTest, ConstituentLeadingBackToTheLayerFailsThePoint) {
  // A second context, used while the first one holds a failed point, shows that the failure does
  // not spread.
  auto other = std::make_unique<CalcContext>();
  for (int kind : {1, 24, 75}) {
    std::unique_ptr<EmaLayer> a(kind == 75 ? new BrugBiaxialLayer() : new EmaLayer(kind));
    a->SetOptionKey("mat1", "Si");
    auto* back = new CoupledLayer();
    back->SetReference(a.get());
    // This closes the loop: the mixture asks the coupled layer, which asks the mixture. The slot
    // is set directly because no material name could describe such a constituent.
    a->Constituent[1] = back;
    FloatErrorReset();
    // Each evaluation starts from a cleared status, so a failure seen afterwards belongs to that
    // evaluation.
    StartPointStatus(TheCalcContext);
    Complex n;
    a->GetN(TheCalcContext, &n, 5000.0);
    // The point of the context fails; the program-wide flag is not touched.
    EXPECT_EQ(TheCalcContext.PointStatus, 1) << kind;
    EXPECT_STREQ(TheCalcContext.PointReason,
                 "An effective-medium layer contains itself: the point is not computed.")
        << kind;
    EXPECT_EQ(FloatErrorFlag.load(), 0) << kind;
    // The same mixture without the loop, in another context, meanwhile.
    std::unique_ptr<EmaLayer> clean(kind == 75 ? new BrugBiaxialLayer() : new EmaLayer(kind));
    clean->SetOptionKey("mat1", "Si");
    StartPointStatus(*other);
    Complex good;
    clean->GetN(*other, &good, 5000.0);
    EXPECT_FALSE(PointFailed(*other)) << kind;
    double r[2];
    a->GetWvlRange(r);
    EXPECT_GE(r[0], r[1]);  // no usable range, and no endless descent
    // The failure stays in the context until it is cleared, so without this the final check would
    // still see the earlier one.
    StartPointStatus(TheCalcContext);
    // Once the loop is gone the layer answers again.
    delete a->Constituent[1];
    // The pointer is cleared and the count lowered so that neither the next evaluation nor the
    // destructor reaches the deleted constituent.
    a->Constituent[1] = nullptr;
    a->ConstituentCount = 1;
    a->InvalidateEpsCache();
    a->GetN(TheCalcContext, &n, 5000.0);
    EXPECT_EQ(TheCalcContext.PointStatus, 0) << kind;
  }
}

}  // namespace
