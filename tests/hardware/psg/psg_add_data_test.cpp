// Storing a sub-measurement: the sigmas from the noise per revolution, the
// data-stream check of the DC phase against the detector's expected phase,
// positions without a retarder, and a full store that grows instead of
// dropping the record.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "hardware/acquisition/raw_point.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "tests/support/test_home.h"

namespace {

constexpr double kDeg = 3.141592653589793238462643383279502884 / 180.0;

// The tests build synthetic raw points, hand them to AddData and read back the stored CalPoints
// record. The current raw point and CurMono are globals that outlive psg_, so both are reset
// before and after each test; only the phase test selects a mono.
class PsgAddDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRawPoints();
    psg_ = std::make_unique<PSG_Class>();
    CurMono = nullptr;
  }
  void TearDown() override {
    CurMono = nullptr;
    ResetRawPoints();
  }
  // A raw point whose DC coefficient has the phase (degrees) and magnitude
  // dc, with revs revolutions and the third noise value noise.
  static RawPoint Reading(double phase, double dc, int revs, double noise) {
    RawPoint p;
    // The cosine and sine parts let the phase be recovered from the coefficient pair: 170 degrees
    // with dc 1 gives about (-0.985, 0.174).
    RawPoint_SetFc(p, 0, 0, dc * std::cos(phase * kDeg), dc * std::sin(phase * kDeg), 1.0, 0.0);
    // The last two arguments are the first two divided by dc. They are the 0.1 and 0.2 that the
    // sigma test expects back as AlphaMeas and BetaMeas, whatever dc is.
    RawPoint_SetFc(p, 1, 2, 0.1 * dc, 0.2 * dc, 0.1, 0.2);
    p.revs = revs;
    p.sigma = noise;
    return p;
  }

  zt::TestHome home_;
  std::unique_ptr<PSG_Class> psg_;
};

TEST_F(PsgAddDataTest, SigmasComeFromTheNoisePerRevolution) {
  struct Case {
    int newnoiseest, revs;
    // The second row has the estimate switched on but zero revolutions, so there is nothing to
    // divide by and the separate noise values apply, as with the switch off: sqrt(0.003^2 +
    // 0.0005^2) is about 0.003041.
    double noiseA, noiseB, noise, sa, sb;
  };
  // sqrt(0.001^2 / 5 + 0.0005^2) = 0.000670820...; without the estimate
  // the first and second noise values with the 0.0005 floor.
  const Case cases[] = {
      {1, 5, 0.0, 0.0, 0.001, 0.000670820393, 0.000670820393},
      {1, 0, 0.003, 0.004, 0.001, std::sqrt(9e-6 + 2.5e-7), std::sqrt(16e-6 + 2.5e-7)},
      {0, 5, 0.003, 0.004, 0.001, std::sqrt(9e-6 + 2.5e-7), std::sqrt(16e-6 + 2.5e-7)},
  };
  for (const Case& c : cases) {
    PSG_Class& g = *psg_;
    // Starting again from zero makes every case write record 0, the one read back below.
    g.PointCount = 0;
    g.newnoiseest = c.newnoiseest;
    RawPoint p = Reading(0, 1, c.revs, c.noise);
    p.noiseA = c.noiseA, p.noiseB = c.noiseB;
    CurrentRawPoint() = p;
    ASSERT_EQ(g.AddData(30, 6328, 3, 4, 70, 1, nullptr, &p), 0);
    const CalPoint& s = g.CalPoints[0];
    EXPECT_NEAR(s.dAlpha, c.sa, 1e-12) << c.newnoiseest << " " << c.revs;
    EXPECT_NEAR(s.dBeta, c.sb, 1e-12) << c.newnoiseest << " " << c.revs;
    EXPECT_DOUBLE_EQ(s.AlphaMeas, 0.1);
    EXPECT_DOUBLE_EQ(s.BetaMeas, 0.2);
    EXPECT_EQ(s.subMeasCode, -1);
    // No retarder: its positions are stored as 0.
    EXPECT_EQ(s.az, 0.0);
    EXPECT_EQ(s.el, 0.0);
    EXPECT_EQ(g.PointCount, 1);
    if (c.newnoiseest == 1 && c.revs == 5) {
      // Rounded to six decimals, 0.00067082 becomes 0.000671.
      EXPECT_NEAR(std::round(s.dAlpha * 1e6) / 1e6, 0.000671, 1e-12);
    }
  }
}

TEST_F(PsgAddDataTest, ThePhaseCheckTakesTheNearestTurnOfTheExpectedPhase) {
  Mono_Class& m = MonoModelObject(0);
  CurMono = &m;
  m.DetGroups[0].Active = 1;
  m.CurDetGroup = 0;
  m.CurDetElement = 0;
  struct Case {
    double phase, expected, stored;
    bool mismatch;
  };
  // The stored phase is the measured one moved by whole turns until it lies nearest the expected
  // one. For 170 against -170 that is 170 - 360 = -190, which is 20 away and beyond the limit; 175
  // against -175 becomes -185, only 10 away.
  const Case cases[] = {
      {170, -170, -190, true},   // 20 degrees off
      {175, -175, -185, false},  // 10 degrees: within the 15 allowed
      {-170, 170, 190, true},   {10, 0, 10, false}, {20, 0, 20, true},
  };
  for (const Case& c : cases) {
    // A new object for each case keeps a mismatch noted in one from showing up in the next, which
    // may expect none.
    psg_ = std::make_unique<PSG_Class>();
    PSG_Class& g = *psg_;
    m.DetGroups[0].elements[0].PhDC = c.expected;
    RawPoint p = Reading(c.phase, 1.0, 5, 0.001);
    CurrentRawPoint() = p;
    ASSERT_EQ(g.AddData(30, 6328, 0, 0, 70, 1, nullptr, &p), 0);
    EXPECT_NEAR(g.CalPoints[0].DcPhase, c.stored, 1e-9) << c.phase << " vs " << c.expected;
    // A negative dataStreamCheck means that no mismatch has been noted.
    EXPECT_EQ(g.dataStreamCheck >= 0, c.mismatch) << c.phase << " vs " << c.expected;
    if (c.mismatch) {
      EXPECT_NEAR(g.calPointA.DcPhase, c.stored, 1e-9);
      EXPECT_NE(g.DataSyncCheckText().find("Warning: Possible loss of data-stream"),
                std::string::npos);
    } else {
      EXPECT_EQ(g.DataSyncCheckText(),
                "No problem with loss of data-stream synchronization detected.");
    }
  }
}

TEST_F(PsgAddDataTest, AFullStoreGrowsAndKeepsEveryRecord) {
  PSG_Class& g = *psg_;
  g.PSGCalc_AllocStorage(0, 1);
  g.MaxPoints = 200;
  const std::size_t room = g.CalPoints.Size();
  // Ten records more than the store holds after allocation, so the loop must pass through at least
  // one growth.
  const int n = static_cast<int>(room) + 10;
  for (int i = 0; i < n; ++i) {
    RawPoint p = Reading(0, 1, 5, 0.001);
    // AddData gets no raw point argument here, so the reading is supplied through the current raw
    // point.
    CurrentRawPoint() = p;
    ASSERT_EQ(g.AddData(i, 6328, 0, 0, 70, 0), 0) << i;
  }
  ASSERT_EQ(g.PointCount, n);
  // The polariser angle doubles as a serial number, so a record lost, repeated or moved while the
  // store grew would show.
  for (int i = 0; i < n; ++i) EXPECT_EQ(g.CalPoints[static_cast<std::size_t>(i)].pol, i);
}

TEST_F(PsgAddDataTest, AStoreThatCannotGrowRefusesTheRecordAndSaysSo) {
  PSG_Class& g = *psg_;
  g.MaxPoints = 50;
  g.PSGCalc_AllocStorage(50, 1);
  // Only accepted records are counted, so the count must agree with PointCount. The bound of 1000
  // ends the loop even if no record is ever refused.
  int stored = 0;
  while (g.AddData(0, 6328, 0, 0, 70, 0) == 0 && stored < 1000) ++stored;
  EXPECT_EQ(g.PointCount, stored);
  EXPECT_LT(stored, 1000);
  // A further attempt is refused in the same way and leaves the count where it was.
  EXPECT_EQ(g.AddData(0, 6328, 0, 0, 70, 0), -1);
  EXPECT_EQ(g.PointCount, stored);
}

}  // namespace
