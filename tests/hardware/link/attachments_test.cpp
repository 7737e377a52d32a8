// Attachments and angle zones: reading the list from hardware.cnf, zone and
// configuration selection by angle, detector and presence bits (soft
// switches here), the hand-over to a generator and the angle base, the
// state comparison and the zone lines written back.
#include <gtest/gtest.h>

#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/soft_switches.h"
#include "tests/hardware/link/config_fixture.h"

namespace {

class AttachmentsTest : public zt::ConfigTest {
 protected:
  static AttachmentConfig Read(const char* section) {
    AttachmentConfig c;
    c.Section = section;
    c.AttachmentConfigRead();
    return c;
  }
};

TEST_F(AttachmentsTest, ZoneCountAndDefaults) {
  struct Case {
    const char* n;
    std::size_t zones;
  } cases[] = {{"0", 1}, {"25", 20}, {"3", 3}, {"x", 1}};
  for (const Case& c : cases) {
    HardwareCnfPut("Cell", "nZones", c.n);
    EXPECT_EQ(Read("Cell").Zones.size(), c.zones) << c.n;
  }
  HardwareCnfPut("Cell", "nZones", "1");
  AttachmentConfig c = Read("Cell");
  EXPECT_EQ(c.Zones[0].Effects.winEffectsMode, 0);
  EXPECT_EQ(c.Zones[0].Effects.offsetMode, 0);
  EXPECT_EQ(c.WinFitMode, 2);
  HardwareCnfPut("Cell", "AngleRangeLimits", "1 100 50");
  EXPECT_EQ(Read("Cell").AngleLimitsInverted, 1);
  // Entry 0 without effects takes part only when forced.
  AttachmentListConfig(0);
  EXPECT_EQ(Attachments().entries[0].EnabledValue, 0);
  AttachmentListConfig(1);
  EXPECT_EQ(Attachments().entries[0].EnabledValue, 1);
}

TEST_F(AttachmentsTest, ZoneSelection) {
  HardwareCnfPut("Cell", "nZones", "4");
  HardwareCnfPut("Cell", "WinEffects", "2 1 0 0 0 0");
  HardwareCnfPut("Cell", "AngZone2", "60 -10 10");
  HardwareCnfPut("Cell", "WinEffects2", "2 2 0 0 0 0");
  HardwareCnfPut("Cell", "AngZone3", "60 0 70");
  HardwareCnfPut("Cell", "DetZone3", "3 5");
  HardwareCnfPut("Cell", "AngZone4", "60 40 80");
  AttachmentConfig c = Read("Cell");
  EXPECT_EQ(c.Zones[3].Effects.winEffectsMode, 2);  // zone 1's mode, no line
  EXPECT_DOUBLE_EQ(c.Zones[3].Effects.Ret1, 0);
  struct Case {
    double angle;
    int detector, zone;
  } cases[] = {
      {86, 0, 1},                          // above 85 counts as 0: zone 2
      {5, 4, 1},                           // zones 2 and 3 both cover it: the lower wins
      {50, 4, 2},                          // zone 3 with detector 4
      {50, 3, 2}, {50, 5, 2}, {50, 6, 3},  // detector outside 3..5: zone 4
      {85, 2, 0},                          // none matches: zone 1
  };
  for (const Case& k : cases) {
    c.AngleZoneSelect(k.angle, k.detector);
    EXPECT_EQ(c.CurrentZone, k.zone) << k.angle << " " << k.detector;
  }
  c.AngleZoneSelect(86, 0);
  EXPECT_DOUBLE_EQ(c.Effects.Ret1, 2);
  c.AngleZoneSelect(85, 0);
  EXPECT_DOUBLE_EQ(c.Effects.Ret1, 1);
}

TEST_F(AttachmentsTest, SelectionActivationAndTheChangeReport) {
  HardwareCnfPut("Hardware", "attachment1", "1 Prism");
  HardwareCnfPut("Hardware", "attachment2", "2 Cell");
  HardwareCnfPut("Prism", "SwitchConfig", "1001 1 -1 1 -1 1");
  HardwareCnfPut("Cell", "SwitchConfig", "1002 1 -1 1 -1 1");
  HardwareCnfPut("Cell", "WinEffects", "2 0.5 0.25 0 0 0");
  HardwareCnfPut("Cell", "AngleRangeLimits", "1 30 80");
  AttachmentListConfig(0);
  WindowEffects_Class held = WindowEffectsConstructed();
  int configRead = 0, active = -1;
  AttachGeneratorRegister("standard", {&held, &configRead, &active});
  SwitchConfigActivate(70, 0);
  EXPECT_EQ(active, -1);  // the generator has not read its configuration
  configRead = 1;
  SwitchConfigActivate(70, 0);
  EXPECT_EQ(Attachments().CurrentConfig, 0);
  EXPECT_EQ(active, 0);

  OutputBitChangeCheck(1002, 1, 1);  // the cell's switch: attachment 2
  EXPECT_EQ(Attachments().CurrentConfig, 2);
  EXPECT_EQ(active, 1);
  EXPECT_DOUBLE_EQ(held.Ret1, 0.5);
  EXPECT_EQ(AttachWinMode(), 2);
  EXPECT_EQ(CurrentAngleBase()->angleLimits.rangeLimits, 1);
  EXPECT_DOUBLE_EQ(CurrentAngleBase()->angleLimits.angleMax, 80);
  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "\nHardware configuration change detected.\n\nAttachment: Cell installed.\n\n\n");

  // The calibration's result goes back into the zone and the file.
  held.Ret1 = 0.75;
  SwitchConfigStore();
  EXPECT_DOUBLE_EQ(Attachments().entries[2].Zones[0].Effects.Ret1, 0.75);
  ZoneWinEffectsSave(0, "");
  EXPECT_EQ(HardwareCnfGet("Cell", "WinEffects", ""), "2 0.75 0.25 0 0 0");

  OutputBitChangeCheck(1002, 0, 0);
  EXPECT_EQ(Attachments().CurrentConfig, 0);
}

TEST_F(AttachmentsTest, StateComparisonAndNumberedSaveKeys) {
  HardwareCnfPut("Cell", "nZones", "3");
  HardwareCnfPut("Cell", "AngZone2", "60 0 10");
  HardwareCnfPut("Cell", "AngZone3", "60 50 60");
  HardwareCnfPut("Hardware", "attachment1", "1 Cell");
  AttachmentListConfig(0);
  AttachmentConfig& cell = Attachments().entries[1];
  cell.AngleZoneSelect(55, 0);
  Attachments().CurrentConfig = 1;
  ZoneDelOffsetsSave(1, "Calib: ");
  EXPECT_NE(HardwareCnfGet("Cell", "DelOffsets3", ""), "");
  EXPECT_EQ(HardwareCnfGet("Cell", "DelOffsets", "none"), "none");

  EXPECT_EQ(AttachStateSave(0), 2);
  EXPECT_EQ(AttachStateUnchanged(1), 1);  // WinFitMode 2: not a multiple of 10
  cell.Effects.WinFitMode = 20;
  AttachStateSave(0);
  EXPECT_EQ(AttachStateUnchanged(0), 1);
  EXPECT_EQ(AttachStateUnchanged(1), 0);
  cell.CurrentZone = 0;
  EXPECT_EQ(AttachStateUnchanged(0), 0);
  cell.Effects.WinFitMode = 25;
  EXPECT_EQ(AttachStateUnchanged(1), 1);
  int v = 7;
  ClampIntToRange(v, 9, 3);
  EXPECT_EQ(v, 7);
  ClampIntToRange(v, 1, 3);
  EXPECT_EQ(v, 3);
}

}  // namespace
