// The remote scan options: the option cases, the file names a client gives
// (checked before anything is read or written), and bad input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/current_slot.h"
#include "data/data_set.h"
#include "hardware/measurement/procedures/scan_args.h"
#include "hardware/measurement/procedures/scan_list.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "tests/hardware/measurement/procedures/procedures_fixture.h"

namespace zt {
namespace {

// Drives ScanParseArgs and ScanMapArgs with remote option strings and checks what they leave
// behind. An option string goes in through Remote, the parser writes into shared globals (the
// current PSG object, ScanSettings, the wavelength and angle ranges), and the reply lands in
// DDE_Return. Those globals outlive a call, so the option cases reset them before each string,
// while the refusal test leaves them alone to show that nothing moved. File options are resolved
// against a working folder under the test's home.
class ScanArgsTest : public ProceduresTest {
 protected:
  void SetUp() override {
    ProceduresTest::SetUp();
    ScanState_ResetForTests();
    // File names are appended to folder_ with no separator between, so it has to hold the folder
    // in the form CurrentFolder returns, not the path passed in here.
    platform::SetCurrentFolder(home_.file("work"));
    folder_ = platform::CurrentFolder();
  }
  void TearDown() override {
    // The comment= option writes into the global data slot, which the scan state reset is not
    // relied on to clear.
    ExpData[CurrentDataSlot].comment[0] = '\0';
    ScanState_ResetForTests();
    ProceduresTest::TearDown();
  }
  std::string folder_;
};

TEST_F(ScanArgsTest, OptionCases) {
  // before runs after the resets and plants values the parse has to overwrite; check runs once the
  // parse has returned 0 and replied "OK".
  struct Case {
    const char* name;
    const char* args;
    std::function<void()> before;
    std::function<void()> check;
  };
  // The lambdas capture this one reference ahead of the loop's ResetCurrentPsg() calls, so the
  // cases rely on the reset keeping the same object.
  PSG_Class& psg = *CurrentPsg();
  const std::vector<Case> cases = {
      {"zoneave= 0: the key test sets 1, the value 0", "zoneave=0", [] {},
       [&] { EXPECT_EQ(psg.ZoneAverage, 0); }},
      {"zoneave alone", "zoneave", [] {}, [&] { EXPECT_EQ(psg.ZoneAverage, 1); }},
      {"no switches and no settings file: cleared, the slit automatic", "revs=20",
       [&] { psg.Transmission = psg.ZoneAverage = psg.DynamicAveraging = 1, psg.AutoSlit = 0; },
       [&] {
         // All three switches were planted as 1 and AutoSlit as 0. A switch missing from the
         // options counts as off, so a client must repeat its switches in each request.
         EXPECT_EQ(psg.Transmission, 0);
         EXPECT_EQ(psg.ZoneAverage, 0);
         EXPECT_EQ(psg.DynamicAveraging, 0);
         EXPECT_EQ(psg.AutoSlit, 1);
         EXPECT_EQ(ScanSettings.Revs, 20);
       }},
      {"fixedslit and dynoave", "fixedslit, dynoave", [] {},
       [&] {
         EXPECT_EQ(psg.AutoSlit, 0);
         EXPECT_EQ(psg.DynamicAveraging, 1);
       }},
      {"a range in nm switches the unit", "wvlstart=300nm, wvlend=800nm, wvlby=10", [] {},
       [] {
         // Only the two ends carry a unit. The range is kept in the unit given, 300 and not 3000,
         // and the bare step of 10 is read in that same unit.
         EXPECT_EQ(SpectralUnit, 1);
         EXPECT_DOUBLE_EQ(WvlStart, 300);
         EXPECT_DOUBLE_EQ(WvlEnd, 800);
         EXPECT_DOUBLE_EQ(WvlBy, 10);
         EXPECT_EQ(ScanSettings.WvlDiscrete, 0);
       }},
      {"wvl1= and wvl2= make the list discrete", "wvl1=4000, wvl2=5000", [] {},
       [] {
         // The keys count from 1 and the list from 0: wvl1= fills WvlList[0].
         EXPECT_EQ(ScanSettings.WvlDiscrete, 1);
         EXPECT_EQ(ScanSettings.WvlList[0], 4000);
         EXPECT_EQ(ScanSettings.WvlList[1], 5000);
       }},
      {"list entries with a unit are kept in Angstrom", "wvl1=400nm, wvl2=500", [] {},
       [] {
         // Unlike the range, the list is converted: 400nm becomes 400 x 10 = 4000. The bare 500
         // takes the unit now in force and becomes 5000.
         EXPECT_EQ(SpectralUnit, 1);
         EXPECT_DOUBLE_EQ(ScanSettings.WvlList[0], 4000);
         EXPECT_DOUBLE_EQ(ScanSettings.WvlList[1], 5000);
       }},
      {"a range key after them makes it a range again", "wvl1=4000, wvl2=5000, wvlstart=3000",
       [] {}, [] { EXPECT_EQ(ScanSettings.WvlDiscrete, 0); }},
      {"retardance -200 is held to 140", "retardance=-200", [] {},
       [&] { EXPECT_EQ(psg.Retardance, 140); }},
      {"retardance 5 is raised to 10", "retardance=5", [] {},
       [&] { EXPECT_EQ(psg.Retardance, 10); }},
      {"mapystart= alone: an X-Y map", "mapystart=1", [] { ScanSettings.MapStyle = 1; },
       [] {
         // MapStyle was planted as 1, so the 0 here is written by the parse and is not a leftover.
         EXPECT_EQ(ScanSettings.MapStyle, 0);
         EXPECT_EQ(ScanSettings.MapStart2, 1);
         EXPECT_EQ(MapXY, 1);
       }},
      {"sample type 5 needs a retarder", "sampletype=5", [] {},
       [&] { EXPECT_EQ(psg.SampleType, 0); }},
      {"sample type 2 fixes the polarizer at 45", "sampletype=2, pol=30", [] {},
       [&] {
         // The sample type overrides the explicit pol=30, although that option comes later in the
         // string.
         EXPECT_EQ(psg.PolTracking, 0);
         EXPECT_EQ(psg.PolSetting, 45);
       }},
      {"an angle step of 0: one angle", "angstart=60, angend=70, angby=0", [] {},
       [] {
         // The step becomes 1, not 0, and the end is pulled from 70 back to the start, so the
         // range holds just 60.
         EXPECT_EQ(AngBy, 1);
         EXPECT_EQ(AngEnd, 60);
       }},
      {"nwvl and angexit are held to their ranges", "nwvl=50, angexit=120", [] {},
       [] {
         EXPECT_EQ(ScanSettings.WvlNum, 9);
         EXPECT_EQ(RTAngExit, 90);
       }},
      {"the dynamic limits", "maxcycles=3, mincycletime=2.5", [] { CycleCount = 7; },
       [] {
         // The cycle count planted as 7 goes back to 0 with the new limits.
         EXPECT_EQ(ScanSettings.MaxCycles, 3);
         EXPECT_EQ(ScanSettings.Period, 2.5);
         EXPECT_EQ(CycleCount, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The resets come before c.before(), or they would wipe the values a case plants; they also
    // keep one case's unit, map style or switches out of the next.
    ResetCurrentPsg();
    MeasSettingsDefaults();
    MeasMethod_ResetForTests();
    ScanState_ResetForTests();
    SpectralUnitsReset();
    c.before();
    Remote(c.args);
    EXPECT_EQ(ScanParseArgs(0), 0);
    EXPECT_EQ(DDE_Return, "OK");
    c.check();
  }
  // ScanMapArgs is also called directly: a y key with 0 passed in returns 1, while maptstart= with
  // 3 passed in returns 3 and sets MapStyle to 1, against 0 for the X-Y map above.
  Remote("mapystart=1");
  EXPECT_EQ(ScanMapArgs(0), 1);
  Remote("maptstart=10");
  EXPECT_EQ(ScanMapArgs(3), 3);
  EXPECT_EQ(ScanSettings.MapStyle, 1);
}

TEST_F(ScanArgsTest, ASettingsFileKeepsItsSwitchesAndSettingsCanBeSaved) {
  WriteFileBytes(folder_ + "m.wmm", "[DRUX]\nTransmission=1\nPolZoneAve=1\nDynamicAve=1\nRevs=7\n");
  // The file was written directly, not through the profile functions, so their cache is flushed
  // before the parser reads it. The same holds further down, before the saved file is read back.
  platform::ProfileFlushCache();
  Remote("opensettings=m, savesettings=out");
  EXPECT_EQ(ScanParseArgs(0), 0);
  PSG_Class& psg = *CurrentPsg();
  // No switch stands in the option string, yet all three stay on: a settings file supplies them,
  // where options without one would clear them.
  EXPECT_EQ(psg.Transmission, 1);
  EXPECT_EQ(psg.ZoneAverage, 1);
  EXPECT_EQ(psg.DynamicAveraging, 1);
  EXPECT_EQ(ScanSettings.Revs, 7);
  platform::ProfileFlushCache();
  // The saved file holds the 7 that came from m.wmm, so the settings are loaded before they are
  // saved. Both names were given without their extension.
  EXPECT_EQ(platform::ProfileGet("DRUX", "Revs", "", folder_ + "out.wmm"), "7");

  // A planted first character shows that the parse replaces the old comment; the new one keeps its
  // inner spaces.
  ExpData[CurrentDataSlot].comment[0] = 'c';
  Remote("savefile=T1, comment=Si on SiO2");
  EXPECT_EQ(ScanParseArgs(0), 0);
  EXPECT_EQ(ScanSettings.AutoSaveFile, folder_ + "T1.dat");
  EXPECT_EQ(ScanSettings.AutoSave, 1);
  EXPECT_STREQ(ExpData[CurrentDataSlot].comment, "Si on SiO2");
  // Without savefile= the next request turns auto-save off again.
  Remote("revs=3");
  EXPECT_EQ(ScanParseArgs(0), 0);
  EXPECT_EQ(ScanSettings.AutoSave, 0);
}

TEST_F(ScanArgsTest, BadInputIsRefusedAndNothingIsReadOrWritten) {
  WriteFileBytes(folder_ + "plain.wmm", "no method here\n");
  WriteFileBytes(folder_ + "data.dat", "kept\n");
  // link.dat has an accepted extension but points to data.dat, so writing through it would change
  // that file's content.
  ASSERT_EQ(::symlink((folder_ + "data.dat").c_str(), (folder_ + "link.dat").c_str()), 0);
  // Wrong extensions, a link with and without its extension, a settings file with no method in it,
  // and one that does not exist. One string puts revs=99 ahead of the bad name, to catch a parser
  // that applies options as it goes.
  const char* refused[] = {
      "savefile=t2.sh, revs=99",       "savefile=link.dat, revs=99",
      "savefile=link, revs=99",        "opensettings=plain.wmm, revs=99",
      "opensettings=missing, revs=99", "opensettings=plain.dat, revs=99",
      "savesettings=x.txt, revs=99",   "revs=99, savesettings=link.dat",
  };
  for (const char* args : refused) {
    SCOPED_TRACE(args);
    Remote(args);
    EXPECT_EQ(ScanParseArgs(0), -1);
    EXPECT_EQ(DDE_Return.rfind("Error: ", 0), 0u) << DDE_Return;
    // Nothing is reset between the strings, so a single applied revs=99 would show here. AutoSave
    // staying 1 matters as well, since a successful parse without savefile= sets it to 0.
    EXPECT_EQ(ScanSettings.Revs, 10);
    EXPECT_EQ(ScanSettings.AutoSave, 1);
  }
  EXPECT_EQ(ReadFileBytes(folder_ + "data.dat"), "kept\n");
  EXPECT_EQ(ReadFileBytes(folder_ + "t2.sh"), "");
  EXPECT_EQ(ReadFileBytes(folder_ + "x.txt"), "");

  // What the Part makes of bad numbers: a wavelength step of 0 measures
  // the start alone; a reversed range the start alone.
  Remote("wvlstart=500, wvlend=800, wvlby=0, angstart=75, angend=65, angby=5");
  // Bad numbers are adjusted and accepted, unlike bad file names: the step of 0 becomes 1 and the
  // end drops from 800 to 500.
  EXPECT_EQ(ScanParseArgs(0), 0);
  EXPECT_EQ(WvlBy, 1);
  EXPECT_EQ(WvlEnd, 500);
  ScanList list;
  EXPECT_EQ(list.ScanList_SetWvlRange(static_cast<float>(WvlStart), static_cast<float>(WvlEnd),
                                      static_cast<float>(WvlBy)),
            1);
  // The range from 75 down to 65 with a positive step yields one angle, the 75 checked below.
  EXPECT_EQ(list.ScanList_SetAngRange(static_cast<float>(AngStart), static_cast<float>(AngEnd),
                                      static_cast<float>(AngBy)),
            1);
  EXPECT_EQ(list.ScanAngList[0], 75);
}

}  // namespace
}  // namespace zt
