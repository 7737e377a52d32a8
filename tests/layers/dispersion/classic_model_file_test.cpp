// Model files with every classic dispersion kind: a stack saved, read back
// and saved again gives the same file and the same optical constants; the
// materials the blocks name are found through the material folders, and a
// name that cannot be found leaves a placeholder and a message, not a crash.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/optics/calc_context.h"
#include "core/remote_state.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/drude_layer.h"
#include "layers/dispersion/kkmat_layer.h"
#include "model/optics/layer_eval_state.h"
#include "model/model_file.h"
#include "tests/model/test_model_env.h"

namespace {

// Saves, reopens and compares a model holding classic dispersion layers, and opens hand-written
// model files that name materials which do not exist. The fixture writes small material files into
// the home folder and makes it the sole material folder, so names inside the blocks resolve there.
// The tests then work on the global Models[0] and judge the result by layer kinds, epsilon values
// and the message boxes raised. The dispersion kinds are registered in SetUp before a material is
// loaded, and the global registries are reset before and after each test.
class ClassicModelFile : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    LayerEvalState_ResetForTests();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = home.path();
    DataDir = home.path();
    zt::WriteFileBytes(home.file("Nine.mat"), "nine\nCAUCHY\n3 0 0 0 1 4000\n");
    zt::WriteFileBytes(home.file("Film.mat"), "film\nCAUCHY\n1.46 0.0045 -1e-4 0.01 1.5 3000\n");
    zt::WriteFileBytes(home.file("DelN.mat"), "deln\nCAUCHYDELN\n0.01 0 0 0 1 4000 1.0 74\n");
    zt::WriteFileBytes(home.file("Osc.mat"), "osc\nOSC\n1\t1\n10 0.5 3\n");
    zt::WriteFileBytes(home.file("Doped.mat"),
                       "doped\ndrude\n\t2.0 1 1 -3 9.5 1 1e15 100\n\t'Nine'\t999\n");
    // Builds twenty oscillator rows whose second and third numbers are the neighbouring row
    // indices, clamped at the ends: row 0 starts "0 0 1" and row 19 starts "0 18 19". Rows 5 and 6
    // start with 1 instead of 0, and row 6 carries 999 where the others have 0.1.
    std::string psemi = "semi\nPSEMI\n8 2 8 0";
    for (int i = 0; i < 20; ++i)
      psemi += "\n" + std::string(i == 5 || i == 6 ? "1" : "0") + " " + std::to_string(i > 0 ? i - 1 : 0) +
               " " + std::to_string(i < 19 ? i + 1 : 19) + " 4 60 " + std::to_string(0.5 * i) +
               (i == 6 ? " 999" : " 0.1") + " 0.5 0.5 0 0.5 0.5 0";
    zt::WriteFileBytes(home.file("Semi.mat"), psemi + "\n");
  }
  void TearDown() override {
    DDE_mode = 0;
    ModelEnvTest::TearDown();
    LayerKinds_ResetForTests();
    LayerEvalState_ResetForTests();
  }
  LayerBase* Load(const char* name) {
    std::string n = name;
    LayerBase* l = LoadMaterialFile(n, 0);
    // An ASSERT cannot be used in a function that returns a value, so a null layer is recorded as
    // a failure and still returned to the caller.
    EXPECT_NE(l, nullptr) << name;
    return l;
  }
  // With DDE_mode set, the save takes its path from DDE_ArgsCase instead of asking in a dialog.
  // The mode goes back to 0 at once, so the open that follows runs as an ordinary one.
  void SaveTo(const std::string& path) {
    DDE_mode = 1;
    DDE_ArgsCase = path;
    ModelFileSave();
    DDE_mode = 0;
  }
};

TEST_F(ClassicModelFile, EveryKindSurvivesASaveAndARead) {
  Model& m = Models[0];
  // Layer names are read in lower case, so the model starts with them so.
  const char* names[5] = {"semi", "film", "deln", "osc", "doped"};
  for (int i = 0; i < 5; ++i) {
    m.layers[i] = Load(names[i]);
    m.layers[i]->thickness = 10.0 * i;
  }
  auto* kk = new KkMatLayer();
  std::snprintf(kk->name, sizeof kk->name, "kkosc");
  std::string osc = "Osc";
  kk->SetMaterial(LoadMaterialFile(osc, 0));
  // The larger wavelength comes first: 12400 / 24800 = 0.5 eV and 12400 / 1550 = 8 eV.
  kk->rangeEnd1 = 24800.0;
  kk->rangeEnd2 = 1550.0;
  kk->PoleMag = 1.5;
  kk->thickness = 55.0;
  m.layers[5] = kk;
  m.layerCount = m.calcCount = 6;
  const double wvls[3] = {3000.0, 6328.0, 12000.0};
  // Taken before the save, because the layers measured here are gone once the models are reset.
  Complex before[6][3];
  for (int i = 0; i < 6; ++i)
    for (int w = 0; w < 3; ++w) m.layers[i]->GetEpsilon(TheCalcContext, &before[i][w], wvls[w]);

  const std::string first = home.file("all.mod");
  SaveTo(first);
  // Emptying the models first ensures that what is compared below came from the file and not from
  // the layers built above.
  ResetAllModels();
  ModelFileOpen(first.c_str());
  EXPECT_TRUE(boxes.boxes.empty());
  ASSERT_EQ(m.layerCount, 6);
  const int kinds[6] = {16, 2, 74, 5, 58, 13};
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(m.layers[i], nullptr);
    EXPECT_EQ(m.layers[i]->kind, kinds[i]) << i;
    // Layers 0 to 4 were given 10 * i; layer 5 was given 55, hence 50 + 5.
    EXPECT_DOUBLE_EQ(m.layers[i]->thickness, 10.0 * i + (i == 5 ? 5.0 : 0.0));
    for (int w = 0; w < 3; ++w) {
      Complex after{};
      m.layers[i]->GetEpsilon(TheCalcContext, &after, wvls[w]);
      // The tolerance grows with the real part, also for the imaginary one: a real part of 9
      // allows 1e-6 * 10 = 1e-5.
      EXPECT_NEAR(after.re, before[i][w].re, 1e-6 * (1.0 + std::fabs(before[i][w].re))) << i << " " << w;
      EXPECT_NEAR(after.im, before[i][w].im, 1e-6 * (1.0 + std::fabs(before[i][w].re))) << i << " " << w;
    }
  }
  // The two layers that refer to another material show its name here, so the nested materials were
  // found again as well.
  EXPECT_STREQ(m.layers[4]->ShortDescription(), "+ Nine");
  EXPECT_STREQ(m.layers[5]->ShortDescription(), "Osc");
  const std::string second = home.file("again.mod");
  SaveTo(second);
  EXPECT_EQ(zt::ReadFileBytes(second), zt::ReadFileBytes(first));
}

TEST_F(ClassicModelFile, LostMaterialsLeavePlaceholdersAndMessages) {
  const std::string path = home.file("lost.mod");
  zt::WriteFileBytes(path,
                     "Lost materials\n"
                     "4\n"
                     "2\t'Film'\t0.000000\t1.000000\n"
                     "2\t'Gone'\t10.000000\t1.000000\n"
                     "58\t'Doped'\t20.000000\t1.000000\n"
                     "\t2.000000 1 0 0.001 10 1 1e15 100\n"
                     "\t'NoBase'\t999\n"
                     "13\t'KK'\t30.000000\t1.000000\n"
                     "\t'NoRef'\t0\t6200 3100 0.05 1 7 0 7 0\n"
                     "0 1 1 1.000000 0 1 1 1.000000\n");
  ModelFileOpen(path.c_str());
  Model& m = Models[0];
  ASSERT_EQ(m.layerCount, 4);
  EXPECT_EQ(m.layers[1]->kind, 17);
  // The layer's own name comes back in lower case, while names inside a block keep their case, as
  // NoBase and NoRef show below.
  EXPECT_STREQ(m.layers[1]->name, "Dummy for gone");
  EXPECT_TRUE(boxes.Saw("Error reading layer <gone> in <" + path + ">."));
  auto* drude = dynamic_cast<DrudeLayer*>(m.layers[2]);
  ASSERT_NE(drude, nullptr);
  // A Drude layer without its base keeps a null reference, whereas the KkMatLayer below gets a
  // placeholder material. Code that uses these pointers has to allow for both.
  EXPECT_EQ(drude->reference, nullptr);
  // The block in the model file overrides the material file: Doped.mat has mode 1 and rho -3, this
  // block has mode 0 and 0.001.
  EXPECT_DOUBLE_EQ(drude->rho, 0.001);
  EXPECT_TRUE(boxes.Saw("Drude Layer: Could not open file <NoBase>"));
  auto* kk = dynamic_cast<KkMatLayer*>(m.layers[3]);
  ASSERT_NE(kk, nullptr);
  ASSERT_NE(kk->material, nullptr);
  EXPECT_EQ(kk->material->kind, 17);
  EXPECT_STREQ(kk->material->name, "Dummy for NoRef");
  EXPECT_TRUE(boxes.Saw("Could not open file: NoRef"));
  for (int i = 0; i < 4; ++i) {
    Complex e{};
    m.layers[i]->GetEpsilon(TheCalcContext, &e, 5000.0);
    EXPECT_TRUE(std::isfinite(e.re)) << i;
  }
}

}  // namespace
namespace {

// A Drude layer whose own material file is missing becomes a placeholder;
// its block in the model file is still consumed, so the layers after it are
// read as they were written.
TEST_F(ClassicModelFile, APlaceholderDoesNotLoseTheLayersAfterIt) {
  const std::string path = home.file("missing.mod");
  zt::WriteFileBytes(path,
                     "Missing Drude\n"
                     "3\n"
                     "2\t'Film'\t0.000000\t1.000000\n"
                     "58\t'Missing'\t20.000000\t1.000000\n"
                     "\t2.000000 1 0 0.001 10 1 1e15 100\n"
                     "\t'Nine'\t999\n"
                     "2\t'Film'\t30.000000\t1.000000\n"
                     "0 1 1 1.000000 0 1 1 1.000000\n");
  ModelFileOpen(path.c_str());
  Model& m = Models[0];
  ASSERT_EQ(m.layerCount, 3);
  EXPECT_EQ(m.layers[1]->kind, 17);
  EXPECT_STREQ(m.layers[1]->name, "Dummy for missing");
  EXPECT_TRUE(boxes.Saw("Error reading layer <missing> in <" + path + ">."));
  EXPECT_EQ(m.layers[2]->kind, 2);
  EXPECT_STREQ(m.layers[2]->name, "film");
  // The thickness tells this film from the first one, which has the same name but thickness 0.
  EXPECT_DOUBLE_EQ(m.layers[2]->thickness, 30.0);
  // The one box is about the Drude layer itself; consuming its block adds no second message.
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

}  // namespace
