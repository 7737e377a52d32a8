// The graded layer's files: its model block, material file and environment
// section carry every field there and back (through the kind's companions,
// as the model, material and environment files call them); older blocks
// load as nodes of the EMA kind; blocks with counts the layer cannot hold
// are refused with the layer left as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "data/env_file.h"
#include "layers/dispersion/alloy_layers.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/graded/graded_layer.h"
#include "layers/graded/graded_layers.h"
#include "model/layer_companions.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "tests/model/gen_calc_fixture.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace {

// Carries a fully set graded layer through the model block, the material file and the environment
// section, reads it into a fresh layer and compares the two. Full() supplies the layer,
// ModelBlock() and ReadBlock() pass the text through temporary files, and ExpectSame() judges the
// result. Later tests feed in old, hand-written or damaged data. All of this leans on global
// tables of layer kinds and material folders, which SetUp() must fill before a material is asked
// for by name.
const char* kAlloyFile =
    "test alloy\nalloy\nA\ne1e2\n2\n0 1\n0\ntables follow\n"
    "0 10 1\n1000000 110 21\nend\n0 4 3\n1000000 54 13\nend\n";

class GradedFilesTest : public GenCalcBoxTest {
 protected:
  // Folder 0 is the temporary home, which receives alloyab.mat here and grade.mat or bad.mat
  // later; folder 1 holds the dispersion fixtures. The count has to match the number of paths set.
  void SetUp() override {
    GenCalcBoxTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    RegisterGradedLayers();
    MaterialFolders_ResetForTests();
    MaterialFolders.count = 2;
    MaterialFolders.path[0] = home_.path();
    MaterialFolders.path[1] = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";
    zt::WriteFileBytes(home_.file("alloyab.mat"), kAlloyFile);
  }
  // Ends the environment exchange first, because a failed ASSERT between Begin and End leaves the
  // test with it still open. After the other tests this is an extra call with nothing open, which
  // EnvExchange_End() has to tolerate.
  void TearDown() override {
    EnvExchange_End();
    MaterialFolders_ResetForTests();
    MaterialFile_ResetForTests();
    LayerKinds_ResetForTests();
    GenCalcBoxTest::TearDown();
  }
  // A layer with every field away from its default.
  std::unique_ptr<GradedLayer> Full(int gradeKind) {
    auto g = std::make_unique<GradedLayer>();
    EXPECT_EQ(g->SetOptionKey("mat1", "Si"), 1);
    EXPECT_EQ(g->SetOptionKey("mat2", "SiO2"), 1);
    EXPECT_EQ(g->SetOptionKey("alloy", "alloyab"), 1);
    g->gradeKind = gradeKind;
    g->nodal = 0;
    g->slicesPerNode = 7;
    g->nodeCount = 4;
    g->slices = 33;
    g->emaModel = 1;
    g->paramIndex2 = 2;
    g->paramIndex3 = 4;
    for (int p = 0; p < 3; ++p)
      for (int j = 0; j < 8; ++j) {
        // Profile 0 gets 0.5 to 9.25, profile 1 gets 10.5 to 19.25 and profile 2 gets 20.5 to
        // 29.25, so a value read into the wrong row or profile shows up: nodeValue[2][3] is 3.75 +
        // 20 + 0.5 = 24.25.
        g->nodeValue[p][j] = 1.25 * j + 10.0 * p + 0.5;
        if (p == 0) g->nodePos[j] = 3.0 + 12.5 * j;
      }
    ParamEquation_SetText(&g->equations[0], "A0 + 100*d");
    ParamEquation_SetText(&g->equations[1], "B1*d");
    ParamEquation_SetText(&g->equations[2], "C2*d*d");
    EqnVarList_Set(g->equations[0].parameters, "A0", 1.5);
    EqnVarList_Set(g->equations[1].parameters, "B1", -2.25);
    EqnVarList_Set(g->equations[2].parameters, "C2", 0.125);
    return g;
  }
  // Unless parametric is true, only profile 0 is compared and the parameter indices are left out.
  // A failed ASSERT in here leaves this helper alone; the calling test runs on.
  static void ExpectSame(GradedLayer& a, GradedLayer& b, bool parametric) {
    EXPECT_EQ(a.gradeKind, b.gradeKind);
    EXPECT_EQ(a.nodal, b.nodal);
    EXPECT_EQ(a.slicesPerNode, b.slicesPerNode);
    EXPECT_EQ(a.nodeCount, b.nodeCount);
    EXPECT_EQ(a.slices, b.slices);
    EXPECT_EQ(a.emaModel, b.emaModel);
    for (int j = 0; j < 8; ++j) {
      EXPECT_NEAR(a.nodePos[j], b.nodePos[j], 1e-6) << j;
      for (int p = 0; p < (parametric ? 3 : 1); ++p)
        EXPECT_NEAR(a.nodeValue[p][j], b.nodeValue[p][j], 1e-6) << p << " " << j;
    }
    for (int p = 0; p < (parametric ? 3 : 1); ++p) {
      EXPECT_STREQ(a.equations[p].textBuffer, b.equations[p].textBuffer) << p;
      ASSERT_EQ(EqnVarList_Count(b.equations[p].parameters), 1) << p;
      char an[20], bn[20];
      double av = 0, bv = 0;
      EqnVarList_Get(a.equations[p].parameters, 0, an, &av);
      EqnVarList_Get(b.equations[p].parameters, 0, bn, &bv);
      EXPECT_STREQ(an, bn);
      EXPECT_NEAR(av, bv, 1e-6);
    }
    if (parametric) {
      EXPECT_EQ(a.paramIndex2, b.paramIndex2);
      EXPECT_EQ(a.paramIndex3, b.paramIndex3);
    }
    for (auto [x, y] : {std::pair{a.material1, b.material1}, std::pair{a.material2, b.material2},
                        std::pair{a.alloyMaterial, b.alloyMaterial}}) {
      ASSERT_EQ(x == nullptr, y == nullptr);
      if (x != nullptr) {
        EXPECT_EQ(x->kind, y->kind);
        EXPECT_STREQ(x->LayerName(), y->LayerName());
      }
    }
  }
  // The layer line is written without a newline, so the block has to begin with its own; otherwise
  // the fgets in ReadBlock() would swallow the first line of the block too.
  std::string ModelBlock(GradedLayer& g) {
    std::FILE* f = std::tmpfile();
    std::fputs("layer line", f);
    LayerWriteModelBlock(g, f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
  }
  // Reads a model block text (its layer line first) into g.
  void ReadBlock(GradedLayer& g, const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    char line[1000];
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    LayerReadModelBlock(g, f);
    std::fclose(f);
  }
};

TEST_F(GradedFilesTest, EveryKindRoundTripsThroughTheModelBlock) {
  for (int kind : {0, 1}) {
    auto g = Full(kind);
    auto back = std::make_unique<GradedLayer>();
    ReadBlock(*back, ModelBlock(*g));
    ExpectSame(*g, *back, false);
    EXPECT_EQ(back->readStatus, 0);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(GradedFilesTest, TheParametricKindRoundTripsThroughTheModelBlock) {
  auto g = Full(GradedLayer::kGradeParametric);
  // Kept for a second check that is stricter than ExpectSame(): a written field which that helper
  // does not compare would still change the rewritten text if it were lost.
  const std::string text = ModelBlock(*g);
  auto back = std::make_unique<GradedLayer>();
  ReadBlock(*back, text);
  ExpectSame(*g, *back, true);
  // Written again, the block is the same text.
  EXPECT_EQ(ModelBlock(*back), text);
}

TEST_F(GradedFilesTest, EveryKindRoundTripsThroughAMaterialFile) {
  for (int kind : {0, 1, 2}) {
    auto g = Full(kind);
    std::FILE* f = std::fopen(home_.file("grade.mat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("a graded material", f);
    LayerWriteMaterialBlock(*g, f);
    std::fclose(f);
    std::string name = "grade";
    std::unique_ptr<LayerBase> loaded(LoadMaterialFile(name, 0));
    auto* back = dynamic_cast<GradedLayer*>(loaded.get());
    ASSERT_NE(back, nullptr) << kind;
    ExpectSame(*g, *back, kind == 2);
  }
}

TEST_F(GradedFilesTest, EveryKindRoundTripsThroughTheEnvironmentSection) {
  for (int kind : {0, 1, 2}) {
    auto g = Full(kind);
    std::FILE* f = std::tmpfile();
    EnvExchange_Begin(f, 1);
    // The same call writes or reads, depending on the flag given to EnvExchange_Begin(): 1 writes,
    // 0 reads.
    LayerEnvExchange(*g, 1);
    ASSERT_TRUE(EnvOk());
    EnvExchange_End();
    std::rewind(f);
    auto back = std::make_unique<GradedLayer>();
    EnvExchange_Begin(f, 0);
    LayerEnvExchange(*back, 1);
    EXPECT_TRUE(EnvOk()) << kind;
    EnvExchange_End();
    std::fclose(f);
    ExpectSame(*g, *back, kind == 2);
  }
}

TEST_F(GradedFilesTest, AnOldBlockLoadsNodesOfTheEmaKind) {
  GradedLayer g;
  // These three fields start away from the expected values, so the checks pass only if the reader
  // itself puts them back: slices goes from 44 to 10.
  g.nodal = 0;
  g.gradeKind = GradedLayer::kGradeAlloy;
  g.slices = 44;
  ReadBlock(g,
            "layer\n\t3 2 0 1\n\t0 0 0\n\t'Si'\t'SiO2'\n"
            "\t0 10 20 30 40 50 60 100\n\t5 6 7 8 9 10 11 12\n");
  EXPECT_EQ(g.nodal, 1);
  EXPECT_EQ(g.gradeKind, GradedLayer::kGradeEma);
  EXPECT_EQ(g.slices, 10);
  // The first row, 3 2 0 1, gives slices per node, node count and, as its fourth number, the
  // mixing model. Eight positions and eight values follow although nodeCount is 2, so the last
  // value, 12, lands in row 7.
  EXPECT_EQ(g.slicesPerNode, 3);
  EXPECT_EQ(g.nodeCount, 2);
  EXPECT_EQ(g.emaModel, 1);
  EXPECT_EQ(g.nodePos[1], 10.0);
  EXPECT_EQ(g.nodeValue[0][7], 12.0);
  ASSERT_NE(g.material2, nullptr);
  EXPECT_STREQ(g.material2->LayerName(), "SiO2");
}

TEST_F(GradedFilesTest, AMissingMaterialBecomesAPlaceholder) {
  GradedLayer g;
  ReadBlock(g, "layer\n\t5 1 0 2\n\t0 0 0\n\t'Si'\t'nosuch'\n\t0\n\t0\n");
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "Could not open file: nosuch");
  ASSERT_NE(g.material2, nullptr);
  EXPECT_EQ(g.material2->kind, 17);
  EXPECT_STREQ(g.material2->LayerName(), "Dummy for nosuch");
}

// Mend: counts the layer cannot hold refuse the block; the layer keeps its
// values and the reader learns of the failure.
struct BadBlock {
  const char* name;
  // Points into one of the constant strings below, which live until the program ends; the buffer
  // of a temporary string would be gone before the test runs.
  const char* text;
};

class GradedBadBlocks : public GradedFilesTest, public ::testing::WithParamInterface<BadBlock> {};

TEST_P(GradedBadBlocks, AreRefused) {
  GradedLayer g;
  ReadBlock(g, GetParam().text);
  EXPECT_EQ(g.readStatus, 1);
  EXPECT_EQ(g.blockRefused, 1);
  EXPECT_EQ(boxes.size(), 1u);
  // From here on the values are those of a new layer. kTail has position 1 in row 1 and names Si,
  // so 15.0 and a null material1 show that neither has stayed in the layer.
  EXPECT_EQ(g.nodeCount, 1);
  EXPECT_EQ(g.slicesPerNode, 5);
  EXPECT_EQ(g.slices, 10);
  EXPECT_EQ(g.nodePos[1], 15.0);
  EXPECT_EQ(g.material1, nullptr);
  EXPECT_EQ(EqnVarList_Count(g.equations[0].parameters), 0);
}

std::string Params(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\n\tP" + std::to_string(i) + " 1.0";
  return s;
}
// The shared part after the counts stays the same, so a case differs in the number it changes. It
// must be defined before the strings built from it, since dynamic initialization within one source
// file runs in order of definition.
const std::string kTail = "\n\t0 0 0\n\t'Si'\t''\n\t0 1 2 3 4 5 6 100\n\t0 0 0 0 0 0 0 0";
const std::string kNine = "layer\n\t5 9 -1 2" + kTail;
const std::string kZeroNodes = "layer\n\t5 0 -1 2" + kTail;
const std::string kNoSlices = "layer\n\t0 2 -1 2" + kTail;
const std::string kManySlices = "layer\n\t501 2 -1 2" + kTail;
// In the row after the node table the third number is the slice count, here 501, and the fourth is
// the number of parameters that follow.
const std::string kEqnSlices = "layer\n\t5 2 -1 2" + kTail + "\n\t0 0 501 0\n\t''\n\t100*d";
const std::string kFiftyParams =
    "layer\n\t5 2 -1 2" + kTail + "\n\t0 0 10 50\n\t''\n\t100*d" + Params(50);
// The name has 22 characters, more than the 20-byte buffers that ExpectSame() hands to
// EqnVarList_Get() could take.
const std::string kLongParam =
    "layer\n\t5 2 -1 2" + kTail + "\n\t0 0 10 1\n\t''\n\t100*d\n\tAVeryLongParameterName 1.0";

INSTANTIATE_TEST_SUITE_P(Counts, GradedBadBlocks,
                         ::testing::Values(BadBlock{"NineNodes", kNine.c_str()},
                                           BadBlock{"ZeroNodes", kZeroNodes.c_str()},
                                           BadBlock{"NoSlicesPerNode", kNoSlices.c_str()},
                                           BadBlock{"TooManySlicesPerNode", kManySlices.c_str()},
                                           BadBlock{"TooManySlices", kEqnSlices.c_str()},
                                           BadBlock{"FiftyParameters", kFiftyParams.c_str()},
                                           BadBlock{"LongParameterName", kLongParam.c_str()}),
                         [](const ::testing::TestParamInfo<BadBlock>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(GradedFilesTest, ARefusedMaterialFileGivesNoLayer) {
  // The block asks for 12 nodes, but the layer has eight rows. The refusal must reach the caller
  // as a null pointer, not as a layer with default values.
  zt::WriteFileBytes(home_.file("bad.mat"), "bad grade\ngraded\n\t5 12 -1 2\n\t0 0 0\n");
  std::string name = "bad";
  std::unique_ptr<LayerBase> loaded(LoadMaterialFile(name, 0));
  EXPECT_EQ(loaded, nullptr);
  EXPECT_FALSE(boxes.empty());
}

TEST_F(GradedFilesTest, ADamagedEnvironmentSectionIsRefused) {
  auto g = Full(0);
  g->nodeCount = 12;  // what a damaged file might hold
  std::FILE* f = std::tmpfile();
  EnvExchange_Begin(f, 1);
  LayerEnvExchange(*g, 1);
  EnvExchange_End();
  std::rewind(f);
  GradedLayer back;
  EnvExchange_Begin(f, 0);
  LayerEnvExchange(back, 1);
  EXPECT_FALSE(EnvOk());
  EnvExchange_End();
  std::fclose(f);
  EXPECT_EQ(back.nodeCount, 1);
}

}  // namespace
