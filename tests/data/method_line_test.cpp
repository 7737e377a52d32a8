/*
 * Feeds method lines to the parser and the two builders and checks the options, data set fields,
 * labels and message boxes that result. Text goes in through ParseMethodLine, or through
 * DataSet_ParseMethod and DataSet_ParseRTMethod when it stands in a data set; the options are read
 * from MethodLine_CurrentOptions or caught by the store hook of a fake ShellPort. The parsed
 * options outlive a call, so a line that is to be judged alone needs MethodLine_ResetForTests
 * first. The append test relies on that memory instead, since a second line is compared with the
 * one before it.
 */
#include "data/method_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/data/data_test_env.h"
#include "tests/support/port_fakes.h"

namespace zt {
namespace {

using MethodLineTest = DataFileTest;

// Pairs a line with its own check, so a case can look at just the options that its keys affect.
struct LineCase {
  const char* line;
  std::function<void(const MethodLineOptions&)> check;
};

TEST_F(MethodLineTest, KeysSetTheModelOptionsAsTheRulesSay) {
  const LineCase cases[] = {
      {"DRUXmethod[PolZoneAve=1, ZoneAve=0]",
       [](const MethodLineOptions& o) { EXPECT_EQ(o.zoneAverage, 1); }},
      {"DRUXmethod[ZoneAve=1]", [](const MethodLineOptions& o) { EXPECT_EQ(o.zoneAverage, 1); }},
      {"DRUXmethod[Revs=20]",
       [](const MethodLineOptions& o) {
         // Revs alone leaves the zone average off, and with no FixedPol in the line the polarizer
         // angle is 30.
         EXPECT_EQ(o.zoneAverage, 0);
         EXPECT_EQ(o.fixedPolAngle, 30);
         EXPECT_EQ(o.resolution, 0);
       }},
      {"DRUXmethod[FixedPol=45.50]",
       [](const MethodLineOptions& o) { EXPECT_EQ(o.fixedPolAngle, 45.5); }},
      {"DRUXmethod[Offset2=0.5]",
       [](const MethodLineOptions& o) { EXPECT_EQ(o.winEffects.offsetMode, 2); }},
      {"DRUXmethod[Offset1=0.3]",
       [](const MethodLineOptions& o) { EXPECT_EQ(o.winEffects.offsetMode, 1); }},
      {"DRUXmethod[OffsetMode=5, Offset1=0.3, OffsetSplit=0.25]",
       [](const MethodLineOptions& o) {
         // An explicit OffsetMode wins: Offset1 by itself would give mode 1, as in the case above.
         EXPECT_EQ(o.winEffects.offsetMode, 5);
         EXPECT_EQ(o.winEffects.offsetSplit, 0.25);
       }},
      {"DRUXmethod[EllipsometerType=4, Offset1=1, WinRet1=2]",
       [](const MethodLineOptions& o) {  // rotating compensator: no offsets, no window
         EXPECT_EQ(o.ellipsometerType, 4);
         EXPECT_EQ(o.winEffects.offsetMode, 0);
         EXPECT_EQ(o.winEffects.offset[0], 0);
         EXPECT_EQ(o.winEffects.winRet1, 0);
       }},
      {"DRUXmethod[WinCorrected=1, Offset1=2, WinRet1=2]",
       [](const MethodLineOptions& o) {
         // WinCorrected=1 discards the offset and the window values although the line gives them
         // as non-zero.
         EXPECT_EQ(o.winEffects.offsetMode, 0);
         EXPECT_EQ(o.winEffects.offset[0], 0);
         EXPECT_EQ(o.winEffects.winMode, 0);
       }},
      {"DRUXmethod[WinRet1=0.2, WinDisp2=3, WR3b=1.5, OM=2, WD7=4]",
       [](const MethodLineOptions& o) {
         // The numbers in the keys count from 1 and the arrays from 0: WinDisp2 goes to
         // winDisp[1], WR3b to wrb[2] and WD7 to wd[6].
         EXPECT_EQ(o.winEffects.winMode, 2);
         EXPECT_EQ(o.winEffects.winRet1, 0.2);
         EXPECT_EQ(o.winEffects.winDisp[1], 3);
         EXPECT_EQ(o.winEffects.wrb[2], 1.5);
         EXPECT_EQ(o.winEffects.om, 2);
         EXPECT_EQ(o.winEffects.wd[6], 4);
       }},
      {"DRUXmethod[WinRet1=0.2, CalibrationData=5x3]",
       [](const MethodLineOptions& o) { EXPECT_EQ(o.winEffects.winRet1, 0); }},
      {"DRUXmethod[Bandwidth=20 Ang]",
       [](const MethodLineOptions& o) { EXPECT_DOUBLE_EQ(o.bandwidthNm, 2); }},
      {"DRUXmethod[Bandwidth=2]", [](const MethodLineOptions& o) { EXPECT_DOUBLE_EQ(o.bandwidthNm, 2); }},
      // The unit is found anywhere in the value's text up to its comma.
      {"DRUXmethod[Bandwidth=20 (FWHM) Ang, Revs=20]",
       [](const MethodLineOptions& o) { EXPECT_DOUBLE_EQ(o.bandwidthNm, 2); }},
      {"DRUXmethod[Bandwidth=2 nm, AngleSprd=1 Ang]",  // a unit after the comma is another item's
       [](const MethodLineOptions& o) { EXPECT_DOUBLE_EQ(o.bandwidthNm, 2); }},
      {"DRUXmethod[Bandwidth=0.002 \xB5m]",
       [](const MethodLineOptions& o) { EXPECT_DOUBLE_EQ(o.bandwidthNm, 2); }},
      {"DRUXmethod[Bandwidth=0.5um, AngleSprd=0.3 deg, Resolution=8]",
       [](const MethodLineOptions& o) {
         // Bandwidths are kept in nm whatever unit the line uses: 0.5 um * 1000 = 500, just as 20
         // Ang / 10 = 2 above. The conversion may round, hence the comparison with a tolerance of
         // a few units in the last place.
         EXPECT_DOUBLE_EQ(o.bandwidthNm, 500);
         EXPECT_DOUBLE_EQ(o.angleSpread, 0.3);
         EXPECT_DOUBLE_EQ(o.resolution, 8);
         // With a plain load there is no earlier resolution to keep, so both fields take the new
         // one.
         EXPECT_DOUBLE_EQ(o.previousResolution, 8);
       }},
      {"RTmethod[PolRT=45.00, RevsRT=10]",
       [](const MethodLineOptions& o) { EXPECT_DOUBLE_EQ(o.rtPolAngle, 45); }},
      {"DRUXmethod[angABC=59.5, DetArm=2]",
       [](const MethodLineOptions& o) {
         EXPECT_DOUBLE_EQ(o.angABC, 59.5);
         EXPECT_DOUBLE_EQ(o.detArm, 2);
         // Besides the option fields, these keys raise a global flag.
         EXPECT_EQ(PrismGeometryGiven, 1);
       }},
  };
  for (const LineCase& c : cases) {
    // A failure inside a check lambda reports only the place in the lambda; the trace adds the
    // method line being parsed.
    SCOPED_TRACE(c.line);
    // Options of the previous case would otherwise carry over and could hide a key that sets
    // nothing.
    MethodLine_ResetForTests();
    ParseMethodLine(c.line, 0);
    c.check(MethodLine_CurrentOptions());
  }
  // Checked once after the loop: none of the lines above may raise a message.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MethodLineTest, DataSetLineIsCutAfterItsBracketAndGivesModeAndLabels) {
  DataSet& s = ExpData[0];
  std::strcpy(s.methodLine,
              "DRUXmethod[EllipsometerType=7, AdvDynMode=2, User1=Temp In K, User2=Flow, "
              "ZOLTA=3.698]trailing junk");
  std::strcpy(s.rtMethodLine, "RTmethod[PolRT=30.00}more");
  // Both calls shorten the text in place, right after the closing bracket, which may be ] or }.
  // The bracket itself stays.
  DataSet_ParseMethod(&s, nullptr, 0, 0);
  DataSet_ParseRTMethod(&s, nullptr, 0, 0);
  EXPECT_STREQ(s.methodLine,
               "DRUXmethod[EllipsometerType=7, AdvDynMode=2, User1=Temp In K, User2=Flow, "
               "ZOLTA=3.698]");
  EXPECT_STREQ(s.rtMethodLine, "RTmethod[PolRT=30.00}");
  EXPECT_EQ(s.advDynMode, 2);
  // User1 fills label 0. A label runs up to its comma, so the spaces within it are kept.
  EXPECT_EQ(UserStampLabel[0], "Temp In K");
  EXPECT_EQ(UserStampLabel[1], "Flow");
  // The type of the DRUX line is still current after the RT line, which names none, has been
  // parsed.
  EXPECT_EQ(MethodLine_CurrentOptions().ellipsometerType, 7);
}

MethodLineOptions g_stored;
int g_stores = 0;

TEST_F(MethodLineTest, AppendingReportsChangedResolutionAndWindowEffects) {
  // The counter is at file scope, so it is cleared before the hooks are used.
  g_stores = 0;
  zt::FakeShellPort shell;
  shell.loadMethodOptions = [](MethodLineOptions& o) { o.minDelta = -180; };
  shell.storeMethodOptions = [](const MethodLineOptions& o) {
    g_stored = o;
    ++g_stores;
  };
  // The port decides what counts as a difference, and this fake looks at winRet1 alone.
  shell.methodWindowEffectsDiffer = [](const MethodWinEffects& a, const MethodWinEffects& b) {
    return a.winRet1 != b.winRet1;
  };
  zt::ScopedPort<ShellPort> registered(shell);
  // The second argument is 0 for a fresh load and 1 for an appended file. A fresh load has nothing
  // to be compared with, so it stays silent.
  ParseMethodLine("DRUXmethod[Resolution=4, WinRet1=0.5]", 0);
  EXPECT_TRUE(boxes.empty());
  ParseMethodLine("DRUXmethod[Resolution=8, WinRet1=0.7]", 1);
  EXPECT_TRUE(SawBox("The Spectrometer Resolution for the newly loaded data file"));
  EXPECT_TRUE(SawBox("The Window Effects for the newly loaded data file"));
  // One store for each of the two parses so far.
  EXPECT_EQ(g_stores, 2);
  EXPECT_EQ(g_stored.winEffects.winRet1, 0.7);  // the newer values are taken
  // The lines have no key for this value. It comes from the load hook and must pass through the
  // parse into the store.
  EXPECT_EQ(g_stored.minDelta, -180);
  boxes.clear();
  // The same line again: it is compared with the values taken from the second line, 8 and 0.7, so
  // no message appears.
  ParseMethodLine("DRUXmethod[Resolution=8, WinRet1=0.7]", 1);
  EXPECT_TRUE(boxes.empty());
}

// A line has no reflection/transmission terms: reading one resets them.
TEST_F(MethodLineTest, ReadingALineResetsTheRtPartOfTheWindowEffects) {
  zt::FakeShellPort shell;
  shell.loadMethodOptions = [](MethodLineOptions& o) {
    // The loaded options start with values unlike the reset ones, so anything that slipped through
    // to the store would be seen.
    for (double& v : o.winEffects.rt) v = 0.4;
    o.winEffects.rtRefEnergy = 2.0;
  };
  shell.storeMethodOptions = [](const MethodLineOptions& o) { g_stored = o; };
  zt::ScopedPort<ShellPort> registered(shell);
  ParseMethodLine("DRUXmethod[Revs=20, WinRet1=0.5]", 0);
  for (double v : g_stored.winEffects.rt) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(g_stored.winEffects.rtRefEnergy, 1.24);
  EXPECT_EQ(g_stored.winEffects.winRet1, 0.5);
}

TEST_F(MethodLineTest, BuiltLinesCarryTheMethodAndParseBack) {
  DataSet& s = ExpData[0];
  s.stamp2Kind = 5;
  UserStampLabel[0] = "Temp";
  MethodLineSource m;
  m.ellipsometerType = 3;
  m.analysisMode = 1;
  m.trackPolarizer = 1;
  m.polarizerAngle = -10;
  m.revolutions = 20;
  m.adaptiveRevs = 1;
  m.maxRevs = 50;
  m.intensityThreshold = 0.5;
  m.minUsableIntensity = 0.0125;
  m.deltaOffsetsApplied = 1;
  // This text is put into the line as it stands, so it brings its own closing comma and space.
  m.deltaOffsetsText = "OffsetMode=1, Offset1=0.25, ";
  m.windowCorrected = 1;
  m.autoSlit = 1;
  m.slitWidth = 1200;
  m.advDynMode = 2;
  m.hardwareVersion = 2150;
  BuildMeasMethodDescription(&s, m);
  const std::string line = s.methodLine;
  // A search with rfind that may start only at position 0 is a test for a prefix. The numbers are
  // formatted on the way: 0.0125 becomes 0.013, 2150 becomes 2.150, and a polarizer angle of -10
  // shows only as Pol<0.
  EXPECT_EQ(line.rfind(
                "DRUXmethod[EllipsometerType=3, Aniso=Slightly+Regressed, TrackPol=1, Pol<0, "
                "Revs=20, MaxRevs=50, I_Threshold=0.50, I_MinUsable=0.013, OffsetMode=1, "
                "Offset1=0.25, WinCorrected=1, AutoSlit=1200, AdvDynMode=2, User1=Temp, "
                "ZOLTA=3.698, HardVer=2.150, ",
                0),
            0u)
      << line;
  // The prefix ends with the 15 characters of "HardVer=2.150, ". After it come 24 characters whose
  // content is not compared, and then the bracket.
  EXPECT_EQ(line.size(), line.find("HardVer=2.150, ") + 15 + 24 + 1);
  EXPECT_EQ(line.back(), ']');
  // The line is also copied to the header of slot 0; the pointer is checked first because the next
  // line reads through it.
  ASSERT_NE(s.slotHeaders[0], nullptr);
  EXPECT_STREQ(s.slotHeaders[0]->methodLine, s.methodLine);

  MethodLine_ResetForTests();
  DataSet_ParseMethod(&s, nullptr, 0, 0);
  EXPECT_EQ(MethodLine_CurrentOptions().ellipsometerType, 3);
  EXPECT_EQ(s.advDynMode, 2);
  EXPECT_EQ(UserStampLabel[0], "Temp");

  // The same source is reused, so HardVer=2.150 comes from the hardware version set for the first
  // line.
  m.rtPolAngle = 45;
  m.rtRevolutions = 10;
  m.adaptiveRevs = 0;
  m.interleavePresent = 1;
  m.refDetSet = 1;
  m.refDet = 2;
  BuildRTMethodDescription(&s, m);
  EXPECT_EQ(std::string(s.rtMethodLine)
                .rfind("RTmethod[PolRT=45.00, RevsRT=10, AutoSlitMin=0, Interleave=Off, "
                       "RefDet=2, ZOLTA=3.698, HardVer=2.150, ",
                       0),
            0u)
      << s.rtMethodLine;
}

}  // namespace
}  // namespace zt
