// The linear-drive goniometer base: the linkage against an independent
// model, the angle correction, the declared angle, and over the simulator
// a home on its coarse and fine sensors followed by a move that the
// simulator's true linkage angle confirms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/sys_init_flags.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/record_bytes.h"
#include "hardware/motion/stages/rqv500.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/translator.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

std::string RqvRun(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

double RqvField(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  return at == std::string::npos ? std::nan("")
                                 : std::strtod(text.c_str() + at + key.size(), nullptr);
}

class RQV500Test : public zt::MotionTest {
 protected:
  // The drive's axis over the simulator, standing at a TRUE 90 degrees
  // (axis step 0 at the linkage's 49.9995388417 mm, the independent
  // model's distance of 90 degrees): its lower limit (the coarse home) at
  // and below 1.0 mm (step -61731), its fine home sensor over 0.7..0.8 mm
  // (steps -62110..-61984), its upper limit at and above 53.0 mm (step
  // 3781); the controller backs off 500 steps after every stop on a switch.
  // hardware.cnf starts with stale limits (range1 1.0 55.0, HomePos1 2.0).
  std::unique_ptr<CtlSim> StartAt90() {
    Configure();
    ConfigureStages();
    HardwareCnfPut("Hardware", "BaseType", "rqv-500");
    HardwareCnfPut("ManualAngle", "adjust", "1 0");
    HardwareCnfPut("Angle", "motor1", "1259.84251969 0.009 8.0 5 0");
    HardwareCnfPut("Angle", "limits1", "62 63 1");
    HardwareCnfPut("Angle", "home1", "64 1");
    HardwareCnfPut("Angle", "motports1", "46 47 1");
    HardwareCnfPut("Angle", "range1", "1.0 55.0");
    HardwareCnfPut("Angle", "HomePos1", "2.0");
    const std::string path = Instrument();
    AddStageAxes(path, "1000");
    auto put = [&](const char* section, const char* key, const char* value) {
      platform::ProfileWriteString(section, key, value, path);
    };
    put("CtlSimMotors", "Axis11", "0x2E2F 0");
    put("CtlSimMotors", "Switch20", "62 0x2E2F -1000000 -61731 1");
    put("CtlSimMotors", "Switch21", "63 0x2E2F 3781 1000000 1");
    put("CtlSimMotors", "Switch22", "64 0x2E2F -62110 -61984 1");
    put("CtlSimMotors", "BackOff1", "0x2E2F");
    put("CtlSimLinkage", "Port", "0x2E2F");
    put("CtlSimLinkage", "StepsPerMm", "1259.84251969");
    put("CtlSimLinkage", "Distance0", "49.9995388417");
    // The Z stage's position is known, so that it can park for the home.
    std::vector<unsigned char> bytes(900, 0);
    RecordPutDouble(bytes.data() + 480, kMotorFileVersion);
    RecordPut32(bytes.data() + 500, 1000);
    RecordPut32(bytes.data() + 850 + 16, 1);
    std::FILE* f = std::fopen(home.file("motor_s.cnf").c_str(), "wb");
    if (f == nullptr) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    auto sim = std::make_unique<CtlSim>(
        home.path(), std::vector<std::string>{"--modulation", "closed", "--config", path});
    if (!sim->started()) return nullptr;
    const std::string reply = RunCommandBuffer("hardinit");
    EXPECT_EQ(reply, "OK") << sim->Log();
    if (reply != "OK" || CurrentAngleBase() != &RQV500Angle()) return nullptr;
    return sim;
  }
  static long RqvAxis(CtlSim& sim) {
    return std::strtol(sim.Control("axis 0x2E2F").c_str(), nullptr, 10);
  }

  void SetUp() override {
    MotionTest::SetUp();
    ResetTranslators();
    ResetPositioners();
  }
  void TearDown() override {
    zt::PutBackInitState();
    ResetTranslators();
    ResetPositioners();
    HardwareCnfPut("ManualAngle", "adjust", "1 0");
    RQV500Angle().Config();
    OfflineMode = 0;
    MotionTest::TearDown();
  }
};

// AngleToDis against the independent model to 1e-9 mm over the working
// range, and DisToAngle of the model's distances back to the angle within
// the bisection's 1e-6 degree.
TEST_F(RQV500Test, TheLinkageRoundTripsAgainstTheModel) {
  HardwareCnfPut("ManualAngle", "adjust", "1 0");
  RQV500Angle_Class& b = RQV500Angle();
  OfflineMode = 1;
  ASSERT_EQ(b.Config(), 1);
  const std::string out = RqvRun("/usr/bin/python3 " + zt::SourceDir() +
                                 "/tests/hardware/motion/fixtures/linkage_model.py 1 20 40 55 65 "
                                 "75 88.9 89.5 90 100 109");
  std::istringstream in(out);
  int count = 0;
  for (double angle = 0, dis = 0; in >> angle >> dis; ++count) {
    EXPECT_NEAR(b.AngleToDis(angle), dis, 1e-9) << angle;
    EXPECT_NEAR(b.DisToAngle(dis), angle, 1e-6) << angle;
  }
  EXPECT_EQ(count, 11) << out;
}

// "adjust" with 3 points and order 5: the order drops to 1 and only p0 is
// fitted, the least-squares constant through the offsets (their mean).
// An offset beyond half a degree refuses the whole correction.
TEST_F(RQV500Test, TheAngleCorrectionTable) {
  RQV500Angle_Class& b = RQV500Angle();
  OfflineMode = 1;
  HardwareCnfPut("ManualAngle", "adjust", "5 3 40 0.1 60 0.2 80 0.36");
  ASSERT_EQ(b.Config(), 1);
  EXPECT_EQ(b.angleCorrection.coefCount, 1);
  EXPECT_NEAR(b.angleCorrection.coef[0], (0.1 + 0.2 + 0.36) / 3, 1e-9);
  EXPECT_DOUBLE_EQ(b.angleCorrection.coef[1], 0);
  EXPECT_NEAR(b.Correction(70), (0.1 + 0.2 + 0.36) / 3, 1e-9);
  EXPECT_DOUBLE_EQ(b.Correction(89.5), 0);  // no correction near straight through
  // Four points and order 2: p0 and p1, the least-squares line.
  HardwareCnfPut("ManualAngle", "adjust", "2 4 40 0.1 50 0.2 60 0.3 70 0.4");
  ASSERT_EQ(b.Config(), 1);
  EXPECT_EQ(b.angleCorrection.coefCount, 2);
  EXPECT_NEAR(b.angleCorrection.coef[0], -0.3, 1e-7);
  EXPECT_NEAR(b.angleCorrection.coef[1], 0.01, 1e-9);
  HardwareCnfPut("ManualAngle", "adjust", "1 2 40 0.1 60 0.7");
  EXPECT_EQ(b.Config(), 0);
  EXPECT_DOUBLE_EQ(b.Correction(50), 0);
}

// Before the initialisation the angle reads 0.01 and is not declared; a
// raw jog leaves it undeclared until SetAngle says where the drive stands.
TEST_F(RQV500Test, AJoggedDriveHasNoDeclaredAngleUntilSetAngle) {
  HardwareCnfPut("ManualAngle", "adjust", "1 0");
  HardwareCnfPut("Angle", "range1", "1.0 55.0");
  HardwareCnfPut("Angle", "HomePos1", "20");
  RQV500Angle_Class& b = RQV500Angle();
  OfflineMode = 1;
  ASSERT_EQ(b.Config(), 1);
  b.declared = 0;
  SysInitUseMask = 0x3FFF;
  SysInitFlagRmv(0x3FFF);
  ASSERT_EQ(SysInitFlagsHave(0x3FFF), 0);
  EXPECT_DOUBLE_EQ(b.GetAngle(), 0.01);
  SysInitFlagAdd(0x3FFF);
  std::string text;
  b.BaseStatusText(text);
  EXPECT_NE(text.find("angle not declared"), std::string::npos) << text;
  EXPECT_EQ(b.Home(), 1);  // offline: the home declares it
  EXPECT_EQ(b.AngleDeclared(), 1);
  EXPECT_EQ(b.MoveSteps(100), 1);
  EXPECT_EQ(b.AngleDeclared(), 0);
  EXPECT_EQ(b.MoveAngle(60, 0, 0), 1);  // refused: the drive's angle is not known
  EXPECT_EQ(b.SetAngle(60), 1);
  EXPECT_EQ(b.AngleDeclared(), 1);
  EXPECT_NEAR(b.GetAngle(), 60, 1e-6);
  text.clear();
  b.BaseStatusText(text);
  EXPECT_EQ(text.rfind("Angle of Incidence = 60.00\xC2\xB0 ", 0), 0u) << text;
}

// Over the simulator: the drive stands at a true distance of 20 mm
// (about 63 degrees); its lower limit (the coarse home) is at 1.0 mm, its
// fine home sensor's upper edge at step -24189 (0.79998 mm), and the
// controller backs off 500 steps after each home stop, so the drive's home
// is at step -23689, 1.1968562500740383 mm: the [Angle] HomePos1 of the
// instrument. After "moveaoi(home)" and "moveaoi(65)" the simulator's true
// linkage angle agrees with 65 degrees within one step's angle.
TEST_F(RQV500Test, AHomeAndAMoveAgreeWithTheTrueLinkage) {
  Configure();
  ConfigureStages();
  HardwareCnfPut("Hardware", "BaseType", "rqv-500");
  HardwareCnfPut("ManualAngle", "adjust", "1 0");
  HardwareCnfPut("Angle", "motor1", "1259.84251969 0.009 8.0 5 0");
  HardwareCnfPut("Angle", "limits1", "62 63 1");
  HardwareCnfPut("Angle", "home1", "64 1");
  HardwareCnfPut("Angle", "motports1", "46 47 1");
  HardwareCnfPut("Angle", "range1", "1.0 55.0");
  HardwareCnfPut("Angle", "HomePos1", "1.1968562500740383");
  const std::string path = Instrument();
  AddStageAxes(path, "1000");
  auto put = [&](const char* section, const char* key, const char* value) {
    platform::ProfileWriteString(section, key, value, path);
  };
  put("CtlSimMotors", "Axis11", "0x2E2F 0");
  put("CtlSimMotors", "Switch20", "62 0x2E2F -1000000 -23937 1");
  put("CtlSimMotors", "Switch21", "63 0x2E2F 44094 1000000 1");
  put("CtlSimMotors", "Switch22", "64 0x2E2F -24300 -24189 1");
  put("CtlSimMotors", "BackOff1", "0x2E2F");
  put("CtlSimLinkage", "Port", "0x2E2F");
  put("CtlSimLinkage", "StepsPerMm", "1259.84251969");
  put("CtlSimLinkage", "Distance0", "20");
  // The Z stage's position is known, so that it can park for the home.
  {
    std::vector<unsigned char> bytes(900, 0);
    RecordPutDouble(bytes.data() + 480, kMotorFileVersion);
    RecordPut32(bytes.data() + 500, 1000);
    RecordPut32(bytes.data() + 850 + 16, 1);
    std::FILE* f = std::fopen(home.file("motor_s.cnf").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  CtlSim sim(home.path(), {"--modulation", "closed", "--config", path});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim.Log();
  RQV500Angle_Class& b = RQV500Angle();
  ASSERT_EQ(CurrentAngleBase(), &b);
  // The drive's record (0 steps) was read back with the motor position
  // file; the home finds where the drive really stands.
  ASSERT_EQ(RunCommandBuffer("moveaoi(home)"), "OK") << sim.Log();
  EXPECT_EQ(b.AngleDeclared(), 1);
  ASSERT_EQ(RunCommandBuffer("moveaoi(65)"), "OK") << sim.Log();
  const double truth = RqvField(sim.Control("state"), "linkage=");
  const double stepAngle = 65 - b.DisToAngle(b.AngleToDis(65) - 1 / b.stepsPerMm);
  ASSERT_GT(stepAngle, 0);
  EXPECT_NEAR(truth, 65, stepAngle) << sim.Control("state");
  EXPECT_NEAR(b.GetAngle(), 65, stepAngle);
  // The Z stage went back where it stood before the home.
  EXPECT_EQ(std::strtol(sim.Control("axis 0x4647").c_str(), nullptr, 10), 1000);
}

// The limit search from 90 degrees finds the drive's fine home, where
// the drive stands backed off its sensor (step -61484 of the axis), and
// its upper limit backed off by 500 steps (step 3281): each distance
// within one step of the simulator's truth (the count of the stops may
// differ by one), written to hardware.cnf, and the drive ends at a true 90
// degrees within one step's angle.
TEST_F(RQV500Test, TheLimitSearchFindsTheTrueHomeAndUpperLimit) {
  auto sim = StartAt90();
  ASSERT_TRUE(sim);
  RQV500Angle_Class& b = RQV500Angle();
  ASSERT_EQ(b.FindLimits(), 1) << sim->Log();
  const double d90 = 49.9995388417, step = 1 / b.stepsPerMm;
  EXPECT_NEAR(b.homeDis, d90 - 61484 * step, 1.01 * step);
  EXPECT_DOUBLE_EQ(b.lowerDis, b.homeDis);
  EXPECT_NEAR(b.upperDis, d90 + 3281 * step, 1.01 * step);
  double lo = 0, hi = 0, homePos = 0;
  ASSERT_EQ(std::sscanf(HardwareCnfGetS("Angle", "Range1", "").c_str(), "%lf %lf", &lo, &hi), 2);
  ASSERT_EQ(std::sscanf(HardwareCnfGetS("Angle", "HomePos1", "").c_str(), "%lf", &homePos), 1);
  EXPECT_NEAR(lo, b.lowerDis, 1e-6);
  EXPECT_NEAR(hi, b.upperDis, 1e-6);
  EXPECT_NEAR(homePos, b.homeDis, 1e-6);
  const double stepAngle = 90 - b.DisToAngle(b.AngleToDis(90) - step);
  EXPECT_NEAR(RqvField(sim->Control("state"), "linkage="), 90, 2 * stepAngle)
      << sim->Control("state");
  EXPECT_EQ(b.AngleDeclared(), 1);
}

// The stop counts hold the drive (and the Z stage) where it stands: a
// move is not sent while they are raised. With the upper limit switched
// off (LimitModeSet(1, 0)) the drive passes it; in the normal mode the
// upper limit stops the drive and the move reports it. The baseline
// without probes goes to 90 degrees and locks nothing.
TEST_F(RQV500Test, TheLockHoldsTheDriveAndTheLimitModePassesTheUpperLimit) {
  auto sim = StartAt90();
  ASSERT_TRUE(sim);
  RQV500Angle_Class& b = RQV500Angle();
  // The limit search puts the stale distances right and homes the drive.
  ASSERT_EQ(b.FindLimits(), 1) << sim->Log();
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  b.LockCountsSet(1, 1);
  EXPECT_EQ(b.LockActive(), 1);
  const long before = RqvAxis(*sim);
  const std::size_t moves = sim->LogLines("> 8001").size();
  EXPECT_EQ(b.MoveAngle(60, 0, 0), 0);
  EXPECT_EQ(RqvAxis(*sim), before);
  EXPECT_TRUE(z->motor.StopAxis1Active());
  EXPECT_EQ(sim->LogLines("> 8001").size(), moves);
  b.LockCountsSet(0, 0);
  EXPECT_EQ(b.LockActive(), 0);
  EXPECT_FALSE(z->motor.StopAxis1Active());
  EXPECT_EQ(b.MoveAngle(88, 0, 0), 0);
  EXPECT_NE(RqvAxis(*sim), before);
  // 94 degrees lies beyond the upper limit (53.0 mm, about 93.1 degrees).
  const long target = std::lround((b.AngleToDis(94) - 49.9995388417) * b.stepsPerMm);
  ASSERT_GT(target, 3781);
  b.LimitModeSet(1, 0);
  EXPECT_EQ(b.limitMode, 1);
  EXPECT_EQ(b.MoveAngle(94, 0, 0), 0);
  EXPECT_NEAR(RqvAxis(*sim), target, 1);
  b.LimitModeSet(0, 0);
  EXPECT_EQ(b.limitMode, 0);
  EXPECT_EQ(b.MoveAngle(88, 0, 0), 0);
  b.noPositionCheck = 1;  // the safety range (40..90) would refuse 94
  EXPECT_EQ(b.MoveAngle(94, 0, 0), 1);
  EXPECT_EQ(RqvAxis(*sim), 3781 - 500);
  // Without focusing probes the straight-through baseline is the plain
  // move to 90 degrees, and nothing is locked for its end to release.
  b.noPositionCheck = 0;
  EXPECT_EQ(b.RtBaselinePrepare(), 0);
  EXPECT_EQ(b.LockActive(), 0);
  const double stepAngle = 90 - b.DisToAngle(b.AngleToDis(90) - 1 / b.stepsPerMm);
  EXPECT_NEAR(RqvField(sim->Control("state"), "linkage="), 90, 2 * stepAngle);
  const std::size_t sent = sim->LogLines("> 8001").size();
  EXPECT_EQ(b.RtBaselineEnd(), 0);
  EXPECT_EQ(sim->LogLines("> 8001").size(), sent);
}

}  // namespace
