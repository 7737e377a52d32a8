// The gain-state guard against the controller simulator: while it lives the
// table it was given is the one last sent, afterwards the one loaded before
// it is again, and the acquisition's table follows both.
#include <gtest/gtest.h>

#include <memory>

#include "hardware/psg/psg_config.h"
#include "hardware/psg/psg_fitter.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"

namespace {

using zt::CtlSim;

class GainGuardSimTest : public zt::InitTest {
 protected:
  void SetUp() override {
    InitTest::SetUp();
    zt::PutBackMonoModels();
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");  // no keep-alive checks
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
  }
  void TearDown() override {
    zt::PutBackMonoModels();
    CurMono = nullptr;
    InitTest::TearDown();
  }
};

bool SameTable(const std::vector<GainEntry>& a, const std::vector<GainEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k].bits != b[k].bits || a[k].configured != b[k].configured) return false;
  return true;
}

TEST_F(GainGuardSimTest, TheGuardRestoresTheTableLoadedBeforeIt) {
  CtlSim sim(home.path(), {});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim.Log();
  PSG_Class& psg = *CurrentPsg();
  const std::vector<GainEntry> before = psg.gainTableLoaded;
  ASSERT_FALSE(before.empty());
  const std::vector<GainEntry> special = {GainEntry{0, 0, 1, 1, 1}, GainEntry{1, 1, 10, 10, 10}};
  {
    GainStateGuard guard(psg, special);
    EXPECT_TRUE(SameTable(psg.gainTableLoaded, special));
    ASSERT_EQ(psg.GainTable.size(), 2u);
    EXPECT_EQ(psg.GainTable[1][1], 10.0);
  }
  EXPECT_TRUE(SameTable(psg.gainTableLoaded, before));
  EXPECT_EQ(psg.GainTable.size(), before.size());
  // Guarding with the table loaded already sends nothing and keeps it.
  {
    GainStateGuard guard(psg, before);
    EXPECT_TRUE(SameTable(psg.gainTableLoaded, before));
  }
  EXPECT_TRUE(SameTable(psg.gainTableLoaded, before));
}

}  // namespace
