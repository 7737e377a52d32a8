// The modulation terms the synthesis asks of the generator: one simulated
// point is added with the simulation mode cleared (and kept in the
// generator's saved-mode field), its terms exported, and only that point
// removed; the stored sub-measurements, the count and the mode survive,
// also when the store is full and no point could be added.
#include <gtest/gtest.h>

#include "hardware/acquisition/sim/sim_buffer.h"
#include "hardware/link/simulation_config.h"
#include "hardware/psg/psg_current.h"

namespace {

// A generator that notes the simulation state the simulated point sees.
class WatchingPsg : public PSG_Class {
 public:
  int AddData(double pol, double wvl, double az, double el, double ang, int phaseCheck,
              const CalPoint* extra = nullptr, const RawPoint* raw = nullptr) override {
    ++calls;
    modeSeen = SimulateFullBuffer.load();
    savedSeen = simBuffers;
    return PSG_Class::AddData(pol, wvl, az, el, ang, phaseCheck, extra, raw);
  }
  int calls = 0, modeSeen = -1, savedSeen = -1;
};

class SimTermsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSimulationConfig();
    SimulateFullBuffer = 99;
    CurrentPsgSet(&psg_);
    psg_.simDc = 2, psg_.simA2 = 0.5, psg_.simB2 = -0.25;
  }
  void TearDown() override {
    ResetCurrentPsg();
    ResetSimulationConfig();
  }
  // n stored sub-measurements, told apart by their polarizer position.
  void Store(int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(psg_.AddData(10.0 + i, 6328, 0, 0, 70, 0), 0);
    psg_.calls = 0;
  }
  WatchingPsg psg_;
};

TEST_F(SimTermsTest, ThePointAddedIsRemovedAndTheStoredOnesStay) {
  Store(3);
  SimBuffer sb;
  ASSERT_EQ(SimBuffer_PsgTermsUpdate(sb), 0);
  EXPECT_EQ(psg_.calls, 1);
  EXPECT_EQ(psg_.modeSeen, 0);    // the generator computes without the buffer simulation
  EXPECT_EQ(psg_.savedSeen, 99);  // which it finds in its saved-mode field
  EXPECT_EQ(psg_.PointCount, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(psg_.CalPoints[static_cast<std::size_t>(i)].pol, 10.0 + i);
  EXPECT_EQ(SimulateFullBuffer.load(), 99);
  EXPECT_EQ(psg_.simBuffers, 0);
  ASSERT_EQ(sb.psg_terms.size(), 2u);
  EXPECT_EQ(sb.psg_terms[0].harmonic, 0);
  EXPECT_EQ(sb.psg_terms[0].c, 2.0);
  EXPECT_EQ(sb.psg_terms[1].harmonic, 2);
  EXPECT_EQ(sb.psg_terms[1].c, 0.5);
  EXPECT_EQ(sb.psg_terms[1].s, -0.25);
}

// A full store that cannot grow adds no point: lowering the count would lose
// the last real sub-measurement.
TEST_F(SimTermsTest, AFullStoreLosesNoSubMeasurement) {
  psg_.MaxPoints = 50;
  psg_.PSGCalc_AllocStorage(50, 1);
  int stored = 0;
  while (psg_.AddData(10.0 + stored, 6328, 0, 0, 70, 0) == 0 && stored < 1000) ++stored;
  ASSERT_LT(stored, 1000);
  ASSERT_GT(stored, 0);
  const double last = psg_.CalPoints[static_cast<std::size_t>(stored - 1)].pol;
  SimBuffer sb;
  ASSERT_EQ(SimBuffer_PsgTermsUpdate(sb), 0);
  EXPECT_EQ(psg_.PointCount, stored);
  EXPECT_EQ(psg_.CalPoints[static_cast<std::size_t>(stored - 1)].pol, last);
  EXPECT_EQ(SimulateFullBuffer.load(), 99);
  EXPECT_EQ(psg_.simBuffers, 0);
}

}  // namespace
