// A "spectroscan" through the rotating-compensator generator: over five
// wavelengths every recorded point is "genpoint" of the demo model at the
// true wavelength and angle of its measuring acquisition (noise off).
#include <gtest/gtest.h>

#include <cmath>

#include "data/data_set.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/rcae/psg_rcae.h"
#include "platform/profile.h"
#include "shell/process_dde.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"

namespace {

// Scans the simulator with a rotating compensator and compares the recorded set with the model.
// SetUp writes the program's RCAE settings before the test starts the simulator, whose own
// compensator is set in the CtlSim section; after hardcal and the scan, points and log lines are
// paired by index.
class RcaeScanSimTest : public zt::ModelSimTest {
 protected:
  void SetUp() override {
    ModelSimTest::SetUp();
    HardwareCnfPut("RCAE", "rcaemode", "41");
    HardwareCnfPut("RCAE", "ret1", "999 95 0");
    HardwareCnfPut("RCAE", "cmotor", "8 2");
  }
  // The unit and current generator are globals that outlive the test, so both are put back.
  void TearDown() override {
    SpectralUnit = unit_;
    CurrentPsgSet(&StandardPsg());
    ModelSimTest::TearDown();
  }
  // Read at construction, before SetUp or a command can change the unit.
  const int unit_ = SpectralUnit;
};

TEST_F(RcaeScanSimTest, ASpectroscanOfFiveWavelengthsIsGenpointAtEveryPoint) {
  const std::string path = Instrument();
  // Matches ret1 in SetUp, so program and simulator describe the same compensator.
  platform::ProfileWriteString("CtlSim", "Compensator", "999 95 0", path);
  platform::ProfileWriteString("CtlSim", "CompensatorTurns", "3", path);
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  // A null current generator fails here too.
  ASSERT_NE(dynamic_cast<PSGRCAE_Class*>(CurrentPsg()), nullptr);
  EXPECT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  ASSERT_EQ(RunCommandBuffer("spectroscan(wvlstart=400nm, wvlend=800nm, wvlby=100nm, "
                             "angstart=70, angend=70)"),
            "OK")
      << sim->Log();
  // Keeps only ten-revolution acquisitions; the index pairing below needs exactly one per point.
  const std::vector<std::string> lines = sim->LogLines("> B010 10 ");
  const DataSet& set = ExpData[CurrentDataSlot];
  ASSERT_EQ(set.numPoints, 5);
  ASSERT_EQ(lines.size(), 5u) << sim->Log();
  for (int i = 0; i < set.numPoints; ++i) {
    const DataPoint& p = set.points[i];
    const auto truth = zt::ControlFields(lines[static_cast<std::size_t>(i)]);
    SCOPED_TRACE(lines[static_cast<std::size_t>(i)]);
    ASSERT_NEAR(truth.at("wvl"), p.wvl, 0.5);
    double psi = 0, delta = 0;
    Genpoint(truth.at("wvl"), truth.at("angle"), &psi, &delta);
    EXPECT_NEAR(p.value1, psi, 1e-4);
    // Only the magnitude is compared: -80 passes against 80.
    EXPECT_NEAR(std::abs(p.value2), delta, 1e-4);
  }
}

}  // namespace
