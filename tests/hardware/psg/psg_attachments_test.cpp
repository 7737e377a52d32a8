// The generator's part in the switch configuration: its configuration reads
// the attachment list and registers its window effects, so that a soft
// switch that installs an attachment hands the generator that attachment's
// effects and a calibration's result goes back into the attachment's zone;
// a generator that is gone is no longer reached.
#include <gtest/gtest.h>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/sys_init_flags.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/soft_switches.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/hardware/psg/config_state.h"
#include "tests/support/test_home.h"

namespace {

class PsgAttachmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    ResetMotorFile();
    ResetSoftSwitches();
    ResetAttachments();
    ResetAngleBases();
    OfflineMode = 1;
    SysInitFlagAdd(0x3FFF);
  }
  void TearDown() override {
    OfflineMode = 0;
    zt::PutBackConfigState();
  }
  zt::TestHome home;
};

TEST_F(PsgAttachmentsTest, TheGeneratorReceivesAndReturnsTheAttachmentsEffects) {
  HardwareCnfPut("Hardware", "attachment1", "1 Cell");
  HardwareCnfPut("Cell", "SwitchConfig", "1002 1 -1 1 -1 1");
  HardwareCnfPut("Cell", "WinEffects", "2 0.5 0.25 0 0 0");
  auto psg = std::make_unique<PSG_Class>();
  EXPECT_EQ(psg->Config(0), 0);
  EXPECT_EQ(psg->ConfigRead, 1);
  EXPECT_EQ(Attachments().entries[1].EnabledValue, 1);

  OutputBitChangeCheck(1002, 1, 0);  // the cell is fitted
  EXPECT_EQ(Attachments().CurrentConfig, 1);
  EXPECT_EQ(psg->EffectsActive, 1);
  EXPECT_DOUBLE_EQ(psg->WinEffects.Ret1, 0.5);
  EXPECT_DOUBLE_EQ(psg->WinEffects.Ret2, 0.25);

  psg->WinEffects.Ret1 = 0.75;  // a calibration's result
  SwitchConfigStore();
  EXPECT_DOUBLE_EQ(Attachments().entries[1].Zones[0].Effects.Ret1, 0.75);

  OutputBitChangeCheck(1002, 0, 0);  // removed: the base configuration
  EXPECT_EQ(Attachments().CurrentConfig, 0);
  EXPECT_EQ(psg->EffectsActive, 0);

  // Once the generator is gone nothing writes into it.
  psg.reset();
  OutputBitChangeCheck(1002, 1, 0);
  SwitchConfigStore();
  EXPECT_DOUBLE_EQ(Attachments().entries[1].Zones[0].Effects.Ret1, 0.75);
}

}  // namespace
