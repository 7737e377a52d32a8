// The sample alignment over the command interpreter against the
// simulator's quad detector: "hardalign" levels the sample to the
// simulator's TRUE tilt.
//
// The instrument: the motion fixture's goniometer and polarizer, a tilt
// stage of 10000 steps per degree on both axes (ports 0x4849, 0x4A4B,
// range -2..2, turned by 30 degrees, homed onto its lower limits at -2),
// a Z stage, and the quad detector of [CtlSimQuad]: K -5 per degree, spot
// half-width 0.5, signal 10, noise 0.02 per sample and revolution. The
// tolerance of the found tilt comes from fixtures/quad_tilt_tolerance.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/hard_cancel.h"
#include "data/data_set.h"
#include "core/remote_state.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/io_bit_set.h"
#include "hardware/link/link_state.h"
#include "hardware/link/service/firmware_update.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_wndproc.h"
#include "hardware/measurement/align/align_commands.h"
#include "hardware/measurement/align/align_procedure.h"
#include "hardware/measurement/align/z_align.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/loadlock/load_lock.h"
#include "hardware/motion/loadlock/sample_load.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "platform/draw/display_list.h"
#include "platform/message_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/win_types.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/support/port_fakes.h"

namespace {

using zt::CtlSim;

// sigma_e, sigma_X, sigma_tilt, tolerance (degrees).
constexpr double kAlignTolerance[] = {
#include "fixtures/quad_tilt_tolerance.inc"
};
constexpr double kAlignTiltTol = kAlignTolerance[3];

bool AlignHas(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The simulator's "quad" line: the stage's true tilt in sample axes.
bool AlignSimTilt(CtlSim& sim, double* tx, double* ty) {
  const std::string t = sim.Control("quad");
  const std::size_t at = t.find(" tilt=");
  return at != std::string::npos && std::sscanf(t.c_str() + at, " tilt=%lf,%lf", tx, ty) == 2;
}

class AlignSimTest : public zt::MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    PutBack();
  }
  void TearDown() override {
    HardCancelFlag = 1;
    zt::PutBackInitState();
    PutBack();
    MotionTest::TearDown();
  }
  static void PutBack() {
    ResetTranslators();
    ResetPositioners();
    ResetAlignState();
    LoadLockReset();
    platform::SetBoxResponder(nullptr);
  }

  std::string AlignInstrument(const std::string& firmware, int lampInput) {
    // Each set-up writes its files once, not once a key.
    platform::ProfileBatch batch;
    const std::string path = Instrument();
    auto put = [&](const char* section, const char* key, const std::string& value) {
      platform::ProfileWriteString(section, key, value.c_str(), path);
    };
    put("CtlSim", "Firmware", firmware);
    put("CtlSimMotors", "Axis8", "0x4647 3000");
    put("CtlSimMotors", "Axis9", "0x4849 0");
    put("CtlSimMotors", "Axis10", "0x4A4B 0");
    put("CtlSimMotors", "Switch14", "52 0x4647 -1000000 0 1");
    put("CtlSimMotors", "Switch15", "53 0x4647 15100 1000000 1");
    put("CtlSimMotors", "Switch16", "54 0x4849 -1000000 -20000 1");
    put("CtlSimMotors", "Switch17", "55 0x4849 21000 1000000 1");
    put("CtlSimMotors", "Switch18", "56 0x4A4B -1000000 -20000 1");
    put("CtlSimMotors", "Switch19", "57 0x4A4B 21000 1000000 1");
    if (lampInput) put("CtlSimMotors", "Input1", "60 1");
    put("CtlSimSample", "SurfaceZ", "0.35");
    put("CtlSimSample", "TiltX", "0.12");
    put("CtlSimSample", "TiltY", "-0.07");
    put("CtlSimQuad", "TiltPorts", "0x4849 0x4A4B");
    put("CtlSimQuad", "TiltSteps", "10000");
    put("CtlSimQuad", "TiltRotation", "30");
    put("CtlSimQuad", "K", "-5");
    put("CtlSimQuad", "Spot", "0.5");
    put("CtlSimQuad", "Signal", "10");
    put("CtlSimQuad", "Noise", "0.02");
    put("CtlSimQuad", "ZPort", "0x4647");
    put("CtlSimQuad", "ZSteps", "1000");
    put("CtlSimQuad", "ZWidth", "0.2");
    put("CtlSimQuad", "ZEdge", "0.1");
    if (lampInput) put("CtlSimQuad", "LampInput", "60 1");
    return path;
  }

  static void ConfigureAlign() {
    platform::ProfileBatch batch;
    HardwareCnfPut("ZStage", "motor1", "1000 0.003 10 2000 0");
    HardwareCnfPut("ZStage", "range1", "0 15");
    HardwareCnfPut("ZStage", "limits1", "52 53 1");
    HardwareCnfPut("ZStage", "HomingDir", "-1 -1");
    HardwareCnfPut("ZStage", "motports1", "70 71 -1");
    // The program speaks the controller's newest reply layouts.
    HardwareCnfPut("Hardware", "hardwareversion", "6.250 6.258");
    HardwareCnfPut("ZStage", "mode", "3");
    HardwareCnfPut("ZStage", "searchcoarse", "0.2");
    HardwareCnfPut("ZStage", "searchfine", "0.02 0.005");
    HardwareCnfPut("Hardware", "Align-Z", "1 -999 0 -1");
    HardwareCnfPut("SampleTilt", "motor1", "10000 0.003 10 2000 0");
    HardwareCnfPut("SampleTilt", "range1", "-2 2");
    HardwareCnfPut("SampleTilt", "range2", "-2 2");
    HardwareCnfPut("SampleTilt", "limits1", "54 55 1");
    HardwareCnfPut("SampleTilt", "limits2", "56 57 1");
    HardwareCnfPut("SampleTilt", "motports1", "72 73 -1");
    HardwareCnfPut("SampleTilt", "motports2", "74 75 -1");
    HardwareCnfPut("SampleTilt", "rotation", "30 0");
    HardwareCnfPut("SampleTilt", "mode", "3");
    HardwareCnfPut("SampleTilt", "searchfine", "0.001");
    HardwareCnfPut("SampleTilt", "searchrevs", "1 2");
  }

  std::unique_ptr<CtlSim> StartAligned(const std::string& firmware = "6258", int lamp = 0) {
    Configure();
    ConfigureAlign();
    auto sim = std::make_unique<CtlSim>(
        home.path(), std::vector<std::string>{"--config", AlignInstrument(firmware, lamp)});
    if (!sim->started()) return nullptr;
    const std::string reply = RunCommandBuffer("hardinit");
    EXPECT_EQ(reply, "OK") << sim->Log();
    if (reply != "OK" || CurrentPsg() == nullptr) return nullptr;
    // The quad signal is chopped at the reference harmonic the program reads.
    sim->Control("quad harmonic " + std::to_string(CurrentPsg()->HarmonicNorm));
    return sim;
  }

  // Runs "hardalign" and checks the stage against the simulator's truth.
  void ExpectAlignedAt(CtlSim& sim, double trueX, double trueY, const std::string& args = "") {
    const std::string reply = RunCommandBuffer("hardalign" + args);
    EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
    double tx = 0, ty = 0;
    ASSERT_TRUE(AlignSimTilt(sim, &tx, &ty));
    EXPECT_NEAR(tx, trueX, kAlignTiltTol) << reply;
    EXPECT_NEAR(ty, trueY, kAlignTiltTol) << reply;
    SampleTilt_Class* t = ActiveSampleTilt();
    ASSERT_NE(t, nullptr);
    // The stored alignment position is where the stage ended.
    EXPECT_NEAR(t->alignX, tx, 2e-4);
    EXPECT_NEAR(t->alignY, ty, 2e-4);
  }
};

}  // namespace

// The ring form (firmware 6258, the harmonic fit), the plain sample form
// (6257, the harmonic sums) and the controller's own amplitudes (below 6257,
// no samples) all lead the stage to the true tilt.
//
// The two sample forms reduce a signal D + e cos(h phi) per element to the
// closed form's coefficients: dc D and amplitude e / 2 (the PSG's harmonic
// scale times both). With the spot wholly on the detector the four e sum to
// the signal, 10. Each sample carries noise sigma 0.02 per revolution, so
// over n samples an amplitude's noise is at most 0.02 / sqrt(2 n), the sum of
// four 0.04 / sqrt(2 n), and a dc 0.02 / sqrt(n); the bounds are six of
// those (a false failure under 1e-8 each).
TEST_F(AlignSimTest, HardAlignFindsTheTrueTiltInEverySampleForm) {
  for (const char* firmware : {"6258", "6257", "6256"}) {
    SCOPED_TRACE(firmware);
    auto sim = StartAligned(firmware);
    ASSERT_TRUE(sim);
    ExpectAlignedAt(*sim, 0.12, -0.07);
    const DruxAlignProcedure_Class& p = DruxAlignProcedure();
    const bool samples = std::string(firmware) != "6256";
    EXPECT_EQ(p.samplesRead, samples ? 1 : 0);
    if (samples) {
      const double scale = CurrentPsg()->Harm.scale;
      const double sigma = 0.02 / std::sqrt(2.0 * CurrentPsg()->Timing.nscan);
      EXPECT_NEAR(p.quad[0] + p.quad[1] + p.quad[2] + p.quad[3], 0.5 * 10 * scale, 12 * sigma);
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(p.quad2[k], 0.5 * scale, 6 * std::sqrt(2.0) * sigma) << k;
    }
    sim.reset();
    zt::PutBackInitState();
    PutBack();
  }
}

// Twenty seeded noise sequences all end inside the stated tolerance, and a
// shifted truth is found again (the search follows the true value, not a
// remembered one).
TEST_F(AlignSimTest, SeededRunsStayInsideTheToleranceAndAShiftedTruthIsFound) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  for (int seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    sim->Control("quad seed " + std::to_string(seed));
    ExpectAlignedAt(*sim, 0.12, -0.07);
    // The next run starts from the centre again.
    const std::string moved = RunCommandBuffer("movetilter(x=0, y=0)");
    ASSERT_EQ(moved.rfind("OK", 0), 0u) << moved;
    ActiveSampleTilt()->NewAlignPos(0);
  }
  sim->Control("quad tiltx -0.21");
  sim->Control("quad tilty 0.15");
  ExpectAlignedAt(*sim, -0.21, 0.15);
}

// Without light (the lamp input off) a fast alignment gives up with its
// message and the stage goes back to its stored alignment position.
TEST_F(AlignSimTest, NoLightGivesInsufficientIntensityAndTheStoredPosition) {
  auto sim = StartAligned("6258", 1);
  ASSERT_TRUE(sim);
  sim->Control("in 60 0");
  ASSERT_EQ(RunCommandBuffer("movetilter(home)").rfind("OK", 0), 0u);
  ASSERT_EQ(RunCommandBuffer("movetilter(x=0.05, y=0.02)").rfind("OK", 0), 0u);
  SampleTilt_Class* t = ActiveSampleTilt();
  t->NewAlignPos(0);
  const std::string reply = RunCommandBuffer("hardalign(fast=1)");
  EXPECT_TRUE(AlignHas(reply, "Error: Insufficient intensity for Fast Auto Tilt Alignment."))
      << reply;
  double tx = 0, ty = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &tx, &ty));
  EXPECT_NEAR(tx, 0.05, 2e-4);
  EXPECT_NEAR(ty, 0.02, 2e-4);
  // With the lamp on again the same command finds the truth.
  sim->Control("in 60 1");
  ExpectAlignedAt(*sim, 0.12, -0.07, "(fast=1)");
}

// A cancel during the spiral search ends the alignment with the stage back
// at its stored position and the polarizer where the alignment found it.
TEST_F(AlignSimTest, CancelDuringTheSpiralRestoresTheSettings) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  sim->Control("quad tiltx 0.9");  // the spot misses the detector at the start
  const double polBefore = CurrentPsg()->PolAzimuth();
  std::atomic<bool> stop{false};
  std::thread canceller([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (AlignHas(HardwareStatusTextGet(), "(Coarse Search)")) {
        HardCancelFlag = 1;  // what "hardcancel" does
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const std::string reply = RunCommandBuffer("hardalign");
  stop = true;
  canceller.join();
  double tx = 0, ty = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &tx, &ty));
  EXPECT_NEAR(tx, 0.0, 2e-4) << reply;
  EXPECT_NEAR(ty, 0.0, 2e-4) << reply;
  EXPECT_NEAR(CurrentPsg()->PolAzimuth(), polBefore, 0.01);
  EXPECT_EQ(TiltAlignRunning.load(), 0);
}

// A simulator that dies during the search: the alignment ends with the
// lost-initialisation error, nothing hangs.
TEST_F(AlignSimTest, LostLinkEndsWithAnErrorAndNoHang) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  sim->Control("quad tiltx 0.9");
  std::atomic<bool> stop{false};
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (AlignHas(HardwareStatusTextGet(), "(Coarse Search)")) {
        sim->Kill();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const std::string reply = RunCommandBuffer("hardalign");
  stop = true;
  killer.join();
  EXPECT_EQ(reply.rfind("Error:", 0), 0u) << reply;
  EXPECT_TRUE(AlignHas(reply, "Error: Tilt align lost hardware initialization.")) << reply;
  EXPECT_NE(notinitall(), 0);
  EXPECT_EQ(TiltAlignRunning.load(), 0);
  ASSERT_NE(ActiveSampleTilt(), nullptr);
  EXPECT_EQ(ActiveSampleTilt()->positionState, kTiltPosInvalid);
}

// Malformed options are refused before anything moves.
TEST_F(AlignSimTest, BadOptionsAreRefused) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  const int readsBefore =
      std::atoi(sim->Control("quad").substr(sim->Control("quad").find("reads=") + 6).c_str());
  const struct {
    const char* command;
    const char* reply;
  } cases[] = {
      {"hardalign(pol=nan)", "Error: hardalign: pol= must be a number (got \"nan\")"},
      {"hardalign(alignpol=x)", "Error: hardalign: alignpol= must be a number (got \"x\")"},
      {"hardalign(fast=)", "Error: hardalign: fast= must be a number (got \"\")"},
      {"hardzalign(dl_align=x)", "Error: hardzalign: dl_align= must be a number (got \"x\")"},
      {"hardzalign(mode=inf)", "Error: hardzalign: mode= must be a number (got \"inf\")"},
      {"hardalign(alignfilter2=x)", "Error: hardalign: alignfilter2= must be a number (got \"x\")"},
      {"hardalign(domap=1,mapstep=nan)",
       "Error: hardalign: mapstep= must be a number (got \"nan\")"},
      {"hardzalign(fastrange=x)", "Error: hardzalign: fastrange= must be a number (got \"x\")"},
      {"hardzalign(fastrange1b=1mm)",
       "Error: hardzalign: fastrange1b= must be a number (got \"1mm\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunCommandBuffer(c.command), c.reply) << c.command;
  const std::string q = sim->Control("quad");
  EXPECT_EQ(std::atoi(q.substr(q.find("reads=") + 6).c_str()), readsBefore);
}

// "hardzalign" with the width measurement: the stage ends in the middle of
// the signal's plateau, at the simulator's TRUE surface height, and a
// shifted surface is found again. Tolerance: the edge search's step (the
// second searchfine number) plus three standard deviations of an edge,
// the signal's noise over the edge's slope (fixtures/z_plateau_tolerance.py).
TEST_F(AlignSimTest, HardZAlignFindsTheTrueSurfaceHeight) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  constexpr double kZTol[] = {
#include "fixtures/z_plateau_tolerance.inc"
  };
  for (double surface : {0.35, 0.6}) {
    SCOPED_TRACE(surface);
    sim->Control("quad surfacez " + std::to_string(surface));
    const std::string reply = RunCommandBuffer("hardzalign(findwidth=1)");
    EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
    ASSERT_NE(ActiveZStage(), nullptr);
    const std::string q = sim->Control("quad");
    const std::size_t at = q.find(" z=");
    ASSERT_NE(at, std::string::npos) << q;
    const double z = std::strtod(q.c_str() + at + 3, nullptr);
    EXPECT_NEAR(z, surface, kZTol[1]) << reply;
    EXPECT_NEAR(ActiveZStage()->alignPos[0], z, 2e-3);
  }
}

// A Z alignment at a given angle of incidence ("aoi=") first turns the
// goniometer there; the move succeeding (the base answers 0) goes on to the
// search, which finds the true surface as it does at the current angle.
TEST_F(AlignSimTest, HardZAlignAtAGivenAngleMovesThereAndFindsTheSurface) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  constexpr double kZTol[] = {
#include "fixtures/z_plateau_tolerance.inc"
  };
  sim->Control("quad surfacez 0.35");
  const std::string reply = RunCommandBuffer("hardzalign(findwidth=1, aoi=70)");
  EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
  EXPECT_FALSE(AlignHas(reply, "Problem configuring")) << reply;
  const std::string q = sim->Control("quad");
  const std::size_t at = q.find(" z=");
  ASSERT_NE(at, std::string::npos) << q;
  EXPECT_NEAR(std::strtod(q.c_str() + at + 3, nullptr), 0.35, kZTol[1]) << reply;
}

// The quad map: "hardalign(domap=1, ...)" records nine points at every
// point of the tilt grid (intensity at code 3000, the crosshair, the element
// pairs) and leaves the stage at its stored alignment position. Against the
// simulator's closed form: the spot, a square of half-width 0.5 centred at
// (-5 (x - 0.12), 5 (y + 0.07)), puts the fraction f(cx) f(cy) of the signal
// 10 on the detector (f the overlap of [c - 0.5, c + 0.5] with [-1, 1]); the
// intensity is the mean of the four elements' amplitudes, half their share:
// I = 10 f f / 8 times the harmonic scale. Noise: an element's amplitude
// varies by 0.02 / sqrt(2 n), the mean of four by half that; the bound is six
// of those plus 1e-3 for the stage's position (1e-4 degrees moves the spot
// by 5e-4 and I by at most 6.3e-4).
TEST_F(AlignSimTest, TheQuadMapRecordsNinePointsAtEveryGridPosition) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  SampleTilt_Class* t = ActiveSampleTilt();
  ASSERT_NE(t, nullptr);
  t->alignX = 0.1, t->alignY = 0.05;
  const std::string reply = RunCommandBuffer(
      "hardalign(domap=1,mapmin1=-0.1,mapmax1=0.3,mapmin2=-0.2,mapmax2=0.1,mapstep=0.1)");
  const DataSet& set = ExpData[CurrentDataSlot];
  ASSERT_EQ(set.numPoints, 5 * 4 * 9) << reply;
  EXPECT_STREQ(set.methodLine, "[Auto-Tilt Quad-Map, EllipsometerType=1]");
  const double scale = CurrentPsg()->Harm.scale;
  const double sigma = 0.02 / std::sqrt(2.0 * CurrentPsg()->Timing.nscan) / 2;
  auto f = [](double c) { return std::max(std::min(c + 0.5, 1.0) - std::max(c - 0.5, -1.0), 0.0); };
  int intensities = 0;
  for (int i = 0; i < set.numPoints; ++i) {
    const DataPoint& p = set.points[i];
    if (p.wvl != 3000.0f) continue;
    ++intensities;
    SCOPED_TRACE(std::to_string(p.time) + "," + std::to_string(p.stamp));
    const double expected = 10 * f(-5 * (p.time - 0.12)) * f(5 * (p.stamp + 0.07)) / 8 * scale;
    EXPECT_NEAR(p.value1, expected, 6 * sigma + 1e-3);
  }
  EXPECT_EQ(intensities, 20);
  double tx = 0, ty = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &tx, &ty));
  EXPECT_NEAR(tx, 0.1, 2e-4);
  EXPECT_NEAR(ty, 0.05, 2e-4);
}

// Z compensation: with SearchZCompensate "1 -1 0 1 0 0 0" (pivot M1 = -1,
// only the first tilt axis counts, M3 = 1), the Z stage follows the tilt by
// dZ = (tilt x - start x) (translator axis 1 - M1) pi/180 x 10 mm. After the alignment the stage's
// Z equals that closed form at the tilt reached, within the last correction (below searchfine,
// 0.001 degrees, so 1.8e-4 mm) and one Z motor step (0.001 mm), and Z is the stage's stored
// alignment height.
TEST_F(AlignSimTest, ZCompensationFollowsTheTiltChange) {
  HardwareCnfPut("SampleTilt", "SearchZCompensate", "1 -1 0 1 0 0 0");
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  ZStage_Class* z = ActiveZStage();
  SampleTilt_Class* t = ActiveSampleTilt();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(ActiveTranslator(), nullptr);
  const double lever = ActiveTranslator()->aGetPos(1) + 1;
  const auto simZ = [&] {
    const std::string q = sim->Control("quad");
    return std::strtod(q.c_str() + q.find(" z=") + 3, nullptr);
  };
  // A Z stage whose position is known, in the middle of its travel.
  ASSERT_NE(z->Home(), 0);
  ASSERT_NE(z->Move(3.0, z->CurPos(2), 0), 0);
  const double startZ = simZ();
  ASSERT_NEAR(startZ, 3.0, 1e-3);
  double tx0 = 0, ty0 = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &tx0, &ty0));
  ExpectAlignedAt(*sim, 0.12, -0.07);
  double tx = 0, ty = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &tx, &ty));
  const double expected = startZ + (tx - tx0) * lever * 3.14159265358979323846 / 180 * 10;
  EXPECT_NEAR(simZ(), expected, 1.8e-4 + 1e-3);
  EXPECT_GT(std::fabs(expected - startZ), 0.005) << "the tilt hardly changed: nothing shown";
  EXPECT_NEAR(z->alignPos[0], simZ(), 2e-3);
}

// XY compensation: with SearchXYCompensate "1 100 1 0 0 1" (lever K1 = 100
// plus a tenth of the sample's estimated thickness, each tilt axis moving
// its own translator axis) the translator follows the tilt change by
// (d tilt) L pi/180. After the alignment its sample position is that closed
// form at the tilt reached, within the last correction (below searchfine,
// 0.001 degrees: 1.8e-3 mm at this lever) and one translator step.
TEST_F(AlignSimTest, XYCompensationMovesTheTranslatorWithTheTilt) {
  HardwareCnfPut("SampleTilt", "SearchXYCompensate", "1 100 1 0 0 1");
  HardwareCnfPut("Hardware", "Translation", "xy");
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  // An x-y stage whose position is known, away from its range's ends.
  Translator1_Class& single = SingleTranslator();
  single.Configure("Translation", 0);
  ActiveTranslatorSet(&single);
  single.positionState = kTransReferenced;
  ASSERT_EQ(single.uMoveTo(1, 1, 0), 1);
  Translator_Class* tr = ActiveTranslator();
  ASSERT_NE(ActiveZStage(), nullptr);
  const double u1 = tr->uGetPos(1), u2 = tr->uGetPos(2);
  const double L = ActiveZStage()->thickness * 0.1 + 100;
  double tx0 = 0, ty0 = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &tx0, &ty0));
  ExpectAlignedAt(*sim, 0.12, -0.07);
  double tx = 0, ty = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &tx, &ty));
  const double rad = 3.14159265358979323846 / 180;
  const double tol1 = 1.8e-3 + std::fabs(tr->StepSize1());
  const double tol2 = 1.8e-3 + std::fabs(tr->StepSize2());
  EXPECT_NEAR(tr->uGetPos(1), u1 + (tx - tx0) * L * rad, tol1);
  EXPECT_NEAR(tr->uGetPos(2), u2 + (ty - ty0) * L * rad, tol2);
  EXPECT_GT(std::fabs((tx - tx0) * L * rad), 10 * tol1) << "the tilt hardly changed";
}

// The fast Z alignment starts at the stored alignment position and searches
// around it: after a normal alignment the surface is moved by +0.15 and then
// -0.05 mm, and "hardzalign(fast=1)" finds each again, in fewer readings than
// the full climb took. Tolerance: the simulated main detector has no noise,
// so the bracket's middle, never darker than its two ends, lies on the
// plateau's flat top, within ZWidth/2 - ZEdge/2 = 0.05 mm of the TRUE
// height, plus one motor step (0.001 mm).
TEST_F(AlignSimTest, FastZAlignFindsAShiftedSurfaceFromTheStoredPosition) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  const auto simZ = [&] {
    const std::string q = sim->Control("quad");
    const std::size_t at = q.find(" z=");
    return at == std::string::npos ? -1.0 : std::strtod(q.c_str() + at + 3, nullptr);
  };
  std::string reply = RunCommandBuffer("hardzalign");
  ASSERT_FALSE(AlignHas(reply, "Error")) << reply;
  ASSERT_NE(CurrentAutoAlign(), nullptr);
  const int fullReadings = CurrentAutoAlign()->adjustments;
  for (double surface : {0.5, 0.45}) {
    SCOPED_TRACE(surface);
    sim->Control("quad surfacez " + std::to_string(surface));
    reply = RunCommandBuffer("hardzalign(fast=1)");
    EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
    EXPECT_NEAR(simZ(), surface, 0.051) << reply;
    EXPECT_NEAR(ActiveZStage()->alignPos[0], simZ(), 2e-3);
    EXPECT_LT(CurrentAutoAlign()->adjustments, fullReadings);
  }
}

// The Z map: "hardzalign(domap=1, ...)" records the signal over the grid as
// points of wavelength code 3000 with the height as their time, and the
// stage goes back to its stored alignment position. Against the simulated
// plateau's closed form (centre 0.35, width 0.2, edge 0.1 mm: the light
// factor clamp((0.15 - |z - 0.35|) / 0.1, 0, 1)) every point's signal over
// the flat top's is that factor; the main detector has no simulated noise,
// so 1e-3 holds only the float storage and the signal's rounding.
TEST_F(AlignSimTest, TheZMapRecordsThePlateauOverItsGrid) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  ASSERT_NE(ActiveZStage(), nullptr);
  ActiveZStage()->alignPos[0] = 1.0;
  const std::string reply =
      RunCommandBuffer("hardzalign(domap=1,mapmin=0.1,mapmax=0.6,mapstep=0.05)");
  EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
  const DataSet& set = ExpData[CurrentDataSlot];
  ASSERT_EQ(set.numPoints, 11) << reply;
  EXPECT_EQ(std::string(set.methodLine).rfind("[Auto-Z ZStage-Map, EllipsometerType=1", 0), 0u);
  double top = 0;
  for (int i = 0; i < set.numPoints; ++i) top = std::max(top, double(set.points[i].value1));
  ASSERT_GT(top, 0);
  for (int i = 0; i < set.numPoints; ++i) {
    const DataPoint& p = set.points[i];
    SCOPED_TRACE(p.time);
    EXPECT_EQ(p.wvl, 3000.0f);
    EXPECT_NEAR(p.time, 0.1 + 0.05 * i, 1.1e-3);
    const double factor = std::clamp((0.15 - std::fabs(p.time - 0.35)) / 0.1, 0.0, 1.0);
    EXPECT_NEAR(p.value1 / top, factor, 1e-3);
  }
  const std::string q = sim->Control("quad");
  EXPECT_NEAR(std::strtod(q.c_str() + q.find(" z=") + 3, nullptr), 1.0, 2e-3);
}

// A fast Z alignment far from any light gives up at the edge of its range
// with the insufficient-intensity error and leaves the stage at its start.
TEST_F(AlignSimTest, FastZAlignWithoutLightNearTheStoredPositionEndsAtTheStart) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  std::string reply = RunCommandBuffer("hardzalign");
  ASSERT_FALSE(AlignHas(reply, "Error")) << reply;
  const double start = ActiveZStage()->alignPos[0];
  sim->Control("quad surfacez 10");
  reply = RunCommandBuffer("hardzalign(fast=1,fastrange=0.5)");
  EXPECT_TRUE(AlignHas(reply,
                       "Error: Insufficient intensity for Auto Alignment of Sample "
                       "Z-Stage."))
      << reply;
  EXPECT_NEAR(ActiveZStage()->alignPos[0], start, 2e-3);
}

// A simulator that dies during the Z climb: the Z alignment ends with its
// lost-initialisation error, nothing hangs.
TEST_F(AlignSimTest, ZAlignLostLinkEndsWithAnErrorAndNoHang) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  std::atomic<bool> stop{false};
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (AlignHas(HardwareStatusTextGet(), "Auto Aligning Z-Stage")) {
        sim->Kill();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const std::string reply = RunCommandBuffer("hardzalign(findwidth=1)");
  stop = true;
  killer.join();
  EXPECT_EQ(reply.rfind("Error:", 0), 0u) << reply;
  EXPECT_TRUE(AlignHas(reply, "Error: Z-Stage align lost hardware initialization.")) << reply;
  EXPECT_NE(notinitall(), 0);
  EXPECT_EQ(ZAlignRunning.load(), 0);
  ASSERT_NE(ActiveZStage(), nullptr);
  EXPECT_EQ(ActiveZStage()->positionState, kZPosInvalid);
}

// A manual Z alignment ("mode=0") runs until Esc; meanwhile the arrow
// keys, sent to the hardware window from another thread than the
// alignment's, jog the Z stage by its fine step (searchfine 0.02 mm, 20 of
// the simulator's 1000 steps per mm): the simulator's TRUE Z axis follows
// each key, and the stage's alignment position is where the jogs left it.
TEST_F(AlignSimTest, ArrowKeysDuringAManualZAlignmentJogTheSimulatorsZAxis) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  const auto simZ = [&] {
    const std::string q = sim->Control("quad");
    const std::size_t at = q.find(" z=");
    return at == std::string::npos ? -1e9 : std::strtod(q.c_str() + at + 3, nullptr);
  };
  const auto waitFor = [](const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  // A Z stage that was never homed refuses to move.
  ASSERT_NE(ActiveZStage(), nullptr);
  ASSERT_EQ(ActiveZStage()->Home(), 1);
  HardCancelFlag = 0;
  auto run = std::async(std::launch::async, [] { return RunCommandBuffer("hardzalign(mode=0)"); });
  ASSERT_TRUE(waitFor([] {
    return KbrdHookCount() > 0 && AlignHas(HardwareStatusTextGet(), "Manual: Align Z-Stage");
  })) << HardwareStatusTextGet();
  const double start = simZ();
  struct Jog {
    int vk;
    double expected;  // mm from the start
  };
  for (const Jog& j : {Jog{VK_RIGHT, 0.02}, Jog{VK_RIGHT, 0.04}, Jog{VK_LEFT, 0.02}}) {
    SCOPED_TRACE(j.expected);
    HardwareWndProc(nullptr, WM_KEYDOWN, static_cast<WPARAM>(j.vk), 0);
    EXPECT_TRUE(waitFor([&] { return std::fabs(simZ() - (start + j.expected)) < 5e-4; }))
        << simZ() - start;
  }
  EXPECT_EQ(ZAlignRunning.load(), 1);
  HardwareWndProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  const std::string reply = run.get();
  EXPECT_TRUE(AlignHas(reply, "Mode=0")) << reply;
  EXPECT_EQ(ZAlignRunning.load(), 0);
  EXPECT_EQ(KbrdHookCount(), 0);
  EXPECT_NEAR(simZ(), start + 0.02, 5e-4);
  ASSERT_NE(ActiveZStage(), nullptr);
  EXPECT_NEAR(ActiveZStage()->alignPos[0], simZ(), 2e-3);
}

// "loadlockload(doalign=1)" aligns the new sample once it is loaded: the
// stage ends at the simulator's TRUE tilt, as after "hardalign". Without
// "doalign" a remote load leaves the stage where it was. The load lock has
// no valves here and purges on time only (one second), so the test pays
// for the alignment, not for the purge.
TEST_F(AlignSimTest, LoadLockLoadWithDoalignLevelsTheSampleToTheTrueTilt) {
  HardwareCnfPut("loadlock", "waitconfig", "1 1 4500 -1 90");
  HardwareCnfPut("loadlock", "waittimes", "0 1 1");
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  ASSERT_NE(LoadLockFitted, 0);
  // The program's owner of the hardware port: the load lock reaches the
  // alignment above it through the port.
  zt::ScopedPort<HardwarePort> top(HardwareServiceOwner());
  platform::SetBoxResponder([](const platform::BoxRequest& r) {
    return r.flags & platform::kMbOkCancel ? IDOK : platform::DefaultBoxAnswer(r.flags);
  });
  std::string reply = RunCommandBuffer("loadlockload");
  EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
  double tx = 0, ty = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &tx, &ty));
  EXPECT_NEAR(tx, 0.0, 2e-4) << reply;
  EXPECT_NEAR(ty, 0.0, 2e-4) << reply;
  reply = RunCommandBuffer("loadlockload(doalign=1)");
  platform::SetBoxResponder(nullptr);
  EXPECT_TRUE(AlignHas(reply, "Sample Load is Complete")) << reply;
  EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
  ASSERT_TRUE(AlignSimTilt(*sim, &tx, &ty));
  EXPECT_NEAR(tx, 0.12, kAlignTiltTol) << reply;
  EXPECT_NEAR(ty, -0.07, kAlignTiltTol) << reply;
}

// An overloaded quad detector: with the light following the entrance slit
// (SlitRef) and a signal far above the overload threshold (QuadOverloadTest
// 50; the centred spot gives each element a quarter of 1000), the alignment
// closes the monochromator's slit until the elements are no longer all
// overloaded, still levels the sample to the TRUE tilt, and puts the slit
// back at its end. The simulator's DK242 slit is watched through the run.
// (The program's element value is the harmonic's amplitude times the
// harmonic scale, 1 here, and 0.5: 1000 / 4 / 2 = 125 at the alignment's
// slit of 2000 um.)
TEST_F(AlignSimTest, AnOverloadedQuadClosesTheSlitAndTheSlitComesBack) {
  HardwareCnfPut("Hardware", "Monochromator", "DK242");
  platform::ProfileWriteString("CtlSimQuad", "SlitRef", "2000", home.file("instrument.ini"));
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("quad signal 1000"), "OK");
  const auto slit = [&] {
    const std::string t = sim->Control("dk242");
    const std::size_t at = t.find("slit1=");
    return at == std::string::npos ? -1 : std::atoi(t.c_str() + at + 6);
  };
  const int before = slit();
  ASSERT_GT(before, 0);
  std::atomic<bool> stop{false};
  auto narrowest = std::async(std::launch::async, [&] {
    int least = before;
    while (!stop) {
      least = std::min(least, slit());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return least;
  });
  const std::string reply = RunCommandBuffer("hardalign");
  stop = true;
  const int least = narrowest.get();
  EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
  // At 2000 um each element reads 125 and at 1000 um 62.5, both above 50:
  // the slit halves at least twice.
  EXPECT_LE(least, 500) << "the slit was not closed as the overload asks";
  EXPECT_EQ(slit(), before);
  double tx = 0, ty = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &tx, &ty));
  EXPECT_NEAR(tx, 0.12, kAlignTiltTol) << reply;
  EXPECT_NEAR(ty, -0.07, kAlignTiltTol) << reply;
}

// An overloaded quad detector with a filter list: the alignment steps to the
// list's next filter before it touches the slit. The simulator's wheel passes
// 1 % at position 2 and all at position 1, so at signal 1000 each element
// reads 125 (overloaded, threshold 50) behind filter 1 and 1.25 behind filter
// 2, the level of the tolerance's own signal of 10. The wheel is watched
// through the run; at the end it is back where it stood.
TEST_F(AlignSimTest, AnOverloadedQuadStepsToTheNextAlignmentFilterAndTheFilterComesBack) {
  HardwareCnfPut("Hardware", "AlignFilter", "1 2 -1 -1");
  platform::ProfileWriteString("CtlSimQuad", "FilterTransmission", "1 1 0.01 1",
                               home.file("instrument.ini"));
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("quad signal 1000"), "OK");
  const auto transmission = [&] {
    const std::string t = sim->Control("quad");
    const std::size_t at = t.find("filtert=");
    return at == std::string::npos ? -1.0 : std::atof(t.c_str() + at + 8);
  };
  const double before = transmission();
  ASSERT_EQ(before, 1.0);
  std::atomic<bool> stop{false};
  auto darkest = std::async(std::launch::async, [&] {
    double least = before;
    while (!stop) {
      least = std::min(least, transmission());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return least;
  });
  const std::string reply = RunCommandBuffer("hardalign");
  stop = true;
  EXPECT_EQ(darkest.get(), 0.01) << "the overload did not bring in the list's next filter";
  EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
  EXPECT_EQ(transmission(), before);
  EXPECT_EQ(DruxAlignProcedure().filterStep, 1);
  double tx = 0, ty = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &tx, &ty));
  EXPECT_NEAR(tx, 0.12, kAlignTiltTol) << reply;
  EXPECT_NEAR(ty, -0.07, kAlignTiltTol) << reply;
}

// "alignfilter2=" replaces the list's second entry: with the configured list
// ending after filter 1, the command's own entry clears the overload.
TEST_F(AlignSimTest, TheCommandsAlignFilterEntryClearsTheOverload) {
  HardwareCnfPut("Hardware", "AlignFilter", "1 -1 -1 -1");
  platform::ProfileWriteString("CtlSimQuad", "FilterTransmission", "1 1 0.01 1",
                               home.file("instrument.ini"));
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("quad signal 1000"), "OK");
  const std::string reply = RunCommandBuffer("hardalign(alignfilter2=2)");
  EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
  EXPECT_EQ(DruxAlignProcedure().filterStep, 1);
  ASSERT_NE(CurMono, nullptr);
  EXPECT_EQ(CurMono->filter.alignFilter[1], 2.0);
  double tx = 0, ty = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &tx, &ty));
  EXPECT_NEAR(tx, 0.12, kAlignTiltTol) << reply;
  EXPECT_NEAR(ty, -0.07, kAlignTiltTol) << reply;
}

// The live quad view: while "hardalign" searches (the spot off the detector
// at the start), the frame the hardware window holds changes as readings
// arrive; Escape (the window's key) or Cancel (its command) ends the
// alignment with the view gone and the stage back at its stored position.
TEST_F(AlignSimTest, TheLiveQuadViewRepaintsAsReadingsArriveAndStopsOnEscAndCancel) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  sim->Control("quad tiltx 0.9");
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Esc" : "Cancel");
    HardCancelFlag = 0;
    auto run = std::async(std::launch::async, [] { return RunCommandBuffer("hardalign"); });
    platform::draw::DisplayList last;
    int frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (frames < 3 && std::chrono::steady_clock::now() < deadline) {
      const platform::draw::DisplayList now = HardwareLivePlotGet();
      if (!now.ops.empty() && !(now == last)) {
        ++frames;
        last = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(frames, 3);
    if (escape)
      HardwareWndProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
    else
      HardwareCommand(WM_COMMAND, 8020, 0);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    const std::string reply = run.get();
    EXPECT_TRUE(HardwareLivePlotGet().ops.empty()) << reply;
    EXPECT_EQ(TiltAlignRunning.load(), 0);
    double tx = 0, ty = 0;
    ASSERT_TRUE(AlignSimTilt(*sim, &tx, &ty));
    EXPECT_NEAR(tx, 0.0, 2e-4) << reply;
    EXPECT_NEAR(ty, 0.0, 2e-4) << reply;
  }
}

// The live Z view: while "hardzalign" climbs, the hardware window's live plot
// holds the signal trace and changes as readings arrive (each reading adds a
// segment); Escape ends the alignment with the view gone.
TEST_F(AlignSimTest, TheLiveZViewRepaintsAsReadingsArriveAndStopsOnEsc) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  HardCancelFlag = 0;
  auto run = std::async(std::launch::async, [] { return RunCommandBuffer("hardzalign"); });
  platform::draw::DisplayList last;
  int frames = 0;
  std::size_t longest = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (frames < 3 && std::chrono::steady_clock::now() < deadline) {
    const platform::draw::DisplayList now = HardwareLivePlotGet();
    if (!now.ops.empty() && !(now == last)) {
      ++frames;
      longest = std::max(longest, now.ops.size());
      last = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(frames, 3);
  EXPECT_GE(longest, 2u) << "the trace has no segment";
  HardwareWndProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  const std::string reply = run.get();
  EXPECT_TRUE(HardwareLivePlotGet().ops.empty()) << reply;
  EXPECT_EQ(ZAlignRunning.load(), 0);
}

// Without a load lock, "loadlockload" and "loadlockunload" run the plain
// procedures: at the "Mount new sample." and "Remove sample." boxes the
// simulator's goniometer (400 steps per degree) stands at BaseLoadPos 45
// and its Z stage (1000 steps per mm) at the Z load position 2.5, both
// read from the simulator, not from the program. A Cancel at the mount box
// ends the load as interrupted.
TEST_F(AlignSimTest, PlainLoadAndUnloadStopTheStagesAtTheirLoadPositions) {
  HardwareCnfPut("Hardware", "BaseLoadPos", "45");
  HardwareCnfPut("ZStage", "LoadPos", "2.5");
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  ASSERT_EQ(LoadLockFitted, 0);
  // The initialisation leaves the tilt stage unhomed here; a load refuses
  // to start from an unknown tilt.
  ASSERT_NE(ActiveSampleTilt(), nullptr);
  ASSERT_EQ(ActiveSampleTilt()->Home(0), 1);
  const auto steps = [&](const char* port) {
    return std::strtol(sim->Control(std::string("axis ") + port).c_str(), nullptr, 10);
  };
  struct Seen {
    std::string box;
    long base = 0, z = 0;
  };
  std::vector<Seen> seen;
  int cancelAt = 0;  // 1: Cancel the mount box
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    if (r.text == "Mount new sample." || r.text == "Remove sample.") {
      seen.push_back({r.text, steps("0x0001"), steps("0x4647")});
      return cancelAt != 0 ? IDCANCEL : IDOK;
    }
    return platform::DefaultBoxAnswer(r.flags);
  });
  // "nohome": the Z stage is not homed on the way to the load position.
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_EQ(z->Home(), 1);  // a known position; then the flag says "not homed"
  z->homed = 0;
  std::string reply = RunCommandBuffer("loadlockload(nohome)");
  EXPECT_TRUE(AlignHas(reply, "Sample Load is Complete")) << reply;
  EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
  EXPECT_EQ(PlainSampleLoaded.load(), 1);
  EXPECT_EQ(z->homed, 0);
  reply = RunCommandBuffer("loadlockunload");
  EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
  EXPECT_EQ(PlainSampleLoaded.load(), 0);
  cancelAt = 1;
  reply = RunCommandBuffer("loadlockload");
  platform::SetBoxResponder(nullptr);
  EXPECT_TRUE(AlignHas(reply, "The Sample Load sequence has been interrupted")) << reply;
  EXPECT_EQ(z->homed, 1);  // homed before the mount box this time
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].box, "Mount new sample.");
  EXPECT_EQ(seen[1].box, "Remove sample.");
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.box);
    EXPECT_EQ(s.base, 45 * 400);
    EXPECT_EQ(s.z, 2500);
  }
  EXPECT_EQ(SampleProcedureRunning.load(), 0);
}

// The sample-load settings and the menus' mount-mode flags as a table: a
// goniometer's mount modes default to 1; the plain (no-probe) flag needs
// the base's SampleMountModeAllowed, which only the multichannel family
// gives, the focused flag the goniometer's ProbeMountModeAllowed.
TEST_F(AlignSimTest, SampleLoadSettingsAndTheMountModeFlags) {
  struct Case {
    const char* name;
    int family;
    const char* sampleMode;  // [hardware] samplemountmode ("" none)
    const char* probeMode;   // [focusing] mountmode
    int probes;              // focusing probes fitted
    int plain, focused;
  };
  const Case cases[] = {
      {"defaults, scanning family", 0, "", "", 1, 0, 1},
      {"no focusing probes", 0, "", "", 0, 0, 0},
      {"probe mount off", 0, "", "0", 1, 0, 0},
      {"defaults, multichannel family", 1, "", "", 1, 1, 1},
      {"plain mount off, multichannel", 1, "0", "", 1, 0, 1},
  };
  AngleBase_Class* before = CurrentAngleBase();
  const int familyBefore = InstrumentFamily.load();
  const int probesBefore = Gonio().probesFitted;
  CurrentAngleBaseSet(&Gonio());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstrumentFamily = c.family;
    Gonio().probesFitted = c.probes;
    HardwareCnfPut("hardware", "samplemountmode", c.sampleMode);
    HardwareCnfPut("focusing", "mountmode", c.probeMode);
    SampleLoadSettingsConfig(Gonio().sampleMountModeDefault);
    EXPECT_EQ(HardwarePresence.plainLoad.load(), c.plain);
    EXPECT_EQ(HardwarePresence.focusedLoad.load(), c.focused);
  }
  HardwareCnfPut("Hardware", "BaseLoadPos", "40");
  HardwareCnfPut("Hardware", "AlignIterate", "6");
  HardwareCnfPut("focusing", "loadang", "");
  HardwareCnfPut("focusing", "BaseLoadPos", "");
  SampleLoadSettingsConfig(0);
  EXPECT_EQ(SampleLoadPlain.baseLoadPos, 40.0);
  EXPECT_EQ(SampleLoadPlain.alignIterate, 6);
  EXPECT_EQ(SampleLoadProbe.baseLoadPos, 75.0);  // loadang's default
  EXPECT_EQ(SampleLoadPlain.mountMode, 0);       // the given default
  HardwareCnfPut("focusing", "loadang", "70");
  HardwareCnfPut("focusing", "BaseLoadPos", "65");
  SampleLoadSettingsConfig(0);
  EXPECT_EQ(SampleLoadProbe.baseLoadPos, 65.0);  // BaseLoadPos over loadang
  // The multichannel family's multiple-angle base mounts by default, but
  // reads its settings only once its Z stage stands.
  HardwareCnfPut("hardware", "samplemountmode", "");
  HardwareCnfPut("focusing", "mountmode", "");
  InstrumentFamily = 1;
  CurrentAngleBaseSet(&PrulAngle());
  const int prulProbesBefore = PrulAngle().probesFitted;
  PrulAngle().probesFitted = 1;
  ZStage_Class* zBefore = ActiveZStage();
  ZStage_Class& z = ZStageObject(1);
  ActiveZStageSet(&z);
  for (int present : {0, 1}) {
    SCOPED_TRACE(present != 0 ? "the Z stage stands" : "no Z stage");
    z.present = present;
    HardwarePresence.plainLoad = HardwarePresence.focusedLoad = 1;
    SampleLoadSettingsForBase();
    EXPECT_EQ(HardwarePresence.plainLoad.load(), present);
    EXPECT_EQ(HardwarePresence.focusedLoad.load(), present);
  }
  z.present = 0;
  ActiveZStageSet(zBefore);
  PrulAngle().probesFitted = prulProbesBefore;
  InstrumentFamily = familyBefore;
  Gonio().probesFitted = probesBefore;
  CurrentAngleBaseSet(before);
  HardwarePresence.plainLoad = HardwarePresence.focusedLoad = 0;
}

// A Z stage that asks for the sample's thickness at the mount, on a
// horizontal and on a vertical base. The surface of the new sample is
// expected at the zero-thickness position (10 mm) less the magnitude of
// the thickness typed; the stage's window then ends the search margin
// (1 mm) above it. The horizontal base raises the stage to the top of that
// window for mounting and then lowers it onto the estimate; the vertical
// base leaves the height to the coarse alignment. A thickness nobody gives
// on the horizontal base mounts nothing and the load goes on; the coarse
// alignment's Cancel interrupts. The closing text says whether a system
// calibration is pending.
TEST_F(AlignSimTest, TheEstimatedThicknessPutsTheZStageAtTheNewSurface) {
  struct Case {
    const char* name;
    const char* base;          // [Hardware] Base
    const char* typed;         // the thickness typed; nullptr: Cancel
    const char* coarse;        // the coarse alignment's position; nullptr: Cancel
    int notCalibrated;         // a system calibration pending
    long mountZ;               // Z steps at "Mount new sample." (-1: not checked)
    long endZ;                 // Z steps at the end (-1: not checked)
    double thickness, alignZ;  // -1: as before the load
    const char* boxes;         // the boxes seen, in order (boxNames' names)
  };
  const Case cases[] = {
      {"horizontal, negative thickness, calibration pending", "Horz 0", "-2.5", nullptr, 1, 8500,
       7500, 2.5, 7.5, "remove mount calibration "},
      {"horizontal, thickness cancelled", "Horz 0", nullptr, nullptr, 0, -1, -1, -1, -1,
       "remove data "},
      {"vertical, coarse alignment to 6.8 mm", "Vert 0", "3", "6.8", 0, -1, 6800, 3, 6.8,
       "mount data "},
      {"vertical, coarse alignment cancelled", "Vert 0", "3", nullptr, 0, -1, -1, 3, -1, "mount "},
  };
  struct Named {
    const char* name;
    const char* text;
  };
  const Named boxNames[] = {{"remove", "Remove previous sample"},
                            {"mount", "Mount new sample."},
                            {"calibration", "ready for calibration"},
                            {"data", "ready for data acquisition"}};
  // The move dialogs belong to the program's top, which the load reaches
  // through the hardware port.
  zt::ScopedPort<HardwarePort> top(HardwareServiceOwner());
  HardwareCnfPut("ZStage", "AskEstimatedHeight", "1");
  HardwareCnfPut("ZStage", "zerothicknesspos", "10");
  HardwareCnfPut("ZStage", "searchrange", "15 1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HardwareCnfPut("Hardware", "Base", c.base);
    auto sim = StartAligned();
    ASSERT_TRUE(sim);
    SystemNotCalibrated = c.notCalibrated;
    ASSERT_NE(ActiveSampleTilt(), nullptr);
    ASSERT_EQ(ActiveSampleTilt()->Home(0), 1);
    ZStage_Class* z = ActiveZStage();
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->Home(), 1);
    const double thicknessBefore = z->thickness;
    const auto zSteps = [&] {
      return std::strtol(sim->Control("axis 0x4647").c_str(), nullptr, 10);
    };
    std::string boxes;
    long mountZ = -1;
    platform::SetBoxResponder([&](const platform::BoxRequest& r) {
      for (const Named& b : boxNames)
        if (r.text.find(b.text) != std::string::npos) {
          boxes += std::string(b.name) + " ";
          if (std::string(b.name) == "mount") mountZ = zSteps();
        }
      return r.text.find("interrupted") != std::string::npos ? IDOK
                                                             : platform::DefaultBoxAnswer(r.flags);
    });
    std::vector<std::string> dialogs;
    platform::SetDialogResponder([&](const platform::DialogRequest& r) {
      dialogs.push_back(r.template_name);
      const char* text = r.template_name == "HARD_ZSTAGEESTIMATETHICKNESS_DLG" ? c.typed : c.coarse;
      if (text != nullptr) platform::SetDlgItemText(r.dialog, 203, text);
      platform::SendMessage(r.dialog, WM_COMMAND, text != nullptr ? IDOK : IDCANCEL, 0);
      return false;
    });
    const std::string reply = RunCommandBuffer("loadlockload(nohome)");
    platform::SetBoxResponder(nullptr);
    platform::SetDialogResponder(nullptr);
    const bool complete = c.coarse != nullptr || std::string(c.base) == "Horz 0";
    EXPECT_EQ(AlignHas(reply, "Sample Load is Complete"), complete) << reply;
    EXPECT_EQ(AlignHas(reply, "interrupted"), !complete) << reply;
    EXPECT_EQ(boxes, c.boxes);
    std::vector<std::string> expectDialogs = {"HARD_ZSTAGEESTIMATETHICKNESS_DLG"};
    if (std::string(c.base) == "Vert 0") expectDialogs.push_back("HARD_ZSTAGECOARSEALIGN_DLG");
    EXPECT_EQ(dialogs, expectDialogs);
    if (c.mountZ >= 0) {
      EXPECT_EQ(mountZ, c.mountZ);
    }
    if (c.endZ >= 0) {
      EXPECT_EQ(zSteps(), c.endZ) << sim->Log();
    }
    EXPECT_DOUBLE_EQ(z->thickness, c.thickness >= 0 ? c.thickness : thicknessBefore);
    if (c.alignZ >= 0) {
      EXPECT_NEAR(z->alignPos[0], c.alignZ, 1e-9);
    }
    EXPECT_EQ(SampleProcedureRunning.load(), 0);
    zt::PutBackInitState();
    PutBack();
  }
}

// The Z stage's home mode decides whether a load homes it: 2 never, 1 only
// when it has not been homed since start-up. The stage waits at 2 mm; a
// home brings it down onto its lower switch before the mount box.
TEST_F(AlignSimTest, TheZStagesHomeModeDecidesWhetherALoadHomesIt) {
  struct Case {
    const char* mode;  // [ZStage] searchhomemode
    int homed;         // homed since start-up
    bool homes;
  };
  const Case cases[] = {{"2", 0, false}, {"1", 1, false}, {"1", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("searchhomemode ") + c.mode + ", homed " + std::to_string(c.homed));
    HardwareCnfPut("ZStage", "searchhomemode", c.mode);
    auto sim = StartAligned();
    ASSERT_TRUE(sim);
    ASSERT_EQ(ActiveSampleTilt()->Home(0), 1);
    ZStage_Class* z = ActiveZStage();
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->Home(), 1);
    ASSERT_EQ(z->Move(2.0, z->CurPos(2), 0), 1);
    z->homed = c.homed;
    long atMount = -1;
    platform::SetBoxResponder([&](const platform::BoxRequest& r) {
      if (r.text == "Mount new sample.")
        atMount = std::strtol(sim->Control("axis 0x4647").c_str(), nullptr, 10);
      return platform::DefaultBoxAnswer(r.flags);
    });
    const std::string reply = RunCommandBuffer("loadlockload");
    platform::SetBoxResponder(nullptr);
    EXPECT_TRUE(AlignHas(reply, "Sample Load is Complete")) << reply;
    if (c.homes)
      EXPECT_LT(atMount, 100) << sim->Log();
    else
      EXPECT_EQ(atMount, 2000) << sim->Log();
    zt::PutBackInitState();
    PutBack();
  }
}

// The Z search's step keys hold a pair for the plain stage and a pair for
// focusing probes; the probe pair defaults to the plain one and has its own
// bounds (coarse 0.025 .. 0.3, fine one motor step .. 0.05), as have the
// change warning and the fast half range (default 4 probe coarse steps).
TEST_F(AlignSimTest, TheZSearchsProbePairsTheirDefaultsAndBounds) {
  struct Case {
    const char *coarse, *fine, *changeTol, *fast;
    bool probes;
    double C, F, F2, tol, range;
  };
  const Case cases[] = {
      {"", "", "", "", false, 1.0, 0.02, 0.02, 2.0, 5.0},
      {"", "", "", "", true, 0.3, 0.02, 0.02, 2.0, 1.2},
      {"0.5 0.5 0.1 0.1", "0.02 0.005 0.01 0.004", "1.5 0.3", "0 20 2 2.5 0.6", false, 0.5, 0.02,
       0.005, 1.5, 2.5},
      {"0.5 0.5 0.1 0.1", "0.02 0.005 0.01 0.004", "1.5 0.3", "0 20 2 2.5 0.6", true, 0.1, 0.01,
       0.004, 0.3, 0.6},
      {"5 5 0.01 0.01", "0.0001 0.5 0.0001 0.5", "", "", false, 3.0, 0.001, 0.2, 2.0, 15.0},
      {"5 5 0.01 0.01", "0.0001 0.5 0.0001 0.5", "", "", true, 0.025, 0.001, 0.05, 2.0, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.coarse) + " | " + c.fine + (c.probes ? " probes" : ""));
    HardwareCnfPut("ZStage", "searchcoarse", c.coarse);
    HardwareCnfPut("ZStage", "searchfine", c.fine);
    HardwareCnfPut("ZStage", "searchchangetol", c.changeTol);
    HardwareCnfPut("ZStage", "searchfast", c.fast);
    const ZSearchSettings s = ZSearchSettingsInForce(ZSearchSettingsRead("ZStage", 1000), c.probes);
    EXPECT_DOUBLE_EQ(s.coarse, c.C);
    EXPECT_DOUBLE_EQ(s.fine, c.F);
    EXPECT_DOUBLE_EQ(s.fine2, c.F2);
    EXPECT_DOUBLE_EQ(s.changeTol, c.tol);
    EXPECT_DOUBLE_EQ(s.fastRange, c.range);
  }
}

// With focusing probes fitted (their switch on a simulator input) the Z
// search takes the probe pair of its steps and of the change warning: its
// plateau edges are searched at the probe pair's second fine step, and a change of the stored
// position of 0.65 mm is reported against the probe tolerance (0.1) but not against the plain one
// (5). Both find the TRUE surface.
TEST_F(AlignSimTest, FocusingProbesPutTheirStepsAndChangeToleranceInForce) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  HardwareCnfPut("ZStage", "searchcoarse", "0.2 0.2 0.1 0.1");
  HardwareCnfPut("ZStage", "searchfine", "0.02 0.005 0.01 0.004");
  HardwareCnfPut("ZStage", "searchchangetol", "5 0.1");
  constexpr double kZTol[] = {
#include "fixtures/z_plateau_tolerance.inc"
  };
  AngleBase_Class* base = CurrentAngleBase();
  ASSERT_NE(base, nullptr);
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  const int fittedBefore = base->probesFitted;
  const IoBitSet switchBefore = base->probeSet1.switchSet;
  base->probeSet1.switchSet.bit1 = 61, base->probeSet1.switchSet.state1 = 1;
  const auto warnings = [&] {
    const std::string log = zt::ReadFileBytes(home.file("current.log"));
    int n = 0;
    for (std::size_t at = 0; (at = log.find("substantially different", at)) != std::string::npos;
         ++at)
      ++n;
    return n;
  };
  for (const bool probes : {false, true}) {
    SCOPED_TRACE(probes);
    base->probesFitted = probes ? 1 : 0;
    ASSERT_EQ(sim->Control(probes ? "in 61 1" : "in 61 0"), "OK");
    z->alignPos[0] = 1.0;
    const int before = warnings();
    const std::string reply = RunCommandBuffer("hardzalign(findwidth=1)");
    EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
    const std::string q = sim->Control("quad");
    const std::size_t at = q.find(" z=");
    ASSERT_NE(at, std::string::npos) << q;
    EXPECT_NEAR(std::strtod(q.c_str() + at + 3, nullptr), 0.35, kZTol[1]) << reply;
    ASSERT_NE(CurrentAutoAlign(), nullptr);
    EXPECT_EQ(CurrentAutoAlign()->probesInstalled, probes ? 1 : 0);
    // The edges are searched at the second fine step of the pair in force.
    EXPECT_DOUBLE_EQ(CurrentAutoAlign()->step, probes ? 0.004 : 0.005);
    EXPECT_EQ(warnings() - before, probes ? 1 : 0);
  }
  base->probesFitted = fittedBefore;
  base->probeSet1.switchSet = switchBefore;
}

// A lamp adjustment (menu 8052, the Xe lamp) is by hand: the Z stage keeps
// its place and takes no keys, the live view repaints with the adjustment's
// text above the trace as readings arrive, Escape (the window's key) or
// Cancel (its command) ends it with the view gone, and the log gets its
// closing line with the wavelength.
TEST_F(AlignSimTest, TheLampAdjustmentShowsItsSignalViewAndLeavesTheZStage) {
  HardwareCnfPut("Hardware", "LampMonitorXe", "1 -999 -999 -1");
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_EQ(z->Home(), 1);
  const auto simZ = [&] {
    const std::string q = sim->Control("quad");
    const std::size_t at = q.find(" z=");
    return at == std::string::npos ? -1e9 : std::strtod(q.c_str() + at + 3, nullptr);
  };
  const auto closings = [&] {
    const std::string log = zt::ReadFileBytes(home.file("current.log"));
    int n = 0;
    for (std::size_t at = 0; (at = log.find("Adjust Xe-Lamp Positioners to Maximize Signal , wvl=",
                                            at)) != std::string::npos;
         ++at)
      ++n;
    return n;
  };
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Esc" : "Cancel");
    const int before = closings();
    HardCancelFlag = 0;
    auto run = std::async(std::launch::async, [] { AlignKindStart(2); });
    platform::draw::DisplayList last;
    int frames = 0;
    bool text = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (frames < 3 && std::chrono::steady_clock::now() < deadline) {
      const platform::draw::DisplayList now = HardwareLivePlotGet();
      if (!now.ops.empty() && !(now == last)) {
        ++frames;
        for (const std::string& op : platform::draw::DrawCallLog(now))
          text = text || AlignHas(op, "Adjust Xe-Lamp Positioners to Maximize Signal");
        last = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(text);
    EXPECT_EQ(KbrdHookCount(), 0);
    const double at = simZ();
    HardwareWndProc(nullptr, WM_KEYDOWN, VK_RIGHT, 0);
    if (escape)
      HardwareWndProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
    else
      HardwareCommand(WM_COMMAND, 8020, 0);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    run.get();
    EXPECT_EQ(simZ(), at);
    EXPECT_EQ(ZAlignRunning.load(), 0);
    EXPECT_TRUE(HardwareLivePlotGet().ops.empty());
    EXPECT_NE(z->searchMode, -1) << "the stage's own mode is put back";
    EXPECT_EQ(closings() - before, 1);
  }
}

// Mode 1: the Z alignment starts by hand and the jog's mode key switches
// the automatic search on, which starts afresh from below, finds the TRUE
// surface and hands the stage back; the key switches it off again, and
// Escape ends the run at the surface found.
TEST_F(AlignSimTest, TheModeKeySwitchesTheAutomaticZSearchOnAndOff) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  constexpr double kZTol[] = {
#include "fixtures/z_plateau_tolerance.inc"
  };
  const auto simZ = [&] {
    const std::string q = sim->Control("quad");
    const std::size_t at = q.find(" z=");
    return at == std::string::npos ? -1e9 : std::strtod(q.c_str() + at + 3, nullptr);
  };
  const auto waitFor = [](const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_EQ(z->Home(), 1);
  z->alignPos[0] = 1.0;
  KBMove_Class* jog = CurrentZStageJog();
  ASSERT_NE(jog, nullptr);
  jog->KBModeKey1 = 'K';
  HardCancelFlag = 0;
  auto run = std::async(std::launch::async,
                        [] { return RunCommandBuffer("hardzalign(mode=1, findwidth=1)"); });
  const auto manual = [] { return AlignHas(HardwareStatusTextGet(), "Manual: Align Z-Stage"); };
  ASSERT_TRUE(waitFor([&] { return KbrdHookCount() > 0 && manual(); })) << HardwareStatusTextGet();
  EXPECT_EQ(ZAutoAdjustActive.load(), 0);
  HardwareWndProc(nullptr, WM_KEYDOWN, 'K', 0);
  EXPECT_TRUE(waitFor([] { return ZAutoAdjustActive.load() == 1; }));
  // The search ends by itself and the stage is the operator's again.
  EXPECT_TRUE(waitFor([&] { return ZAutoAdjustActive.load() == 0 && manual(); }));
  EXPECT_NEAR(simZ(), 0.35, kZTol[1]);
  HardwareWndProc(nullptr, WM_KEYDOWN, 'K', 0);
  EXPECT_TRUE(waitFor([] { return ZAutoAdjustActive.load() == 1; }));
  HardwareWndProc(nullptr, WM_KEYDOWN, 'K', 0);
  EXPECT_TRUE(waitFor([&] { return ZAutoAdjustActive.load() == 0 && manual(); }));
  HardwareWndProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  const std::string reply = run.get();
  jog->KBModeKey1 = 0;
  EXPECT_TRUE(AlignHas(reply, "Mode=1")) << reply;
  EXPECT_EQ(ZAlignRunning.load(), 0);
  EXPECT_NEAR(z->alignPos[0], simZ(), 2e-3);
}

// A manual tilt alignment ("hardalign(mode=0)"): the arrow keys jog the
// tilt stage by its fine step (0.001 degree) in sample axes, Up to -y and
// Right to -x, and the Z stage's hook takes Left and Right as well (every
// jog object gets each key), so Right also raises Z by its fine step (0.02
// mm; the homed stage stands at its lower end). The stage's stored
// alignment position is where the keys left it.
TEST_F(AlignSimTest, ArrowKeysDuringAManualTiltAlignmentJogTheTiltAndZStages) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  const auto waitFor = [](const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  const auto simZ = [&] {
    const std::string q = sim->Control("quad");
    const std::size_t at = q.find(" z=");
    return at == std::string::npos ? -1e9 : std::strtod(q.c_str() + at + 3, nullptr);
  };
  SampleTilt_Class* t = ActiveSampleTilt();
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->Home(0), 0);
  ASSERT_NE(ActiveZStage(), nullptr);
  ASSERT_EQ(ActiveZStage()->Home(), 1);
  HardCancelFlag = 0;
  auto run = std::async(std::launch::async, [] { return RunCommandBuffer("hardalign(mode=0)"); });
  ASSERT_TRUE(waitFor([] {
    return KbrdHookCount() > 0 && AlignHas(HardwareStatusTextGet(), "Manual (Use Arrow Keys)");
  })) << HardwareStatusTextGet();
  double x0 = 0, y0 = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &x0, &y0));
  const double z0 = simZ();
  struct Jog {
    int vk;
    double dx, dy, dz;  // from the start
  };
  for (const Jog& j : {Jog{VK_UP, 0, -0.001, 0}, Jog{VK_RIGHT, -0.001, -0.001, 0.02}}) {
    SCOPED_TRACE(j.vk);
    HardwareWndProc(nullptr, WM_KEYDOWN, static_cast<WPARAM>(j.vk), 0);
    EXPECT_TRUE(waitFor([&] {
      double x = 0, y = 0;
      return AlignSimTilt(*sim, &x, &y) && std::fabs(x - (x0 + j.dx)) < 2e-4 &&
             std::fabs(y - (y0 + j.dy)) < 2e-4 && std::fabs(simZ() - (z0 + j.dz)) < 5e-4;
    })) << sim->Control("quad");
  }
  EXPECT_EQ(TiltAlignRunning.load(), 1);
  HardwareWndProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  const std::string reply = run.get();
  EXPECT_TRUE(AlignHas(reply, "Mode=0")) << reply;
  EXPECT_EQ(TiltAlignRunning.load(), 0);
  EXPECT_EQ(KbrdHookCount(), 0);
  double x = 0, y = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &x, &y));
  EXPECT_NEAR(t->alignX, x, 2e-4);
  EXPECT_NEAR(t->alignY, y, 2e-4);
}

// Mode 1 starts by hand; the tilt jog's mode key switches the automatic
// adjustment on, which finds the TRUE tilt (the remote command then ends
// at convergence).
TEST_F(AlignSimTest, TheTiltModeKeyStartsTheAutomaticAdjustment) {
  auto sim = StartAligned();
  ASSERT_TRUE(sim);
  const auto waitFor = [](const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  KBMove_Class* jog = CurrentTiltJog();
  ASSERT_NE(jog, nullptr);
  jog->KBModeKey1 = 'K';
  SampleTilt_Class* t = ActiveSampleTilt();
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->Home(0), 0);
  HardCancelFlag = 0;
  auto run = std::async(std::launch::async, [] { return RunCommandBuffer("hardalign(mode=1)"); });
  EXPECT_TRUE(waitFor([] {
    return KbrdHookCount() > 0 && AlignHas(HardwareStatusTextGet(), "Manual (Use Arrow Keys)");
  })) << HardwareStatusTextGet();
  EXPECT_EQ(AutoAdjustActive.load(), 0);
  HardwareWndProc(nullptr, WM_KEYDOWN, 'K', 0);
  const bool ended = run.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
  if (!ended) HardwareWndProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(ended);
  const std::string reply = run.get();
  jog->KBModeKey1 = 0;
  EXPECT_FALSE(AlignHas(reply, "Error")) << reply;
  double x = 0, y = 0;
  ASSERT_TRUE(AlignSimTilt(*sim, &x, &y));
  EXPECT_NEAR(x, 0.12, kAlignTiltTol) << reply;
  EXPECT_NEAR(y, -0.07, kAlignTiltTol) << reply;
}
