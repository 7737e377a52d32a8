// The settings file: both directions list the same keys, read-only keys are
// never written, values read are clamped, missing keys take the defaults.
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/averaging_windows.h"
#include "core/profile_files.h"
#include "core/settings_target.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/data_point_sigma.h"
#include "data/range_settings.h"
#include "envgen/gen_data.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/engine/fit_represent.h"
#include "fit/regression/program_fit.h"
#include "model/optics/layer_base.h"
#include "platform/profile.h"
#include "shell/recent_files.h"
#include "shell/window_table.h"
#include "tests/support/test_home.h"
#include "fit/regression/fit_program_settings.h"
#include "fit/regression/pt_by_pt_store.h"

namespace {

// Each test takes settings through a file and checks the far end: it puts text or variables in
// place, runs one exchange with Read or Write, then looks at the program-wide variables or at
// single keys of the file. Those variables outlive a test, so SetUp puts them back before each
// one.
class SettingsTest : public ::testing::Test {
 protected:
  // RangeSettings is replaced as a whole record, since a read fills it from the file's limits and
  // a selection from an earlier test would otherwise carry over.
  void SetUp() override {
    ResetSettings();
    ResetWindowTable();
    ResetRecentLists();
    ResetSettingsTarget();
    ResetTrackedMemory();
    RangeSettings = RangeSettingsRecord{};
  }
  // The units a settings file sets are program-wide: later tests expect the
  // start-up units.
  void TearDown() override { SpectralUnitsReset(); }
  // Direction 0 carries values from the file to the variables.
  void Read() {
    // WriteFile changes the file without going through the profile functions, so what they hold
    // cached is dropped first; otherwise the exchange could read the old text.
    platform::ProfileFlushCache();
    SettingsDirection = 0;
    SettingsExchange();
  }
  // Direction 1 carries values from the variables to the file. The direction is shared state that
  // the exchange consults, so it has to be set before the call.
  void Write() {
    SettingsDirection = 1;
    SettingsExchange();
    // Goes back to reading, so that nothing run later in the test finds the write direction still
    // set.
    SettingsDirection = 0;
  }
  // The marker given as default tells an absent key from one that is present with an empty or zero
  // value.
  std::string Key(const char* section, const char* key) {
    return platform::ProfileGet(section, key, "<missing>", home_.file("zolta.cnf"));
  }
  // Replaces the whole file, so keys from an earlier Write are gone unless the text repeats them.
  void WriteFile(const std::string& text) { zt::WriteFileBytes(home_.file("zolta.cnf"), text); }

  zt::TestHome home_;
};

TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
  Read();
  EXPECT_EQ(WindowTable[kWinGraph].left, 261);
  EXPECT_EQ(WindowTable[kWinGraph].height, 284);
  EXPECT_EQ(WindowTable[kWinHardware].visible, 0);
  EXPECT_EQ(MainMaximized, 1);
  EXPECT_EQ(SavedActiveWindowKind, 1);
  EXPECT_EQ(Settings.font, "Arial");
  EXPECT_DOUBLE_EQ(Settings.legend_x, 0.65);
  EXPECT_EQ(Settings.menu_mode, 0);
  EXPECT_EQ(OptConstForm, 1);
  // The factor is ten to the power of the rounding digits, so 100 stands for two digits; the tests
  // below have 3 giving 1000 and -1 giving 0.1.
  EXPECT_DOUBLE_EQ(ThickRoundFactor, 100.0);
  EXPECT_EQ(Settings.dir, "c:\\zolta32\\dat");
  EXPECT_EQ(MaxLayers, 50);
  EXPECT_EQ(MaxData, 20000);
  // The limit must also reach the separate capacity variable, not just MaxData.
  EXPECT_EQ(DataPointCapacity.load(), 20000);
  EXPECT_EQ(Settings.mat_dir_path[3], ".mat\\semicond");
  EXPECT_EQ(Settings.mat_dir_desc[4], "Special Materials");
  EXPECT_EQ(ProgramFitProblem().defaults.maxIterations, 29);
  // Colours are packed as 0x02000000 plus blue times 65536, green times 256 and red, so a green of
  // 128 adds 32768.
  EXPECT_EQ(Settings.colors[2], 0x02000000u + 128u * 256u);  // preset green 0 128 0
  EXPECT_EQ(Settings.grays[0], 0x02000000u + 100u * 65536u + 100u * 256u + 100u);
  // Without the transform menu the Marquardt controls take the fixed values.
  EXPECT_DOUBLE_EQ(Settings.lamda_lo_hi[0], 1e-8);
  EXPECT_EQ(Settings.parm_scaling_state, -1);
  EXPECT_TRUE(std::filesystem::is_directory(home_.file("MyMats")));
}

// A round trip: set the variables, write, reset, read, compare. A key handled in only one
// direction shows up as a value that fell back to its default.
TEST_F(SettingsTest, EveryWrittenFieldReadsBackAsWritten) {
  WindowTable[kWinMain].left = 11, WindowTable[kWinMain].top = 12;
  WindowTable[kWinMain].width = 1001, WindowTable[kWinMain].height = 702;
  WindowTable[kWinFit].left = 5, WindowTable[kWinFit].visible = 0;
  WindowTable[kWinHardware].visible = 1, WindowTable[kWinHardware].width = 640;
  MainMaximized = 0;
  SavedActiveWindowKind = 4;
  Settings.font = "Times New Roman";
  Settings.symbol_font = "Greek";
  Settings.legend_x = 0.5;
  Settings.legend_y = 0.125;
  Settings.clipboard_size = 12.5;
  DefaultSigma.dDrux = 0.004;
  DefaultSigma.dRefl = 0.05;
  DefaultSigma.dTrans = 0.03;
  Settings.log_file_dlg_size[0] = 640, Settings.log_file_dlg_size[1] = 480;
  Settings.menu_mode = 1;
  ThicknessUnit = 1, SpectralUnit = 2, OptConstForm = 0;
  // Sets the digits and the factor derived from them together; assigning ThickRound alone would
  // leave the factor behind.
  ThickRoundApply(3);
  LayerValueFormatDefault = 7, LayerErrorFormatDefault = 4;
  WvlStart = 2500, WvlEnd = 9000, WvlBy = 50;
  AngStart = 55, AngEnd = 80, AngBy = 2.5;
  ThetaStart = 10, ThetaEnd = 90, ThetaBy = 10;
  PolStart = 30, PolEnd = 60, PolBy = 15;
  Settings.dir = "c:\\data\\films";
  Settings.def_sub_thickness = 25;
  MaxLayers = 120, MaxFitParms = 400, MaxWvls = 1000, MaxData = 50000;
  // With six folders in use, index 5 is the last one, so the path and description set there test
  // the upper end of the list.
  Settings.n_mat_dirs = 6;
  Settings.mat_dir_path[5] = "c:\\mats\\mine";
  Settings.mat_dir_desc[5] = "Mine";
  Settings.mat_dir_desc[0] = "Defaults";
  Write();

  // A copy, because the reset that follows wipes Settings itself.
  const ProgramSettings written = Settings;
  const auto table = WindowTable;
  // Without these resets the comparisons could pass on values still in memory, even if nothing had
  // been read from the file.
  ResetSettings();
  ResetWindowTable();
  ResetTrackedMemory();
  Read();

  for (int k = 0; k <= kWinHardware; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(WindowTable[k].left, table[k].left);
    EXPECT_EQ(WindowTable[k].top, table[k].top);
    EXPECT_EQ(WindowTable[k].width, table[k].width);
    EXPECT_EQ(WindowTable[k].height, table[k].height);
    EXPECT_EQ(WindowTable[k].visible, table[k].visible);
  }
  EXPECT_EQ(MainMaximized, 0);
  EXPECT_EQ(SavedActiveWindowKind, 4);
  EXPECT_EQ(Settings.font, written.font);
  EXPECT_EQ(Settings.symbol_font, written.symbol_font);
  EXPECT_DOUBLE_EQ(Settings.legend_x, 0.5);
  EXPECT_DOUBLE_EQ(Settings.legend_y, 0.125);
  EXPECT_DOUBLE_EQ(Settings.clipboard_size, 12.5);
  // The error-bar scales reach the data points' defaults.
  EXPECT_DOUBLE_EQ(DefaultSigma.dDrux, 0.004);
  EXPECT_DOUBLE_EQ(DefaultSigma.dRefl, 0.05);
  EXPECT_DOUBLE_EQ(DefaultSigma.dTrans, 0.03);
  EXPECT_EQ(Settings.log_file_dlg_size[0], 640);
  EXPECT_EQ(Settings.log_file_dlg_size[1], 480);
  EXPECT_EQ(Settings.menu_mode, 1);
  EXPECT_EQ(ThicknessUnit, 1);
  EXPECT_EQ(SpectralUnit, 2);
  EXPECT_EQ(OptConstForm, 0);
  EXPECT_EQ(ThickRound, 3);
  EXPECT_DOUBLE_EQ(ThickRoundFactor, 1000.0);
  EXPECT_EQ(LayerValueFormatDefault, 7);
  EXPECT_EQ(LayerErrorFormatDefault, 4);
  EXPECT_DOUBLE_EQ(WvlStart, 2500);
  EXPECT_DOUBLE_EQ(WvlEnd, 9000);
  EXPECT_DOUBLE_EQ(WvlBy, 50);
  EXPECT_DOUBLE_EQ(AngStart, 55);
  EXPECT_DOUBLE_EQ(AngEnd, 80);
  EXPECT_DOUBLE_EQ(AngBy, 2.5);
  EXPECT_DOUBLE_EQ(ThetaStart, 10);
  EXPECT_DOUBLE_EQ(ThetaEnd, 90);
  EXPECT_DOUBLE_EQ(ThetaBy, 10);
  EXPECT_DOUBLE_EQ(PolStart, 30);
  EXPECT_DOUBLE_EQ(PolEnd, 60);
  EXPECT_DOUBLE_EQ(PolBy, 15);
  EXPECT_EQ(Settings.dir, "c:\\data\\films");
  EXPECT_DOUBLE_EQ(Settings.def_sub_thickness, 25);
  EXPECT_EQ(MaxLayers, 120);
  EXPECT_EQ(MaxFitParms, 400);
  EXPECT_EQ(MaxWvls, 1000);
  EXPECT_EQ(MaxData, 50000);
  // The test never sets this one: it has to follow from the Max Layers value that was read.
  EXPECT_EQ(LayerCapacity.load(), 120);
  EXPECT_EQ(Settings.n_mat_dirs, 6);
  // Also derived, from the number of folders that was read.
  EXPECT_EQ(Settings.mat_dirs_in_use, 6);
  EXPECT_EQ(Settings.mat_dir_path[5], "c:\\mats\\mine");
  EXPECT_EQ(Settings.mat_dir_desc[5], "Mine");
  EXPECT_EQ(Settings.mat_dir_desc[0], "Defaults");
}

TEST_F(SettingsTest, WritingNeverAddsReadOnlyKeys) {
  Read();
  Write();
  EXPECT_EQ(Key("Fit", "CopyFormat"), "<missing>");
  EXPECT_EQ(Key("Graphics", "3DElevation"), "<missing>");
  EXPECT_EQ(Key("Graphics", "color1"), "<missing>");
  EXPECT_EQ(Key("DRUX", "AbsMin Layers"), "<missing>");
  EXPECT_EQ(Key("Mod", "NumPages"), "<missing>");
  EXPECT_EQ(Key("Windows", "savefiletest"), "<missing>");
  EXPECT_EQ(Key("Exp", "Wvl"), "<missing>");
  EXPECT_EQ(Key("MatDirs", "MyMats"), "<missing>");
  // These two keys show that Write did produce a file; without them the checks for missing keys
  // would pass on an empty one.
  EXPECT_EQ(Key("DRUX", "Max Layers"), "50");
  // A whole real number is written with its decimal point and no zeros after it.
  EXPECT_EQ(Key("Graphics", "ClipboardSize"), "10.");
}

TEST_F(SettingsTest, FitWeightIsAddedAsZeroAndAUsersValueStays) {
  Read();
  Write();
  EXPECT_EQ(Key("Fit", "FitWeight"), "0");
  WriteFile("[Fit]\nFitWeight=3\n");
  Read();
  EXPECT_EQ(FitWeighting, 3);
  Write();
  EXPECT_EQ(Key("Fit", "FitWeight"), "3");
  // The last Read left 3 in FitWeighting, yet the key must become 0: a negative value in the file
  // is replaced by zero, not by the variable.
  WriteFile("[Fit]\nFitWeight=-1\n");
  Write();
  EXPECT_EQ(Key("Fit", "FitWeight"), "0");
}

// Values read are clamped as the settings file's rules say.
TEST_F(SettingsTest, ValuesReadAreClamped) {
  // Nearly every value here lies outside its range, so each check below shows the limit that was
  // applied in place of the file's number.
  WriteFile(
      "[Windows]\nFocus=9\n"
      "[Graphics]\nLegendX=2\nLegendY=-1\nClipboardSize=1\ncolor1=300 -5 20\ngray3=7 7 999\n"
      "[DRUX]\nUnits=5 9 1\nMax Data=100\nMax Layers=99999\nAutoMax Wvls=100\n"
      "Wvl Start=3000\nWvl End=100000\nWvl By=1\nMax Wvls=500\nAng By=0.0000001\n"
      "[Mod]\nNumPages=7\nThickRound=-1\nConvolutionIDs=1 2 0\n"
      "[MatDirs]\nnMatDirs=30\nDesc0=A description longer than twenty\n"
      "[Fit]\nMaxPtByPt=3\nXFormPts=1000 600\nXFormGraph=12\nFT Graph=15\n");
  Read();
  EXPECT_EQ(SavedActiveWindowKind, 6);  // 9 clamped to the hardware window
  EXPECT_DOUBLE_EQ(Settings.legend_x, 0.95);
  EXPECT_DOUBLE_EQ(Settings.legend_y, 0.0);
  EXPECT_DOUBLE_EQ(Settings.clipboard_size, 5.0);
  // Each colour part is clamped to 0..255 by itself: 300 becomes red 255, -5 becomes green 0, and
  // blue 20 stays.
  EXPECT_EQ(Settings.colors[0], 0x02000000u + 20u * 65536u + 0u * 256u + 255u);
  // Keys count from 1 and the array from 0, so "gray3" is element 2.
  EXPECT_EQ(Settings.grays[2], 0x02000000u + 255u * 65536u + 7u * 256u + 7u);
  // The first number of "Units" is cut from 5 to 2, the second from 9 to 6.
  EXPECT_EQ(ThicknessUnit, 2);
  EXPECT_EQ(SpectralUnit, 6);
  EXPECT_EQ(MaxData, 500);     // below the preset AbsMin Data
  EXPECT_EQ(MaxLayers, 2000);  // above the preset AbsMax Layers
  // Here the limit works upwards: 100 is raised to 200.
  EXPECT_EQ(WvlLimits.auto_max, 200);
  EXPECT_DOUBLE_EQ(WvlBy, 194.0);  // 97000 Angstrom in at most 500 wavelengths
  // A step this small is raised to 0.001.
  EXPECT_DOUBLE_EQ(AngBy, 0.001);
  EXPECT_EQ(Settings.num_pages, 5);
  EXPECT_DOUBLE_EQ(ThickRoundFactor, 0.1);
  // The convolution identifiers reach the averaging slots and their working copies.
  EXPECT_EQ(IntegrationSlots.configured_codes, (std::array<int, 3>{1, 2, 0}));
  EXPECT_EQ(IntegrationSlots.current_codes, (std::array<int, 3>{1, 2, 0}));
  EXPECT_EQ(Settings.n_mat_dirs, 20);
  // Nineteen characters remain, as the room of 20 includes the terminator.
  EXPECT_EQ(Settings.mat_dir_desc[0], "A description longe");  // room of 20
  EXPECT_EQ(PtByPtCapacity, 8);
  // The two numbers of the "XFormPts" key end in two variables: 1000 is cut to 501 and 600 to 249.
  EXPECT_EQ(XFormPts, 501);
  EXPECT_EQ(Settings.ft_nzones, 249);
  EXPECT_EQ(Settings.xform_graph, 9);
  EXPECT_EQ(Settings.ft_graph, 9);
}

// A lower bound of 900 over an upper bound of 800 leaves no valid range, so 12 must come through
// although it is below both.
TEST_F(SettingsTest, LimitsWithAbsMinAboveAbsMaxLeaveTheRequestAlone) {
  WriteFile("[DRUX]\nAbsMin Fit Parms=900\nAbsMax Fit Parms=800\nMax Fit Parms=12\n");
  Read();
  EXPECT_EQ(MaxFitParms, 12);
}

TEST_F(SettingsTest, TheRangeSelectionStartsFromTheDefaultLimits) {
  WriteFile("[Exp]\nWvl=2000 9000\nAng=10 80\nTrans=-1 2 -3 4\nUser=5 6 7 8\nTime=1 60\n");
  // These are the first and last fields compared below; they must end as 2000 and 60, which shows
  // that a read overwrites an old selection.
  RangeSettings.wvlStart = RangeSettings.timeEnd = 0;  // a selection left from before
  Read();
  EXPECT_DOUBLE_EQ(WvlDefaultLow, 2000);
  const RangeSettingsRecord& r = RangeSettings;
  // "Trans" and "User" hold two ranges each, so -1 2 -3 4 gives x from -1 to 2 and y from -3 to 4.
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<double>{r.wvlStart, r.wvlEnd, r.angStart, r.angEnd, r.xStart, r.xEnd,
                                 r.yStart, r.yEnd, r.user1Start, r.user1End, r.user2Start,
                                 r.user2End, r.timeStart, r.timeEnd}),
            (std::vector<double>{2000, 9000, 10, 80, -1, 2, -3, 4, 5, 6, 7, 8, 1, 60}));
}

// With XFormMenu=1 the file's controls are used; without it, as in the defaults test, fixed values
// such as 1e-8 apply.
TEST_F(SettingsTest, TransformMenuReadsTheMarquardtControls) {
  WriteFile("[Fit]\nXFormMenu=1\nLamdaLoHi=0.5 50\nParmScalingState=2\n");
  Read();
  EXPECT_DOUBLE_EQ(Settings.lamda_lo_hi[0], 0.5);
  EXPECT_DOUBLE_EQ(Settings.lamda_lo_hi[1], 50);
  EXPECT_DOUBLE_EQ(Settings.gamma_tweak_down_up[1], 2);  // preset kept: no key
  EXPECT_EQ(Settings.parm_scaling_state, 2);
  // "XFormMenu" read again as two values.
  EXPECT_EQ(Settings.xform_menu[0], 1);
  // The key holds a single number, so the second element ends as 0.
  EXPECT_EQ(Settings.xform_menu[1], 0);
}

TEST_F(SettingsTest, ObjectsExchangeTheirOwnKeysInTheCurrentDirection) {
  std::vector<int> seen;
  // The callback holds references to seen and to this fixture, so it may run only while the test
  // does.
  RegisterSettingsObject([&](const std::string& file) {
    EXPECT_EQ(file, home_.file("zolta.cnf"));
    seen.push_back(SettingsDirection.load());
  });
  Read();
  Write();
  // One entry for each exchange, in order, also shows that the object is called exactly once each
  // time.
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

}  // namespace

// Writing every setting (as at program end) saves the file once, not once
// a key: each save is a synced rewrite of the whole file.
TEST_F(SettingsTest, WritingAllSettingsSavesTheFileOnce) {
  Write();  // the file exists, with every key
  const std::string first = zt::ReadFileBytes(home_.file("zolta.cnf"));
  // The counter includes the first Write, so only the difference counts.
  const std::size_t before = platform::ProfileFilesWritten();
  Write();
  EXPECT_EQ(platform::ProfileFilesWritten() - before, 1u);
  // With no variable changed in between, a second write must give the same bytes, with no key
  // added or reordered.
  EXPECT_EQ(zt::ReadFileBytes(home_.file("zolta.cnf")), first);
  // Reads during the writing saw what it had written so far.
  Read();
  EXPECT_EQ(Key("Fit", "FitWeight"), "0");
}
