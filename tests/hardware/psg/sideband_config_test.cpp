// The generator's sideband and revolution-cycle configuration: the sign
// rule of each section, the section order of rev_cycle and the harmonic
// numbers it derives from the timing record.
#include <gtest/gtest.h>

#include <string>

#include "core/profile_files.h"
#include "hardware/psg/psg_current.h"
#include "tests/support/test_home.h"

namespace {

// Runs the generator's SidebandConfig() against keys that each test writes with HardwareCnfPut,
// then checks the timing and harmonic fields it fills in. The profile files and the current
// generator are reset before and after each test, so keys or timing values left by one test cannot
// decide the next.
class SidebandConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    ResetCurrentPsg();
  }
  void TearDown() override {
    ResetCurrentPsg();
    ResetProfileFilesState();
  }
  zt::TestHome home_;
};

TEST_F(SidebandConfigTest, EachSectionsSignDecidesAndAMissingSecondKeepsTheFirst) {
  struct Case {
    const char* first;   // [DRUX] sideband ("" none)
    const char* second;  // [RAE] sideband
    int expected;
  } cases[] = {
      {"", "", 1},    {"0", "", 1},    {"5", "", 1}, {"-3", "", -1},
      {"-3", "2", 1}, {"4", "-1", -1}, {"x", "", 1}, {"-2", "junk", -1},
  };
  // Both keys are rewritten on each pass, so no section keeps the previous case's value.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    HardwareCnfPut("DRUX", "sideband", c.first);
    HardwareCnfPut("RAE", "sideband", c.second);
    PSG_Class& psg = StandardPsg();
    // No case expects 0, so the check passes only if the call itself stores a sign.
    psg.Timing.sideband = 0;
    EXPECT_EQ(psg.SidebandConfig(), 0);
    EXPECT_EQ(psg.Timing.sideband, c.expected);
  }
}

TEST_F(SidebandConfigTest, HarmonicNumbersFollowTheSideband) {
  PSG_Class& psg = StandardPsg();
  psg.Timing.blade_per_buf = 18;
  psg.Timing.anl_per_buf = 1;
  HardwareCnfPut("RAE", "sideband", "-1");
  psg.SidebandConfig();
  // With sideband s the expected numbers are 18, 18 + s and 18 + 2s: here 18, 17, 16.
  EXPECT_EQ(psg.HarmonicNorm, 18);
  EXPECT_EQ(psg.HarmonicK, 17);
  EXPECT_EQ(psg.HarmonicF, 16);
  // The same generator is configured again, so the numbers must come from the timing record, not
  // from the previous result.
  HardwareCnfPut("RAE", "sideband", "1");
  psg.SidebandConfig();
  EXPECT_EQ(psg.HarmonicNorm, 18);
  EXPECT_EQ(psg.HarmonicK, 19);
  EXPECT_EQ(psg.HarmonicF, 20);
}

TEST_F(SidebandConfigTest, RevolutionCycleOfTheLastSectionWins) {
  PSG_Class& psg = StandardPsg();
  psg.Timing.rev_cycle = 5;
  psg.SidebandConfig();
  EXPECT_EQ(psg.Timing.rev_cycle, 5);  // no key: kept
  HardwareCnfPut("Hardware", "rev_cycle", "7");
  HardwareCnfPut("DRUX", "rev_cycle", "8");
  psg.SidebandConfig();
  EXPECT_EQ(psg.Timing.rev_cycle, 8);
  // The 7 and 8 stay in place, so 9 shows this section overriding both.
  HardwareCnfPut("RAE", "rev_cycle", "9");
  psg.SidebandConfig();
  EXPECT_EQ(psg.Timing.rev_cycle, 9);
}

}  // namespace
