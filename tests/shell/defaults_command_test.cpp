// The remote "defaults" command: units, display form and data capacity.
#include "shell/defaults_command.h"

#include <gtest/gtest.h>

#include "core/capacity_hooks.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "shell/process_dde.h"
#include "shell/shell_services.h"
#include "tests/support/port_fakes.h"

namespace {

// Runs "defaults(...)" commands in process through RunCommandBuffer and reads their effect back
// from program-wide variables: the units, the optical-constant form, the wavelength range and the
// data point capacity. Since that state is shared by the whole program, the fixture resets it both
// before and after a test, so no setting leaks into the next one.
class DefaultsCommand : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    remote::ResetRemoteState();
    ResetInterpreter();
    SpectralUnitsReset();  // Angstrom, Angstrom, n and k
    ResetTrackedMemory();
    ResetCapacityHooks();
    ResetShellServices();
  }
};

struct DefaultsCase {
  const char* buffer;
  int spectral;
  int thickness;
  int form;
};

TEST_F(DefaultsCommand, KeysSetTheUnitsAndLaterKeysWin) {
  const DefaultsCase cases[] = {
      {"defaults(nm)", 1, 0, 1},
      {"defaults(ev, e1e2)", 2, 0, 0},
      {"defaults(um)", 3, 0, 1},
      {"defaults(1/cm)", 4, 0, 1},
      {"defaults(THz)", 5, 0, 1},
      {"defaults(nm, ghz)", 6, 0, 1},  // the later test overrides
      // The thickness keys do not change the spectral unit.
      {"defaults(thick-nm)", 0, 1, 1},
      {"defaults(thick-um)", 0, 2, 1},
      {"defaults(thick-microns, ev)", 2, 2, 1},
      // Words only: "e1e2" inside a longer word is no display key.
      {"defaults(e1e2x)", 0, 0, 1},
      {"defaults()", 0, 0, 1},
  };
  for (const DefaultsCase& c : cases) {
    SCOPED_TRACE(c.buffer);
    // Each row must start from 0, 0, 1: without this reset the "thick-nm" row, which expects
    // spectral unit 0, would still see the 6 left by the row before it.
    SpectralUnitsReset();
    EXPECT_EQ(RunCommandBuffer(c.buffer), "OK");
    EXPECT_EQ(SpectralUnit, c.spectral);
    EXPECT_EQ(ThicknessUnit, c.thickness);
    EXPECT_EQ(OptConstForm, c.form);
  }
}

TEST_F(DefaultsCommand, RangeFollowsTheUnitAndTheGraphIsRefreshed) {
  int refreshed = 0;
  zt::FakeGraphPort graphs;
  graphs.refresh = [&] { ++refreshed; };
  zt::ScopedPort<GraphPort> registered(graphs);
  // The same range in Angstrom and in nm differs by a factor of 10, so 3000 to 10000 must become
  // 300 to 1000.
  WvlStart = 3000;
  WvlEnd = 10000;
  EXPECT_EQ(RunCommandBuffer("defaults(nm)"), "OK");
  EXPECT_DOUBLE_EQ(WvlStart, 300);
  EXPECT_DOUBLE_EQ(WvlEnd, 1000);
  EXPECT_EQ(refreshed, 1);
}

TEST_F(DefaultsCommand, MaxDataIsClampedToTheAllowedRange) {
  EXPECT_EQ(RunCommandBuffer("defaults(maxdata=100)"), "OK");
  // A request of 100 is raised to the lower limit, and the reply is still "OK".
  EXPECT_EQ(DataPointCapacity.load(), DataPointLimits.abs_min);
}

}  // namespace
