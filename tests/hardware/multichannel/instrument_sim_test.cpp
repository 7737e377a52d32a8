// The multichannel instrument object against the controller simulator: the
// demonstration array instrument (ctlsim/demo-array/hardware.cnf) made the
// goniometer instrument ("htqq", base "gonio" on the goniometer axes of the
// scanning demonstration), SiO2 on Si (ctlsim/demo/sio2_on_si.mod) as its
// sample. The simulator's sample axis is the angle of incidence of every
// pixel's light; the truth of a point is the simulator's own sample model at
// the pixel's true wavelength and the axis's angle.
//
// Tolerances: the reduction's bars are one-sigma (the controller's
// coefficient errors propagated); every one of the 3 x 1017 values within
// five bars (a normal deviate beyond five fails one run in about 1e3 over
// 6102 values). Noiseless, the reduction gives the truth within the float
// resolution of the reply, held to 1e-3 degrees.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/hardware_state.h"
#include "core/ports.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "ctlsim/array/array_chain.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "hardware/calibration/drux_calib.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_menu.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/link/top/instrument_commands.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/motion/gonio.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/rqv500.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_init.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "model/optics/model.h"
#include "platform/menu.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/hardware/multichannel/tqq_gonio_fixture.h"
#include "tests/support/ctlsim.h"
#include "tests/support/test_paths.h"
#include "tests/support/ui_script.h"

namespace {

// The multichannel class and the status checks, beside the goniometer of
// the scanning demonstration (zt::kTqqGonio).
const char* const kInstrSimGonio[][3] = {
    {"Hardware", "EllipsometerClass", "htqq"},
    {"SystemStatus", "check0", "1 2 3 4 5 6"},
    {"SystemStatus", "warnmsg0", "Lamp intensity low"},
    {"SystemStatus", "failmsg0", "Lamp out"},
};

// The x-y translator of the scanning demonstration (10000 steps a cm,
// limits at +-10 cm, homed onto the lower ones with a 0.5 cm back-off).
const char* const kInstrSimTranslator[][3] = {
    {"Hardware", "Translation", "xy"},
    {"Translation", "basicmotor", "1"},
    {"Translation", "limits1", "42 41 1"},
    {"Translation", "limits2", "45 44 1"},
    {"Translation", "motports1", "60 61 -1"},
    {"Translation", "motports2", "62 63 -1"},
    {"CtlSimMotors", "Axis4", "0x3C3D 0"},
    {"CtlSimMotors", "Axis5", "0x3E3F 0"},
    {"CtlSimMotors", "Switch8", "42 0x3C3D -1000000 -105000 1"},
    {"CtlSimMotors", "Switch9", "41 0x3C3D 100000 1000000 1"},
    {"CtlSimMotors", "Switch10", "45 0x3E3F -1000000 -105000 1"},
    {"CtlSimMotors", "Switch11", "44 0x3E3F 100000 1000000 1"},
    {"CtlSimMotors", "BackOff1", "0x3C3D"},
    {"CtlSimMotors", "BackOff2", "0x3E3F"},
};

// The linear drive ("rqv-500") in place of the goniometer: its axis
// standing at a TRUE 90 degrees (axis step 0 at the linkage's
// 49.9995388417 mm, the drive's record), its lower limit at 1.0 mm and
// upper limit at 53.0 mm as the drive's range says.
const char* const kInstrSimLinearDrive[][3] = {
    {"Hardware", "BaseType", "rqv-500"},
    {"ManualAngle", "adjust", "1 0"},
    {"Angle", "motor1", "1259.84251969 0.009 8.0 5 0"},
    {"Angle", "limits1", "62 63 1"},
    {"Angle", "home1", "64 1"},
    {"Angle", "motports1", "46 47 1"},
    {"Angle", "range1", "1.0 53.0"},
    {"Angle", "HomePos1", "49.9995388417"},
    {"CtlSimMotors", "Axis11", "0x2E2F 0"},
    {"CtlSimMotors", "Switch20", "62 0x2E2F -1000000 -61731 1"},
    {"CtlSimMotors", "Switch21", "63 0x2E2F 3781 1000000 1"},
    {"CtlSimMotors", "Switch22", "64 0x2E2F -62110 -61984 1"},
    {"CtlSimLinkage", "Port", "0x2E2F"},
    {"CtlSimLinkage", "StepsPerMm", "1259.84251969"},
    {"CtlSimLinkage", "Distance0", "49.9995388417"},
};

// The multiple-angle base ("prul") in place of the goniometer, its stage
// on the simulator's axis 0x2E2F (2000 steps a unit): parked at step 0
// (2.5 units), its four mounts at the nominal positions 0, 0.412, 0.925
// and 2.125 units with the TRUE angles of incidence 45.01, 60.01, 75.01
// and 61.01 degrees (the actual angles the program is told), its limits
// well outside them.
const char* const kInstrSimPrul[][3] = {
    {"Hardware", "BaseType", "prul"},
    {"PRUL", "Mode", "1"},
    {"PRUL", "Limits", "12 13 0"},
    {"PRUL", "Home", "24 0"},
    {"PRUL", "MotPorts", "46 47 1"},
    {"CtlSimMotors", "Axis11", "0x2E2F 0"},
    {"CtlSimMotors", "Switch20", "12 0x2E2F -1000000 -5500 0"},
    {"CtlSimMotors", "Switch21", "13 0x2E2F 500 1000000 0"},
    {"CtlSimPrul", "Port", "0x2E2F"},
    {"CtlSimPrul", "Positions", "-5000 45.01 -4176 60.01 -3150 75.01 -750 61.01"},
};

// The Z stage and the spot on the array's alignment channels for the
// multiple-angle base's height alignment (the set-up of the family's
// alignment tests): the sample's surface at a TRUE Z of 0.35 mm, the spot
// shifted by 5 per mm of height error (X = 1000 (z - 0.35) percent), noise
// 0.02 per element and revolution, the sample level.
const char* const kInstrSimHeight[][3] = {
    {"CtlSimMotors", "Axis8", "0x4647 3000"},
    {"CtlSimMotors", "Axis9", "0x4849 0"},
    {"CtlSimMotors", "Axis10", "0x4A4B 0"},
    {"CtlSimMotors", "Switch14", "52 0x4647 -1000000 0 1"},
    {"CtlSimMotors", "Switch15", "53 0x4647 15100 1000000 1"},
    {"ZStage", "motor1", "1000 0.003 10 2000 0"},
    {"ZStage", "range1", "0 15"},
    {"ZStage", "limits1", "52 53 1"},
    {"ZStage", "HomingDir", "-1 -1"},
    {"ZStage", "motports1", "70 71 -1"},
    {"ZStage", "mode", "3"},
    {"ZStage", "searchcoarse", "0.2"},
    {"ZStage", "searchfine", "0.001 0.001"},
    {"CtlSimSample", "SurfaceZ", "0.35"},
    {"CtlSimQuad", "TiltPorts", "0x4849 0x4A4B"},
    {"CtlSimQuad", "TiltSteps", "10000"},
    {"CtlSimQuad", "K", "-5"},
    {"CtlSimQuad", "Spot", "0.5"},
    {"CtlSimQuad", "Signal", "10"},
    {"CtlSimQuad", "Noise", "0.02"},
    {"CtlSimQuad", "ZPort", "0x4647"},
    {"CtlSimQuad", "ZSteps", "1000"},
    {"CtlSimQuad", "ZWidth", "0.1"},
    {"CtlSimQuad", "ZEdge", "0.1"},
    {"CtlSimQuad", "ZShift", "5"},
    // The height alignment's record away from the focusing position: the
    // X signal, 0.4 mm at most a step, 0.0008 mm a percent (0.8 of the
    // error each step), one revolution a reading, aligned within 1 %.
    {"PRUL", "AutoAlignBackDet", "1 0.4 2.0 0.0008 1 1"},
};

// The multiple-angle base as a fresh start has it, its record out of the
// motor file, around a test that uses it.
struct PrulBack {
  PrulBack() { PutBack(); }
  ~PrulBack() {
    MotorFileUnregister("PRUL");
    PutBack();
  }
  PrulBack(const PrulBack&) = delete;
  PrulBack& operator=(const PrulBack&) = delete;
  static void PutBack() {
    PrulAngle_Class& p = PrulAngle();
    p.currentIndex = -1;
    for (int k = 0; k < 4; ++k) p.selected[k] = k == 0 ? 1 : 0, p.heightAlign[k] = 0;
    for (int k = 0; k < 3; ++k) p.autoAlign[k] = PrulAngle_Class::kAutoAlignDefaults[k];
    p.motor.refnum = p.motor.refsng = -1;
    p.motor.initsng = 0;
  }
};

class InstrumentSimTest : public zt::InitTest {
 protected:
  void SetUp() override {
    zt::InitTest::SetUp();
    zt::TqqPsgPutBack();
    ResetTqqAcquire();
    ResetTqqShutters();
    ResetTqqInit();
    ResetTqqCalFiles();
    ResetInstrument();
    // The base and the hardware an earlier test's initialisation found
    // (its load settings among them) would shape this one's menu.
    ResetAngleBases();
    // A translator an earlier test homed would think itself where that
    // test's simulator left it.
    ResetTranslators();
    ResetPositioners();
    HardwarePresence.~HardwarePresenceFlags();
    new (&HardwarePresence) HardwarePresenceFlags();
    minDelta_ = Models[CurrentModelIndex].options.MinDelta;
    Models[CurrentModelIndex].options.MinDelta = 0;
    const std::string demo = zt::SourceDir() + "/ctlsim/demo-array/hardware.cnf";
    config_ = home.file("hardware.cnf");
    zt::WriteFileBytes(config_, zt::ReadFileBytes(demo));
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
    for (const auto& k : zt::kTqqGonio) HardwareCnfPut(k[0], k[1], k[2]);
    for (const auto& k : kInstrSimGonio) HardwareCnfPut(k[0], k[1], k[2]);
    std::string error;
    ASSERT_TRUE(ctlsim::LoadArrayTruth(demo, &truth_, &error)) << error;
    PutBackGonio();
    savedRevs_ = ScanSettings.Revs;
    savedMapStyle_ = ScanSettings.MapStyle;
    const auto& m = ScanSettings;
    savedMap_ = {m.MapStart1, m.MapEnd1, m.MapBy1, m.MapStart2, m.MapEnd2, m.MapBy2};
    savedAng_[0] = AngStart, savedAng_[1] = AngEnd, savedAng_[2] = AngBy;
  }
  void TearDown() override {
    ports::RegisterHardware(nullptr);
    sim_.reset();
    DataSet_Delete(&ExpData[CurrentDataSlot]);
    MotorFileUnregister("polarizer");
    MotorFileUnregister(Gonio().tag);
    AttachGeneratorUnregister("multichannel");
    TqqPSG().polMotor.refnum = TqqPSG().polMotor.refsng = -1;
    TqqPSG().polMotor.initsng = 0;
    Models[CurrentModelIndex].options.MinDelta = minDelta_;
    ScanSettings.Revs = savedRevs_;
    ScanSettings.MapStyle = savedMapStyle_;
    auto& m = ScanSettings;
    m.MapStart1 = savedMap_[0], m.MapEnd1 = savedMap_[1], m.MapBy1 = savedMap_[2];
    m.MapStart2 = savedMap_[3], m.MapEnd2 = savedMap_[4], m.MapBy2 = savedMap_[5];
    AngStart = savedAng_[0], AngEnd = savedAng_[1], AngBy = savedAng_[2];
    InstrumentClassInUse = 0;
    InstrumentFamily = 0;
    PutBackGonio();
    ResetAngleBases();
    ResetTranslators();
    ResetPositioners();
    ResetInstrument();
    ResetTqqAcquire();
    ResetTqqShutters();
    ResetTqqInit();
    ResetTqqCalFiles();
    zt::TqqPsgPutBack();
    TqqSimulate = 0;
    TqqCoarsePol = 0;
    zt::InitTest::TearDown();
  }

  // The goniometer's bookkeeping where a fresh simulator's axes are.
  static void PutBackGonio() {
    GonioBase_Class& g = Gonio();
    g.sampleSteps = g.detectorSteps = 0;
    g.needsHome = 0;
    g.motor.refnum = g.motor.refsng = g.motor.refdbl = -1;
    g.motor.initsng = g.motor.initdbl = 0;
  }
  std::string SampleFile() const { return zt::SourceDir() + "/ctlsim/demo/" + sampleName_; }

  bool Start() {
    sim_ = std::make_unique<zt::CtlSim>(
        home.path(), std::vector<std::string>{"--config", config_, "--sample", SampleFile()});
    return sim_->started();
  }
  // The hardware menu as the window builds it: one line per item, pop-ups
  // in brackets with their items indented.
  static void MenuLines(HMENU menu, const std::string& indent, std::vector<std::string>* out) {
    for (const platform::MenuItemInfo& item : platform::GetMenuItems(menu)) {
      if (item.popup != nullptr) {
        out->push_back(indent + "[" + item.text + "]");
        MenuLines(item.popup, indent + "  ", out);
      } else if ((item.flags & platform::MF_SEPARATOR) != 0) {
        out->push_back(indent + "-");
      } else {
        const bool grey = (item.flags & platform::MF_GRAYED) != 0;
        out->push_back(indent + std::to_string(item.id) + " " + item.text +
                       (grey ? " (grey)" : ""));
      }
    }
  }
  std::vector<std::string> BuildMenu() {
    HMENU bar = platform::CreateMenu();
    HardwareMenuBuild(bar, 0);
    std::vector<std::string> lines;
    MenuLines(bar, "", &lines);
    platform::DestroyMenu(bar);
    return lines;
  }
  // Menu, initialisation and the calibration a perfect system calibration
  // finds (the true one, in the program's polarizer frame, declared).
  void ReadyToMeasure() {
    BuildMenu();
    ASSERT_EQ(InstrumentClassInUse.load(), 1);
    Remote(DDE_HardInit, "");
    ASSERT_EQ(Remote(DDE_HardStatus, "").substr(0, 6), "Init=1") << sim_->Log();
    TqqPSG_Class& g = TqqPSG();
    const double axisDeg = std::strtol(sim_->Control("axis 0x0405").c_str(), nullptr, 10) / 200.0;
    const double offset = axisDeg - static_cast<double>(TqqPolPos());
    g.Az1 = truth_.polAz - offset;
    g.Az3 = -truth_.anaAz;
    g.Az2 = truth_.anaAz - truth_.compAz;
    for (int i = 0; i < TqqChannels.count; ++i)
      g.Attn[i] = ctlsim::ArrayRetardance(truth_, TqqChannelWvl(i));
    for (int r = 0; r < kTqqGainRows; ++r)
      for (int k = 0; k < kTqqMaxChannels; ++k)
        g.dcOffset[r][k] = static_cast<float>(truth_.dark[r]);
    TqqWinEffects().winEffectsMode = 0;
    TqqWinEffects().offsetMode = 0;
    ASSERT_EQ(Remote(DDE_HardCal, "type=-1, notcal=0"), "OK");
  }
  std::string Scan(const std::string& args) { return Remote(DDE_SpectroScanAny, args); }
  // The simulator's own Psi and Delta of every channel with its sample axis
  // at an angle (the axis is put there for the question).
  std::vector<std::pair<double, double>> Truth(double angle) {
    EXPECT_EQ(sim_->Control("axis 0x0001 " + std::to_string(static_cast<int>(angle * 400))), "OK");
    const std::string r = sim_->Control("array pixels " + std::to_string(RceDetConfig.firstPix1) +
                                        " " + std::to_string(TqqChannels.count));
    std::vector<std::pair<double, double>> t;
    std::size_t at = 0;
    for (int i = 0; i < TqqChannels.count; ++i) {
      double psi = 0, delta = 0;
      EXPECT_EQ(std::sscanf(r.c_str() + at, "%lf %lf;", &psi, &delta), 2) << i;
      t.emplace_back(psi, delta);
      at = r.find(';', at) + 1;
    }
    EXPECT_NEAR(std::atof(r.c_str() + r.find("angle=") + 6), angle, 1e-9);
    return t;
  }
  int SimAxisSteps(const char* port) {
    return static_cast<int>(
        std::strtol(sim_->Control(std::string("axis ") + port).c_str(), nullptr, 10));
  }

  std::string config_;
  std::string sampleName_ = "sio2_on_si.mod";
  ctlsim::ArrayTruth truth_;
  std::unique_ptr<zt::CtlSim> sim_;
  double minDelta_ = 0;
  int savedRevs_ = 10;
  int savedMapStyle_ = 0;
  std::array<double, 6> savedMap_{};  // the translator grid
  double savedAng_[3] = {0, 0, 0};
};

TEST_F(InstrumentSimTest, HardinitBuildsTheMenuStatusTextAndReadsTheStatusRecords) {
  ASSERT_TRUE(Start());
  const std::vector<std::string> golden = {
      "[&File]",
      "  8000 View &Log File",
      "  8024 Add &Comment to Log File",
      "8001 &Initialize",
      "[&Acquire Data]",
      "  8002 &Align Sample",
      "  8003 &Calibrate System",
      "  8004 &Spectroscopic Scan",
      "  8005 &Dynamic Scan",
      "  8006 &R&&T Data",
      "[&Move]",
      "  8009 &Angle of Incidence",
      "  8010 &Polarizer",
      "  8011 &Translator (grey)",
      "[&Setup]",
      "  8022 &Angle of Incidence",
      "  8013 &Display Signal",
  };
  EXPECT_EQ(BuildMenu(), golden);
  EXPECT_EQ(InstrumentFamily.load(), 1);
  EXPECT_EQ(CurrentAngleBase(), static_cast<AngleBase_Class*>(&Gonio()));
  EXPECT_EQ(InstrumentStatusTextBuild(), "Hardware NOT Initialized");
  Remote(DDE_HardInit, "");
  ASSERT_EQ(Remote(DDE_HardStatus, "").substr(0, 6), "Init=1") << sim_->Log();
  const std::string text = InstrumentStatusTextBuild();
  EXPECT_EQ(text.rfind("Hardware Initialized ", 0), 0u) << text;
  EXPECT_NE(text.find("but NOT Calibrated"), std::string::npos) << text;
  EXPECT_NE(text.find("Polarizer = "), std::string::npos) << text;
  // The hardware window shows the instrument's text.
  EXPECT_EQ(HardwareStatusTextGet(), text);
  // The records are read and kept; nothing acts on them.
  const SystemStatusChecks& s = SystemStatus();
  EXPECT_EQ(s.loaded, 1);
  EXPECT_EQ(s.checks[0].values[0], 1);
  EXPECT_EQ(s.checks[0].values[5], 6);
  EXPECT_STREQ(s.checks[0].warning, "Lamp intensity low");
  EXPECT_STREQ(s.checks[0].failure, "Lamp out");
  EXPECT_STREQ(s.checks[1].warning, "");
}

// The menu's "Dynamic Scan" hands over to the family's dynamic acquisition
// (above the instrument, through the hardware port) after caching the
// base's angle and counting the selected pixels: before the
// initialisation the acquisition says the hardware is not initialised,
// after it (not calibrated) that a calibration comes first, and nothing is
// measured. Without the acquisition above, the entry says it is not there.
TEST_F(InstrumentSimTest, TheDynamicScanEntryStartsTheFamilysDynamicAcquisition) {
  ASSERT_TRUE(Start());
  BuildMenu();
  ports::RegisterHardware(&HardwareTopOwner());
  EXPECT_EQ(InstrumentObject()->InstrumentCommand(8005), 1);
  EXPECT_TRUE(BoxSeen("Hardware not initialized"));
  Remote(DDE_HardInit, "");
  ASSERT_EQ(Remote(DDE_HardStatus, "").substr(0, 6), "Init=1") << sim_->Log();
  TqqSelectChannels(-1);
  const auto dataReplies = [this] {
    const std::string state = sim_->Control("array state");
    return std::atoi(state.c_str() + state.find("data=") + 5);
  };
  const int data = dataReplies();
  InstrumentSettings.currentAngle = -1;
  EXPECT_EQ(InstrumentObject()->InstrumentCommand(8005), 1);
  EXPECT_TRUE(BoxSeen("Must perform a 'Normal' Calibration before acquiring data"));
  EXPECT_EQ(InstrumentSettings.currentAngle, CurrentAngleBase()->AngleGet());
  EXPECT_EQ(InstrumentSettings.selectedPixels, TqqChannels.count);
  EXPECT_EQ(dataReplies(), data);
  ports::RegisterHardware(nullptr);
  EXPECT_EQ(InstrumentObject()->InstrumentCommand(8005), 1);
  EXPECT_TRUE(BoxSeen("The dynamic scan of the multichannel instrument is not available"));
}

TEST_F(InstrumentSimTest, AClassOrBaseItDoesNotKnowLeavesTheItemsOut) {
  struct Case {
    const char* cls;
    const char* base;
    const char* opmode;
    bool items;
    AngleBase_Class* chosen;
  };
  const Case cases[] = {
      {"htqq", "GONIO", "2", true, &GonioB()}, {"HTQQ", "gonio", "", true, &Gonio()},
      {"htqq", "manual", "", true, nullptr},   {"htqq", "hexapod", "", false, nullptr},
      {"other", "gonio", "", false, nullptr},
  };
  for (const Case& c : cases) {
    HardwareCnfPut("Hardware", "EllipsometerClass", c.cls);
    HardwareCnfPut("Hardware", "BaseType", c.base);
    HardwareCnfPut("Angle", "opmode", c.opmode);
    ResetAngleBases();
    const std::vector<std::string> lines = BuildMenu();
    EXPECT_EQ(lines.size() > 3, c.items) << c.cls << " " << c.base;
    if (c.chosen != nullptr) {
      EXPECT_EQ(CurrentAngleBase(), c.chosen) << c.base;
    }
  }
}

TEST_F(InstrumentSimTest, SpectroscanMeasuresEveryPixelAtThreeAnglesWithinFiveBars) {
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  const std::string reply = Scan("angstart=65, angend=75, angby=5, revs=10");
  ASSERT_EQ(reply, "OK") << sim_->Log().substr(0, 2000);
  const DataSet& set = ExpData[CurrentDataSlot];
  const int n = TqqChannels.count;
  ASSERT_EQ(n, 1017);
  ASSERT_EQ(set.numPoints, 3 * n);
  EXPECT_EQ(SimAxisSteps("0x0001"), 75 * 400);  // the goniometer turned the sample axis
  for (int a = 0; a < 3; ++a) {
    const double angle = 65 + 5 * a;
    const std::vector<std::pair<double, double>> truth = Truth(angle);
    for (int i = 0; i < n; ++i) {
      const DataPoint& p = set.points[a * n + i];
      ASSERT_EQ(p.type, 0);
      ASSERT_NEAR(p.angle, angle, 1e-6);
      ASSERT_NEAR(p.wvl, TqqChannelWvl(i), 1e-3);
      ASSERT_LT(std::fabs(p.value1 - truth[i].first), 5 * p.sigma1) << a << " " << i;
      ASSERT_LT(std::fabs(std::remainder(p.value2 - truth[i].second, 360.0)), 5 * p.sigma2)
          << a << " " << i;
    }
  }
  const std::string line = set.methodLine;
  EXPECT_EQ(line.find("DRUXmethod["), 0u) << line;
  EXPECT_EQ(line.find("DRUXmethod[", 1), std::string::npos) << line;
}

// "translatorscan" over the simulator's x-y translator: one spectrum at
// each of the three grid points (x 0, 1, 2 cm at y 0.5), each point stamped
// with its position, the translator ending where the last one was measured
// (the simulator's axes: 10000 steps a cm); "xby=0" measures one column;
// an R-Theta grid is turned into the translator's X and Y.
// Without a translator the scan is refused and nothing is written.
TEST_F(InstrumentSimTest, TranslatorscanMeasuresASpectrumAtEveryGridPoint) {
  for (const auto& k : kInstrSimTranslator) HardwareCnfPut(k[0], k[1], k[2]);
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  const auto scan = [](const std::string& args) { return Remote(DDE_TranslatorScan, args); };
  ASSERT_EQ(scan("mapxy=1, xstart=0, xend=2, xby=1, ystart=0.5, yend=0.5, yby=1, angstart=70, "
                 "angend=70, revs=2"),
            "OK")
      << sim_->Log().substr(0, 2000);
  const DataSet& set = ExpData[CurrentDataSlot];
  const int n = TqqChannels.count;
  ASSERT_EQ(set.numPoints, 3 * n);
  int at[3] = {0, 0, 0};
  for (int i = 0; i < set.numPoints; ++i) {
    const DataPoint& p = set.points[i];
    const int x = static_cast<int>(std::lround(p.stamp));
    ASSERT_NEAR(p.stamp, x, 1e-6) << i;
    ASSERT_TRUE(x >= 0 && x <= 2) << p.stamp;
    ++at[x];
    ASSERT_NEAR(p.extra1, 0.5, 1e-6) << i;
    ASSERT_NEAR(p.angle, 70, 1e-6) << i;
  }
  EXPECT_EQ(at[0], n);
  EXPECT_EQ(at[1], n);
  EXPECT_EQ(at[2], n);
  EXPECT_EQ(SimAxisSteps("0x3C3D"), 20000);
  EXPECT_EQ(SimAxisSteps("0x3E3F"), 5000);
  EXPECT_EQ(std::string(set.methodLine).find("DRUXmethod["), 0u);
  // A step of 0: the one column at xstart, whatever xend says.
  ASSERT_EQ(scan("xstart=1, xend=5, xby=0, ystart=-1, yend=0, yby=1, angstart=70, angend=70, "
                 "revs=2"),
            "OK");
  EXPECT_EQ(set.numPoints, 2 * n);
  EXPECT_EQ(SimAxisSteps("0x3C3D"), 10000);
  EXPECT_EQ(SimAxisSteps("0x3E3F"), 0);
  // An R-Theta grid on the x-y translator: R 2 cm at Theta 90 degrees is
  // X 0, Y 2; the points keep R and Theta.
  ASSERT_EQ(scan("maprt=1, rstart=2, rend=2, rby=0, tstart=90, tend=90, tby=0, angstart=70, "
                 "angend=70, revs=2"),
            "OK");
  ASSERT_EQ(set.numPoints, n);
  EXPECT_EQ(SimAxisSteps("0x3C3D"), 0);
  EXPECT_EQ(SimAxisSteps("0x3E3F"), 20000);
  EXPECT_NEAR(set.points[0].stamp, 2, 1e-6);
  EXPECT_NEAR(set.points[0].extra1, 90, 1e-6);
}

TEST_F(InstrumentSimTest, TranslatorscanWithoutATranslatorIsRefused) {
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  // The set may hold an earlier test's points: the refusal adds none.
  const int before = ExpData[CurrentDataSlot].numPoints;
  const std::string reply =
      Remote(DDE_TranslatorScan, "xstart=0, xend=2, xby=1, angstart=70, angend=70");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("translator"), std::string::npos) << reply;
  EXPECT_EQ(ExpData[CurrentDataSlot].numPoints, before);
}

TEST_F(InstrumentSimTest, OnlyTheSelectedChannelsAreMeasured) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(sim_->Control("array noise 0"), "OK");
  ReadyToMeasure();
  // The wavelength selection's mask: channels 300 to 349.
  TqqChanEnabled.fill(0);
  for (int i = 300; i < 350; ++i) TqqChanEnabled[static_cast<std::size_t>(i)] = 1;
  ASSERT_EQ(Scan("angstart=70, angend=70, revs=5"), "OK");
  const DataSet& set = ExpData[CurrentDataSlot];
  ASSERT_EQ(set.numPoints, 50);
  const std::vector<std::pair<double, double>> truth = Truth(70);
  for (int k = 0; k < 50; ++k) {
    const DataPoint& p = set.points[k];
    ASSERT_NEAR(p.wvl, TqqChannelWvl(300 + k), 1e-3);
    ASSERT_NEAR(p.value1, truth[300 + k].first, 1e-3) << k;
    ASSERT_NEAR(std::remainder(p.value2 - truth[300 + k].second, 360.0), 0.0, 1e-3) << k;
  }
  // The controller was asked for those channels alone.
  const std::vector<std::string> starts = sim_->LogLines("> B005");
  ASSERT_FALSE(starts.empty());
  EXPECT_NE(starts.back().find("selected=50"), std::string::npos) << starts.back();
}

TEST_F(InstrumentSimTest, RefusalsWriteNothing) {
  ASSERT_TRUE(Start());
  // Not initialised, then not calibrated.
  BuildMenu();
  EXPECT_EQ(Scan("angstart=70, angend=70"), "Error: Hardware not initialized");
  Remote(DDE_HardInit, "");
  ASSERT_EQ(Remote(DDE_HardStatus, "").substr(0, 6), "Init=1");
  EXPECT_EQ(Scan("angstart=70, angend=70"),
            "Error: Must perform a 'Normal' Calibration before acquiring data");
  ReadyToMeasure();
  ASSERT_EQ(Scan("angstart=70, angend=70, revs=3"), "OK");
  DataSet& set = ExpData[CurrentDataSlot];
  const int before = set.numPoints;
  ASSERT_GT(before, 0);
  const std::string line = set.methodLine;
  const int startsBefore = static_cast<int>(sim_->LogLines("> B005").size());
  struct Case {
    const char* args;
    const char* reply;
  };
  const Case cases[] = {
      {"angstart=65, angend=75, angby=0", "Error: The angle step (angby=) must be above 0"},
      {"angstart=65, angend=75, angby=-5", "Error: The angle step (angby=) must be above 0"},
      {"angstart=70, angend=70, type=99", "Error: Unknown data type 99 (type= 0 to 4)"},
      {"angstart=70, angend=70, type=-1", "Error: Unknown data type -1 (type= 0 to 4)"},
      {"angstart=nan, angend=70", "Error: The polarizer and angle options must be numbers"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.args), c.reply) << c.args;
    EXPECT_EQ(set.numPoints, before) << c.args;
    EXPECT_EQ(std::string(set.methodLine), line) << c.args;
  }
  EXPECT_EQ(static_cast<int>(sim_->LogLines("> B005").size()), startsBefore);
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// The simulator's intensities photometric (the sample's mean reflectance
// scales the light; noise and nonlinearity off, so that the reduction is
// exact): "r&tscan(baseline, type=4)" records pR's baseline straight
// through (the base at 90 degrees, where the sample's reflectance is its
// grazing one), one entry per selected pixel; the data pass at 45 degrees
// then gives every pixel r = pR(45) / pR(90) of the simulator's own model
// (a relative 1e-5: the baseline is stored in floats). A data pass without
// a baseline is refused; a baseline taken on the sample ("baselineonsample=
// 45") gives ratios of 1 at its angle; "type=9" measures uR, the last
// simple type.
TEST_F(InstrumentSimTest, RTScanDividesTheSampleByTheStraightThroughBaseline) {
  HardwareCnfPut("CtlSimArray", "Reflectance", "1");
  HardwareCnfPut("CtlSimArray", "Noise", "0");
  HardwareCnfPut("CtlSimArray", "Nonlinearity", "0");
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  const auto rt = [](const std::string& args) { return Remote(DDE_RTScanAny, args); };
  BaselineStore = BaselineStoreRec{};
  const std::string refused = rt("angstart=45, angend=45, revs=2");
  EXPECT_EQ(refused.rfind("Error: ", 0), 0u) << refused;
  EXPECT_NE(refused.find("No baseline data"), std::string::npos) << refused;
  // The simulator's pR of every channel at an angle; its axis is put there
  // for the question and back after it, so that the program's count holds.
  const auto photometry = [this](double angle) {
    const int kept = SimAxisSteps("0x0001");
    EXPECT_EQ(sim_->Control("axis 0x0001 " + std::to_string(static_cast<int>(angle * 400))), "OK");
    const std::string r =
        sim_->Control("array photometry " + std::to_string(RceDetConfig.firstPix1) + " " +
                      std::to_string(TqqChannels.count));
    std::vector<double> pR;
    std::size_t at = 0;
    for (int i = 0; i < TqqChannels.count; ++i) {
      double p = 0, sR = 0;
      EXPECT_EQ(std::sscanf(r.c_str() + at, "%lf %lf;", &p, &sR), 2) << r.substr(0, 200);
      pR.push_back(p);
      at = r.find(';', at) + 1;
    }
    EXPECT_EQ(sim_->Control("axis 0x0001 " + std::to_string(kept)), "OK");
    return pR;
  };
  const std::vector<double> grazing = photometry(90), at45 = photometry(45);
  ASSERT_EQ(rt("baseline, type=4, revs=2"), "OK") << sim_->Log().substr(0, 2000);
  EXPECT_EQ(SimAxisSteps("0x0001"), 90 * 400);
  const int n = InstrumentSettings.selectedPixels;
  ASSERT_GT(n, 0);
  EXPECT_EQ(BaselineStore.count, n);
  EXPECT_EQ(InstrumentSettings.rtType, 10);
  ASSERT_EQ(rt("angstart=45, angend=45, revs=2"), "OK");
  EXPECT_EQ(SimAxisSteps("0x0001"), 45 * 400);
  const DataSet& set = ExpData[CurrentDataSlot];
  ASSERT_EQ(set.numPoints, n);
  int checked = 0;
  for (int i = 0, k = 0; i < TqqChannels.count && k < set.numPoints; ++i) {
    if (TqqChanEnabled[static_cast<std::size_t>(i)] == 0) continue;
    const DataPoint& p = set.points[k++];
    ASSERT_EQ(p.type, 10);
    ASSERT_NEAR(p.wvl, TqqChannelWvl(i), 1e-2);
    ASSERT_NEAR(p.angle, 45, 1e-6);
    const double expected =
        at45[static_cast<std::size_t>(i)] / grazing[static_cast<std::size_t>(i)];
    ASSERT_NEAR(p.value1, expected, 1e-5 * expected) << i << " at " << p.wvl;
    ++checked;
  }
  EXPECT_EQ(checked, n);
  EXPECT_EQ(HardwareActionDepth(), 0);
  // The baseline on the sample itself at 45 degrees: every ratio is 1.
  ASSERT_EQ(rt("baseline, baselineonsample=45, type=4, revs=2"), "OK");
  EXPECT_EQ(InstrumentSettings.rtRefSample, 1);
  EXPECT_EQ(SimAxisSteps("0x0001"), 45 * 400);
  ASSERT_EQ(rt("angstart=45, angend=45, revs=2"), "OK");
  ASSERT_EQ(set.numPoints, n);
  for (int k = 0; k < set.numPoints; ++k) ASSERT_NEAR(set.points[k].value1, 1, 1e-5) << k;
  ASSERT_EQ(rt("baseline, type=9, revs=2"), "OK");
  EXPECT_EQ(InstrumentSettings.rtType, 12);
  EXPECT_EQ(InstrumentSettings.rtRefSample, 0);
}

TEST_F(InstrumentSimTest, ALostLinkMidScanIsAnErrorAndKeepsThePointsSoFar) {
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  const int startsBefore = static_cast<int>(sim_->LogLines("> B005").size());
  // The simulator dies once the second angle's acquisition has started: the
  // first angle's spectrum is in by then. The reply to that start is held
  // until then, so the second spectrum cannot come in first however late
  // the killer runs.
  ASSERT_EQ(sim_->Control("hold 0xB005 1"), "OK");
  std::thread killer([this, startsBefore] {
    sim_->WaitForLog(
        [startsBefore](const std::string& log) {
          int n = 0;
          for (std::size_t at = log.find("\n> B005"); at != std::string::npos;
               at = log.find("\n> B005", at + 1))
            ++n;
          return n >= startsBefore + 2;
        },
        120);
    sim_->Kill();
  });
  const std::string reply = Scan("angstart=65, angend=75, angby=5, revs=10");
  killer.join();
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_EQ(HardwareActionDepth(), 0);  // the scan's action ended on this way out too
  const DataSet& set = ExpData[CurrentDataSlot];
  EXPECT_EQ(set.numPoints, TqqChannels.count);
  for (int i = 0; i < set.numPoints; ++i) ASSERT_NEAR(set.points[i].angle, 65.0, 1e-6);
  EXPECT_EQ(std::string(set.methodLine).find("DRUXmethod["), 0u);
}

}  // namespace

// The calibration entry over the link ("hardcal" naming only the angle):
// the azimuths set away from the truth and the instrument marked as not
// calibrated, so a scan is refused; "hardcal(ang=70)" turns the base to 70
// degrees and sweeps the polarizer over the default 20 points of 90
// degrees (one measurement each, at -45, -40.26, ..., +45 from its
// azimuth), then fits. The fitted azimuths are the simulator's true ones
// within three of their bars (90 % bars, 1.65 sigma: about five sigma, a
// false failure some 6e-7 for each), and the scan then runs.
TEST_F(InstrumentSimTest, HardcalThroughTheInstrumentSweepsAtItsAngleAndFindsTheTrueAzimuths) {
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  TqqPSG_Class& g = TqqPSG();
  const double az1 = g.Az1, az2 = g.Az2, az3 = g.Az3;
  g.Az1 += 2.5, g.Az2 -= 4, g.Az3 += 3;
  ASSERT_EQ(Remote(DDE_HardCal, "type=-1, notcal=1"), "OK");
  EXPECT_EQ(Scan("angstart=70, angend=70, revs=2"),
            "Error: Must perform a 'Normal' Calibration before acquiring data");
  const std::size_t before = sim_->LogLines("> B00D").size();
  const std::string reply = Remote(DDE_HardCalAny, "ang=70");
  EXPECT_EQ(reply.rfind("RCE Calibration:  MSE=", 0), 0u) << reply;
  EXPECT_EQ(SystemNotCalibrated.load(), 0);
  EXPECT_EQ(sim_->LogLines("> B00D").size() - before, 20u);
  EXPECT_NEAR(SimAxisSteps("0x0001") / 400.0, 70.0, 1e-6);
  EXPECT_EQ(g.pointsPerChannel, 20);
  EXPECT_LT(g.Az1Err, 0.01);
  EXPECT_NEAR(g.Az1, az1, 3 * g.Az1Err);
  EXPECT_NEAR(std::remainder(g.Az2 - az2, 180.0), 0, 3 * g.Az2Err);
  EXPECT_NEAR(std::remainder(g.Az3 - az3, 180.0), 0, 3 * g.Az3Err);
  // The instrument's calibration runs at the angle it was given, or not at
  // all: an angle outside the base's range moves and measures nothing.
  const std::size_t after = sim_->LogLines("> B00D").size();
  EXPECT_EQ(Remote(DDE_HardCalAny, "aoi=95"), "Error: hardcal: \"aoi=\" lies in 0 to 90 degrees");
  EXPECT_EQ(sim_->LogLines("> B00D").size(), after);
  EXPECT_EQ(SystemNotCalibrated.load(), 0);
  EXPECT_EQ(Scan("angstart=70, angend=70, revs=2"), "OK");
}

// The Spectroscopic Scan entry (8004) as a person uses it: the settings
// dialog (70 degrees, two revolutions), OK, the scan, and No to saving.
// Every selected pixel gets its point at 70 degrees and the set its
// method line; a Cancel of the dialog measures nothing.
TEST_F(InstrumentSimTest, TheSpectroscopicScanEntryRunsTheScanOfItsDialog) {
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  DataSet& set = ExpData[CurrentDataSlot];
  DataSet_Delete(&set);
  const std::size_t starts = sim_->LogLines("> B005").size();
  {
    zt::UiScript ui;
    ui.Dialog([](const platform::DialogRequest& r) {
      platform::SendMessage(r.dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(InstrumentObject()->InstrumentCommand(8004), 1);
  }
  EXPECT_EQ(set.numPoints, 0);
  EXPECT_EQ(sim_->LogLines("> B005").size(), starts);
  zt::UiScript ui;
  ui.Dialog([](const platform::DialogRequest& r) {
    EXPECT_EQ(r.template_name, "INSTRUMENT_HTQQ_ANG_SCAN_DLG");
    platform::SetDlgItemText(r.dialog, 3006, "70");
    platform::SetDlgItemText(r.dialog, 3007, "70");
    platform::SetDlgItemText(r.dialog, 3021, "2");
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  ui.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "Save experimental data?");
    return IDNO;
  });
  EXPECT_EQ(InstrumentObject()->InstrumentCommand(8004), 1);
  ASSERT_EQ(set.numPoints, TqqChannels.count);
  for (int i = 0; i < set.numPoints; ++i) ASSERT_NEAR(set.points[i].angle, 70.0, 1e-4) << i;
  EXPECT_EQ(ScanSettings.Revs, 2);
  EXPECT_NE(std::string(set.methodLine).find("DRUXmethod["), std::string::npos);
}

// The R&T Data entry (8006) as a person uses it: the settings dialog (p
// reflectance, baseline and data, 45 degrees, two revolutions), OK, the
// operator's sample out of the beam for the baseline, and both passes run: every pixel's ratio is
// pR(45) / pR(90) of the simulator's own model (noise off, a relative 1e-5 as above). The data only
// mode is closed until a baseline is stored.
TEST_F(InstrumentSimTest, TheRTDataEntryRunsTheBaselineAndTheDataOfItsDialog) {
  HardwareCnfPut("CtlSimArray", "Reflectance", "1");
  HardwareCnfPut("CtlSimArray", "Noise", "0");
  HardwareCnfPut("CtlSimArray", "Nonlinearity", "0");
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  BaselineStore = BaselineStoreRec{};
  const auto photometry = [this](double angle) {
    const int kept = SimAxisSteps("0x0001");
    EXPECT_EQ(sim_->Control("axis 0x0001 " + std::to_string(static_cast<int>(angle * 400))), "OK");
    const std::string r =
        sim_->Control("array photometry " + std::to_string(RceDetConfig.firstPix1) + " " +
                      std::to_string(TqqChannels.count));
    std::vector<double> pR;
    std::size_t at = 0;
    for (int i = 0; i < TqqChannels.count; ++i) {
      double p = 0, sR = 0;
      EXPECT_EQ(std::sscanf(r.c_str() + at, "%lf %lf;", &p, &sR), 2);
      pR.push_back(p);
      at = r.find(';', at) + 1;
    }
    EXPECT_EQ(sim_->Control("axis 0x0001 " + std::to_string(kept)), "OK");
    return pR;
  };
  const std::vector<double> grazing = photometry(90), at45 = photometry(45);
  zt::UiScript ui;
  ui.Dialog([](const platform::DialogRequest& r) {
    EXPECT_EQ(r.template_name, "INSTRUMENT_HTQQ_ANG_RT_SCAN_DLG");
    const HWND combo = platform::GetDlgItem(r.dialog, 3001);
    // The demonstration's compensator: the six simple types and its pair.
    EXPECT_EQ(platform::SendMessage(combo, CB_GETCOUNT, 0, 0), 8);
    EXPECT_FALSE(platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, 3038)));
    platform::UserSelect(combo, 3);  // "Refl, p-pol w/o Backside"
    platform::SetDlgItemText(r.dialog, 3006, "45");
    platform::SetDlgItemText(r.dialog, 3007, "45");
    platform::SetDlgItemText(r.dialog, 3021, "2");
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  ui.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "Move sample out of the beam to acquire baseline scan.");
    return IDOK;
  });
  EXPECT_EQ(InstrumentObject()->InstrumentCommand(8006), 1);
  EXPECT_EQ(InstrumentSettings.rtType, 10);
  const int n = InstrumentSettings.selectedPixels;
  ASSERT_GT(n, 0);
  EXPECT_EQ(BaselineStore.count, n);
  const DataSet& set = ExpData[CurrentDataSlot];
  ASSERT_EQ(set.numPoints, n);
  for (int i = 0, k = 0; i < TqqChannels.count && k < set.numPoints; ++i) {
    if (TqqChanEnabled[static_cast<std::size_t>(i)] == 0) continue;
    const DataPoint& p = set.points[k++];
    ASSERT_EQ(p.type, 10);
    ASSERT_NEAR(p.angle, 45, 1e-6);
    const double expected =
        at45[static_cast<std::size_t>(i)] / grazing[static_cast<std::size_t>(i)];
    ASSERT_NEAR(p.value1, expected, 1e-5 * expected) << i;
  }
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// The translator away from its park position (-5, -5 cm) when a
// translation scan starts: the base turns first to its translation-safe
// position (its park, 60 degrees), the translator then parks, and only
// after that does the base turn to the scan's angle and the grid start.
TEST_F(InstrumentSimTest, TranslatorscanParksTheTranslatorBeforeTheBaseTurns) {
  for (const auto& k : kInstrSimTranslator) HardwareCnfPut(k[0], k[1], k[2]);
  HardwareCnfPut("Translation", "ParkPos", "-5 -5 0");
  HardwareCnfPut("Angle", "ParkAng", "60 120");
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  Translator_Class* t = ActiveTranslator();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->PositionSafe(), 0);
  const int baseRef = Gonio().motor.refdbl;
  int sample = SimAxisSteps("0x0001");
  const std::size_t before = sim_->LogLines("> 8002 ").size();
  ASSERT_EQ(Remote(DDE_TranslatorScan,
                   "mapxy=1, xstart=1, xend=1, xby=1, ystart=0, yend=0, yby=1, angstart=70, "
                   "angend=70, revs=2"),
            "OK");
  // The two-axis moves in order ("> 8002 REF MODE STEPS1 STEPS2", relative
  // steps): the sample axis where the translator's first move happens, and
  // whether the base turned to the scan's angle only after it.
  const std::vector<std::string> moves = sim_->LogLines("> 8002 ");
  int sampleAtPark = -1, baseMovesAfterPark = 0;
  std::string parkMove;
  for (std::size_t i = before; i < moves.size(); ++i) {
    int ref = 0, mode = 0, a = 0, b = 0;
    ASSERT_EQ(std::sscanf(moves[i].c_str(), "> 8002 %d %x %d %d", &ref, &mode, &a, &b), 4)
        << moves[i];
    if (ref == baseRef) {
      sample += a;
      if (sampleAtPark >= 0) ++baseMovesAfterPark;
    } else if (sampleAtPark < 0) {
      sampleAtPark = sample;
      parkMove = StrPrintf("%d %d", a, b);
    }
  }
  EXPECT_EQ(sampleAtPark, 60 * 400);
  EXPECT_EQ(parkMove, "-50000 -50000");  // from (0, 0) to (-5, -5) cm
  EXPECT_GE(baseMovesAfterPark, 1);
  EXPECT_EQ(ExpData[CurrentDataSlot].numPoints, TqqChannels.count);
  EXPECT_EQ(SimAxisSteps("0x3C3D"), 10000);
  EXPECT_EQ(SimAxisSteps("0x0001"), 70 * 400);
}

// Move > Angle of Incidence (8009) and Move > Polarizer (8010) as a person
// uses them, through the window's stage dialog: each shows where its
// device stands; an angle outside the base's range is named and the dialog
// stays open for another; OK moves, Cancel moves nothing.
TEST_F(InstrumentSimTest, TheMoveEntriesShowTheDeviceRefuseAnAngleOutOfRangeAndMove) {
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  struct TopOnPort {
    TopOnPort() { ports::RegisterHardware(&HardwareTopOwner()); }
    ~TopOnPort() { ports::RegisterHardware(nullptr); }
  } top;
  const auto text = [](const platform::DialogRequest& r, int id) {
    return platform::GetDlgItemTextS(r.dialog, id);
  };
  const int before = SimAxisSteps("0x0001");
  {
    zt::UiScript ui;
    ui.Dialog([](const platform::DialogRequest& r) {
      platform::SetDlgItemText(r.dialog, 203, "55");
      platform::UserClick(platform::GetDlgItem(r.dialog, IDCANCEL));
    });
    EXPECT_EQ(InstrumentObject()->InstrumentCommand(8009), 1);
  }
  EXPECT_EQ(SimAxisSteps("0x0001"), before);
  {
    zt::UiScript ui;
    ui.Dialog([&](const platform::DialogRequest& r) {
      EXPECT_EQ(r.template_name, "HARD_INCIDENCE_DLG");
      EXPECT_EQ(text(r, 203), StrPrintf("%.3f", before / 400.0));
      platform::SetDlgItemText(r.dialog, 203, "130");
      platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
      EXPECT_TRUE(platform::IsWindow(r.dialog));
      platform::SetDlgItemText(r.dialog, 203, "55");
      platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
    });
    ui.Box([](const platform::BoxRequest& b) {
      // The demonstration goniometer's switch range.
      EXPECT_EQ(b.text,
                "An angle of 130.00\xC2\xB0 is outside the vaild range of -50.00\xC2\xB0- "
                "120.00\xC2\xB0.");
      return IDOK;
    });
    EXPECT_EQ(InstrumentObject()->InstrumentCommand(8009), 1);
  }
  EXPECT_EQ(SimAxisSteps("0x0001"), 55 * 400);
  EXPECT_NEAR(InstrumentSettings.currentAngle, 55, 1e-9);
  const TqqPSG_Class& g = TqqPSG();
  zt::UiScript ui;
  ui.Dialog([&](const platform::DialogRequest& r) {
    EXPECT_EQ(r.template_name, "HARD_POLARIZER_DLG");
    EXPECT_EQ(text(r, 203), StrPrintf("%.3f", static_cast<double>(TqqPolPos()) - g.Az1));
    platform::SetDlgItemText(r.dialog, 203, "20");
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  EXPECT_EQ(InstrumentObject()->InstrumentCommand(8010), 1);
  EXPECT_NEAR(static_cast<double>(TqqPolPos()) - g.Az1, 20, 0.01);
}

// The simulator killed during an R&T data pass, once the second angle's
// acquisition has started: a lost-link error reply (no hang), the first
// angle's ratios kept, the hardware action ended and the set's R&T method
// line written.
TEST_F(InstrumentSimTest, ALostLinkMidRTScanIsAnErrorAndKeepsTheRatiosSoFar) {
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  BaselineStore = BaselineStoreRec{};
  ASSERT_EQ(Remote(DDE_RTScanAny, "baseline, type=4, revs=2"), "OK");
  const int n = BaselineStore.count;
  ASSERT_GT(n, 0);
  const int startsBefore = static_cast<int>(sim_->LogLines("> B005").size());
  // Each angle takes two acquisitions (a short settling one, then the
  // measurement): the third start is the second angle's. Its reply is held
  // until the simulator dies, so the scan cannot run on past it however
  // late the killer runs.
  ASSERT_EQ(sim_->Control("hold 0xB005 2"), "OK");
  std::thread killer([this, startsBefore] {
    sim_->WaitForLog(
        [startsBefore](const std::string& log) {
          int count = 0;
          for (std::size_t at = log.find("\n> B005"); at != std::string::npos;
               at = log.find("\n> B005", at + 1))
            ++count;
          return count >= startsBefore + 3;
        },
        120);
    sim_->Kill();
  });
  const std::string reply = Remote(DDE_RTScanAny, "angstart=45, angend=55, angby=5, revs=2");
  killer.join();
  // The link died at the held start, not past it.
  EXPECT_EQ(static_cast<int>(sim_->LogLines("> B005").size()), startsBefore + 3);
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_EQ(HardwareActionDepth(), 0);
  const DataSet& set = ExpData[CurrentDataSlot];
  ASSERT_EQ(set.numPoints, n);
  for (int i = 0; i < set.numPoints; ++i) {
    ASSERT_NEAR(set.points[i].angle, 45.0, 1e-6);
    ASSERT_EQ(set.points[i].type, 10);
  }
  EXPECT_EQ(std::string(set.rtMethodLine).find("RTmethod["), 0u) << set.rtMethodLine;
}

// "spectroscan(type=2)" on a uniaxial film whose optic axis is turned out of
// the plane of incidence (ctlsim/demo/uniaxial_on_si.mod), so that it mixes
// p and s light: the zones at +45, 0 and +90 degrees (and -45 with
// "highaccuracy") give every selected pixel three points, n AnE (code 18),
// then n Asp (20), then n Aps (19), each fitted from the pixel's zones. Every
// 25th pixel's ratios are the simulator's truth at its true wavelength and
// the angle within five one-sigma bars (the Jones fit's 90 % bars / 1.65 of
// the real and imaginary parts, from the records' errors, which the
// reduction takes from the simulated noise). 41 pixels x 6 values a scan at
// five sigma: a false failure about once in 3,500 runs of both scans.
// The Mueller types are refused with their reason and nothing is written.
TEST_F(InstrumentSimTest, TheAnisotropicTypeFindsTheUniaxialFilmsThreeRatios) {
  sampleName_ = "uniaxial_on_si.mod";
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  DataSet& set = ExpData[CurrentDataSlot];
  const int n = TqqChannels.count;
  for (const char* extra : {"", ", highaccuracy"}) {
    set.numPoints = 0;
    ASSERT_EQ(Scan(std::string("type=2, angstart=70, angend=70, revs=5") + extra), "OK")
        << extra << sim_->Log().substr(0, 2000);
    ASSERT_EQ(set.numPoints, 3 * n) << extra;
    int outside = 0;
    for (int i = 0; i < n; i += 25) {
      const std::string truth =
          sim_->Control("array aniso " + std::to_string(RceDetConfig.firstPix1 + i));
      double t[6] = {};
      ASSERT_EQ(std::sscanf(truth.c_str(), "%lf %lf;%lf %lf;%lf %lf", &t[0], &t[1], &t[2], &t[3],
                            &t[4], &t[5]),
                6)
          << truth;
      constexpr int kCodes[3] = {18, 20, 19};
      for (int k = 0; k < 3; ++k) {
        const DataPoint& p = set.points[k * n + i];
        ASSERT_EQ(p.type, kCodes[k]) << i;
        ASSERT_NEAR(p.wvl, TqqChannelWvl(i), 1e-3) << i;
        ASSERT_NEAR(p.angle, 70, 1e-6) << i;
        if (!(std::fabs(p.value1 - t[2 * k]) <= 5 * p.sigma1) ||
            !(std::fabs(std::remainder(p.value2 - t[2 * k + 1], 360.0)) <= 5 * p.sigma2)) {
          ++outside;
          ADD_FAILURE() << extra << " pixel " << i << " type " << kCodes[k] << ": " << p.value1
                        << " +- " << p.sigma1 << ", " << p.value2 << " +- " << p.sigma2
                        << " against " << t[2 * k] << ", " << t[2 * k + 1];
        }
      }
    }
    EXPECT_EQ(outside, 0) << extra;
  }
  const int before = set.numPoints;
  for (const char* type : {"3", "4"}) {
    const std::string reply = Scan(std::string("type=") + type + ", angstart=70, angend=70");
    EXPECT_EQ(reply, std::string("Error: Data type ") + type +
                         " is not measured by this instrument: its Mueller elements mm14, mm24 "
                         "and mm34 need circularly polarized light, which the polarizer alone "
                         "does not give");
    EXPECT_EQ(set.numPoints, before);
  }
}

// The simulator's sample cell ([CtlSimArray] Windows, the truth: entrance
// 1.5 + 0.4 c and exit -0.7 + 0.9 c degrees, c = (10000/lambda)^2) on the
// goniometer, which has no discrete-angle correction: with noise and
// nonlinearity off, every pixel's Delta is the sample's plus both windows'
// retardances at its true wavelength, and its Psi the sample's, the closed
// form fixtures/window_bias.py checks against the full Jones chain; within
// 1e-4 degrees (the points hold floats). So the windows act in the chain and
// the program measures their effect until a correction takes it out.
TEST_F(InstrumentSimTest, TheSampleCellsWindowsAddTheirRetardancesToDelta) {
  HardwareCnfPut("CtlSimArray", "Windows", "1.5 0.4 -0.7 0.9");
  HardwareCnfPut("CtlSimArray", "Noise", "0");
  HardwareCnfPut("CtlSimArray", "Nonlinearity", "0");
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  ASSERT_EQ(Scan("angstart=70, angend=70, revs=2"), "OK") << sim_->Log().substr(0, 2000);
  const DataSet& set = ExpData[CurrentDataSlot];
  const int n = TqqChannels.count;
  ASSERT_EQ(set.numPoints, n);
  const std::vector<std::pair<double, double>> truth = Truth(70);
  double largest = 0;
  for (int i = 0; i < n; ++i) {
    const double b = 10000 / ctlsim::ArrayPixelWvl(truth_, RceDetConfig.firstPix1 + i);
    const double bias = (1.5 + 0.4 * b * b) + (-0.7 + 0.9 * b * b);
    const DataPoint& p = set.points[i];
    ASSERT_NEAR(p.value1, truth[i].first, 1e-4) << i;
    ASSERT_NEAR(std::remainder(p.value2 - truth[i].second - bias, 360.0), 0, 1e-4) << i;
    largest = std::max(largest, bias);
  }
  EXPECT_GT(largest, 5.0);  // the windows moved Delta by far more than the tolerance
}

// The Translation Scan entry (8007) as a person uses it: the settings
// dialog (an x-y grid of two points, 70 degrees, two revolutions), OK, and
// a spectrum at each point where the simulator's translator stands. Then,
// with a straight-through baseline stored, its R&T mode: at each point
// every pixel's p reflectance ratio is the simulator's own pR(45) /
// pR(90) (noise off, a relative 1e-5 as in the R&T scan's test), stamped
// with the point's position.
TEST_F(InstrumentSimTest, TheTranslationScanEntryRunsTheGridOfItsDialogInBothModes) {
  for (const auto& k : kInstrSimTranslator) HardwareCnfPut(k[0], k[1], k[2]);
  HardwareCnfPut("CtlSimArray", "Reflectance", "1");
  HardwareCnfPut("CtlSimArray", "Noise", "0");
  HardwareCnfPut("CtlSimArray", "Nonlinearity", "0");
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  BaselineStore = BaselineStoreRec{};
  DataSet& set = ExpData[CurrentDataSlot];
  DataSet_Delete(&set);
  const int n = TqqChannels.count;
  const auto grid = [](const platform::DialogRequest& r, const char* angle) {
    platform::SetDlgItemText(r.dialog, 8010, "0");
    platform::SetDlgItemText(r.dialog, 8011, "1");
    platform::SetDlgItemText(r.dialog, 8012, "1");
    platform::SetDlgItemText(r.dialog, 3013, "0");
    platform::SetDlgItemText(r.dialog, 3014, "0");
    platform::SetDlgItemText(r.dialog, 3015, "1");
    platform::SetDlgItemText(r.dialog, 3006, angle);
    platform::SetDlgItemText(r.dialog, 3007, angle);
    platform::SetDlgItemText(r.dialog, 3021, "2");
  };
  {
    zt::UiScript ui;
    ui.Dialog([&](const platform::DialogRequest& r) {
      EXPECT_EQ(r.template_name, "INSTRUMENT_HTQQ_ANG_TRANS_SCAN_DLG");
      EXPECT_FALSE(platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, 3036)));
      grid(r, "70");
      platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
    });
    ui.BoxAnswer(IDNO);  // "Save experimental data?"
    EXPECT_EQ(InstrumentObject()->InstrumentCommand(8007), 1);
    ASSERT_EQ(ui.boxes_seen.size(), 1u);
    EXPECT_EQ(ui.boxes_seen[0].text, "Save experimental data?");
  }
  ASSERT_EQ(set.numPoints, 2 * n) << sim_->Log().substr(0, 2000);
  for (int i = 0; i < set.numPoints; ++i) {
    ASSERT_NEAR(set.points[i].angle, 70, 1e-6) << i;
    ASSERT_NEAR(set.points[i].stamp, i < n ? 0 : 1, 1e-6) << i;
  }
  EXPECT_EQ(SimAxisSteps("0x3C3D"), 10000);
  EXPECT_EQ(std::string(set.methodLine).find("DRUXmethod["), 0u);
  // The simulator's pR of every channel at an angle (its axis put back).
  const auto photometry = [this](double angle) {
    const int kept = SimAxisSteps("0x0001");
    EXPECT_EQ(sim_->Control("axis 0x0001 " + std::to_string(static_cast<int>(angle * 400))), "OK");
    const std::string r =
        sim_->Control("array photometry " + std::to_string(RceDetConfig.firstPix1) + " " +
                      std::to_string(TqqChannels.count));
    std::vector<double> pR;
    std::size_t at = 0;
    for (int i = 0; i < TqqChannels.count; ++i) {
      double p = 0, sR = 0;
      EXPECT_EQ(std::sscanf(r.c_str() + at, "%lf %lf;", &p, &sR), 2);
      pR.push_back(p);
      at = r.find(';', at) + 1;
    }
    EXPECT_EQ(sim_->Control("axis 0x0001 " + std::to_string(kept)), "OK");
    return pR;
  };
  const std::vector<double> grazing = photometry(90), at45 = photometry(45);
  ASSERT_EQ(Remote(DDE_RTScanAny, "baseline, type=4, revs=2"), "OK");
  ASSERT_EQ(BaselineStore.count, InstrumentSettings.selectedPixels);
  zt::UiScript ui;
  ui.BoxAnswer(IDOK);  // "Replace existing Experimental Data?"
  ui.BoxAnswer(IDOK);  // the manual Z stage's shim
  ui.Dialog([&](const platform::DialogRequest& r) {
    grid(r, "45");
    EXPECT_TRUE(platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, 3009)));
    platform::UserClick(platform::GetDlgItem(r.dialog, 3036));
    EXPECT_FALSE(platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, 3009)));
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  ui.BoxAnswer(IDNO);
  EXPECT_EQ(InstrumentObject()->InstrumentCommand(8007), 1);
  ASSERT_EQ(ui.boxes_seen.size(), 3u);
  EXPECT_EQ(ui.boxes_seen[0].text, "Replace existing Experimental Data?");
  EXPECT_EQ(ui.boxes_seen[1].text, "Translate sample to center the beam on the detector iris");
  EXPECT_EQ(ui.boxes_seen[2].text, "Save experimental data?");
  const int m = InstrumentSettings.selectedPixels;
  ASSERT_EQ(set.numPoints, 2 * m);
  EXPECT_EQ(SimAxisSteps("0x0001"), 45 * 400);
  int at[2] = {0, 0};
  for (int x = 0; x < 2; ++x)
    for (int i = 0, k = 0; i < TqqChannels.count; ++i) {
      if (TqqChanEnabled[static_cast<std::size_t>(i)] == 0) continue;
      // Sorted by wavelength, the two positions' points of a pixel side
      // by side: find this pixel's point at x.
      const DataPoint* p = nullptr;
      for (int j = 0; j < set.numPoints && p == nullptr; ++j)
        if (std::fabs(set.points[j].wvl - TqqChannelWvl(i)) < 1e-2 &&
            std::lround(set.points[j].stamp) == x)
          p = &set.points[j];
      ASSERT_NE(p, nullptr) << i << " at x " << x;
      ASSERT_EQ(p->type, 10);
      ASSERT_NEAR(p->angle, 45, 1e-6);
      ASSERT_NEAR(p->extra1, 0, 1e-6);
      const double expected =
          at45[static_cast<std::size_t>(i)] / grazing[static_cast<std::size_t>(i)];
      ASSERT_NEAR(p->value1, expected, 1e-5 * expected) << i;
      ++at[x], ++k;
    }
  EXPECT_EQ(at[0], m);
  EXPECT_EQ(at[1], m);
  EXPECT_EQ(std::string(set.rtMethodLine).find("RTmethod["), 0u) << set.rtMethodLine;
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// The compensator's "Cross & Non-Polarized Refl." from the R&T Data entry:
// the four-position baseline straight through, then the sample at 45
// degrees. Five points per pixel whose truth is the simulator's own
// photometry: ARpp = pR(45) / pR(90), ARss = sR(45) / sR(90), mm11 their
// mean, and no cross-polarized light from the isotropic sample (ARps =
// ARsp = 0). The closed form behind it (the four positions' 4-omega
// coefficients give the p and s intensities whatever the analyzer,
// compensator and baseline mirror are) is checked in
// tests/hardware/multichannel/fixtures/rt_cross_reference.py. Noise off: a
// relative 1e-5 as the R&T scan's test, 1e-5 absolute for the zeros.
TEST_F(InstrumentSimTest, TheCrossAndNonPolarizedReflectanceFindsTheSamplesPAndSReflectances) {
  HardwareCnfPut("CtlSimArray", "Reflectance", "1");
  HardwareCnfPut("CtlSimArray", "Noise", "0");
  HardwareCnfPut("CtlSimArray", "Nonlinearity", "0");
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  ASSERT_NE(RceDetConfig.rceFlag, 0);
  BaselineStore = BaselineStoreRec{};
  const auto photometry = [this](double angle) {
    const int kept = SimAxisSteps("0x0001");
    EXPECT_EQ(sim_->Control("axis 0x0001 " + std::to_string(static_cast<int>(angle * 400))), "OK");
    const std::string r =
        sim_->Control("array photometry " + std::to_string(RceDetConfig.firstPix1) + " " +
                      std::to_string(TqqChannels.count));
    std::vector<std::pair<double, double>> ps;
    std::size_t at = 0;
    for (int i = 0; i < TqqChannels.count; ++i) {
      double p = 0, s = 0;
      EXPECT_EQ(std::sscanf(r.c_str() + at, "%lf %lf;", &p, &s), 2);
      ps.emplace_back(p, s);
      at = r.find(';', at) + 1;
    }
    EXPECT_EQ(sim_->Control("axis 0x0001 " + std::to_string(kept)), "OK");
    return ps;
  };
  const auto grazing = photometry(90), at45 = photometry(45);
  zt::UiScript ui;
  ui.Dialog([](const platform::DialogRequest& r) {
    const HWND combo = platform::GetDlgItem(r.dialog, 3001);
    platform::UserSelect(combo, 7);  // "Cross & Non-Polarized Refl."
    EXPECT_EQ(platform::SendMessage(combo, CB_GETITEMDATA, 7, 0), 34);
    platform::SetDlgItemText(r.dialog, 3006, "45");
    platform::SetDlgItemText(r.dialog, 3007, "45");
    platform::SetDlgItemText(r.dialog, 3021, "2");
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  ui.BoxAnswer(IDOK);  // the sample out of the beam for the baseline
  EXPECT_EQ(InstrumentObject()->InstrumentCommand(8006), 1);
  EXPECT_EQ(InstrumentSettings.rtType, 34);  // shown as chosen again
  const int n = InstrumentSettings.selectedPixels;
  ASSERT_GT(n, 0);
  EXPECT_EQ(BaselineStore.count, n);
  const DataSet& set = ExpData[CurrentDataSlot];
  ASSERT_EQ(set.numPoints, 5 * n) << sim_->Log().substr(0, 2000);
  const int mm11 = DataTypeCode("mm11");
  int checked = 0;
  for (int i = 0; i < TqqChannels.count; ++i) {
    if (TqqChanEnabled[static_cast<std::size_t>(i)] == 0) continue;
    const double pR =
        at45[static_cast<std::size_t>(i)].first / grazing[static_cast<std::size_t>(i)].first;
    const double sR =
        at45[static_cast<std::size_t>(i)].second / grazing[static_cast<std::size_t>(i)].second;
    int found = 0;
    for (int j = 0; j < set.numPoints; ++j) {
      const DataPoint& p = set.points[j];
      if (std::fabs(p.wvl - TqqChannelWvl(i)) > 1e-2) continue;
      ++found;
      ASSERT_NEAR(p.angle, 45, 1e-6);
      const double v = p.value1;
      if (p.type == mm11) {
        ASSERT_NEAR(v, 0.5 * (pR + sR), 1e-5 * (pR + sR)) << i;
      } else if (p.type == 38) {
        ASSERT_NEAR(v, pR, 1e-5 * pR) << i;
      } else if (p.type == 39) {
        ASSERT_NEAR(v, sR, 1e-5 * sR) << i;
      } else {
        ASSERT_TRUE(p.type == 40 || p.type == 41) << p.type;
        ASSERT_NEAR(v, 0, 1e-5) << i << " type " << p.type;
      }
    }
    ASSERT_EQ(found, 5) << i;
    ++checked;
  }
  EXPECT_EQ(checked, n);
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// Transmission on the linear drive, through the Spectroscopic Scan entry
// (8004) as a person uses it: the dialog (transmission, 55 to 70 degrees
// by 15, two revolutions), OK; for each angle the drive turns to 90
// degrees (the light straight through the glass slab; without a Z stage
// its move asks the operator to shim the sample) and the box "Orient the
// sample at ..." asks the operator to turn the sample by hand, which the
// test does (the simulator's "array orient") before it answers OK. Every
// pixel's point is the transmitted Psi and Delta ("Et") of the
// simulator's own model at the angle the sample was turned to, stamped
// with that angle, within five of the reduction's one-sigma bars (the
// tolerance, and the chance of a false failure, of the scan tests above).
TEST_F(InstrumentSimTest, TransmissionOnTheLinearDriveIsMeasuredStraightThroughAtEachAngle) {
  for (const auto& k : kInstrSimLinearDrive) HardwareCnfPut(k[0], k[1], k[2]);
  sampleName_ = "glass_slab.mod";
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  // The drive as a fresh start has it again afterwards, for the tests that
  // configure it themselves.
  struct DriveBack {
    ~DriveBack() {
      MotorFileUnregister("RQV-500");
      RQV500Angle_Class& d = RQV500Angle();
      d.~RQV500Angle_Class();
      new (&d) RQV500Angle_Class();
    }
  } driveBack;
  RQV500Angle_Class& drive = RQV500Angle();
  ASSERT_EQ(CurrentAngleBase(), &drive);
  ASSERT_EQ(drive.SetAngle(90), 1);  // declared where the drive stands
  const auto linkage = [this] {
    const std::string state = sim_->Control("state");
    return std::atof(state.c_str() + state.find("linkage=") + 8);
  };
  const auto transmitted = [this](double angle) {
    EXPECT_EQ(sim_->Control("array orient " + std::to_string(angle)), "OK");
    const std::string r = sim_->Control("array pixels " + std::to_string(RceDetConfig.firstPix1) +
                                        " " + std::to_string(TqqChannels.count));
    std::vector<std::pair<double, double>> t;
    std::size_t at = 0;
    for (int i = 0; i < TqqChannels.count; ++i) {
      double psi = 0, delta = 0;
      EXPECT_EQ(std::sscanf(r.c_str() + at, "%lf %lf;", &psi, &delta), 2) << i;
      t.emplace_back(psi, delta);
      at = r.find(';', at) + 1;
    }
    return t;
  };
  const auto truth55 = transmitted(55), truth70 = transmitted(70), normal = transmitted(0);
  // The slab's transmission at 70 degrees differs from that at normal
  // incidence by far more than the bars: the orientation is seen.
  EXPECT_GT(std::fabs(truth70[500].first - normal[500].first), 0.5);
  DataSet& set = ExpData[CurrentDataSlot];
  DataSet_Delete(&set);
  zt::UiScript ui;
  ui.Dialog([](const platform::DialogRequest& r) {
    platform::SetDlgItemText(r.dialog, 3006, "55");
    platform::SetDlgItemText(r.dialog, 3007, "70");
    platform::SetDlgItemText(r.dialog, 3008, "15");
    platform::SetDlgItemText(r.dialog, 3021, "2");
    platform::UserClick(platform::GetDlgItem(r.dialog, 3010));  // Transmission
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  // The operator's answers: the shim confirmed; the sample turned to the
  // angle a box asks for (and the drive seen straight through meanwhile).
  std::vector<std::string> boxes;
  const std::string orient = "Orient the sample at ";
  const auto operatorAnswers = [&](const platform::BoxRequest& b) {
    boxes.push_back(b.text);
    if (b.text.rfind(orient, 0) == 0) {
      EXPECT_NEAR(linkage(), 90, 0.05);
      const double angle = std::atof(b.text.c_str() + orient.size());
      EXPECT_EQ(sim_->Control("array orient " + std::to_string(angle)), "OK");
    }
    return IDOK;
  };
  for (int k = 0; k < 5; ++k) ui.Box(operatorAnswers);
  ui.BoxAnswer(IDNO);  // "Save experimental data?"
  EXPECT_EQ(InstrumentObject()->InstrumentCommand(8004), 1);
  EXPECT_EQ(InstrumentSettings.transmission, 1);
  // Without a Z stage every move of the drive to 90 degrees (the first one
  // at the scan's start) asks for the shim; each angle then asks for the
  // sample's orientation.
  const std::string shim = "Shim sample back out of beam path.";
  const std::vector<std::string> expected = {shim, shim,
                                             orient + "55.00\xC2\xB0 angle of incidence", shim,
                                             orient + "70.00\xC2\xB0 angle of incidence"};
  EXPECT_EQ(boxes, expected);
  const int n = TqqChannels.count;
  ASSERT_EQ(set.numPoints, 2 * n);
  for (int a = 0; a < 2; ++a) {
    const auto& truth = a == 0 ? truth55 : truth70;
    for (int i = 0; i < n; ++i) {
      const DataPoint& p = set.points[a * n + i];
      const auto& [psi, delta] = truth[static_cast<std::size_t>(i)];
      ASSERT_EQ(p.type, 3);  // Et
      ASSERT_NEAR(p.angle, a == 0 ? 55 : 70, 1e-6);
      ASSERT_LT(std::fabs(p.value1 - psi), 5 * p.sigma1) << a << " " << i;
      ASSERT_LT(std::fabs(std::remainder(p.value2 - delta, 360.0)), 5 * p.sigma2) << a << " " << i;
    }
  }
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// The sample cell's windows on the multiple-angle base, corrected by the
// base's window-effect records ([PRUL] WinEff%d). The simulator's TRUE
// windows (entrance 1.5 + 0.4 c, exit -0.7 + 0.9 c degrees of retardance,
// c = (10000/lambda)^2, fast axes in the plane of incidence) add
// 0.8 + 1.3 c to Delta and leave Psi (fixtures/window_bias.py); WinEff2,
// the 75-degree mount's record, says exactly that (Delta-offset mode 1,
// c0 0.8, c1 1.3, no analyzer term), WinEff0 says nothing. "spectroscan"
// at 45 and 75 degrees (the mounts' TRUE 45.01 and 75.01): noise off, the
// 75-degree spectrum is the sample's TRUE Psi and Delta within 1e-4
// degrees (the float resolution of the reply, as in the windows' own
// test) and the 45-degree one still carries the windows' bias, so the
// correction acts, by the mount. Noise on, every pixel at 75 degrees lies
// within five of its one-sigma bars (a false failure about once in 1e3
// runs over 2034 values).
TEST_F(InstrumentSimTest, TheMultipleAngleBasesWindowCorrectionGivesTheSamplesTruePsiAndDelta) {
  PrulBack prulBack;
  for (const auto& k : kInstrSimPrul) HardwareCnfPut(k[0], k[1], k[2]);
  HardwareCnfPut("CtlSimArray", "Windows", "1.5 0.4 -0.7 0.9");
  HardwareCnfPut("CtlSimArray", "Noise", "0");
  HardwareCnfPut("CtlSimArray", "Nonlinearity", "0");
  HardwareCnfPut("PRUL", "WinEff2", "1,0,1,0.8,1.3,0,0,0,0,0,0");
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  ASSERT_EQ(CurrentAngleBase(), &PrulAngle());
  // The sample's truth at a mount: the simulator's stage put there for
  // the question and back to the park position, where the program left it.
  const auto truthAt = [this](long steps, double angle) {
    EXPECT_EQ(sim_->Control("axis 0x2E2F " + std::to_string(steps)), "OK");
    const std::string r = sim_->Control("array pixels " + std::to_string(RceDetConfig.firstPix1) +
                                        " " + std::to_string(TqqChannels.count));
    EXPECT_EQ(sim_->Control("axis 0x2E2F 0"), "OK");
    std::vector<std::pair<double, double>> t;
    std::size_t at = 0;
    for (int i = 0; i < TqqChannels.count; ++i) {
      double psi = 0, delta = 0;
      EXPECT_EQ(std::sscanf(r.c_str() + at, "%lf %lf;", &psi, &delta), 2) << i;
      t.emplace_back(psi, delta);
      at = r.find(';', at) + 1;
    }
    EXPECT_NEAR(std::atof(r.c_str() + r.find("angle=") + 6), angle, 1e-9);
    return t;
  };
  const auto truth45 = truthAt(-5000, 45.01), truth75 = truthAt(-3150, 75.01);
  ASSERT_EQ(Scan("angstart=45, angend=75, angby=30, revs=2"), "OK") << sim_->Log().substr(0, 2000);
  EXPECT_EQ(PrulAngle().currentIndex, 2);
  const DataSet& set = ExpData[CurrentDataSlot];
  const int n = TqqChannels.count;
  ASSERT_EQ(set.numPoints, 2 * n);
  double largest = 0;
  for (int i = 0; i < n; ++i) {
    const double b = 10000 / ctlsim::ArrayPixelWvl(truth_, RceDetConfig.firstPix1 + i);
    const double bias = 0.8 + 1.3 * b * b;
    const auto u = static_cast<std::size_t>(i);
    const DataPoint& at45 = set.points[i];
    const DataPoint& at75 = set.points[n + i];
    ASSERT_NEAR(at45.angle, 45, 1e-6);
    ASSERT_NEAR(at75.angle, 75, 1e-6);
    ASSERT_NEAR(at45.value1, truth45[u].first, 1e-4) << i;
    ASSERT_NEAR(std::remainder(at45.value2 - truth45[u].second - bias, 360.0), 0, 1e-4) << i;
    ASSERT_NEAR(at75.value1, truth75[u].first, 1e-4) << i;
    ASSERT_NEAR(std::remainder(at75.value2 - truth75[u].second, 360.0), 0, 1e-4) << i;
    largest = std::max(largest, bias);
  }
  EXPECT_GT(largest, 5.0);  // the windows moved Delta by far more than the tolerance
  ASSERT_EQ(sim_->Control("array noise 25"), "OK");
  ASSERT_EQ(Scan("angstart=75, angend=75, revs=2"), "OK") << sim_->Log().substr(0, 2000);
  ASSERT_EQ(set.numPoints, n);
  for (int i = 0; i < n; ++i) {
    const DataPoint& p = set.points[i];
    const auto& [psi, delta] = truth75[static_cast<std::size_t>(i)];
    ASSERT_LT(std::fabs(p.value1 - psi), 5 * p.sigma1) << i;
    ASSERT_LT(std::fabs(std::remainder(p.value2 - delta, 360.0)), 5 * p.sigma2) << i;
  }
}

// The height alignment of the multiple-angle base's discrete angles, a
// table: the Spectroscopic Scan entry (8004) as a person uses it, one
// selected angle each time, the Z stage sent to the reference surface
// (0.42 mm, 0.07 mm above the TRUE 0.35) as the sample's stored height.
// At an angle whose height-alignment flag is set, the alignment runs
// before the spectrum and brings the sample to the TRUE height: the spot's
// X carries 20 x 0.02 = 0.4 % of noise in one revolution, so the end lies
// within (1 + 5 x 0.4) / 1000 = 0.003 mm of it (the tolerance of the
// alignment's own tests, a false failure about once in 1e6 runs), and that
// height is stored as the stage's alignment position. At an angle without
// the flag the stage stays at the stored height.
TEST_F(InstrumentSimTest, EachFlaggedDiscreteAngleAlignsTheHeightBeforeItsSpectrum) {
  PrulBack prulBack;
  for (const auto& k : kInstrSimPrul) HardwareCnfPut(k[0], k[1], k[2]);
  for (const auto& k : kInstrSimHeight) HardwareCnfPut(k[0], k[1], k[2]);
  ASSERT_TRUE(Start());
  ReadyToMeasure();
  ASSERT_EQ(CurrentAngleBase(), &PrulAngle());
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->Home(), 0);
  z->zeroThickness = 0.42;
  const auto simZ = [this] {
    const std::string q = sim_->Control("quad");
    return std::atof(q.c_str() + q.find(" z=") + 3);
  };
  DataSet& set = ExpData[CurrentDataSlot];
  const struct { int index, flag; } cases[] = {{0, 1}, {2, 1}, {1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    PrulAngle_Class& prul = PrulAngle();
    for (int k = 0; k < 4; ++k) {
      prul.selected[k] = k == c.index ? 1 : 0;
      prul.heightAlign[k] = k == c.index ? c.flag : 0;
    }
    z->alignPos[0] = 0.42, z->alignPos[1] = 0;
    DataSet_Delete(&set);
    zt::UiScript ui;
    ui.Dialog([](const platform::DialogRequest& r) {
      platform::SetDlgItemText(r.dialog, 3021, "2");
      platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
    });
    ui.BoxAnswer(IDNO);  // "Save experimental data?"
    EXPECT_EQ(InstrumentObject()->InstrumentCommand(8004), 1);
    EXPECT_EQ(set.numPoints, TqqChannels.count);
    EXPECT_EQ(prul.currentIndex, c.index);
    if (c.flag != 0) {
      EXPECT_NEAR(simZ(), 0.35, 0.003);
      EXPECT_NEAR(z->alignPos[0], simZ(), 1e-9);
    } else {
      EXPECT_NEAR(simZ(), 0.42, 1e-9);
    }
    EXPECT_EQ(HardwareActionDepth(), 0);
  }
}
