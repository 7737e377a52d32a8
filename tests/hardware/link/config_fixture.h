// What the configuration tests share: the link's fixture with the soft
// switches, the angle bases and the attachment list back at their start
// before and after each test.
#pragma once
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/soft_switches.h"
#include "tests/hardware/link/link_fixture.h"

namespace zt {

class ConfigTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    PutBackConfig();
  }
  void TearDown() override {
    PutBackConfig();
    LinkTest::TearDown();
  }
  static void PutBackConfig() {
    ResetSoftSwitches();
    ResetAttachments();
    ResetAngleBases();
  }
};

}  // namespace zt
