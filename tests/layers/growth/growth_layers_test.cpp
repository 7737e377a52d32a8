// The growth layers as the model sees them: their blocks in model and
// material files and in the environment, their option keys, their own fit
// parameters, where they may stand in a model, and the growth layer's limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "data/env_file.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/growth/fastdyn_layer.h"
#include "layers/growth/growth_layers.h"
#include "layers/growth/semigrow_layer.h"
#include "model/layer_companions.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

// Registers the layer kinds afresh for each test and makes the test's home the only material
// folder, so a .mat file written there can be loaded by its bare name. The helpers pass a layer's
// settings through a temporary file into a second object, which the tests then compare.
class GrowthLayersTest : public GenCalcBoxTest {
 protected:
  void SetUp() override {
    GenCalcBoxTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    RegisterGrowthLayers();
    MaterialFolders_ResetForTests();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = home_.path();
    FitWavelengths_ResetForTests(ProgramFitProblem().wvls);
  }
  void TearDown() override {
    // A failed ASSERT in EnvRoundTrip returns with the exchange still open, so it is ended here.
    // After a normal round trip this is a second call.
    EnvExchange_End();
    FitWavelengths_ResetForTests(ProgramFitProblem().wvls);
    MaterialFolders_ResetForTests();
    MaterialFile_ResetForTests();
    LayerKinds_ResetForTests();
    GenCalcBoxTest::TearDown();
  }

  // Returns the block as text, headed by the word "layer" in place of the line that precedes it.
  // The rewind is also what allows the stream to switch from writing to reading.
  static std::string ModelBlock(LayerBase& layer) {
    std::FILE* f = std::tmpfile();
    std::fputs("layer", f);
    LayerWriteModelBlock(layer, f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
  }
  static void ReadBlock(LayerBase& layer, const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    char line[100];
    // The block reader expects the stream just past the heading line, so that line is consumed
    // first. It must fit in the 100 bytes, or its rest would be read as part of the block.
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    LayerReadModelBlock(layer, f);
    std::fclose(f);
  }
  // Begin takes 1 to write and 0 to read. The writing exchange is ended before the rewind, and the
  // reading one starts from the top of the same file, so both layers must agree on the order of
  // their values.
  template <class T>
  void EnvRoundTrip(T& from, T& to) {
    std::FILE* e = std::tmpfile();
    EnvExchange_Begin(e, 1);
    LayerEnvExchange(from, 1);
    ASSERT_TRUE(EnvOk());
    EnvExchange_End();
    std::rewind(e);
    EnvExchange_Begin(e, 0);
    LayerEnvExchange(to, 1);
    EXPECT_TRUE(EnvOk());
    EnvExchange_End();
    std::fclose(e);
  }
};

// The minimums from minpts to anglemin run from 3 to 7, so a field that is skipped or swapped
// among them shows up as a wrong number. slwvls is left as the constructor set it.
void FillFastDyn(FastDynLayer& f) {
  f.fittype = 2;
  f.numpts = 20;
  f.fillgen = 0;
  f.fitvi = 1;
  f.maxiter = 12;
  f.minpts = 3;
  f.vimin = 4;
  f.ratemin = 5;
  f.alloymin = 6;
  f.anglemin = 7;
  f.fitweight = 4;
  f.nobranches = 1;
  f.lStart = 1.5;
  f.lEnd = 42.25;
  f.start = 0.75;
  f.IntThick = 8.5;
}

TEST_F(GrowthLayersTest, TheFastDynBlockKeepsEveryFieldAndTheWavelengthText) {
  FastDynLayer f;
  FillFastDyn(f);
  FastDynLayer back;
  ReadBlock(back, ModelBlock(f));
  EXPECT_EQ(back.fittype, 2);
  EXPECT_EQ(back.numpts, 20);
  EXPECT_EQ(back.fillgen, 0);
  EXPECT_EQ(back.fitvi, 1);
  EXPECT_EQ(back.maxiter, 12);
  EXPECT_EQ(back.minpts, 3);
  EXPECT_EQ(back.vimin, 4);
  EXPECT_EQ(back.ratemin, 5);
  EXPECT_EQ(back.alloymin, 6);
  EXPECT_EQ(back.anglemin, 7);
  EXPECT_EQ(back.fitweight, 4);
  EXPECT_EQ(back.nobranches, 1);
  EXPECT_EQ(back.lStart, 1.5);
  EXPECT_EQ(back.lEnd, 42.25);
  EXPECT_EQ(back.start, 0.75);
  EXPECT_EQ(back.IntThick, 8.5);
  EXPECT_STREQ(back.slwvls, "2 - 3 eV");

  // A text of more than four words keeps its first four.
  FastDynLayer five;
  // The wavelength text follows the six numbers of the second row. Its words are "n=20", "1.5",
  // "-", "4" and "ev", so the unit is the one dropped.
  ReadBlock(five, "layer\n\t0 10 1 0 8 5 0 0 0 0\n\t0 9999 0 0 0 0 n=20 1.5 - 4 ev\n");
  EXPECT_STREQ(five.slwvls, "n=20 1.5 - 4");

  // Through a material file: the keyword line, then the block.
  std::FILE* mat = std::fopen(home_.file("grow.mat").c_str(), "wb");
  ASSERT_NE(mat, nullptr);
  // The first line is free text without a line end; LayerWriteMaterialBlock has to supply the
  // rest, including the keyword that tells the loader which kind to create.
  std::fputs("fast dynamic settings", mat);
  LayerWriteMaterialBlock(f, mat);
  std::fclose(mat);
  std::string name = "grow";
  std::unique_ptr<LayerBase> loaded(LoadMaterialFile(name, 0));
  // The cast gives null if the file was loaded as another kind of layer.
  auto* fromFile = dynamic_cast<FastDynLayer*>(loaded.get());
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(fromFile->lEnd, 42.25);
  EXPECT_STREQ(fromFile->slwvls, "2 - 3 eV");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(GrowthLayersTest, TheFastDynEnvironmentSectionHoldsItsIntsAndTimes) {
  FastDynLayer f;
  FillFastDyn(f);
  FastDynLayer back;
  EnvRoundTrip(f, back);
  EXPECT_EQ(back.anglemin, 7);
  EXPECT_EQ(back.fitvi, 1);
  EXPECT_EQ(back.lEnd, 42.25);
  EXPECT_EQ(back.start, 0.75);
  // Not in the environment.
  EXPECT_EQ(back.fitweight, 0);
  EXPECT_EQ(back.IntThick, 0.0);
}

TEST_F(GrowthLayersTest, FastDynOptionKeysAndTheAngleDefault) {
  FastDynLayer f;
  // Nominal and current angle differ on purpose, so that the test can tell which of them a later
  // angle of 0 falls back to.
  ProgramFitProblem().wvls.angleNominal[0] = 70.0f;
  ProgramFitProblem().wvls.angleValue[0] = 70.5;
  // A nonzero return means the key belongs to this layer, and case does not matter. Zero means an
  // unknown key, as for thickpts below, which is a setting of the growth layer.
  EXPECT_NE(f.SetOptionKey("NUMPTS", "33"), 0);
  EXPECT_EQ(f.numpts, 33);
  EXPECT_NE(f.SetOptionKey("start", "2.5"), 0);
  EXPECT_EQ(f.start, 2.5);
  EXPECT_NE(f.SetOptionKey("slwvls", "n=10"), 0);
  EXPECT_STREQ(f.slwvls, "n=10");
  EXPECT_NE(f.SetOptionKey("nomangle", "68.25"), 0);
  EXPECT_EQ(ProgramFitProblem().wvls.angleValue[0], 68.25);
  // An angle of exactly 0 takes the first data angle.
  EXPECT_NE(f.SetOptionKey("nomangle", "0"), 0);
  EXPECT_EQ(ProgramFitProblem().wvls.angleValue[0], 70.0);
  EXPECT_EQ(f.SetOptionKey("thickpts", "3"), 0);
  // A value that is no number is refused with a message and changes nothing.
  EXPECT_NE(f.SetOptionKey("maxiter", "lots"), 0);
  EXPECT_EQ(f.maxiter, 8);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(GrowthLayersTest, OwnFitParametersAndTheirRanges) {
  FastDynLayer f;
  struct Row {
    int index;
    const char* name;
    float low, high;
  };
  // Fit lists refer to these parameters by index, so their order matters: the Surface + Layer fit
  // test asks for AveAlloy as parameter 2.
  const Row rows[] = {{0, "lStart", 0, 9999},
                      {1, "lEnd", 0, 9999},
                      {2, "AveAlloy", -10, 10},
                      {3, "IntThick", -100, 1000}};
  for (const Row& r : rows) {
    double* address = nullptr;
    const char* name = nullptr;
    ASSERT_EQ(f.FitParmAddress(r.index, &address, &name), 1);
    EXPECT_STREQ(name, r.name);
    float low = 0, high = 0, step = 0;
    f.FitParmRange(r.index, &low, &high, &step);
    EXPECT_EQ(low, r.low);
    EXPECT_EQ(high, r.high);
  }
  double* address = nullptr;
  const char* name = nullptr;
  EXPECT_EQ(f.FitParmAddress(4, &address, &name), 0);
  SemiGrowLayer s;
  ASSERT_EQ(s.FitParmAddress(0, &address, &name), 1);
  // The address must be the member itself, since a fit changes the layer by writing through it.
  EXPECT_EQ(address, &s.Roughness);
  EXPECT_EQ(s.FitParmAddress(1, &address, &name), 0);
}

TEST_F(GrowthLayersTest, BothKindsMustBeLayerZeroOfTheCurrentModel) {
  auto* fast = new FastDynLayer();
  auto* grow = new SemiGrowLayer();
  // owned_ takes over both layers; the raw pointers stay valid for the two models built from them.
  owned_.emplace_back(fast);
  owned_.emplace_back(grow);
  CurrentModelIndex = 0;
  // ValidateLayer returns null for a good position and the message otherwise. Here the fast
  // dynamic layer is at 0 and the growth layer at 2; the second model puts the growth layer first,
  // so each kind is seen both accepted and refused.
  Build(0, {fast, Layer({3.0, 0.0}, 100.0), grow});
  EXPECT_EQ(fast->ValidateLayer(), nullptr);
  EXPECT_STREQ(grow->ValidateLayer(),
               "SemiGrow must be layer #0 in the model (you must Delete this layer)");
  Build(0, {grow, fast});
  EXPECT_EQ(grow->ValidateLayer(), nullptr);
  EXPECT_STREQ(fast->ValidateLayer(),
               "FastDyn must be layer #0 in the model (you must Delete this layer)");
}

TEST_F(GrowthLayersTest, TheGrowthLayerBlockAndItsLimits) {
  SemiGrowLayer s;
  // 60 is above the limit of 50, which lets the test tell a stored value from a limited one.
  s.thickpts = 60;
  s.relviloc = 1.25;
  s.Roughness = 4.5;
  s.maxthick = 1500;
  s.compfilter2 = 0.03;
  s.layerfitwvlend = 3.5;
  SemiGrowLayer back;
  ReadBlock(back, ModelBlock(s));
  // The block keeps what it was given; the limits apply at the next use.
  EXPECT_EQ(back.thickpts, 60);
  EXPECT_EQ(back.relviloc, 1.25);
  EXPECT_EQ(back.Roughness, 4.5);
  EXPECT_EQ(back.maxthick, 1500);
  EXPECT_EQ(back.compfilter2, 0.03);
  EXPECT_EQ(back.layerfitwvlend, 3.5);
  back.SemiGrow_Clamp();
  EXPECT_EQ(back.thickpts, 50);

  SemiGrowLayer fromEnv;
  // s was never clamped, so the environment too must carry the 60 unchanged.
  EnvRoundTrip(s, fromEnv);
  EXPECT_EQ(fromEnv.thickpts, 60);
  EXPECT_EQ(fromEnv.compfilter2, 0.03);
  EXPECT_EQ(fromEnv.layerfitwvlend, 3.5);

  // Every value set here lies below its lower limit, so the clamp raises each one: relviloc goes
  // from -25 to -10, and tempfilter from 0 to 0.0001, which keeps it above zero. With the 60 cut
  // to 50 earlier, thickpts is shown to be held between 2 and 50.
  SemiGrowLayer odd;
  odd.layerfitwvlstart = 0.0;
  odd.layerfitwvlend = -1.0;
  odd.maxthick = 3.0;
  odd.relviloc = -25.0;
  odd.thickpts = 1;
  odd.tempfilter = 0.0;
  odd.SemiGrow_Clamp();
  EXPECT_EQ(odd.layerfitwvlstart, 0.1);
  EXPECT_EQ(odd.layerfitwvlend, 0.1);
  EXPECT_EQ(odd.maxthick, 10.0);
  EXPECT_EQ(odd.relviloc, -10.0);
  EXPECT_EQ(odd.thickpts, 2);
  EXPECT_EQ(odd.tempfilter, 0.0001);

  EXPECT_NE(s.SetOptionKey("MaxThick", "900"), 0);
  EXPECT_EQ(s.maxthick, 900.0);
  // numpts is a key of the fast dynamic layer, so the growth layer answers 0, the mirror of
  // thickpts in the option key test.
  EXPECT_EQ(s.SetOptionKey("numpts", "3"), 0);
}

}  // namespace
