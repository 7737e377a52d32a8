// A point measured with the automatic retarder (retarder mode 1) against
// the simulator's generator modulation: the simulator passes its light
// through the plate at the axes' true tilts, the program reduces the five
// readings (one without, four with the plate tilted each way) through the
// same optical train, and the point is the model's "genpoint".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "hardware/psg/psg_point_result.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"

namespace {

using zt::CtlSim;

class TakeDataRetarderTest : public zt::ModelSimTest {};

TEST_F(TakeDataRetarderTest, ARetarderModeOnePointIsGenpointOfTheModel) {
  RetarderKeys();
  auto sim = StartWithModel("generator");
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.comppresent, 1);
  const std::string das = sim->Control("das");
  EXPECT_EQ(das.find("-error="), std::string::npos) << das;
  double psi = 0, delta = 0;
  {
    const auto state = zt::ControlFields(sim->Control("state"));
    const std::string reply = RunCommandBuffer(
        StrPrintf("genpoint(wvl=%.17g,ang=%.17g,type=E)", state.at("wvl"), state.at("angle")));
    ASSERT_EQ(std::sscanf(reply.c_str(), "GenPsi=%lf, GenDelta=%lf", &psi, &delta), 2) << reply;
  }
  g.RetarderMode = 1;
  const std::size_t moves = sim->LogLines("> 8002 " + std::to_string(g.ARMotor.refdbl)).size();
  ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return << sim->Log();
  ASSERT_EQ(PsgPointResult.measured, 1);
  EXPECT_EQ(g.PointCount, 5);
  // Four tilts: each axis each way.
  EXPECT_GE(sim->LogLines("> 8002 " + std::to_string(g.ARMotor.refdbl)).size(), moves + 4);
  // Noise off: the reduction of the five readings is the model's point
  // (its sign of Delta too, which the plate's readings decide).
  EXPECT_NEAR(PsgPointResult.psi, psi, 2e-6) << das;
  EXPECT_NEAR(PsgPointResult.delta, delta, 2e-6) << das;
  // With noise, the points of ten seeds lie within four of their bars.
  ASSERT_EQ(sim->Control("das noise 0.02"), "OK");
  double spread = 0;
  for (int seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(sim->Control("das seed " + std::to_string(seed)), "OK");
    ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
    ASSERT_EQ(PsgPointResult.measured, 1);
    const double off[2] = {PsgPointResult.psi - psi, PsgPointResult.delta - delta};
    const double bar[2] = {PsgPointResult.psiErr, PsgPointResult.deltaErr};
    for (int i = 0; i < 2; ++i) {
      EXPECT_GT(bar[i], 0);
      EXPECT_LT(std::abs(off[i]), 4 * bar[i]) << i << ": " << off[i];
      spread = std::max(spread, std::abs(off[i]));
    }
  }
  EXPECT_GT(spread, 1e-4);  // the noise does reach the points
}

}  // namespace
