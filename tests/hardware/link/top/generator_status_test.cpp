// What the instrument's top does with the generator: the status text
// carries the generator's polarizer block and the user channels' line, and
// the generator's first configuration loads the default measurement method
// through the hardware port the top owns.
#include <gtest/gtest.h>

#include <memory>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/ports.h"
#include "core/sys_init_flags.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/versions.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/psg/psg_config.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "platform/profile.h"
#include "tests/hardware/psg/config_state.h"
#include "tests/support/test_home.h"

namespace {

class GeneratorStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PutBack();
    OfflineMode = 1;
    CtrlBoxType = 0;
    psg_ = std::make_unique<PSG_Class>();
    CurrentPsgSet(psg_.get());
  }
  void TearDown() override {
    ResetCurrentPsg();
    psg_.reset();
    OfflineMode = 0;
    PutBack();
  }
  static void PutBack() {
    ports::ResetAll();
    zt::PutBackConfigState();
    ResetHardwareStatus();
    MeasMethod_ResetForTests();
    platform::ProfileFlushCache();
    for (UserChan* u : {&UserChannel1(), &UserChannel2()}) {
      u->enable = u->off = u->available = 0;
      u->switchBit1 = u->switchBit2 = -1;
      u->value = u->lastValue = u->rawValue = 0;
    }
  }
  zt::TestHome home_;
  std::unique_ptr<PSG_Class> psg_;
};

TEST_F(GeneratorStatusTest, TheStatusCarriesThePolarizerAndTheAvailableUserChannels) {
  SysInitFlags = SysInitUseMask.load();
  SystemNotCalibrated = 0;
  psg_->PolPosition = static_cast<std::int32_t>(45 * psg_->PolStepsPerDegree);
  HardwareStatusShow();
  const std::string head = "Hardware Initialized  & Calibrated\n\nDRUX Simulator Mode\n\n";
  EXPECT_EQ(HardwareStatusTextGet(), head + "Polarizer = 45.00\xB0\n\n");
  // The line comes when either channel is available, with both values.
  UserChannel2().enable = 1;
  UserChannel1().value = 1.5, UserChannel2().value = -2e-7;
  HardwareStatusShow();
  EXPECT_EQ(HardwareStatusTextGet(), head + "Polarizer = 45.00\xB0\n\nUser1=1.5, User2=-2e-07\n\n");
  SysInitFlags = 0;
  SystemNotCalibrated = 1;
}

TEST_F(GeneratorStatusTest, TheFirstConfigurationLoadsTheDefaultMethod) {
  ports::RegisterHardware(&HardwareTopOwner());
  SysInitFlagAdd(0x3FFF);
  const std::string path = home_.file("wmmfiles/default.wmm");
  // No file yet: it is made from the live settings.
  psg_->Config(0);
  EXPECT_NE(zt::ReadFileBytes(path), "");
  EXPECT_EQ(psg_->SampleType, 0);
  platform::ProfileWriteString("DRUX", "Revs", "44", path);
  platform::ProfileWriteString("DRUX", "SampleType", "5", path);
  psg_->Config(0);
  EXPECT_EQ(psg_->SampleType, 5);
  EXPECT_EQ(ScanSettings.Revs, 44);
  EXPECT_EQ(MethodSummaryRecord.SampleType, 5);
  // A procedure's reconfiguration keeps what was chosen since.
  platform::ProfileWriteString("DRUX", "SampleType", "3", path);
  psg_->Config(1);
  EXPECT_EQ(psg_->SampleType, 5);
}

}  // namespace
