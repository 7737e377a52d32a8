// The QM640 double monochromator offline: its configuration (VUV gratings,
// purge range, turret count, calibration map), turret angles and
// wavelengths, the slits' one-step close and open, and the validation
// interval on its own clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/clock.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// Runs the QM640 monochromator object without hardware and checks its angles, slits, configuration
// and validation timing through its public fields. The tests work on one shared model object, so a
// value one test writes can reach the next unless it is put back. A test first writes the
// configuration keys it needs, then calls Start, since the values checked afterwards come from
// that configuration. From there it sets fields directly, calls one operation and compares the
// stored state, the message boxes or the log.
class Qm640OfflineTest : public zt::MonoTest {
 protected:
  // Clears what the tests poke into the shared object before the base fixture takes its own state
  // down. Dropping ValidateTick matters most, or a later test would still read the clock value
  // frozen by the validation test.
  void TearDown() override {
    QM640Mono_Class& q = Q();
    q.ValidateTick = nullptr;
    q.lastValidate = 0, q.lastGoodTick = 0;
    q.wavelength = 0;
    for (int t = 0; t < 2; ++t) q.tang[t] = q.tset[t] = 0, q.tstep[t] = 0;
    MonoTest::TearDown();
  }
  static QM640Mono_Class& Q() { return static_cast<QM640Mono_Class&>(MonoModelObject(5)); }
  // Uses EXPECT rather than ASSERT because the fatal macros only compile in functions returning
  // void, and this one returns the object.
  QM640Mono_Class& Start() {
    Offline("QM640");
    EXPECT_EQ(CurMono, &Q());
    EXPECT_EQ(Q().NotInit, 0);
    Q().wavelength = 0;  // whatever a test over the simulator set last
    return Q();
  }
  std::string CurrentLog() { return zt::ReadFileBytes(home.file("current.log")); }
};

// Advances one character past each match start, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t Qm640Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST_F(Qm640OfflineTest, TurretQueriesOfNoTurretAnswerMinus999) {
  QM640Mono_Class& q = Start();
  for (int t : {0, 3, -1}) {
    EXPECT_EQ(q.TurretAngleGet(t), -999) << t;
    EXPECT_EQ(q.TurretAngleSetGet(t), -999) << t;
    EXPECT_EQ(q.TurretStepGet(t), -999) << t;
    EXPECT_EQ(q.SlitWidthGet(t), -999) << t;
  }
}

TEST_F(Qm640OfflineTest, WavelengthZeroGoesToTheZeroOrderAnglesOfTheGrating) {
  QM640Mono_Class& q = Start();
  q.curgrating = 1;
  // Indexed by grating, then turret, both from zero, while TurretAngleGet takes turret numbers
  // from 1.
  q.awl[1][0] = 12.5, q.awl[1][1] = 13.25;
  q.wavelength = 4000;
  EXPECT_EQ(q.QM640_WvlChange(0), 1);
  EXPECT_FLOAT_EQ(q.wavelength, 0);
  // 12.5 plus 120 degrees for grating index 1. TurretAngleGet takes the sector off again, hence
  // 12.5 below.
  EXPECT_DOUBLE_EQ(q.tset[0], 132.5);  // the second grating's sector
  EXPECT_NEAR(q.TurretAngleGet(1), 12.5, 0.0005);
  EXPECT_NEAR(q.TurretAngleGet(2), 13.25, 0.0005);
  // A thousand steps per degree: 132.5 gives 132500. The 0.0005 tolerance above is half a step.
  EXPECT_EQ(q.tstep[0], 132500);
}

TEST_F(Qm640OfflineTest, AWavelengthImpossibleOnTurret2MovesNeitherTurret) {
  QM640Mono_Class& q = Start();
  q.curgrating = 0;
  q.Grooves[0][0] = 1200, q.C[0][0] = 1, q.a0[0][0] = 0;
  q.Grooves[0][1] = 2400, q.C[0][1] = 1, q.a0[0][1] = 0;
  // x = w G / D * 5e-8: 0.6 on turret 1, 1.2 on turret 2.
  const std::size_t boxes = Boxes().size();
  // A sine of 1.2 has no angle, so the call fails although turret 1 alone could reach 0.6.
  EXPECT_EQ(q.setwvl(10000, 10000), 0);
  EXPECT_EQ(q.QM640_WvlChange(10000), 0);
  const std::vector<std::string> all = Boxes();
  // One box from setwvl and one from QM640_WvlChange, counted from the boxes already there.
  ASSERT_EQ(all.size(), boxes + 2);
  EXPECT_EQ(all.back(), "Impossible wavelength setting 2");
  EXPECT_EQ(q.tstep[0], 0);
  EXPECT_EQ(q.tstep[1], 0);
  EXPECT_FLOAT_EQ(q.wavelength, 0);
  // Reachable on both: the grating equation of each turret (independent
  // check: 90 - acos(0.3) = 17.4576 degrees).
  EXPECT_EQ(q.setwvl(5000, 2500), 1);
  // Both turrets get the same sine: 5000 * 1200 * 5e-8 and 2500 * 2400 * 5e-8 are each 0.3.
  EXPECT_NEAR(q.TurretAngleSetGet(1), 17.457603, 1e-5);
  EXPECT_NEAR(q.TurretAngleSetGet(2), 17.457603, 1e-5);
}

TEST_F(Qm640OfflineTest, SlitCloseStepsDownTheEntranceThenTheMiddleThenBelowZero) {
  QM640Mono_Class& q = Start();
  q.MonoSlitWidthSet(100);
  q.MonoMidSlitWidthSet(10);
  std::vector<double> entrance, middle;
  int n = 0;
  // The counter ends the loop should SlitClose never report that it is finished.
  while (q.SlitClose() == 1 && ++n < 100) {
    entrance.push_back(q.SlitWidthGet(1));
    middle.push_back(q.SlitWidthGet(2));
  }
  // Each call halves the entrance but stops at 5, so 6.25 goes to 5 and not 3.125. The second 5 is
  // the call that moves the middle slit instead.
  std::vector<double> want = {50, 25, 12.5, 6.25, 5, 5};
  // Once both slits are at 5 the entrance goes down by 5 per call to -100. These values are exact
  // in binary, so comparing the vectors with == is sound.
  for (double w = 0; w >= -100; w -= 5) want.push_back(w);
  EXPECT_EQ(entrance, want);
  ASSERT_GE(middle.size(), 6u);
  EXPECT_DOUBLE_EQ(middle[4], 10);
  EXPECT_DOUBLE_EQ(middle[5], 5);  // the middle slit halves once the entrance is at 5
  EXPECT_EQ(q.MidSlitChanged, 1);
  EXPECT_EQ(q.SlitClose(), 0);
}

TEST_F(Qm640OfflineTest, SlitOpenJumpsToTheMinimumThenOpensTheMiddleFirst) {
  QM640Mono_Class& q = Start();
  q.MonoSlitWidthSet(-20);
  q.MonoMidSlitWidthSet(1000);
  ASSERT_EQ(q.SlitOpen(1700), 1);
  EXPECT_DOUBLE_EQ(q.SlitWidthGet(1), 5);
  ASSERT_EQ(q.SlitOpen(1700), 1);
  // One opening step multiplies by 1.4: 1000 becomes 1400. The next would be 1960 and is held at
  // the requested 1700.
  EXPECT_DOUBLE_EQ(q.SlitWidthGet(2), 1400);
  EXPECT_DOUBLE_EQ(q.SlitWidthGet(1), 5);
  ASSERT_EQ(q.SlitOpen(1700), 1);
  EXPECT_DOUBLE_EQ(q.SlitWidthGet(2), 1700);
  ASSERT_EQ(q.SlitOpen(1700), 1);
  // The entrance leaves 5 only after the middle slit has reached the target; 5 * 1.4 is 7.
  EXPECT_DOUBLE_EQ(q.SlitWidthGet(1), 7);
  while (q.SlitOpen(1700) == 1) {
  }
  EXPECT_DOUBLE_EQ(q.SlitWidthGet(1), 1700);
}

TEST_F(Qm640OfflineTest, TheTurretCountIsClampedAndOneTurretDropsTurret2AndTheMiddleSlit) {
  const struct {
    const char* key;
    int turrets;
  } cases[] = {{"0", 1}, {"1", 1}, {"2", 2}, {"3", 2}};
  for (const auto& c : cases) {
    HardwareCnfPut("Mono", "nTurrets", c.key);
    // Written for each case, so the zeros seen with one turret come from the turret count and not
    // from a missing key.
    HardwareCnfPut("Mono", "calmap2", "1 1 1 1 1 1 1 1 1");
    QM640Mono_Class& q = Start();
    EXPECT_EQ(q.nturrets, c.turrets) << c.key;
    // Bit 0x10 is present only with two turrets.
    EXPECT_EQ(q.homeMask, c.turrets == 1 ? 0x02 : 0x12) << c.key;
    if (c.turrets == 1) {
      EXPECT_EQ(q.cal[1].v[0], 0) << "calmap2 is all zeros with one turret";
      EXPECT_EQ(q.calFlags & 0x2a, 0x2a);
      EXPECT_EQ(q.turretValidate[1], 0);
      EXPECT_EQ(q.slits[1].spotOn, 0);
      EXPECT_DOUBLE_EQ(q.midslit, q.SlitMax);
      EXPECT_EQ(q.MidSlitSet(300), 1);
      EXPECT_DOUBLE_EQ(q.midslit, q.SlitMax);  // nothing moved or stored
      EXPECT_EQ(q.MidSlitHome(), 1);
      // Only turret 1's faults count.
      q.fault[0] = 0x02, q.fault[1] = 0;
      EXPECT_TRUE(q.TurretsCoarseFailed());
    } else {
      EXPECT_EQ(q.cal[1].v[0], 1000);
      // With two turrets, a fault on the first alone is not a coarse failure.
      q.fault[0] = 0x02, q.fault[1] = 0;
      EXPECT_FALSE(q.TurretsCoarseFailed());
    }
    // The one-turret cases clear these fields on the shared object, so they are set again for the
    // next case.
    q.fault[0] = q.fault[1] = 0;
    q.turretValidate[1] = 1, q.slits[1].spotOn = 1;
  }
}

TEST_F(Qm640OfflineTest, VuvKeysAddThreeGratingsAndAnOrderedPurgeRange) {
  const struct {
    const char* vuv;
    const char* purge;
    int gratings;
    double lo, hi;
    int flag;
  } cases[] = {
      {"", "", 3, -9999, -9999, 0},
      {"1000 2000", "3000 2000 1 1", 6, 2000, 3000, 1},  // fewer ranges than six
      {"1000 2000 2000 3000 3000 4000", "0 2000 1 1", 6, 0, 2000, 0},
      {"1000 2000 2000 3000 3000 4000", "2000 2000 1 1", 6, 2000, 2000, 0},
  };
  for (const auto& c : cases) {
    HardwareCnfPut("VUV_Mono", "VUV", c.vuv);
    HardwareCnfPut("VUV_Mono", "purgerange", c.purge);
    QM640Mono_Class& q = Start();
    // Start has already configured once. These markers show what the second run writes: an empty
    // purge key must leave -9999 in place.
    q.PurgeRange[0] = q.PurgeRange[1] = -9999, q.purgeFlags[0] = 0;
    q.QM640_MonoConfig();
    EXPECT_EQ(q.nGratings, c.gratings) << c.vuv;
    EXPECT_EQ(q.vuv, c.gratings == 6 ? 1 : 0) << c.vuv;
    EXPECT_DOUBLE_EQ(q.PurgeRange[0], c.lo) << c.purge;
    EXPECT_DOUBLE_EQ(q.PurgeRange[1], c.hi) << c.purge;
    // The record asks for flag 1 in three cases, but it holds only for 2000 to 3000; a lower end
    // of 0 or an empty range gives 0.
    EXPECT_EQ(q.purgeFlags[0], c.flag) << c.purge;
    if (c.gratings == 6) {
      EXPECT_DOUBLE_EQ(q.GratingSwitch[3][0], 1000);
      EXPECT_DOUBLE_EQ(q.GratingSwitch[3][1], 2000);
    }
    if (std::string(c.vuv) == "1000 2000") {
      EXPECT_DOUBLE_EQ(q.GratingSwitch[4][0], 60000);  // missing ranges keep 60000 to 60000
      EXPECT_DOUBLE_EQ(q.GratingSwitch[5][1], 60000);
    }
    q.nGratings = 3, q.vuv = 0;
  }
}

TEST_F(Qm640OfflineTest, CalibrationRecordsAreReadScaledAndAShortMapLineIsReportedOnce) {
  HardwareCnfPut("mono", "calver", "999.5 4 9 0 0x10 0x20");
  HardwareCnfPut("Mono", "calmap1", "0.5 0.25 0.0305 1 0.16 0.004 7 8 9");
  HardwareCnfPut("Mono", "calmap2", "0.5 0.25");
  QM640Mono_Class& q = Start();
  EXPECT_DOUBLE_EQ(q.calVersion, 999.5);
  EXPECT_EQ(q.coarseMode, 5);  // clamped to 1..5
  EXPECT_EQ(q.fineMode, 1);
  // The first six values are scaled by 1000 and the last three are taken as they stand. 0.0305
  // ends as the whole number 30.
  const double want1[9] = {500, 250, 30, 1000, 160, 4, 7, 8, 9};
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(q.cal[0].v[i], want1[i]) << i;
  // The short line keeps its values and homes against zeros for the rest,
  // said once per configuration in current.log.
  EXPECT_DOUBLE_EQ(q.cal[1].v[0], 500);
  EXPECT_DOUBLE_EQ(q.cal[1].v[1], 250);
  for (int i = 2; i < 9; ++i) EXPECT_DOUBLE_EQ(q.cal[1].v[i], 0) << i;
  EXPECT_DOUBLE_EQ(q.meas[1].v[1], 250);
  const std::string line = "calmap2 values 3 to 9 missing (taken as 0)";
  EXPECT_EQ(Qm640Count(CurrentLog(), line), 1u) << CurrentLog();
  q.QM640_MonoConfig();
  EXPECT_EQ(Qm640Count(CurrentLog(), line), 1u);
  // The common configuration rearms the report, so the next QM640_MonoConfig logs the line a
  // second time.
  q.MonoConfigCommon();
  q.QM640_MonoConfig();
  EXPECT_EQ(Qm640Count(CurrentLog(), line), 2u);
  // Without fields the version stays the one the initialisation read.
  HardwareCnfPut("mono", "calver", "");
  q.QM640_MonoConfig();
  EXPECT_DOUBLE_EQ(q.calVersion, VersionMonoCal.load());
  // Zeroes entries 0, 4 and 5 of the record, while entry 1 keeps its 250.
  q.CalBootstrap();
  EXPECT_DOUBLE_EQ(q.cal[0].v[0], 0);
  EXPECT_DOUBLE_EQ(q.cal[0].v[4], 0);
  EXPECT_DOUBLE_EQ(q.cal[0].v[5], 0);
  EXPECT_DOUBLE_EQ(q.cal[0].v[1], 250);
}

TEST_F(Qm640OfflineTest, ValidationIsDueByItsOwnClockAndAfterAWrap) {
  QM640Mono_Class& q = Start();
  // Static, so that the lambda can read it without a capture.
  static std::uint32_t now = 0;
  q.ValidateTick = [] { return now; };
  const struct {
    std::uint32_t good, now;
    int force, due;
  } cases[] = {
      {1000, 1000 + 4 * 60000, 0, 0},      // within five minutes
      {1000, 1000 + 4 * 60000, 1, 1},      // forced
      {1000, 1000 + 5 * 60000 + 1, 0, 1},  // past the interval
      {0xFFFFFF00u, 0x100, 0, 1},          // the tick wrapped
      {0xFFFF0000u, 0xFFFF0100u, 0, 1},    // the interval's end wraps
  };
  for (const auto& c : cases) {
    // The setter stamps the current tick, so the clock must show the validation time before the
    // call.
    now = c.good;
    q.HomeValidateLastReturnSet(1);
    now = c.now;
    EXPECT_EQ(q.HomeValidateNeeded(c.force), c.due) << c.good << " " << c.now;
  }
  // A failed validation makes the next one due at once.
  now = 1000;
  q.HomeValidateLastReturnSet(0);
  EXPECT_EQ(q.HomeValidateNeeded(0), 1);
  // The wall clock set back or forward changes nothing: the interval runs
  // on the monotonic clock.
  q.ValidateTick = nullptr;
  q.HomeValidateLastReturnSet(1);
  platform::FakeClock fake(platform::FileTimeNowUtc() - 36000000000ULL);  // an hour back
  platform::SetClock(&fake);
  EXPECT_EQ(q.HomeValidateNeeded(0), 0);
  // Three hours on from one hour back is two hours ahead, far past five minutes if the wall clock
  // counted.
  fake.AdvanceMs(3 * 3600000ULL);
  EXPECT_EQ(q.HomeValidateNeeded(0), 0);
  // The global clock holds the address of a local object, so it must be released before the test
  // returns.
  platform::SetClock(nullptr);
}

}  // namespace
