// The standard generator as constructed (its defaults), its type queries,
// the harmonic reset and the modulation it hands to the simulator, checked
// against the rotating analyzer's closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/link/simulation_config.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/support/test_home.h"

namespace {

// The tests give angles in degrees, as the generator does, while std::cos and std::sin take
// radians.
constexpr double kPsgClassDeg = 3.141592653589793238462643383279502884 / 180.0;

// Each test gets its own home directory and a newly built generator. Process-wide values such as
// SimulatorMode and VersionCreate are not reset here, so a test that changes one has to put it
// back itself.
class PsgClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The profile state outlives a single test, so it is emptied before the generator is built and
    // again in TearDown.
    ResetProfileFilesState();
    psg_ = std::make_unique<PSG_Class>();
  }
  void TearDown() override { ResetProfileFilesState(); }

  // Members are destroyed in reverse order, so with the home declared first the generator is gone
  // before its home is.
  zt::TestHome home_;
  std::unique_ptr<PSG_Class> psg_;
};

TEST_F(PsgClassTest, ANewGeneratorHoldsItsDefaults) {
  const PSG_Class& g = *psg_;
  struct Case {
    const char* name;
    double value, expected;
  };
  // Integer members are widened to double, which loses nothing, so one table and one exact
  // comparison serve both kinds of default.
  const Case cases[] = {
      {"configured", double(g.configured), 0},
      {"AR_E_T", double(g.AR_Ellips_Type), 5},
      {"polStateOffset", double(g.polStateOffset), 0},
      {"arStateOffset", double(g.arStateOffset), 800},
      {"harmonicData.fbuf", g.harmonicData.fbuf, 14.880952},
      {"hQ", double(g.hQ), -1},
      {"hM2", double(g.hM2), 0},
      {"newnoiseest", double(g.newnoiseest), 1},
      {"reduceTol", g.reduceTol, 0.0005},
      {"reduceLimit", g.reduceLimit, 15.0},
      {"dataStreamCheck", double(g.dataStreamCheck), -1},
      {"bgMaxRevs", double(g.bgMaxRevs), -1},
      {"bgEnabled", double(g.bgEnabled), 1},
      {"gainScaleLimit", g.gainScaleLimit, 999.9},
      {"adcMin1", g.adcMin1, -2047},
      {"adcMax2", g.adcMax2, 2048},
      {"adaptA", g.adaptA, 20},
      {"adaptB", g.adaptB, 40},
      {"FastConfig", double(g.FastConfig), 2},
      {"NumModes", double(g.NumModes), 2},
      {"arRange1 low", g.arRange1[0], -12.5},
      {"arRange2 high", g.arRange2[1], 15},
      {"arFlags", double(g.arFlags), 3},
      {"arGrain", double(g.arGrain), 40},
      {"compnulllashfactor", g.compnulllashfactor, 0.1},
      {"arExtremes min1", g.arExtremes[0], 999},
      {"arExtremes max2", g.arExtremes[3], -999},
      {"nHomes", double(g.nHomes), 1},
      {"stokesTol0", g.stokesTol0, 0.0001},
      {"stokestolfine", g.stokestolfine, 0.0002},
      {"stokestolcoarse", g.stokestolcoarse, 0.002},
      {"aniso_angle", g.aniso_angle, 1},
      {"WvlSkipMin", g.WvlSkipMin, 13501},
      {"WvlSkipMax", g.WvlSkipMax, 14499},
      {"TrackingMinPol", g.TrackingMinPol, 10},
      {"mmScale", g.mmScale, 0.01},
      {"scatterometry", double(g.scatterometry), 1},
      {"CalibFailFactor", g.CalibFailFactor, 1},
      {"CalibIntensityFactor", g.CalibIntensityFactor, 1},
      {"PolTrackingTol", g.PolTrackingTol, 5.0},
      {"PolSetting", g.PolSetting, 20.0},
      {"Retardance", g.Retardance, 40.0},
      {"PrincipalDeltaMin", g.PrincipalDeltaMin, 89.0},
      {"PrincipalDeltaMax", g.PrincipalDeltaMax, 91.0},
      {"DeltaTrackRevRatio", g.DeltaTrackRevRatio, 20},
      {"fixedPolAzimuth", g.fixedPolAzimuth, 45.0},
      {"SAPolEnd", g.SAPolEnd, 180.0},
      {"SAPolStep", g.SAPolStep, 10.0},
      {"defaults DynamicMaxRevs", double(g.measDefaults.DynamicMaxRevs), 100},
      {"defaults ThresholdIntensity", g.measDefaults.ThresholdIntensity, 0.4},
      {"defaults MinUsableIntensity", g.measDefaults.MinUsableIntensity, 0.005},
      {"defaults PolTracking", double(g.measDefaults.PolTracking), 1},
      {"defaults PolSetting", g.measDefaults.PolSetting, 20.0},
      {"defaults AutoSlitFlag", double(g.measDefaults.AutoSlitFlag), 1},
      {"defaults Interleave", g.measDefaults.Interleave, 30.0},
      {"defaults AutoSlitValue", g.measDefaults.AutoSlitValue, 100.0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;

  // Before any configuration: no gain table in use, and the four
  // placeholders 700 to 703 as the table last sent.
  EXPECT_TRUE(g.gainTable.empty());
  // This has to be an ASSERT, because the loop below indexes four entries and would read past the
  // end of a shorter table.
  ASSERT_EQ(g.gainTableLoaded.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const GainEntry& e = g.gainTableLoaded[static_cast<std::size_t>(i)];
    EXPECT_EQ(e.bits, 0);
    EXPECT_EQ(e.configured, 700.0 + i);
    EXPECT_EQ(e.inUse, 700.0 + i);
    EXPECT_EQ(e.inUseCopy, 700.0 + i);
  }
  for (const NamedCalEntry& e : g.namedCal) {
    EXPECT_TRUE(e.name.empty());
    EXPECT_EQ(e.value, 0.0);
    EXPECT_EQ(e.error, -1.0);
  }
  // The 4 by 4 matrix lies in 16 consecutive values, so its diagonal is at 0, 5, 10 and 15, the
  // multiples of 5.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(g.mmIdentity.m[i], i % 5 == 0 ? 1.0 : 0.0) << i;
  EXPECT_STREQ(g.SectionFirst(), "DRUX");
  EXPECT_STREQ(g.SectionSecond(), "RAE");
  EXPECT_EQ(g.SampleTypeAvailable(7), 1);
}

TEST_F(PsgClassTest, TheEllipsometerTypeNamesTheRetarderOnlyWhenItTakesPart) {
  PSG_Class& g = *psg_;
  struct Case {
    int retarder, mode, sampleType, eT, expected;
  };
  // A result other than 0 is AR_Ellips_Type handed through unchanged: retarder present, mode 3,
  // sample type 5 and type 6 give 6. The retarder modes 1, 2 and 3 all count as taking part.
  const Case cases[] = {
      {0, 1, 0, 5, 0},  // no retarder
      {1, 0, 0, 5, 0},  // retarder mode 0
      {1, 1, 2, 5, 0},  // sample type 2
      {1, 1, 6, 5, 0},  // sample type 6
      {1, 1, 0, 5, 5}, {1, 3, 5, 6, 6}, {1, 2, 7, 1, 1},
  };
  // All four inputs are set on every pass, so no case depends on the one before it.
  for (const Case& c : cases) {
    g.comppresent = c.retarder;
    g.RetarderMode = c.mode;
    g.SampleType = c.sampleType;
    g.AR_Ellips_Type = c.eT;
    EXPECT_EQ(g.EllipsTypeQuery(), c.expected) << c.retarder << c.mode << c.sampleType;
    // The active query reduces the type to a flag, so type 6 also gives 1.
    EXPECT_EQ(g.EllipsTypeActive(), c.expected != 0 ? 1 : 0);
  }
}

// An ideal rotating-analyzer train (analyzer azimuth 0) sees
// I(t) ~ (1 - N cos 2P) + (cos 2P - N) cos 2t + C sin 2P sin 2t with
// N = cos 2 Psi, C = sin 2 Psi cos Delta. The exported terms are that
// signal: DC, and harmonic 2 with the cosine and sine amplitudes.
TEST_F(PsgClassTest, TheModulationTermsAreTheRotatingAnalyzersClosedForm) {
  PSG_Class& g = *psg_;
  // The closed form has no attenuation factor, so the entry used by the point is set to 1.
  g.Equalisation.Attn[0] = 1.0;
  g.PointCount = 1;
  // Each row is Psi, Delta and the polarizer azimuth P. For 12, 0, 15: N = 0.9135, C = 0.4067 and
  // cos 2P = 0.8660, so the DC term is 0.2088 and the normalised pair is -0.2275 and 0.9738. The
  // row 45, 90, 45 has N = C = 0 and so no modulation at all.
  const double cases[][3] = {{12, 0, 15},   {45, 90, 45},  {30, 120, 20},
                             {65, -40, 70}, {8, 170, -35}, {80, 60, 10}};
  // Zero means not yet set: the first row supplies the reference ratio, and the later rows must
  // reproduce it.
  double dcPerUnit = 0;
  for (const auto& c : cases) {
    const double psi = c[0], delta = c[1], p = c[2];
    CalPoint& pt = g.CalPoints[0];
    pt.pol = p, pt.ang = 70, pt.wvl = 5000, pt.Detector = 0, pt.Slot = 0;
    g.Sample.SlotPsi[0] = psi;
    g.Sample.SlotDelta[0] = delta;
    g.Sample.SlotDepol[0] = 0;
    g.PSGCalc_ModelAlphaBeta(0);
    const double dc = g.Dc;
    // The order matters: the model call leaves the DC level in Dc, SimSignalKeep takes it over,
    // and only then can SimSignalComponents export it as the harmonic 0 term.
    g.SimSignalKeep(dc);
    // The list starts with five entries, so ending with exactly two shows that the export replaces
    // what the caller passed in instead of adding to it.
    std::vector<PsgTerm> terms(5);
    EXPECT_EQ(g.SimSignalComponents(terms), 0);
    ASSERT_EQ(terms.size(), 2u);
    const double n = std::cos(2 * psi * kPsgClassDeg);
    const double cc = std::sin(2 * psi * kPsgClassDeg) * std::cos(delta * kPsgClassDeg);
    const double i0 = 1 - n * std::cos(2 * p * kPsgClassDeg);
    EXPECT_EQ(terms[0].harmonic, 0);
    EXPECT_EQ(terms[0].c, dc);
    EXPECT_EQ(terms[0].s, 0.0);
    EXPECT_EQ(terms[1].harmonic, 2);
    // Dividing by the DC term removes the overall intensity scale, which the closed form does not
    // fix. That scale is checked separately at the end of the loop.
    EXPECT_NEAR(terms[1].c / terms[0].c, (std::cos(2 * p * kPsgClassDeg) - n) / i0, 1e-12) << psi;
    EXPECT_NEAR(terms[1].s / terms[0].c, cc * std::sin(2 * p * kPsgClassDeg) / i0, 1e-12) << psi;
    // The DC level follows the transmitted intensity: one factor for all.
    if (dcPerUnit == 0) dcPerUnit = dc / i0;
    EXPECT_NEAR(dc / i0, dcPerUnit, 1e-12 * dcPerUnit) << psi;
  }
}

TEST_F(PsgClassTest, TheHarmonicResetEmptiesTheListAndTheTable) {
  PSG_Class& g = *psg_;
  g.HarmonicList = {18, 0, 20};
  // The list and the table are filled first, so that the zeros checked afterwards show the reset
  // at work.
  Harmonics_Prepare(g.Harm, 20, 4, 1200, g.HarmonicList);
  EXPECT_EQ(g.HarmonicReset(), 0);
  EXPECT_TRUE(g.HarmonicList.empty());
  EXPECT_EQ(g.Harm.prepared_h, 0);
  EXPECT_EQ(g.Harm.prepared_rows, 0);
  EXPECT_EQ(g.Harm.prepared_n, 0);
}

TEST_F(PsgClassTest, TheHarmonicListKeepsItsFirstEntriesAndDropsLaterRepeats) {
  struct Case {
    int hnorm, hQ, c;
    std::vector<int> expected;
  };
  // The order is hnorm, hQ, 0, then the magnitudes at distances 8, 6, 4 and 2 below and above
  // hnorm when c is 2. From 18 that gives 10 to 16 and 20 to 26. With c 0 these all fall on 18
  // again and are dropped.
  const Case cases[] = {
      {18, 18, 2, {18, 0, 10, 12, 14, 16, 20, 22, 24, 26}},
      {18, 20, 2, {18, 20, 0, 10, 12, 14, 16, 22, 24, 26}},
      {4, 6, 2, {4, 6, 0, 2, 8, 10, 12}},  // |4 - 8| = 4 and |4 - 4| = 0 repeat
      {18, 18, 0, {18, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HarmonicSettingList(c.hnorm, c.hQ, c.c), c.expected) << c.hnorm << " " << c.hQ;

  PSG_Class& g = *psg_;
  g.HarmonicNorm = 18;
  g.Timing.anl_per_buf = 2;
  g.Timing.sideband = 1;
  // The sign of the argument is dropped, so -18 is stored as 18. The two timing values set above
  // give the spacing 2, hence the list of the first case.
  EXPECT_EQ(g.HarmonicSetting(-18, 1200), 0);
  EXPECT_EQ(g.hQ, 18);
  EXPECT_EQ(g.HarmonicList, cases[0].expected);
  EXPECT_EQ(g.HarmonicLowest, 0);
  EXPECT_EQ(g.HarmonicHighest, 26);
  // The table reaches up to the highest harmonic, 26, and is not sized by the ten entries of the
  // list.
  EXPECT_EQ(g.Harm.prepared_h, 26);
  EXPECT_EQ(g.Harm.prepared_rows, 4);
  EXPECT_EQ(g.Harm.prepared_n, 1200);
}

TEST_F(PsgClassTest, TheSidebandListDropsRepeatsAndGrowsWithNewerConfigurations) {
  PSG_Class& g = *psg_;
  struct Case {
    int nblade, sideband;
    double ne2, created;
    std::vector<int> expected;
  };
  // The entries are the magnitudes of nb, nb plus and minus 2 ne2, and 48; sideband -1 swaps the
  // middle two. The newer configurations add 2 ne2, 2 nb, and 2 nb plus and minus 2 ne2. For nb
  // -30 and ne2 20 that is 30, |-30 + 40| = 10, |-30 - 40| = 70, 48, then 40, 60, |-60 + 40| = 20
  // and |-60 - 40| = 100.
  const Case cases[] = {
      {30, 1, 2, 3.6, {30, 34, 26, 48}},
      {30, -1, 2, 3.6, {30, 26, 34, 48}},
      {48, 1, 2, 3.6, {48, 52, 44}},  // |nb| = 48: three entries
      {30, 1, 2, 3.618, {30, 34, 26, 48, 4, 60, 64, 56}},
      {-30, 1, 20, 3.7, {30, 10, 70, 48, 40, 60, 20, 100}},
  };
  for (const Case& c : cases) {
    g.Timing.nblade = c.nblade;
    g.Timing.sideband = c.sideband;
    g.Timing.anl_per_buf = c.ne2;
    VersionCreate = c.created;
    // The stray 99 must be gone afterwards: the call overwrites the list and returns its new
    // length.
    std::vector<int> list{99};
    EXPECT_EQ(g.SidebandList(list), static_cast<int>(c.expected.size()));
    EXPECT_EQ(list, c.expected) << c.nblade << " " << c.created;
  }
  // This global is not reset by the fixture, and a value left here would reach later tests.
  VersionCreate = 0;
}

TEST_F(PsgClassTest, TheTimingReportOnlyWhileSimulating) {
  PSG_Class& g = *psg_;
  DasTiming_Init(g.Timing);
  g.HarmonicNorm = 18;
  g.hQ = 18;
  g.HarmonicList = {18, 0, 20};
  g.hgraph = {2};
  // The mark shows two things: without simulation the text is left untouched, and with it the
  // report is appended behind what is already there.
  std::string text = "x";
  SimulatorMode = 0;
  g.DasTimingReport(text);
  EXPECT_EQ(text, "x");
  SimulatorMode = 1;
  g.DasTimingReport(text);
  SimulatorMode = 0;
  const DasTiming& t = g.Timing;
  // Clock values are formatted from the same Timing members the report reads, while counters and
  // divisor constants are literal. Continuation lines are indented by 13 blanks, an empty list
  // prints as [], and the text ends in two lines of blanks only, 12 and 14 long, which must match
  // too.
  const std::string expected =
      "x" + StrPrintf("bufclock=%.3g, ctr0=%d, ctr1=%d, ctr2=%d", t.fclk, 1400, 56, 280) + "\n" +
      std::string(13, ' ') +
      StrPrintf("fbuf=%.3f, fblade=%.3f, nchop=%.3g, nblade=30, ne1=%.3g, ne2=%.3g", t.fbuf,
                t.fblade, t.chop_per_buf, t.comp_per_buf, t.anl_per_buf) +
      "\n" + std::string(13, ' ') +
      StrPrintf(
          "fchop=%.3f=1e+06/(2*200*%d),   fe1=%.3f=1e+06/(0*0*%d),   fe2=%.3f=1e+06/(2*24*%d)",
          t.fchop, t.divchop, t.fcomp, t.divcomp, t.fanl, t.divanl) +
      "\n" + std::string(13, ' ') +
      "hnorm=18, hM2=0, hM1=0, hQ=18, hextract=[18,0,20], hadddata=[], hgraph=[2]" + "\n" +
      std::string(12, ' ') + "\n" + std::string(14, ' ');
  EXPECT_EQ(text, expected);
}

TEST_F(PsgClassTest, GroupNamesAndListTexts) {
  // A number without a name of its own, negative ones included, gets a text built from the number.
  const std::pair<int, const char*> names[] = {{0, "Main"},    {1, "AuxRT"},    {2, "RefRT"},
                                               {3, "AuxMain"}, {7, "DetGrp#7"}, {-1, "DetGrp#-1"}};
  for (const auto& [i, name] : names) EXPECT_EQ(DetGroupName(i), name);
  // The separator stands only between items, so an empty list gives an empty text and a single
  // item has none.
  EXPECT_EQ(IntListText({}, "%d", ","), "");
  EXPECT_EQ(IntListText({18}, "%d", ","), "18");
  EXPECT_EQ(IntListText({18, 0, -2}, "%d", ","), "18,0,-2");
  EXPECT_EQ(IntListText({1, 2}, "[%02d]", "; "), "[01]; [02]");
}

TEST_F(PsgClassTest, TheMainMagnitudeIsTheModulusOfTheMainPair) {
  // The first value scales the other two: 2 times 0.3 and 0.4 is the pair 0.6 and 0.8, whose
  // modulus is 1.
  CurPoint_SetFc(2.0, 0.3, 0.4);
  EXPECT_DOUBLE_EQ(CurPoint_MainMag(), std::hypot(2.0 * 0.3, 2.0 * 0.4));
}

}  // namespace
