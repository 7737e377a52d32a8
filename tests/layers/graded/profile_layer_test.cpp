// The grade profile: its slices with and without "Match ends", one node,
// the plotted points of node and equation profiles, the display mapping of
// a default profile, the older parameter code, and its files there and back
// with the counts it cannot hold refused.
#include "layers/graded/profile_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/env_file.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/graded/graded_layers.h"
#include "model/optics/calc_context.h"
#include "model/layer_companions.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

// Runs ProfileLayer through its slicing, plotting and file code and compares the outcome with
// fixed expected values. SetUp fills the kind registry and makes home_ the one material folder,
// which loading a profile by name depends on. SliceValues and PlotPoints walk a profile to its
// end, while ModelBlock and ReadBlock pass one through a temporary file as text. Fill and
// ExpectSame stand at the two ends of the round trips, and refused blocks are checked against the
// values of a new layer.
class ProfileLayerTest : public GenCalcBoxTest {
 protected:
  void SetUp() override {
    GenCalcBoxTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    RegisterGradedLayers();
    MaterialFolders_ResetForTests();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = home_.path();
  }
  // Undoes the setup in reverse, with the base fixture last. EnvExchange_End comes first because a
  // failed ASSERT between Begin and End would otherwise leave the exchange open for the next test.
  void TearDown() override {
    EnvExchange_End();
    MaterialFolders_ResetForTests();
    MaterialFile_ResetForTests();
    LayerKinds_ResetForTests();
    GenCalcBoxTest::TearDown();
  }
  // Relies on SliceAt returning zero past the last slice, so the length found here is independent
  // of SliceCount and the two can be compared.
  static std::vector<double> SliceValues(ProfileLayer& p) {
    std::vector<double> v;
    ProfileSlice s;
    for (int i = 0; p.SliceAt(CalcCx(), i, &s); ++i) v.push_back(s.value);
    return v;
  }
  // The call that reports the end also delivers a point, so n starts at 1 and equals the number of
  // PlotStep calls. The true argument restarts the walk.
  static int PlotPoints(ProfileLayer& p) {
    double x, a, b;
    int n = 1;
    for (bool done = p.PlotStep(CalcCx(), true, &x, &a, &b); !done;
         done = p.PlotStep(CalcCx(), false, &x, &a, &b))
      ++n;
    return n;
  }
};

// Between nodes lie (nodes - 1) * perNode slices, so 3 nodes at 1 slice make 2. A single node
// gives perNode slices, and perNode 0 counts as 1. A null equation leaves the node values in
// charge.
struct SliceCase {
  const char* name;
  int nodes, perNode, matchEnds, piecewise;
  const char* equation;
  std::vector<double> want;
};

class ProfileSliceCases : public ProfileLayerTest,
                          public ::testing::WithParamInterface<SliceCase> {};

TEST_P(ProfileSliceCases, GiveTheirValues) {
  const SliceCase& c = GetParam();
  ProfileLayer p;
  p.Settings().nodeCount = c.nodes;
  p.Settings().slicesPerNode = c.perNode;
  p.matchEnds = c.matchEnds;
  p.piecewise = c.piecewise;
  // With two nodes the ends are slots 0 and 7, not 0 and 1. Slot 1 counts only with three nodes,
  // where the start of 20 makes the first slice differ from an unset value.
  p.values[0] = c.nodes == 3 ? 20.0 : 0.0;
  p.values[1] = 60.0;
  p.values[7] = 100.0;
  if (c.equation != nullptr) {
    ParamEquation_SetText(&p.equation, c.equation);
    // A failed compile ends the case here instead of showing up as wrong slice values.
    ASSERT_EQ(Equation_Compile(&p.equation, nullptr, nullptr), 1);
  }
  const std::vector<double> got = SliceValues(p);
  EXPECT_EQ(p.SliceCount(), static_cast<int>(c.want.size()));
  ASSERT_EQ(got.size(), c.want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-12) << i;
}

// Without match ends, slice i of n sits at (i + 0.5) / n: five slices from 0 to 100 give 10, 30,
// 50, 70 and 90. With it the position is i / (n - 1), giving 0, 25, 50, 75 and 100. That quotient
// is undefined for one slice per node, where each slice takes the lower node of its gap, hence 20
// and 60.
INSTANTIATE_TEST_SUITE_P(
    Slices, ProfileSliceCases,
    ::testing::Values(
        SliceCase{"MiddlesOfFive", 2, 5, 0, 1, nullptr, {10.0, 30.0, 50.0, 70.0, 90.0}},
        SliceCase{"MatchEndsOfFive", 2, 5, 1, 1, nullptr, {0.0, 25.0, 50.0, 75.0, 100.0}},
        SliceCase{"OneNode", 1, 3, 0, 1, nullptr, {0.0, 0.0, 0.0}},
        SliceCase{"MatchEndsOneSlicePerNode", 3, 1, 1, 1, nullptr, {20.0, 60.0}},
        SliceCase{"EquationAtTheMiddles", 2, 2, 0, 0, "100*d", {25.0, 75.0}},
        SliceCase{"ZeroSlicesCountAsOne", 2, 0, 0, 1, nullptr, {50.0}}),
    [](const ::testing::TestParamInfo<SliceCase>& i) { return std::string(i.param.name); });

// A node profile plots two points per slice, so two slices give 4. The equation profile is sampled
// independently of that, and PlotRange returns the same 22 that the walk counts.
TEST_F(ProfileLayerTest, PlottedProfilesOfTwoSlicesHaveFourOrTwentyTwoPoints) {
  ProfileLayer p;
  p.Settings().slicesPerNode = 2;
  p.values[7] = 100.0;
  EXPECT_EQ(PlotPoints(p), 4);
  p.piecewise = 0;
  EXPECT_EQ(PlotPoints(p), 22);
  EXPECT_EQ(p.PlotRange(CalcCx()), 22);
  EXPECT_NEAR(p.chartMin, 0.0, 1e-12);
  EXPECT_NEAR(p.chartMax, 100.0, 1e-12);
}

TEST_F(ProfileLayerTest, ADefaultProfileMapsItsValuesIntoItsRange) {
  ProfileLayer p;
  p.Settings().nodeCount = 1;
  p.Settings().slicesPerNode = 1;
  p.values[0] = 50.0;
  p.rangeLow = 10.0;
  p.rangeHigh = 20.0;
  double x, a, b;
  // The value is taken as a percentage of the range: 10 + 50 / 100 * (20 - 10) = 15.
  p.PlotStep(CalcCx(), true, &x, &a, &b);
  EXPECT_NEAR(a, 15.0, 1e-12);
  EXPECT_NEAR(b, 15.0, 1e-12);
  p.profileIndex = 3;  // a profile that drives a parameter shows its own values
  p.PlotStep(CalcCx(), true, &x, &a, &b);
  EXPECT_NEAR(a, 50.0, 1e-12);
  // A flat profile still gets a range.
  p.profileIndex = -1;
  p.PlotRange(CalcCx());
  EXPECT_LT(p.chartMin, p.chartMax);
  // The value found stays exactly 15 although the chart limits were spread apart around the flat
  // profile.
  EXPECT_EQ(p.chartLowFound, 15.0);
}

// The leading word has no newline, because the block is written as the continuation of the layer's
// keyword line.
std::string ModelBlock(ProfileLayer& p) {
  std::FILE* f = std::tmpfile();
  std::fputs("layer", f);
  LayerWriteModelBlock(p, f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

// The first line is consumed here since LayerReadModelBlock starts after it. The function must
// return void for ASSERT_NE to compile.
void ReadBlock(ProfileLayer& p, const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  std::rewind(f);
  char line[100];
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  LayerReadModelBlock(p, f);
  std::fclose(f);
}

// Picks values unlike those of a new layer, so that a field lost on the way shows up. The name
// contains a space, which a reader stopping at blanks would cut.
void Fill(ProfileLayer& p) {
  p.piecewise = 0;
  p.Settings().nodeCount = 4;
  p.Settings().slicesPerNode = 9;
  p.matchEnds = 1;
  p.profileIndex = 20005;
  std::snprintf(p.profileName, sizeof p.profileName, "Grade #3");
  for (int j = 0; j < 8; ++j) {
    p.Settings().positions[j] = 2.0 + 12.0 * j;
    p.values[j] = 0.5 + j;
  }
  ParamEquation_SetText(&p.equation, "A*d+B");
  EqnVarList_Set(p.equation.parameters, "A", 3.25);
  EqnVarList_Set(p.equation.parameters, "B", -1.5);
}

// Node numbers pass through decimal text, hence the tolerance. Parameter indices start at 0, so
// index 1 is B, and -1.5 is exact in binary and can be compared with EXPECT_EQ.
void ExpectSame(ProfileLayer& a, ProfileLayer& b) {
  EXPECT_EQ(a.piecewise, b.piecewise);
  EXPECT_EQ(a.Settings().nodeCount, b.Settings().nodeCount);
  EXPECT_EQ(a.Settings().slicesPerNode, b.Settings().slicesPerNode);
  EXPECT_EQ(a.matchEnds, b.matchEnds);
  EXPECT_EQ(a.profileIndex, b.profileIndex);
  EXPECT_STREQ(a.profileName, b.profileName);
  EXPECT_STREQ(a.equation.textBuffer, b.equation.textBuffer);
  for (int j = 0; j < 8; ++j) {
    EXPECT_NEAR(a.Settings().positions[j], b.Settings().positions[j], 1e-6);
    EXPECT_NEAR(a.values[j], b.values[j], 1e-6);
  }
  ASSERT_EQ(EqnVarList_Count(b.equation.parameters), 2);
  double v = 0;
  char n[20];
  EqnVarList_Get(b.equation.parameters, 1, n, &v);
  EXPECT_STREQ(n, "B");
  EXPECT_EQ(v, -1.5);
}

TEST_F(ProfileLayerTest, RoundTripsThroughTheModelBlockMaterialFileAndEnvironment) {
  ProfileLayer p;
  Fill(p);
  ProfileLayer fromBlock;
  ReadBlock(fromBlock, ModelBlock(p));
  ExpectSame(p, fromBlock);

  std::FILE* f = std::fopen(home_.file("prof.mat").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("a profile", f);
  LayerWriteMaterialBlock(p, f);
  std::fclose(f);
  // The name goes in without its extension and is looked up in the folder set by SetUp.
  std::string name = "prof";
  std::unique_ptr<LayerBase> loaded(LoadMaterialFile(name, 0));
  auto* fromFile = dynamic_cast<ProfileLayer*>(loaded.get());
  ASSERT_NE(fromFile, nullptr);
  ExpectSame(p, *fromFile);

  std::FILE* e = std::tmpfile();
  // The same LayerEnvExchange call serves both directions; the flag given to Begin selects writing
  // (1) or reading (0). End leaves the stream open, so it can be rewound and read back.
  EnvExchange_Begin(e, 1);
  LayerEnvExchange(p, 1);
  ASSERT_TRUE(EnvOk());
  EnvExchange_End();
  std::rewind(e);
  ProfileLayer fromEnv;
  EnvExchange_Begin(e, 0);
  LayerEnvExchange(fromEnv, 1);
  EXPECT_TRUE(EnvOk());
  EnvExchange_End();
  std::fclose(e);
  ExpectSame(p, fromEnv);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ProfileLayerTest, AnOlderParameterCodeIsConverted) {
  ProfileLayer p;
  ReadBlock(p,
            "layer\n\t2.0 1 2 5 0 2000005 7 5\n\tDefault\n\t100*d\n"
            "\t0 15 30 45 60 75 90 100 0 0 0 0 0 0 0 0 0 0 0 0\n"
            "\t0 0 0 0 0 0 0 100 0 0 0 0 0 0 0 0 0 0 0 0\n\t0\n\t2.0\n");
  // The old code 2000005 splits into 2 and 5 at a million; the new one joins them at ten thousand,
  // giving 20005.
  EXPECT_EQ(p.profileIndex, 2 * 10000 + 5);
  EXPECT_EQ(p.values[7], 100.0);
}

struct BadProfile {
  const char* name;
  std::string text;
};

class ProfileBadBlocks : public ProfileLayerTest,
                         public ::testing::WithParamInterface<BadProfile> {};

// A refused block raises exactly one message and leaves the layer with its initial counts, name
// and empty parameter list, so nothing is taken over halfway.
TEST_P(ProfileBadBlocks, AreRefused) {
  ProfileLayer p;
  ReadBlock(p, GetParam().text);
  EXPECT_EQ(p.readStatus, 1);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(p.Settings().nodeCount, 2);
  EXPECT_EQ(p.Settings().slicesPerNode, 5);
  EXPECT_STREQ(p.profileName, "Default");
  EXPECT_EQ(EqnVarList_Count(p.equation.parameters), 0);
}

const std::string kRows = "\n\t0 15 30 45 60 75 90 100\n\t0 0 0 0 0 0 0 100";
// Builds the parameter count and its lines: 2 gives "2", "P0 1" and "P1 1", each on a new line.
// Like kRows it begins with the line break and ends without one, so the pieces can be joined
// directly.
std::string ProfileLayerParams(int n) {
  std::string s = "\n\t" + std::to_string(n);
  for (int i = 0; i < n; ++i) s += "\n\tP" + std::to_string(i) + " 1";
  return s;
}

// In the first line of a block the third number is the node count and the fourth the slices per
// node. Each case spoils one item and keeps the rest valid, so the refusal can be traced to that
// item.
INSTANTIATE_TEST_SUITE_P(
    Counts, ProfileBadBlocks,
    ::testing::Values(
        BadProfile{"NineNodes",
                   "layer\n\t2.0 1 9 5 0 -1 7 5\n\tDefault\n\t100*d" + kRows + "\n\t0"},
        BadProfile{"ZeroSlices",
                   "layer\n\t2.0 1 2 0 0 -1 7 5\n\tDefault\n\t100*d" + kRows + "\n\t0"},
        BadProfile{"ManySlices",
                   "layer\n\t2.0 1 2 501 0 -1 7 5\n\tDefault\n\t100*d" + kRows + "\n\t0"},
        BadProfile{"LongName", "layer\n\t2.0 1 2 5 0 -1 7 5\n\t" + std::string(200, 'n') +
                                   "\n\t100*d" + kRows + "\n\t0"},
        BadProfile{"FiftyParameters", "layer\n\t2.0 1 2 5 0 -1 7 5\n\tDefault\n\t100*d" + kRows +
                                          ProfileLayerParams(50)},
        BadProfile{"LongParameterName", "layer\n\t2.0 1 2 5 0 -1 7 5\n\tDefault\n\t100*d" + kRows +
                                            "\n\t1\n\tAVeryLongParameterName 1"}),
    [](const ::testing::TestParamInfo<BadProfile>& i) { return std::string(i.param.name); });

}  // namespace
