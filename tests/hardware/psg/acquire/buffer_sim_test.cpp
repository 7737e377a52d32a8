// Readings against the controller simulator's default modulation, the
// program's buffer-level simulator engine: a noiseless reading carries the
// pair of terms the simulator's generator exports, one seed gives the very
// buffers the engine gives in this process, a closed shutter or no light
// gives no current, and light above the A/D range closes the slit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hardware/acquisition/sim/sim_buffer.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_measure.h"
#include "platform/crt.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"

namespace {

using zt::CtlSim;

class BufferSimTest : public zt::ReadingSimTest {
 protected:
  // The simulator with its default modulation and the program's instrument
  // file as its own, initialised, noise off, 5 nA at slits 1000.
  std::unique_ptr<CtlSim> Start() {
    auto sim = std::make_unique<CtlSim>(
        home.path(),
        std::vector<std::string>{"--firmware", "6256", "--config", home.path() + "hardware.cnf"});
    if (!sim->started()) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
    EXPECT_EQ(sim->Control("das noise 0"), "OK");
    EXPECT_EQ(sim->Control("das light 5"), "OK");
    return sim;
  }
};

TEST_F(BufferSimTest, ANoiselessReadingCarriesTheGeneratorsExportedTerms) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  const std::string state = sim->Control("das");
  ASSERT_NE(state.find(" modulation=buffer"), std::string::npos) << state;  // the default
  // A polarizer away from the axes: both terms well away from zero.
  ASSERT_EQ(sim->Control("das pol 30"), "OK");
  for (int quant : {0, 1}) {
    SCOPED_TRACE(quant);
    ASSERT_EQ(sim->Control("das quant " + std::to_string(quant)), "OK");
    ASSERT_EQ(LowLevelAcquire(Channel(), 5, 0, nullptr), 0) << sim->Control("das");
    const auto f = zt::ControlFields(sim->Control("das"));
    ASSERT_GT(std::fabs(f.at("talpha")), 0.05);
    ASSERT_GT(std::fabs(f.at("tbeta")), 0.05);
    EXPECT_GT(f.at("nA"), 0.0);
    EXPECT_EQ(f.at("oload"), 0);
    const double tol = quant != 0 ? 1e-4 : 1e-6;
    EXPECT_NEAR(CurPoint_Raw_Alpha(), f.at("talpha"), tol);
    EXPECT_NEAR(CurPoint_Raw_Beta(), f.at("tbeta"), tol);
    EXPECT_NEAR(CurPoint_Cor_Alpha(), f.at("talpha"), tol);
    EXPECT_NEAR(CurPoint_Cor_Beta(), f.at("tbeta"), tol);
    EXPECT_EQ(CurPoint_Revs(), 5);
  }
}

// The engine of this process, set up as the simulator's, with the same seed:
// the same samples, noise and dither included.
TEST_F(BufferSimTest, OneSeedGivesTheBuffersOfTheEngineInThisProcess) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 1"), "OK");
  ASSERT_EQ(sim->Control("das quant 1"), "OK");
  ASSERT_EQ(sim->Control("das seed 4242"), "OK");
  const int n = CurrentPsg()->Timing.nscan, revs = 5;
  std::vector<double> values;
  ASSERT_EQ(LowLevelAcquire(Channel(), revs, n, &values), 0);
  ASSERT_EQ(values.size(), static_cast<std::size_t>(n));
  const auto f = zt::ControlFields(sim->Control("das"));
  ASSERT_EQ(f.at("nscan"), n);

  // The program's timing, as its offline simulation takes it.
  SimBuffer sb;
  static_cast<DasTiming&>(sb) = CurrentPsg()->Timing;
  SimBuffer_Refresh(sb);
  sb.source_model = 0;  // the simulator's looked-up current, as it reports it
  sb.nAmps = f.at("nA");
  sb.psg_terms_held = 1;
  sb.psg_terms = {PsgTerm{0, 1.0, 0.0}, PsgTerm{2, f.at("talpha"), f.at("tbeta")}};
  // The generator's configuration loaded its table into the controller,
  // which ranges over it: the engine here gets the same nominal gains (the
  // instrument gives no true ones).
  ASSERT_NE(sim->Control("acq").find("gains0="), std::string::npos);
  std::vector<GainEntry> table;
  for (const GainEntry& e : CurrentPsg()->gainTableLoaded)
    table.push_back(GainEntry{e.bits, e.bits, e.configured, e.configured, e.configured});
  ASSERT_FALSE(table.empty());
  SimBuffer_SetGainTable(sb, table, 100);
  sb.dasorder.assign(1, -1);
  SimBuffer_SetCardOrder(sb, {0}, {0, 0, 0, 0});
  SimBuffer_SetOpticalState(sb, 0, 5000, 0, 200, 1000, 1000, 0);
  sb.sim_time = f.at("simtime") - revs;
  platform::CrtSrand(4242);
  int back = revs;
  SimBuffer_SimulateBuffers(sb, back, sb.rev_cycle);
  ASSERT_EQ(back, revs);
  ASSERT_EQ(sb.buffer.size(), values.size());
  double spread = 0;
  for (int i = 0; i < n; ++i) {
    // The program scales the co-added sums by 1 / revolutions.
    ASSERT_EQ(values[i], sb.buffer[i] * (1.0 / revs)) << i;
    spread += std::fabs(values[i] - std::nearbyint(values[i]));
  }
  // Co-added codes with dither and noise: not whole numbers of codes.
  EXPECT_GT(spread, 0.0);
  EXPECT_EQ(CurPoint_Revs(), revs);
}

TEST_F(BufferSimTest, AClosedShutterOrNoLightGivesNoCurrent) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  for (const char* dark : {"das shutter 1", "das light 0"}) {
    SCOPED_TRACE(dark);
    ASSERT_EQ(sim->Control("das shutter 0"), "OK");
    ASSERT_EQ(sim->Control("das light 5"), "OK");
    ASSERT_EQ(LowLevelAcquire(Channel(), 2, 0, nullptr), 0);
    EXPECT_GT(zt::ControlFields(sim->Control("das")).at("nA"), 0.0);
    EXPECT_GT(CurPoint_DC(), 0.0);
    ASSERT_EQ(sim->Control(dark), "OK");
    ASSERT_EQ(LowLevelAcquire(Channel(), 2, 0, nullptr), 0);
    EXPECT_EQ(zt::ControlFields(sim->Control("das")).at("nA"), 0.0);
    EXPECT_NEAR(CurPoint_DC(), 0.0, 1e-9);
  }
}

// The DK242's slits, as the program sets them, scale the current: the
// engine's slit factor 200^2 x min(slit 1, 2 x slit 2) against the table's
// 200^2 x 1000.
TEST_F(BufferSimTest, TheSlitWidthsScaleTheCurrent) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_NE(CurMono, nullptr);
  for (double width : {0.0, 400.0}) {
    SCOPED_TRACE(width);
    if (width > 0) CurMono->SlitWidthSet(width);
    ASSERT_EQ(LowLevelAcquire(Channel(), 1, 0, nullptr), 0);
    const auto dk = zt::ControlFields(sim->Control("dk242"));
    const double slit1 = dk.at("slit1"), slit2 = dk.at("slit2");
    if (width > 0) {
      EXPECT_EQ(slit1, width);
    }
    EXPECT_NEAR(zt::ControlFields(sim->Control("das")).at("nA"),
                5 * std::min(slit1, 2 * slit2) / 1000, 1e-12);
  }
}

// Light above the A/D range at the controller's lowest gain: the engine's
// cards count the overload and the detector channel closes the DK242's slit
// until the reading is in range.
TEST_F(BufferSimTest, AnOverloadClosesTheSlitUntilTheReadingIsInRange) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(CurMono->HasSlits, 1);
  CurrentPsg()->NoOverloadMsg = 0;
  const double slit = CurMono->curslit;
  ASSERT_EQ(sim->Control("das light 100"), "OK");  // 20 V at the open blade
  ASSERT_NE(LowLevelAcquire(Channel(), 1, 0, nullptr), 0);
  auto f = zt::ControlFields(sim->Control("das"));
  EXPECT_EQ(f.at("oload"), 1);
  EXPECT_EQ(f.at("gain"), 1);
  DetChannel& c = Channel();
  c.settleCount = 0;
  EXPECT_EQ(MeasWithOverload(c, 5), 0) << sim->Control("das") << sim->Control("dk242");
  EXPECT_GE(c.closeCount, 1);
  EXPECT_LT(CurMono->curslit, slit);
  EXPECT_EQ(zt::ControlFields(sim->Control("das")).at("oload"), 0);
}

}  // namespace
