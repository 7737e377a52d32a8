// The coordinate, named-position and stored-position layers of the motors,
// without a controller: the four coordinate systems, conditional moves that
// refuse, named positions A and B with their defaults, and the records of a
// stored-position motor in the motor position file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hardware/motion/gonio.h"
#include "hardware/motion/motor_au.h"
#include "hardware/motion/record_bytes.h"
#include "tests/hardware/motion/motion_fixture.h"

namespace {

using zt::MotionTest;

class MotorAuTest : public MotionTest {};

TEST_F(MotorAuTest, CoordinatesDifferOnlyByStepsPerUnitAndTheUserOffset) {
  BasicMotorAU_Class m;
  m.PulsePer1 = 250, m.PulsePer2 = 100;
  m.stepcount1 = 500, m.stepcount2 = -300;
  EXPECT_EQ(m.pGetPos(1), 500);
  EXPECT_DOUBLE_EQ(m.mGetPos(1), 2.0);
  EXPECT_DOUBLE_EQ(m.aGetPos(2), -3.0);
  m.SetUserOffset(1.5, -1);
  EXPECT_DOUBLE_EQ(m.uGetPos(1), 3.5);
  EXPECT_DOUBLE_EQ(m.uGetPos(2), -4.0);
  // Travel limits: ends included; the second axis only for a two-axis motor.
  m.totalrange1lo = -2, m.totalrange1hi = 2, m.totalrange2lo = 0, m.totalrange2hi = 1;
  m.initsng = 1;
  EXPECT_TRUE(m.mIsValid(2.0, 50));
  EXPECT_FALSE(m.mIsValid(2.01, 0));
  m.initsng = 0, m.initdbl = 1;
  EXPECT_FALSE(m.mIsValid(2.0, 50));
}

TEST_F(MotorAuTest, AConditionalMoveToAnInvalidDestinationIsRefused) {
  BasicMotorAU_Class m;
  m.name = "Stage";
  m.initsng = 1, m.refsng = m.refnum = 1;
  m.totalrange1lo = -1, m.totalrange1hi = 1;
  OfflineMode = 1;  // nothing may reach a controller
  const struct {
    int (BasicMotorAU_Class::*move)(double, double, int);
    double target;
    int code;
    const char* text;
  } cases[] = {
      {&BasicMotorAU_Class::pmMove, 300, -54, "Conditional pmMove stopped by invalid destination."},
      {&BasicMotorAU_Class::mMove, 1.5, -51, "Conditional mMove stopped by invalid destination."},
      {&BasicMotorAU_Class::aMove, 1.5, -52, "Conditional aMove stopped by invalid destination."},
      {&BasicMotorAU_Class::uMove, 1.5, -53, "Conditional uMove stopped by invalid destination."},
  };
  for (const auto& c : cases) {
    m.stepcount1 = 7;
    EXPECT_EQ((m.*c.move)(c.target, 0, 0), c.code);
    EXPECT_EQ(LastMotorError().text, c.text);
    EXPECT_EQ(m.stepcount1, 7);
  }
  EXPECT_EQ(m.mMove(1.0, 0, 0), 0);  // exactly on the limit: valid
  EXPECT_EQ(m.stepcount1, 200);
}

TEST_F(MotorAuTest, NamedPositionsReadTheirKeysAndDefaultsInOrder) {
  HardwareCnfPut("Stage", "ParkPos", "1 2 0");
  HardwareCnfPut("Stage", "ParkPosA", "5");
  HardwareCnfPut("Stage", "LoadPosB", "7 8 1 12 1 -1 0");
  HardwareCnfPut("Stage", "ValidatePos", "3 -99999.5");
  HardwareCnfPut("Stage", "InitPos", "-999999 -999999 1");
  BasicMotorAUSP_Class m;
  m.name = "Stage";
  m.BasicMotorConfig();
  const NamedPosition& park = m.named[kParkPos];
  EXPECT_EQ(park.a1, 5);  // the A key overrides field by field
  EXPECT_EQ(park.a2, 2);
  EXPECT_TRUE(m.IsNamedPosDefined(kParkPos));
  EXPECT_TRUE(m.IsNamedPosDefined(kLoadPos));  // B with a bit
  EXPECT_EQ(m.named[kMountPos].a1, 5);         // a copy of ParkPos
  EXPECT_EQ(m.named[kValidateOffPos].a1, 1);   // 2.0 below ValidateOnPos
  EXPECT_EQ(m.named[kValidateOffPos].a2, -99999.5);
  EXPECT_EQ(m.named[kMotorInstallPos].aHome, 1);  // flags set
  EXPECT_TRUE(m.IsNamedPosDefined(kInitPos));     // home-first alone
  EXPECT_FALSE(m.IsNamedPosDefined(0));
  EXPECT_FALSE(m.IsNamedPosDefined(kIdlePos));
  // Offline the positions only set the counters: B needs input 12 strictly.
  OfflineMode = 1;
  m.initsng = 1, m.refsng = m.refnum = 1;
  m.totalrange1lo = -100, m.totalrange1hi = 100;
  EXPECT_EQ(m.MoveToNamedPos(kLoadPos), 0);  // A undefined, B not chosen
  EXPECT_EQ(m.stepcount1, 0);
  EXPECT_EQ(m.MoveToNamedPos(kParkPos), 0);
  EXPECT_EQ(m.stepcount1, 1000);
  EXPECT_EQ(m.MoveToNamedPos(kInitPos), 0);  // nothing to move to
  EXPECT_EQ(m.stepcount1, 1000);
}

std::string Bytes() {
  std::FILE* f = nullptr;
  std::string out;
  if (MotorCnfOpenRead(&f) != 0) return out;
  char b[2048];
  for (std::size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
  std::fclose(f);
  return out;
}

TEST_F(MotorAuTest, StoredPositionRecordsKeepTheirPlaces) {
  std::FILE* f = nullptr;
  ASSERT_EQ(MotorCnfOpen(&f, 1), 0);
  const std::string fill(1000, '\xEE');
  std::fwrite(fill.data(), 1, fill.size(), f);
  std::fclose(f);
  BasicMotorAUSPWV_Class source("MonoSource", 204, 330, 228, 212);
  source.stepcount1 = 0x01020304, source.stepcount2 = -2;
  source.mif = 7;
  source.lastAlign1 = 1.5, source.lastAlign2 = -0.25;
  EXPECT_EQ(source.SavePos(nullptr), 0);
  const std::string b = Bytes();
  ASSERT_EQ(b.size(), 1000u);
  EXPECT_EQ(b.substr(204, 8), std::string("\x04\x03\x02\x01\xFE\xFF\xFF\xFF", 8));
  EXPECT_EQ(b.substr(330, 4), std::string("\x07\x00\x00\x00", 4));
  EXPECT_EQ(b.substr(212, 8), std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8));
  EXPECT_EQ(b.substr(228, 8), std::string(8, '\xEE'));  // MonoSource2's record A
  // Read back: valid with bit 0x4; without it the counters stay 0.
  BasicMotorAUSPWV_Class again("MonoSource", 204, 330, 228, 212);
  again.mifmask = 7;
  again.range1lo = again.totalrange1lo = again.limitrange1lo = -1e9;
  again.range1hi = again.totalrange1hi = again.limitrange1hi = 1e9;
  again.range2lo = again.totalrange2lo = again.limitrange2lo = -1e9;
  again.range2hi = again.totalrange2hi = again.limitrange2hi = 1e9;
  EXPECT_EQ(again.GetPos(nullptr), 0);
  EXPECT_EQ(again.stepcount1, 0x01020304);
  EXPECT_EQ(again.stepcount2, -2);
  EXPECT_DOUBLE_EQ(again.lastAlign1, 1.5);
  source.mif = 3;
  source.SavePos(nullptr);
  BasicMotorAUSPWV_Class third("MonoSource", 204, 330, 228, 212);
  EXPECT_EQ(third.GetPos(nullptr), -1);
  EXPECT_EQ(third.stepcount1, 0);
  EXPECT_DOUBLE_EQ(third.lastAlign1, 1.5);
}

TEST_F(MotorAuTest, AHomeOfAStageWithoutMotorSucceedsAtOnceAndIsStored) {
  std::FILE* f = nullptr;
  ASSERT_EQ(MotorCnfOpen(&f, 1), 0);
  std::fclose(f);
  BasicMotorAUSPWV_Class quad("QuadMotor", 548, 420, 572, 556);
  quad.mode = 0;
  quad.mifmask = 7;
  quad.homePosition1 = 2;
  EXPECT_EQ(quad.HMCS(), 0);
  EXPECT_EQ(quad.atHome, 1);
  EXPECT_EQ(quad.mif & kMifPositionValid, kMifPositionValid);
  EXPECT_EQ(quad.stepcount1, 400);
  const std::string b = Bytes();
  ASSERT_GE(b.size(), 556u);
  EXPECT_EQ(b.substr(548, 4), std::string("\x90\x01\x00\x00", 4));
  EXPECT_EQ(b.substr(420, 4), std::string("\x04\x00\x00\x00", 4));
}

TEST_F(MotorAuTest, GoniometerOfflineKeepsItsCountersByTheRules) {
  OfflineMode = 1;
  SysInitFlagAdd(0x3FFF);
  HardwareCnfPut("Angle", "reversedscale", "1");
  HardwareCnfPut("Angle", "GoniometerSafetyLimits", "-50 120 0 400");
  Gonio_Class g;
  ASSERT_EQ(g.Config(), 1);
  EXPECT_EQ(g.MoveAngle(45, 1, 0), kAngleMoved);  // transmission, vertical, reversed
  EXPECT_EQ(g.sampleSteps, 18000);
  EXPECT_EQ(g.detectorSteps, 144000);  // 360 degrees
  EXPECT_EQ(g.MoveAngle(200, 0, 0), kAngleMoved);
  EXPECT_EQ(g.sampleSteps, 48000);  // clamped to the safety range's 120
  EXPECT_EQ(g.clamped, 1);
  unsigned char r[8];
  RecordPut32(r, 144001);
  RecordPut32(r + 4, -144000);
  g.GetPosition(r);
  EXPECT_EQ(g.sampleSteps, 0);  // beyond a turn: not a position
  EXPECT_EQ(g.detectorSteps, -144000);
}

}  // namespace
