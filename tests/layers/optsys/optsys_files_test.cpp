// The optical-system elements' files: every kind through its model-file
// block, its material file and its environment section with every field;
// the block versions 1 and 2; long lines of quoted names; the patterning and
// baseline kinds' own lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/str_utils.h"
#include "data/env_file.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/optsys/optsys_elements.h"
#include "model/optics/baseline_sample_layer.h"
#include "model/layer_companions.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"
#include "model/optics/patterning_layer.h"
#include "platform/message_box.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace {

// The elements, and the scatter and cyclic films (47, 49) that share their
// blocks.
constexpr int kElementKinds[] = {29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 42,
                                 43, 47, 49, 53, 54, 59, 60, 61, 67, 76, 77, 78, 88};

// Each test starts from a reset kind registry holding the dispersion layers and the optical-system
// elements, with material files looked up in the dispersion fixtures and a temporary home. The
// tests write a layer to a temporary stream or build its text line, read that into a fresh layer
// and compare. Message boxes are collected in boxes, so a test can demand either silence or one
// exact text.
class OptSysFilesTest : public ::testing::Test {
 public:
  // Public and static so that Fill, a free function, can call it. Names resolve through the
  // folders that SetUp installs, so it is of use only while a test is running.
  static LayerBase* Load(const char* name) {
    std::string n = name;
    return LoadMaterialFile(n, 0);
  }

 protected:
  void SetUp() override {
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    RegisterOptSysElements();
    // With ten models in use, model 11 in PatterningMixtures lies past the range. BaselineLines
    // lowers the count to 3 for its own clamping check.
    ModelsInUseCount = 10;
    MaterialFolders.count = 2;
    MaterialFolders.path[0] = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";
    MaterialFolders.path[1] = home.path();
    // The responder captures this, so it must be removed before the fixture dies; TearDown does
    // that first. Answering 1 to every box lets a test run on without a user.
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes.push_back(r.text);
      return 1;
    });
  }
  // Undoes the process-wide state that SetUp changed, so the next test does not inherit the
  // folders, the model count or the registered kinds.
  void TearDown() override {
    platform::SetBoxResponder(nullptr);
    MaterialFolders.count = 0;
    ModelsInUseCount = kModelCount;
    LayerKinds_ResetForTests();
  }

  static std::unique_ptr<LayerBase> Create(int kind) {
    return std::unique_ptr<LayerBase>(CreateLayerByKind(static_cast<unsigned>(kind)));
  }
  zt::TestHome home;
  std::vector<std::string> boxes;
};

// Distinct values for every field, each exact in "%g".
void Fill(OptSysLayer& e, int seed) {
  // v runs on through all three loops. For seed 29 it starts at 15.75, so CalcAng1 is 17.25 and
  // wvldesign 38.25; M then falls from 37.5 to 26.25 and R rises from 26.375 to 26.875. The steps
  // are binary fractions and the values short, so they survive being written as text and can be
  // compared exactly.
  double v = seed * 0.5 + 1.25;
  for (double* d :
       {&e.CalcAng1, &e.CalcAng2, &e.CalcAng3, &e.FNum, &e.Rot1, &e.Rot2, &e.Rot3, &e.Rot4,
        &e.Angle1, &e.Angle2, &e.Angle3, &e.spare, &e.Thick1, &e.Thick2, &e.wvldesign})
    *d = (v += 1.5);
  for (double& m : e.M) m = (v -= 0.75);
  for (double& r : e.R) r = (v += 0.125);
  // The remainders keep the choices small and vary them from kind to kind: seed 29 gives 1, 4, 2
  // and 1. The sample model stays at 6 or below, within the ten models in use.
  e.sampleModel = seed % 7;
  e.typeOverload = seed % 5;
  e.choice = seed % 3;
  e.fixedToSystem = seed % 2;
  // Only slots that the kind allows are filled. Neighbouring slots get different materials, so a
  // reader that shifts the names by one slot fails the name comparison.
  for (int i = 0; i < OptSysLayer::kRefSlots; ++i)
    if (e.refPossible[i]) e.SetRef(i, OptSysFilesTest::Load(i % 2 ? "SiO2" : "Si"));
}

// With envOnly set, refPossible is not compared; everything else still is. The ASSERT lines leave
// only this function, so a calling test carries on with its next check.
void ExpectSame(OptSysLayer& a, OptSysLayer& b, bool envOnly) {
  EXPECT_EQ(a.kind, b.kind);
  for (auto [x, y] : {std::pair{a.CalcAng1, b.CalcAng1},
                      {a.CalcAng2, b.CalcAng2},
                      {a.CalcAng3, b.CalcAng3},
                      {a.FNum, b.FNum},
                      {a.Rot1, b.Rot1},
                      {a.Rot2, b.Rot2},
                      {a.Rot3, b.Rot3},
                      {a.Rot4, b.Rot4},
                      {a.Angle1, b.Angle1},
                      {a.Angle2, b.Angle2},
                      {a.Angle3, b.Angle3},
                      {a.spare, b.spare},
                      {a.Thick1, b.Thick1},
                      {a.Thick2, b.Thick2},
                      {a.wvldesign, b.wvldesign},
                      {a.version, b.version}})
    EXPECT_EQ(x, y);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.M[i], b.M[i]) << i;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.R[i], b.R[i]) << i;
  EXPECT_EQ(a.sampleModel, b.sampleModel);
  EXPECT_EQ(a.typeOverload, b.typeOverload);
  EXPECT_EQ(a.choice, b.choice);
  EXPECT_EQ(a.fixedToSystem, b.fixedToSystem);
  for (int i = 0; i < OptSysLayer::kRefSlots; ++i) {
    if (!envOnly) {
      EXPECT_EQ(a.refPossible[i], b.refPossible[i]) << i;
    }
    // Both slots must agree on being filled before names are compared. A mismatch ends the
    // comparison here, which keeps RefName from being asked about a slot filled on one side only.
    ASSERT_EQ(a.refLayer[i] != nullptr, b.refLayer[i] != nullptr) << i;
    if (a.refLayer[i] != nullptr) {
      EXPECT_STREQ(a.RefName(i, ""), b.RefName(i, "")) << i;
    }
  }
  auto* pa = dynamic_cast<PatterningLayer*>(&a);
  auto* pb = dynamic_cast<PatterningLayer*>(&b);
  // Either both layers are patterning layers or neither is, so after this line the test of pa
  // alone is enough to protect pb as well.
  ASSERT_EQ(pa != nullptr, pb != nullptr);
  if (pa == nullptr) return;
  for (int m = 0; m < PatterningLayer::kMixtures; ++m) {
    EXPECT_NEAR(pa->mixtures[m].incoherentFraction, pb->mixtures[m].incoherentFraction, 1e-6);
    for (int e = 0; e < PatternMixture::kEntries; ++e) {
      EXPECT_EQ(pa->mixtures[m].entries[e].model, pb->mixtures[m].entries[e].model);
      EXPECT_NEAR(pa->mixtures[m].entries[e].coherentFraction,
                  pb->mixtures[m].entries[e].coherentFraction, 1e-6);
    }
  }
}

// Does nothing for other kinds, so the round-trip loop can call it for each element. Normalising
// completes the numbers: the second mixture's first entry gets 100 - 30 = 70, and the first
// mixture gets 100 - 25 = 75.
void FillPattern(LayerBase& layer) {
  auto* p = dynamic_cast<PatterningLayer*>(&layer);
  if (p == nullptr) return;
  p->mixtures[1].entries[0].model = 3;
  p->mixtures[1].entries[1].model = 4;
  p->mixtures[1].entries[1].coherentFraction = 30.0;
  p->mixtures[1].incoherentFraction = 25.0;
  p->mixtures[0].entries[0].model = 1;
  p->Patterning_Normalize();
}

TEST_F(OptSysFilesTest, EveryKindRoundTripsThroughModelMaterialAndEnvironmentFiles) {
  for (int kind : kElementKinds) {
    SCOPED_TRACE(kind);
    std::unique_ptr<LayerBase> original = Create(kind);
    auto* e = dynamic_cast<OptSysLayer*>(original.get());
    ASSERT_NE(e, nullptr);
    Fill(*e, kind);
    FillPattern(*e);

    // The model-file block.
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // The block begins with a line break and leaves its last line open. That is why the text added
    // next starts with its own break, and why the first line read back is an empty one that must
    // be consumed before the block reader is called.
    LayerWriteModelBlock(*e, f);
    std::fputs("\nnext line\n", f);
    std::rewind(f);
    char first[8];
    ASSERT_NE(std::fgets(first, sizeof first, f), nullptr);  // the block's line break
    // The block reader fills an existing layer, so the caller must create one of the right kind
    // first.
    std::unique_ptr<LayerBase> fromModel = Create(kind);
    LayerReadModelBlock(*fromModel, f);
    char after[32] = {};
    ASSERT_NE(std::fgets(after, sizeof after, f), nullptr);
    EXPECT_STREQ(after, "next line\n");  // the block took its own lines only
    std::fclose(f);
    ExpectSame(*e, dynamic_cast<OptSysLayer&>(*fromModel), false);

    // The material file: the comment, the keyword line, the block.
    f = std::tmpfile();
    // No line break is written here because the material block supplies it. The first line read
    // back is therefore the comment, the second the keyword.
    std::fputs("comment", f);
    LayerWriteMaterialBlock(*e, f);
    std::rewind(f);
    std::string line;
    ASSERT_NE(ReadLineS(line, f), nullptr);
    ASSERT_NE(ReadLineS(line, f), nullptr);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // The keyword alone selects the kind here, unlike the model-file case, so this also checks
    // that each kind's keyword leads back to a layer with the same kind number. The line end has
    // to be stripped before the lookup.
    std::unique_ptr<LayerBase> fromMaterial(CreateLayerByKeyword(line.c_str()));
    ASSERT_NE(fromMaterial, nullptr) << line;
    EXPECT_EQ(LayerReadMaterialBlock(*fromMaterial, line.data(), f), 1);
    std::fclose(f);
    ExpectSame(*e, dynamic_cast<OptSysLayer&>(*fromMaterial), false);

    // The environment sections.
    f = std::tmpfile();
    EnvExchange_Begin(f, 1);
    // Writing and reading go through the same call; the flag given to EnvExchange_Begin, 1 or 0,
    // sets the direction. Both sides must run the same passes in the same order, since they share
    // one stream.
    for (int pass : {1, 3, 4}) LayerEnvExchange(*e, pass);
    EnvExchange_End();
    std::rewind(f);
    std::unique_ptr<LayerBase> fromEnv = Create(kind);
    EnvExchange_Begin(f, 0);
    for (int pass : {1, 3, 4}) LayerEnvExchange(*fromEnv, pass);
    EXPECT_TRUE(EnvOk());
    EnvExchange_End();
    std::fclose(f);
    ExpectSame(*e, dynamic_cast<OptSysLayer&>(*fromEnv), true);
  }
  // The streamed text is evaluated only when the expectation fails, and then boxes has at least
  // one entry, so front() is valid.
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(OptSysFilesTest, JonesElementKeepsItsSixLayers) {
  std::unique_ptr<LayerBase> layer = Create(61);
  auto* e = dynamic_cast<OptSysLayer*>(layer.get());
  for (int i : {0, 2, 4, 6, 16, 17}) e->SetRef(i, Load("SiO2"));
  std::FILE* f = std::tmpfile();
  LayerWriteModelBlock(*e, f);
  std::rewind(f);
  std::unique_ptr<LayerBase> back = Create(61);
  char first[8];
  ASSERT_NE(std::fgets(first, sizeof first, f), nullptr);  // the block's line break
  LayerReadModelBlock(*back, f);
  std::fclose(f);
  auto* b = dynamic_cast<OptSysLayer*>(back.get());
  for (int i = 0; i < OptSysLayer::kRefSlots; ++i) {
    // The indices count from 0, so these are layers 1, 3, 5, 7, 17 and 18. The other slots must
    // come back null, which catches names that land in the wrong slot as well as names that are
    // lost.
    const bool set = i == 0 || i == 2 || i == 4 || i == 6 || i == 16 || i == 17;
    EXPECT_EQ(b->refLayer[i] != nullptr, set) << i;
  }
}

TEST_F(OptSysFilesTest, OlderBlockVersionsReadAsTheyWereWritten) {
  // The expected results of parsing one line; ref4 is 1 when referenced layer 4, at index 3, must
  // be loaded.
  struct Case {
    const char* line;
    double version, ang1, ang2, ang3, wvldesign;
    int ref4;
  };
  // The first three numbers tell the versions apart: -999 marks version 2, -998 version 3, and
  // other values are version 1 angles. For the marked versions the angles come from after 'ver2',
  // here 7 8 9. The version 1 line carries a 'ver2' part too, to show that it is ignored:
  // wvldesign ends at 5000, not 600.
  const Case cases[] = {
      // Version 1: the first three numbers are the angle map; nothing after
      // the main part is read.
      {"\t10 2 3 0.1 5 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"
       " 'ver2' 7 8 9 600 1 2 3 4 5 'ver3' 3 1",
       1.0, 10, 2, 3, 5000, 0},
      // Version 2: the 'ver2' numbers, and nothing after 'ver3'.
      {"\t-999 -999 -999 0.1 5 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"
       " 0 0 'ver2' 7 8 9 600 1 2 3 4 5 'ver3' 3 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"
       " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 'SiO2'",
       2.0, 7, 8, 9, 600, 0},
      // Version 3: the same with referenced layer 4 named after 'ver3'.
      {"\t-998 -998 -998 0.1 5 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"
       " 0 0 'ver2' 7 8 9 600 1 2 3 4 5 'ver3' 3 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"
       " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 'SiO2'",
       3.0, 7, 8, 9, 600, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::unique_ptr<LayerBase> layer = Create(29);
    auto* e = dynamic_cast<OptSysLayer*>(layer.get());
    e->ParseBlockLine(c.line);
    EXPECT_EQ(e->version, c.version);
    EXPECT_EQ(e->CalcAng1, c.ang1);
    EXPECT_EQ(e->CalcAng2, c.ang2);
    EXPECT_EQ(e->CalcAng3, c.ang3);
    EXPECT_EQ(e->FNum, 0.1);
    EXPECT_EQ(e->Rot1, 5.0);
    EXPECT_EQ(e->wvldesign, c.wvldesign);
    EXPECT_EQ(e->refLayer[3] != nullptr, c.ref4 == 1);
  }
}

TEST_F(OptSysFilesTest, MissingAndUnreadableLayers) {
  // Layer 2 missing: present 0, no name, and it stays missing.
  std::unique_ptr<LayerBase> layer = Create(34);
  auto* e = dynamic_cast<OptSysLayer*>(layer.get());
  e->SetRef(0, Load("Si"));
  e->SetRef(2, Load("SiO2"));
  std::FILE* f = std::tmpfile();
  LayerWriteModelBlock(*e, f);
  std::rewind(f);
  std::string text;
  // The first read takes the block's leading line break, the second replaces it with the block
  // line itself.
  ReadLineS(text, f);
  ReadLineS(text, f);
  std::fclose(f);
  // The flags are grouped, not paired: 1 0 1 says which of layers 1 to 3 are present, 1 1 1 that
  // all three are possible.
  EXPECT_NE(text.find(" 1 0 1 1 1 1 "), std::string::npos) << text;
  EXPECT_NE(text.find(" 'Si'  'SiO2'  'ver2' "), std::string::npos) << text;
  std::unique_ptr<LayerBase> back = Create(34);
  auto* b = dynamic_cast<OptSysLayer*>(back.get());
  // Names are written for present layers only, so the present flags decide where each one goes:
  // 'SiO2' is the second name but belongs to index 2.
  b->ParseBlockLine(text.c_str());
  EXPECT_NE(b->refLayer[0], nullptr);
  EXPECT_EQ(b->refLayer[1], nullptr);
  EXPECT_NE(b->refLayer[2], nullptr);
  // A name that cannot be loaded: reported, and a placeholder takes its place.
  const std::string unreadable = std::string(text).replace(text.find("'SiO2'"), 6, "'Nowhere'");
  std::unique_ptr<LayerBase> third = Create(34);
  auto* t = dynamic_cast<OptSysLayer*>(third.get());
  t->ParseBlockLine(unreadable.c_str());
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "Could not open file: Nowhere");
  ASSERT_NE(t->refLayer[2], nullptr);
  EXPECT_EQ(t->refLayer[2]->kind, 17);
  EXPECT_STREQ(t->refLayer[2]->name, "Dummy for Nowhere");
  EXPECT_STREQ(t->refLayer[2]->comment, "Error reading the Nowhere layer");
  // A filled slot does not prove that the layer was read. The placeholder is not null, and only
  // refPresent, now 0, and its kind, 17, tell it from a real layer.
  EXPECT_EQ(t->refPresent[2], 0);
}

// Twenty quoted names of 150 characters make a line far longer than 1999
// characters; it is read whole, and every layer loads.
TEST_F(OptSysFilesTest, TwentyLongNamesLoad) {
  std::vector<std::string> names;
  for (int i = 0; i < OptSysLayer::kRefSlots; ++i) {
    // The names run from 150 times 'a' to 150 times 't', so each slot has its own file in the home
    // folder.
    std::string name(150, static_cast<char>('a' + i));
    names.push_back(name);
    std::FILE* m = std::fopen(home.file(name + ".mat").c_str(), "w");
    ASSERT_NE(m, nullptr);
    std::fputs("glass\nnm\nNK\n300 1.5 0\n900 1.5 0\n", m);
    std::fclose(m);
  }
  // The -998 marker makes this a version 3 line; without it the names after 'ver3' would not be
  // read.
  std::string line = "\t-998 -998 -998";
  for (int i = 0; i < 10; ++i) line += " 0";
  line += " 0 0 0 1";      // overloading, model, choice, fixed
  line += " 1 1 1 1 1 1";  // present and possible 1 ... 3
  for (int i = 0; i < 17; ++i) line += " 0";
  for (int i = 0; i < 3; ++i) line += " '" + names[static_cast<size_t>(i)] + "' ";
  line += " 'ver2' 0 1 0 5000 0 0 0 0 0 'ver3' 3";
  // Present and possible flags for the remaining 17 layers, 4 to 20, which makes 34 numbers. All
  // are 1, so each of those layers expects a name.
  for (int i = 0; i < 34; ++i) line += " 1";
  for (int i = 3; i < OptSysLayer::kRefSlots; ++i)
    line += " '" + names[static_cast<size_t>(i)] + "' ";
  ASSERT_GT(line.size(), 3000u);
  std::FILE* f = std::tmpfile();
  std::fprintf(f, "\n%s\nafter\n", line.c_str());
  std::rewind(f);
  char first[8];
  ASSERT_NE(std::fgets(first, sizeof first, f), nullptr);
  std::unique_ptr<LayerBase> layer = Create(60);
  LayerReadModelBlock(*layer, f);
  char after[16] = {};
  ASSERT_NE(std::fgets(after, sizeof after, f), nullptr);
  std::fclose(f);
  // Shows that the reader took the whole long line and stopped at its end; a reader with a fixed
  // buffer would leave the rest of it here.
  EXPECT_STREQ(after, "after\n");
  auto* e = dynamic_cast<OptSysLayer*>(layer.get());
  for (int i = 0; i < OptSysLayer::kRefSlots; ++i) {
    ASSERT_NE(e->refLayer[i], nullptr) << i;
    // Kind 17 is the placeholder for a name that could not be loaded, so a non-null pointer alone
    // would not be enough.
    EXPECT_NE(e->refLayer[i]->kind, 17) << i;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(OptSysFilesTest, PatterningMixtures) {
  PatterningLayer p;
  // Created normalised: mixture 1 takes everything.
  EXPECT_EQ(p.mixtures[0].incoherentFraction, 100.0);
  EXPECT_EQ(p.mixtures[0].entries[0].coherentFraction, 100.0);
  FillPattern(p);
  EXPECT_EQ(p.mixtures[1].entries[0].coherentFraction, 70.0);
  EXPECT_EQ(p.mixtures[0].incoherentFraction, 75.0);
  // Out-of-range models become 0, and a mixture without a first model loses
  // its fraction.
  p.mixtures[2].entries[0].model = 11;
  p.mixtures[2].incoherentFraction = 5.0;
  p.mixtures[3].entries[0].model = -2;
  p.Patterning_Normalize();
  EXPECT_EQ(p.mixtures[2].entries[0].model, 0);
  EXPECT_EQ(p.mixtures[2].incoherentFraction, 0.0);
  EXPECT_EQ(p.mixtures[3].entries[0].model, 0);
  // Fit index 80: entry 3 of mixture 2, named from 1 and 2.
  double* address = nullptr;
  const char* name = nullptr;
  EXPECT_EQ(p.FitParmAddress(80, &address, &name), 1);
  EXPECT_EQ(address, &p.mixtures[1].entries[2].coherentFraction);
  EXPECT_STREQ(name, "cohfract1_2");
  EXPECT_EQ(p.FitParmAddress(70, &address, &name), 1);
  EXPECT_EQ(address, &p.mixtures[1].incoherentFraction);
  EXPECT_STREQ(name, "incohfract2");
  // Cleared because the previous call left a pointer here. Index 69 still returns 1 but sets no
  // address, so callers must check the address as well as the result.
  address = nullptr;
  EXPECT_EQ(p.FitParmAddress(69, &address, &name), 1);
  EXPECT_EQ(address, nullptr);
  float lo, hi, st;
  p.FitParmRange(80, &lo, &hi, &st);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 100.0f);
  EXPECT_EQ(st, -0.1f);
  // A line with ten mixtures fills the eight and drops the rest.
  std::string line = "8 5 10";
  for (int m = 0; m < 10; ++m) line += " 1.5";
  // One group per mixture, after the ten incoherent fractions. For m = 4 the group is "2 5 50 2
  // 20", read back below as first model 5 and second coherent fraction 20.
  for (int m = 0; m < 10; ++m) line += " 2 " + std::to_string(m % 10 + 1) + " 50 2 20";
  PatterningLayer q;
  q.ParseMixtureLine(line.c_str());
  q.Patterning_Normalize();
  for (int m = 1; m < 8; ++m) {
    EXPECT_EQ(q.mixtures[m].incoherentFraction, 1.5) << m;
    EXPECT_EQ(q.mixtures[m].entries[0].model, m + 1) << m;
    EXPECT_EQ(q.mixtures[m].entries[1].coherentFraction, 20.0) << m;
  }
  // The first mixture takes what the others leave: 100 - 10.5 = 89.5, not the 1.5 from the line.
  // Had the two dropped mixtures been counted, it would be 86.5.
  EXPECT_EQ(q.mixtures[0].incoherentFraction, 100.0 - 7 * 1.5);
}

TEST_F(OptSysFilesTest, BaselineLines) {
  // Sets the upper limit for the baseline model, so that model 7 further down is clamped to 3.
  ModelsInUseCount = 3;
  BaselineSampleLayer b;
  EXPECT_EQ(b.fixedAngle, 1);  // the defaults
  EXPECT_EQ(b.baselineAngle, 90.0);
  EXPECT_EQ(b.separateOptions, 1);
  // The numbers after the version are the model, the separate options, the fixed angle switch, the
  // angle and the type overload.
  b.ParseBlockLine("1.0 2 0 1 45.0 3");
  EXPECT_EQ(b.baselineModel, 2);
  EXPECT_EQ(b.separateOptions, 0);
  EXPECT_EQ(b.fixedAngle, 1);
  EXPECT_EQ(b.baselineAngle, 45.0);
  EXPECT_EQ(b.typeOverload, 3);
  EXPECT_STREQ(b.ShortDescription(), "Mod#2, Angle=45");
  // Fields absent from a short line are reset, not kept from the line before. The fixed angle
  // becomes 0 here, although a newly created layer has 1, and the description then leaves out the
  // angle.
  b.ParseBlockLine("1.0 2");
  EXPECT_EQ(b.fixedAngle, 0);
  EXPECT_EQ(b.baselineAngle, 90.0);
  EXPECT_EQ(b.separateOptions, 0);
  EXPECT_STREQ(b.ShortDescription(), "Mod#2");
  b.ParseBlockLine("1.0 7 5 -1 120 0");  // clamped
  EXPECT_EQ(b.baselineModel, 3);
  EXPECT_EQ(b.separateOptions, 1);
  EXPECT_EQ(b.fixedAngle, 0);
  EXPECT_EQ(b.baselineAngle, 90.0);
  // Round trips.
  b.ParseBlockLine("1.0 2 1 1 -30.5 4");
  std::FILE* f = std::tmpfile();
  std::fputs("comment", f);
  LayerWriteMaterialBlock(b, f);
  std::rewind(f);
  std::string line;
  ReadLineS(line, f);
  ReadLineS(line, f);
  // ReadLineS keeps the line break, so the keyword is compared with it.
  EXPECT_EQ(line, "baselinewithsample\n");
  BaselineSampleLayer m;
  LayerReadMaterialBlock(m, line.data(), f);
  std::fclose(f);
  f = std::tmpfile();
  EnvExchange_Begin(f, 1);
  // This kind exchanges its fields in pass 4, so one pass in each direction is enough for the
  // comparison below.
  LayerEnvExchange(b, 4);
  EnvExchange_End();
  std::rewind(f);
  BaselineSampleLayer env;
  EnvExchange_Begin(f, 0);
  LayerEnvExchange(env, 4);
  EXPECT_TRUE(EnvOk());
  EnvExchange_End();
  std::fclose(f);
  // The model-file block.
  f = std::tmpfile();
  LayerWriteModelBlock(b, f);
  std::fputs("\nnext line\n", f);
  std::rewind(f);
  char first[8];
  ASSERT_NE(std::fgets(first, sizeof first, f), nullptr);  // the block's line break
  BaselineSampleLayer mod;
  LayerReadModelBlock(mod, f);
  char after[32] = {};
  ASSERT_NE(std::fgets(after, sizeof after, f), nullptr);
  EXPECT_STREQ(after, "next line\n");
  std::fclose(f);
  // The three copies came by different routes, the material file, the environment section and the
  // model file, and must all match the line parsed before the round trips.
  for (BaselineSampleLayer* r : {&m, &env, &mod}) {
    EXPECT_EQ(r->blockVersion, 1.0);
    EXPECT_EQ(r->baselineModel, 2);
    EXPECT_EQ(r->separateOptions, 1);
    EXPECT_EQ(r->fixedAngle, 1);
    EXPECT_EQ(r->baselineAngle, -30.5);
    EXPECT_EQ(r->typeOverload, 4);
  }
  ModelsInUseCount = kModelCount;
}

}  // namespace
