// A model's delta offsets saved as the instrument's system settings: refused
// before the generator has read its configuration; after "hardinit" over
// the simulator they go into the generator's window effects and, as the
// line the zone's configuration holds, into hardware.cnf.
#include <gtest/gtest.h>

#include "core/hardware_port.h"
#include "hardware/link/service/delta_offsets.h"
#include "hardware/link/service/firmware_update.h"
#include "model/optics/window_effects.h"
#include "tests/hardware/link/top/init_fixture.h"

namespace {

using zt::CtlSim;

class DeltaOffsetsTest : public zt::InitTest {};

TEST_F(DeltaOffsetsTest, RefusedBeforeTheHardwareIsInitialisedThenSavedThroughThePort) {
  WindowEffects_Class options = WindowEffectsConstructed();
  options.DelOff[0] = 0.75;
  options.DelOff[1] = -0.25;
  options.DelOff[6] = 0.125;
  options.DelSplit = 0.4;
  options.offsetMode = 2;
  EXPECT_EQ(DeltaOffsetsSave(options), -1);
  EXPECT_TRUE(BoxSeen("Hardware needs to be initialized before Delta offsets can be saved"));
  EXPECT_EQ(CurrentPsg()->WinEffects.DelOff[0], 0.0);

  CtlSim sim(home.path(), {"--box", "3", "--firmware", "6256"});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(Remote(DDE_HardInit, ""), "OK");
  ports::RegisterHardware(&HardwareServiceOwner());
  EXPECT_TRUE(ports::Hardware().SaveDeltaOffsetsAsSystem(options));
  ports::RegisterHardware(nullptr);
  const WindowEffects_Class& held = CurrentPsg()->WinEffects;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(held.DelOff[i], options.DelOff[i]) << i;
  EXPECT_EQ(held.DelSplit, 0.4);
  EXPECT_EQ(held.offsetMode, 2);
  EXPECT_TRUE(
      BoxSeen("Delta offsets from the current model have been saved as new system "
              "settings.\n\nNote, file information for the experimental data has NOT "
              "been updated."));
  // The zone's line in hardware.cnf is the text of the offsets held.
  const std::string cnf = zt::ReadFileBytes(home.file("hardware.cnf"));
  EXPECT_NE(cnf.find("DelOffsets=" + DelOffsetsText(held)), std::string::npos) << cnf;
}

}  // namespace
