// The fit-parameter commands and "fitdefaults" through the real command
// interpreter, and the fit settings kept in zolta.cnf across a restart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/profile_files.h"
#include "core/settings_target.h"
#include "fit/regression/program_fit.h"
#include "platform/profile.h"
#include "shell/process_dde.h"
#include "shell/settings.h"
#include "tests/fit/regression/fit_fixture.h"
#include "tests/support/test_home.h"
#include "fit/regression/fit_program_settings.h"

namespace {

// Sends command text through RunCommandBuffer and checks both the reply and the global state it
// leaves: the parameter list, the layers, the fitted angles and the fit defaults. The commands act
// on the two models from the base fixture and on a wavelength list built here from a grid of 3
// angles and 50 wavelengths, so the base SetUp has to run first. The interpreter is reset before
// and after each test so that no command state carries over. A second fixture writes the settings
// to a file and reads them back.
class FitParmCommands : public FitFixture {
 protected:
  void SetUp() override {
    FitFixture::SetUp();
    ResetInterpreter();
    Grid(3, 50);
    BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  }
  void TearDown() override {
    ResetInterpreter();
    FitFixture::TearDown();
  }
  const FitParm& Entry(int i) { return FitParmList.entries[i]; }
};

TEST_F(FitParmCommands, FitParmsThenListParms) {
  // The model suffix counts from 1 and the stored index from 0, so n.2-2 is layer 2 of Models[1],
  // and no suffix means Models[0]. The brackets give lower bound, upper bound and step.
  EXPECT_EQ(RunCommandBuffer("fitparms(thick.1, n.2-2[0 5 0.01])"), "OK");
  ASSERT_EQ(FitParmList.count, 2);
  EXPECT_EQ(Entry(0).layerIndex, 1);
  EXPECT_EQ(Entry(0).modelIndex, 0);
  EXPECT_EQ(Entry(0).kind, static_cast<int>(FitParmKind::Thickness));
  EXPECT_EQ(Entry(0).upperBound, 1e8f);
  EXPECT_EQ(Entry(1).kind, static_cast<int>(FitParmKind::OptConstN));
  EXPECT_EQ(Entry(1).layerIndex, 2);
  EXPECT_EQ(Entry(1).modelIndex, 1);
  EXPECT_EQ(Entry(1).lowerBound, 0.0f);
  EXPECT_EQ(Entry(1).upperBound, 5.0f);
  EXPECT_EQ(Entry(1).step, 0.01f);
  EXPECT_EQ(RunCommandBuffer("listparms"), "2 Thick.1 n.2-2 ");
  // The list is replaced wholesale.
  EXPECT_EQ(RunCommandBuffer("fitparms()\nlistparms"), "OK\r\n0 ");
}

TEST_F(FitParmCommands, CouplingsLayersOfTheBackSideAndBadItems) {
  // Two back-side layers make the indices -2 and -1 valid beside 0 to 2.
  Build(0, 3, 2);
  Build(1, 3, 2);
  EXPECT_EQ(RunCommandBuffer("fitparms(thick.1, thick.2[#0*2], rate.1[#0+5], thick.-2, thick.-1, angle2, An.1)"),
            "OK");
  ASSERT_EQ(FitParmList.count, 7);
  EXPECT_EQ(Entry(1).coupling, 0);
  EXPECT_EQ(Entry(1).couplingFactor, 2.0f);
  // The coupling field holds both target and form: a factor (#0*2) stores the plain index 0, an
  // offset (#0+5) stores 20000 plus the index. couplingFactor then holds the 2 or the 5.
  EXPECT_EQ(Entry(2).coupling, 20000);
  EXPECT_EQ(Entry(2).couplingFactor, 5.0f);
  EXPECT_EQ(Entry(3).layerIndex, -2);
  EXPECT_EQ(Entry(3).modelIndex, 1);
  EXPECT_EQ(Entry(4).layerIndex, -1);
  EXPECT_EQ(Entry(4).modelIndex, 0);
  EXPECT_EQ(Entry(5).kind, static_cast<int>(FitParmKind::AngleOffset));
  // For an angle the number in the name is the parameter index, not a layer.
  EXPECT_EQ(Entry(5).parmIndex, 2);
  EXPECT_EQ(Entry(6).kind, static_cast<int>(FitParmKind::LayerParm));
  EXPECT_EQ(Entry(6).parmIndex, 0);
  EXPECT_EQ(RunCommandBuffer("listparms"), "7 Thick.1 Thick.2 Rate.1 Thick.-2-2 Thick.-1 Angle2 An.1 ");
  // Bad items are counted and skipped, and the good one is still added: the model has no layer 9
  // and foo is no parameter, which leaves thick.1 alone.
  EXPECT_EQ(RunCommandBuffer("fitparms(thick.9, foo.1, thick.1)"),
            "Error: 2 parameters were not valid");
  EXPECT_EQ(FitParmList.count, 1);
  // A coupling to an entry that is not there is refused; the entry stays.
  EXPECT_EQ(RunCommandBuffer("fitparms(thick.1, thick.2[#5*2], rate.1[#2+3], thick.0[#-4])"),
            "Error: 3 parameters were not valid");
  // The reply counts three refusals, yet all four entries are in the list; -1 means uncoupled.
  ASSERT_EQ(FitParmList.count, 4);
  EXPECT_EQ(Entry(1).coupling, -1);
  EXPECT_EQ(Entry(2).coupling, -1);  // itself
  EXPECT_EQ(Entry(3).coupling, -1);
}

TEST_F(FitParmCommands, EditLayerSetsValuesAndReportsBadKeys) {
  CurrentLayerIndex = 1;
  // The cast holds because the base fixture builds its models from CauchyLayer only.
  auto* layer = static_cast<CauchyLayer*>(Model_Layer(Models[0], 1));
  // An unknown key does not hold back the others: the thickness is set although the reply is an
  // error.
  EXPECT_EQ(RunCommandBuffer("editlayer(thick=100, foo=1)"), "Error: 1 parameters were not valid");
  EXPECT_EQ(layer->thickness, 100.0);
  // Keys match whatever their case, and bn reaches the field B.
  EXPECT_EQ(RunCommandBuffer("editlayer(Rate=2.5, bn=0.01)"), "OK");
  EXPECT_EQ(layer->growthRate, 2.5);
  EXPECT_EQ(layer->B, 0.01);
  CurrentLayerIndex = 7;  // no such layer: nothing happens
  EXPECT_EQ(RunCommandBuffer("editlayer(thick=5)"), "OK");
  EXPECT_EQ(layer->thickness, 100.0);
}

TEST_F(FitParmCommands, EditOptionsSetsFittedAngles) {
  EXPECT_EQ(RunCommandBuffer("editoptions(angle2=71.5)"), "OK");
  EXPECT_EQ(ProgramFitProblem().wvls.angleValue[2], 71.5);
  // A space separates items as well as a comma does. angle7 is refused, while angle0 after it is
  // still set.
  EXPECT_EQ(RunCommandBuffer("editoptions(angle7=70 angle0=60)"), "Error: 1 parameters were not valid");
  EXPECT_EQ(ProgramFitProblem().wvls.angleValue[0], 60.0);
  const std::string cal = RunCommandBuffer("editoptions(queryx4vcal)");
  // The first 36 characters are exactly the first two name=value pairs with the comma and space
  // between them.
  EXPECT_EQ(cal.substr(0, 36), "Win1_200=0.000000, Win2_200=0.000000");
  EXPECT_NE(cal.find("DelMod_900=0.000000, DelMod_1000=0.000000, "), std::string::npos);
}

TEST_F(FitParmCommands, BoundsAndValuesByPosition) {
  ASSERT_EQ(RunCommandBuffer("fitparms(thick.1, thick.2, angle1)"), "OK");
  // Numbers are taken in pairs by list position, split by spaces or commas. Each entry given a
  // pair also moves to the middle of its bounds: (10 + 20) / 2 = 15 and (30 + 50) / 2 = 40.
  EXPECT_EQ(RunCommandBuffer("setparmbounds(10 20, 30,50)"), "OK");
  EXPECT_EQ(Entry(0).lowerBound, 10.0f);
  EXPECT_EQ(Entry(1).upperBound, 50.0f);
  EXPECT_EQ(Model_Layer(Models[0], 1)->thickness, 15.0);
  EXPECT_EQ(Model_Layer(Models[0], 2)->thickness, 40.0);
  EXPECT_NEAR(ProgramFitProblem().wvls.angleValue[1], 0.0, 1e-6);  // the mean of its default bounds
  // Two values for three entries: the angle, third in the list, keeps its value.
  EXPECT_EQ(RunCommandBuffer("setparmvalues(111.5, 222)"), "OK");
  EXPECT_EQ(Model_Layer(Models[0], 1)->thickness, 111.5);
  EXPECT_EQ(Model_Layer(Models[0], 2)->thickness, 222.0);
  EXPECT_NEAR(ProgramFitProblem().wvls.angleValue[1], 0.0, 1e-6);
}

TEST_F(FitParmCommands, FitDefaultsSetsOnlyTheKeysGiven) {
  // Set to 1 beforehand to show that graphfit is the exception: a call without that key turns it
  // to 0, while minMse keeps its value.
  GraphFitIterations = 1;
  const double minmse = ProgramFitProblem().defaults.minMse;
  EXPECT_EQ(RunCommandBuffer("fitdefaults(maxiter=50)"), "OK");
  EXPECT_EQ(ProgramFitProblem().defaults.maxIterations, 50);
  EXPECT_EQ(GraphFitIterations, 0);
  EXPECT_EQ(ProgramFitProblem().defaults.minMse, minmse);
  // A bare graphfit counts as 1, and a number given with it is stored as it is. fitweight is the
  // beginning of fitweighting, and FitWeighting must end at 5, not 3.
  EXPECT_EQ(RunCommandBuffer("fitdefaults(graphfit, fitweight=3, fitweighting=5, singularhandling=1)"),
            "OK");
  EXPECT_EQ(GraphFitIterations, 1);
  EXPECT_EQ(FitWeighting, 5);
  EXPECT_EQ(ProgramFitProblem().defaults.singularHandling, 1);
  EXPECT_EQ(RunCommandBuffer("fitdefaults(graphfit=4, minmse=1e-5)"), "OK");
  EXPECT_EQ(GraphFitIterations, 4);
  EXPECT_EQ(ProgramFitProblem().defaults.minMse, 1e-5);
}

TEST_F(FitParmCommands, ADataFileReadOverThePortBuildsTheList) {
  FitParmSet& parms = ProgramFitProblem().parms;
  zt::TestHome home;
  std::string text = "three angles\r\nAngstroms\r\n";
  for (int a = 0; a < 3; ++a)
    for (int w = 0; w < 50; ++w) {
      char line[64];
      // Tab-separated columns starting with wavelength and angle: 4000 to 4980 in steps of 20 at
      // 65, 70 and 75, which makes 150 lines.
      std::snprintf(line, sizeof line, "%d\t%d\t20\t100\t0.01\t0.1\r\n", 4000 + 20 * w, 65 + 5 * a);
      text += line;
    }
  zt::WriteFileBytes(home.file("grid.dat"), text);
  // Lets go of the fixture's points_ buffer before the data set is given storage of its own.
  ExpData[0].points = nullptr;
  DataSet_Allocate(&ExpData[0], 0, 0);
  ASSERT_EQ(RunCommandBuffer("expopen(file=" + home.file("grid.dat") + ")"), "OK");
  ASSERT_EQ(ExpData[0].numPoints, 150);
  EXPECT_EQ(ProgramFitProblem().wvls.nwvl, 50);
  EXPECT_EQ(ProgramFitProblem().wvls.nangles, 3);
  // SetUp's grid also had 50 wavelengths and 3 angles, so only this value shows that reading the
  // file rebuilt the list: the old last wavelength was 7900.
  EXPECT_EQ(ProgramFitProblem().wvls.wvl[49], 4980.0f);
  EXPECT_EQ(RunCommandBuffer("fitparms(thick.1, n.2-2[0 5 0.01])\nlistparms"), "OK\r\n2 Thick.1 n.2-2 ");
  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  // One thickness and 50 values of n, one for each wavelength. Record 50 is therefore the last
  // wavelength, and its name reads kind, wavelength, layer and model.
  EXPECT_EQ(parms.nfit, 51);
  EXPECT_STREQ(parms.records[50].name, "n.4980.2-2");
  DataSets_ResetForTests();
}

// The member home is constructed before SetUp and destroyed after TearDown, so the settings file
// has its place for the whole test.
class FitSettings : public FitFixture {
 protected:
  void TearDown() override {
    ResetSettings();
    FitFixture::TearDown();
  }
  // Direction 0 reads the settings and 1 writes them. The cache is flushed first so that a read
  // sees a file the test wrote directly, and the direction goes back to 0 so that a later exchange
  // does not write by accident.
  void Exchange(int direction) {
    platform::ProfileFlushCache();
    SettingsDirection = direction;
    SettingsExchange();
    SettingsDirection = 0;
  }
  zt::TestHome home;
};

TEST_F(FitSettings, SurviveARestartThroughTheSettingsFile) {
  Exchange(0);  // a missing file
  // Reading without a file gives 29, while the reset further down gives 30. The two differ, so the
  // test can tell a value that was read from one that was only reset.
  EXPECT_EQ(ProgramFitProblem().defaults.maxIterations, 29);
  EXPECT_EQ(ProgramFitProblem().defaults.singularHandling, 2);
  ProgramFitProblem().defaults.maxIterations = 50;
  ProgramFitProblem().defaults.singularHandling = 3;
  ValueDigits = 7;
  ErrorDigits = 4;
  ThickRoundApply(3);
  Exchange(1);
  // A restart: everything back to its start value, then the file is read.
  FitDefaults_ResetForTests();
  // Shows that the 50 is gone from memory, so the 50 found after the next read must come from the
  // file.
  EXPECT_EQ(ProgramFitProblem().defaults.maxIterations, 30);
  Exchange(0);
  EXPECT_EQ(ProgramFitProblem().defaults.maxIterations, 50);
  EXPECT_EQ(ProgramFitProblem().defaults.singularHandling, 3);
  EXPECT_EQ(ValueDigits, 7);
  EXPECT_EQ(ErrorDigits, 4);
  EXPECT_EQ(ThickRound, 3);
  const std::string text = zt::ReadFileBytes(home.file("zolta.cnf"));
  EXPECT_NE(text.find("MaxIter=50"), std::string::npos);
  // A file without "MaxIter" reads as its default.
  zt::WriteFileBytes(home.file("zolta.cnf"), "[Fit]\nSingularHandling=1\n");
  Exchange(0);
  // The 50 still in memory is replaced too: a key missing from the file does not leave the old
  // value standing.
  EXPECT_EQ(ProgramFitProblem().defaults.maxIterations, 29);
  EXPECT_EQ(ProgramFitProblem().defaults.singularHandling, 1);
}

}  // namespace
