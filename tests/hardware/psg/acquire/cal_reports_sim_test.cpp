// The calibration reports over the interpreter with the simulator's
// instrument: "psginfo" and "compinfo" of the generator that hardinit
// configured (retarder fitted), against golden texts with their CR LF
// line ends.
#include <gtest/gtest.h>

#include <string>

#include "core/profile_files.h"
#include "hardware/psg/psg_current.h"
#include "platform/profile.h"
#include "shell/process_dde.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

class CalReportsSimTest : public zt::TakeDataSimTest {
 protected:
  static std::string Golden(const char* name) {
    return zt::ReadFileBytes(zt::SourceDir() + "/tests/hardware/psg/acquire/fixtures/" + name);
  }
};

TEST_F(CalReportsSimTest, PsgInfoAndCompInfoOfTheSimulatorsInstrument) {
  RetarderKeys();
  // The program's calibration constants as a calibration left them.
  HardwareCnfPut("Pol", "Calibration", "180 12.5 -3.25");
  HardwareCnfPut("Pol", "CalibrationB", "90 4 2");
  HardwareCnfPut("Retarder", "Calibration5a", "2011.25 1.5 0 0 0.12 -0.05 0 -2 0.3");
  HardwareCnfPut("Retarder", "Calibration5b", "10 0.4 -0.3 0.2 0.5 1.5 -2 3");
  HardwareCnfPut("Retarder", "Calibration5c", "0.15 0.01 0.02 0.003 0.004");
  HardwareCnfPut("Retarder", "Calibration5k", "1 2 3 4");
  HardwareCnfPut("Retarder", "Calibration5g0", "0.1 0.2 0.3 0.4");
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(CurrentPsg()->comppresent, 1);
  const std::string psginfo = RunCommandBuffer("psginfo");
  const std::string compinfo = RunCommandBuffer("compinfo");
  EXPECT_EQ(psginfo, Golden("psginfo.golden"));
  EXPECT_EQ(compinfo, Golden("compinfo.golden"));
  // The thickness at 6328 A: (1 + 11.25 + 2000) (1 + 0.0005 1.5 c^2) - 2 (c - 1)
  // with c = 0.5 / 0.6328 um is 2013.612.
  EXPECT_NE(compinfo.find("@wvl=2013.612\r\n"), std::string::npos) << compinfo;
  // The two axes share one grain offset: both places show it.
  EXPECT_NE(compinfo.find(", xoffset=0, yoffset=0\r\n"), std::string::npos) << compinfo;
}

}  // namespace
