// The multichannel family's alignment over the command interpreter against
// the controller simulator: the demonstration array instrument
// (ctlsim/demo-array/hardware.cnf) made the goniometer instrument
// ("htqq"), with a Z stage (port 0x4647, 1000 steps per mm) and the
// simulator's quad detector on the array's four alignment channels.
//
// The truths: the sample's surface at Z = 0.35 mm ([CtlSimSample]
// SurfaceZ) with the light a triangle of half-width 0.1 mm about it
// ([CtlSimQuad] ZWidth 0.1, ZEdge 0.1); the sample's tilt (0.03, -0.02)
// degrees with the tilt stage's axes at 0, K -5 per degree, a square spot
// of half-width 0.5, signal 10, noise 0.02 per element and revolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/str_utils.h"
#include "core/window_port.h"
#include "data/data_set.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/link/top/hardware_menu.h"
#include "hardware/link/top/move_dialog.h"
#include "hardware/measurement/align/align_procedure.h"
#include "hardware/measurement/align/tilt_align.h"
#include "hardware/motion/gonio.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_init.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/align/tqq_align.h"
#include "hardware/multichannel/align/tqq_align_objects.h"
#include "hardware/multichannel/align/tqq_loadlock.h"
#include "hardware/multichannel/align/tqq_sample_prep.h"
#include "hardware/multichannel/dynamic/tqq_dynamic.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/psg/psg_measure.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/hardware/multichannel/tqq_gonio_fixture.h"
#include "tests/support/port_fakes.h"
#include "tests/support/ctlsim.h"
#include "tests/support/test_paths.h"

namespace {

constexpr double kTrueSurfaceZ = 0.35;
constexpr double kTrueTiltX = 0.03, kTrueTiltY = -0.02;
constexpr double kQuadK = -5, kSpotHalfWidth = 0.5;

// The multichannel class, the Z stage and the rest of the alignment's
// instrument, beside the goniometer of the scanning demonstration
// (zt::kTqqGonio).
const char* const kAlignInstrument[][3] = {
    {"Hardware", "EllipsometerClass", "htqq"},
    {"Hardware", "CmdCheck2", "1 400 30"},
    {"Motors", "Computerspeed5", "1000000"},
    // The Z stage: home switch at its lower end, 1000 steps per mm.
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
    {"CtlSimSample", "TiltX", "0.03"},
    {"CtlSimSample", "TiltY", "-0.02"},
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
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A number after key in the simulator's text.
double SimValue(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  return at == std::string::npos ? std::nan("")
                                 : std::strtod(text.c_str() + at + key.size(), nullptr);
}

class TqqAlignSimTest : public zt::InitTest {
 protected:
  void SetUp() override {
    zt::InitTest::SetUp();
    PutBackAll();
    config_ = home.file("hardware.cnf");
    zt::WriteFileBytes(config_,
                       zt::ReadFileBytes(zt::SourceDir() + "/ctlsim/demo-array/hardware.cnf"));
    // Each set-up writes hardware.cnf once, not once a key.
    platform::ProfileBatch batch;
    for (const auto& k : zt::kTqqGonio) HardwareCnfPut(k[0], k[1], k[2]);
    for (const auto& k : kAlignInstrument) HardwareCnfPut(k[0], k[1], k[2]);
  }
  void TearDown() override {
    // A responder may capture a test's locals.
    platform::SetBoxResponder(nullptr);
    HardCancelFlag = 1;
    sim_.reset();
    MotorFileUnregister("polarizer");
    MotorFileUnregister(Gonio().tag);
    AttachGeneratorUnregister("multichannel");
    TqqPSG().polMotor.refnum = TqqPSG().polMotor.refsng = -1;
    TqqPSG().polMotor.initsng = 0;
    InstrumentClassInUse = 0;
    InstrumentFamily = 0;
    PutBackAll();
    zt::InitTest::TearDown();
  }
  static void PutBackAll() {
    GonioBase_Class& g = Gonio();
    g.sampleSteps = g.detectorSteps = 0;
    g.needsHome = 0;
    g.probeModeOn = g.probePrepared = 0;
    g.motor.refnum = g.motor.refsng = g.motor.refdbl = -1;
    g.motor.initsng = g.motor.initdbl = 0;
    ResetAngleBases();
    ResetInstrument();
    ResetTqqAcquire();
    ResetTqqShutters();
    ResetTqqInit();
    ResetTqqCalFiles();
    zt::TqqPsgPutBack();
    TqqSimulate = 0;
    TqqCoarsePol = 0;
    ResetTranslators();
    ResetPositioners();
    ResetAlignState();
    ResetTqqAlign();
    ResetTqqAlignObjects();
    ResetTqqLoadLock();
  }

  // The simulator, the menu (which chooses the family) and "hardinit"; the
  // load lock's lid (input 92, where one is fitted) closed unless asked.
  bool StartInitialised() {
    const std::string reply = StartAndInit(true);
    EXPECT_EQ(notinitall(), 0) << reply << (sim_ ? sim_->Log() : "");
    return notinitall() == 0;
  }
  // The reply of "hardinit" ("no simulator" when it could not start). The
  // reply may carry the missing dark-offset file's message: the
  // initialisation stands all the same.
  std::string StartAndInit(bool lidClosed) {
    sim_ = std::make_unique<zt::CtlSim>(home.path(), std::vector<std::string>{"--config", config_});
    if (!sim_->started()) return "no simulator";
    if (lidClosed && sim_->Control("in 92 1") != "OK") return "no lid input";
    HMENU bar = platform::CreateMenu();
    HardwareMenuBuild(bar, 0);
    platform::DestroyMenu(bar);
    if (InstrumentFamily.load() != 1) return "not the multichannel family";
    return RunCommandBuffer("hardinit");
  }
  // A motorised tilt stage (ports 0x4849, 0x4A4B, 10000 steps per
  // degree, range -2..2, homed onto its lower limits) for the tilt
  // auto-alignment.
  static void AddTiltStage() {
    const char* const keys[][3] = {
        {"CtlSimMotors", "Switch16", "54 0x4849 -1000000 -20000 1"},
        {"CtlSimMotors", "Switch17", "55 0x4849 21000 1000000 1"},
        {"CtlSimMotors", "Switch18", "56 0x4A4B -1000000 -20000 1"},
        {"CtlSimMotors", "Switch19", "57 0x4A4B 21000 1000000 1"},
        {"SampleTilt", "motor1", "10000 0.003 10 2000 0"},
        {"SampleTilt", "range1", "-2 2"},
        {"SampleTilt", "range2", "-2 2"},
        {"SampleTilt", "limits1", "54 55 1"},
        {"SampleTilt", "limits2", "56 57 1"},
        {"SampleTilt", "motports1", "72 73 -1"},
        {"SampleTilt", "motports2", "74 75 -1"},
        {"SampleTilt", "mode", "3"},
        {"SampleTilt", "searchfine", "0.001"},
    };
    platform::ProfileBatch batch;
    for (const auto& k : keys) HardwareCnfPut(k[0], k[1], k[2]);
  }
  // The load lock: the latch on output 90 (open at 1) with its state on
  // input 91, the lid's door input 92 (1 while closed); no goniometer move.
  static void AddLoadLock() {
    platform::ProfileBatch batch;
    HardwareCnfPut("tqqloadlock", "mode", "1");
    HardwareCnfPut("tqqloadlock", "anglepark", "-999999");
    HardwareCnfPut("tqqloadlock", "doorlatch", "90 1");
    HardwareCnfPut("tqqloadlock", "latchstate", "91 1");
    HardwareCnfPut("tqqloadlock", "doorstate", "92 1 -1 -1");
    HardwareCnfPut("CtlSimLoadLock", "Latch", "90 1 91 1");
  }
  // The operator: at the first lid prompt opens the lid, at the second
  // closes it (openLid false: never touches it); the prompts are counted.
  void Operator(bool openLid) {
    prompts_ = 0;
    platform::SetBoxResponder([this, openLid](const platform::BoxRequest& r) {
      const bool prompt = Has(r.text, "Once the door is unlocked open the Sample-Chamber Lid") ||
                          Has(r.text, "Open the Sample-Chamber Lid");
      if (!prompt) return platform::DefaultBoxAnswer(r.flags);
      ++prompts_;
      if (openLid && prompts_ == 1) sim_->Control("in 92 0");
      if (openLid && prompts_ == 2) sim_->Control("in 92 1");
      return IDOK;
    });
  }
  int prompts_ = 0;
  double SimZ() { return SimValue(sim_->Control("quad"), " z="); }
  int SimDataReplies() { return static_cast<int>(SimValue(sim_->Control("array state"), "data=")); }

  std::string config_;
  std::unique_ptr<zt::CtlSim> sim_;
};

}  // namespace

// "hardzalign(fast=3)" brings the Z stage to the simulator's TRUE focus
// height (over the channels of 4000 to 6000 Angstrom, which keeps the
// simulator's work short). The search ends when its bracket is narrower
// than its fine step (0.001 mm) plus the smallest move (1 step, 0.001 mm):
// the tolerance. The intensity's noise (25 counts of 60000 per channel,
// over some hundred channels) moves the triangle's peak by far less than a
// step.
TEST_F(TqqAlignSimTest, HardZAlignFindsTheTrueFocusHeight) {
  ASSERT_TRUE(StartInitialised());
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->present, 0);
  const std::string reply = RunCommandBuffer("hardzalign(fast=3, wvlstart=4000, wvlend=6000)");
  EXPECT_FALSE(Has(reply, "Error")) << reply;
  const double smallestMove = 1.0 / z->k1 + 0.0001;
  EXPECT_NEAR(SimZ(), kTrueSurfaceZ, 0.001 + smallestMove) << reply;
  EXPECT_NEAR(z->alignPos[0], SimZ(), 2e-3);
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// With "wvlstart=" and "wvlend=" only the channels of that range are
// acquired (the simulator's data replies name their channel count: those
// channels and the four alignment channels), and the acquisition flags are
// back afterwards. The intensity mode ("modeintensity=1": the modulation's
// amplitude) takes no dark-offset acquisition of every channel first, so
// that every data reply of the run is the range's.
TEST_F(TqqAlignSimTest, WavelengthRangeSelectsTheChannelsOfTheIntensity) {
  ASSERT_TRUE(StartInitialised());
  const auto flagsBefore = TqqChanEnabled;
  int inRange = 0;
  for (int k = 0; k < TqqChannels.count; ++k)
    if (TqqChannelWvl(k) >= 4000 && TqqChannelWvl(k) <= 6000) ++inRange;
  ASSERT_GT(inRange, 10);
  ASSERT_LT(inRange, TqqChannels.count / 2);
  const std::size_t logStart = sim_->LogLines("").size();
  // The full climb (mode 3): the fast variant's tolerances are absolute, in
  // the units of the default signal, not of the intensity mode's.
  const std::string reply =
      RunCommandBuffer("hardzalign(mode=3, modeintensity=1, wvlstart=4000, wvlend=6000)");
  EXPECT_FALSE(Has(reply, "Error")) << reply;
  const std::vector<std::string> lines = sim_->LogLines("");
  int dataReplies = 0;
  for (std::size_t i = logStart; i < lines.size(); ++i) {
    const std::size_t at = lines[i].find(" channels=");
    if (at == std::string::npos) continue;
    ++dataReplies;
    EXPECT_EQ(std::atoi(lines[i].c_str() + at + 10), inRange + TqqChannels.align) << lines[i];
  }
  EXPECT_GT(dataReplies, 0);
  EXPECT_EQ(TqqChanEnabled, flagsBefore);
  EXPECT_NEAR(SimZ(), kTrueSurfaceZ, 0.0021) << reply;
}

// "hardalign(nodisplay, report)" runs until "hardcancel"; its reply is the
// last reading. Closed form of the simulator's square spot fully on the
// detector: the spot centre is (K (tx - TRUE tx), -K (ty - TRUE ty)) with
// the stage at 0, and the array's quad arithmetic gives X = 100 cx / w,
// Y = 100 cy / w (w the half-width): X = 30, Y = 20. Noise: each element
// carries 0.02 / sqrt(10 revolutions) = 0.0063, so X and Y (100 times a
// difference of two pairs over the sum 10) carry 20 x 0.0063 = 0.13; the
// reply rounds to 0.05. Tolerance 5 sigma + 0.05 = 0.7: a false failure
// about once in 1e6 runs.
TEST_F(TqqAlignSimTest, HardAlignReportsTheSpotOfTheTrueTiltUntilCancelled) {
  ASSERT_TRUE(StartInitialised());
  const auto flagsBefore = TqqChanEnabled;
  std::atomic<bool> stop{false};
  std::thread canceller([&] {
    const int start = SimDataReplies();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (SimDataReplies() >= start + 3) {
        HardCancelFlag = 1;  // what "hardcancel" does
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const std::string reply = RunCommandBuffer("hardalign(nodisplay, report)");
  stop = true;
  canceller.join();
  double x = 0, y = 0, intensity = 0;
  int gain = 0;
  ASSERT_EQ(std::sscanf(reply.c_str(), "X=%lf,  Y=%lf,  Gain=%d,   Intensity=%lf", &x, &y, &gain,
                        &intensity),
            4)
      << reply;
  const double cx = kQuadK * (0 - kTrueTiltX), cy = -kQuadK * (0 - kTrueTiltY);
  EXPECT_NEAR(x, 100 * cx / kSpotHalfWidth, 0.7) << reply;
  EXPECT_NEAR(y, 100 * cy / kSpotHalfWidth, 0.7) << reply;
  EXPECT_EQ(TqqChanEnabled, flagsBefore);
  EXPECT_EQ(HardwareActionDepth(), 0);
  EXPECT_EQ(notinitall(), 0);
}

// The quad settings: "quadscale=" stores the scale with the old value in
// the log line; a scale that is no positive number is refused and nothing
// is written; an order entry outside 0..3 is refused before any changes.
TEST_F(TqqAlignSimTest, QuadSettingsAreCheckedStoredAndLogged) {
  ASSERT_TRUE(StartInitialised());
  HardwareCnfPut("Hardware", "QuadScale", "0.9000 1.0000");
  std::string reply = RunCommandBuffer("hardalign(quadscale=1.2)");
  EXPECT_EQ(reply, "[Hardware] QuadScale=1.2000 1.0000 (previous=0.9000 1.0000)");
  EXPECT_EQ(HardwareCnfGetS("Hardware", "QuadScale", ""), "1.2000 1.0000");
  EXPECT_DOUBLE_EQ(TqqAlignProcedure().scale, 1.2);
  const struct {
    const char* command;
    const char* reply;
  } refused[] = {
      {"hardalign(quadscale=-5)",
       "Error: hardalign: quadscale must lie between 1e-06 and 1e+06 (got -5)"},
      {"hardalign(quadscale=x)", "Error: hardalign: quadscale= must be a number (got \"x\")"},
      {"hardalign(quadorder0=1, quadorder1=7)",
       "Error: hardalign: quadorder1= must lie between 0 and 3 (got 7)"},
  };
  for (const auto& c : refused) EXPECT_EQ(RunCommandBuffer(c.command), c.reply) << c.command;
  EXPECT_EQ(HardwareCnfGetS("Hardware", "QuadScale", ""), "1.2000 1.0000");
  EXPECT_EQ(TqqAlignProcedure().quadOrder[0], 0);
  reply = RunCommandBuffer("hardalign(quadorder0=3, quadmux=5)");
  EXPECT_EQ(
      reply,
      "quadorder0=3, quadorder1=1, quadorder2=2, quadorder3=3, revs=1, killrevs=1, quadmux=5");
}

// The multiplexer test: "maxloops=0" makes one pass, so a new series
// writes the header and one row to cal_quad.log; "greentest=2" continues
// the series with two more rows (maxloops=1) and no header.
TEST_F(TqqAlignSimTest, GreenTestAppendsItsRowsToTheQuadLog) {
  ASSERT_TRUE(StartInitialised());
  const std::string path = platform::ProgramFolder() + "cal_quad.log";
  EXPECT_EQ(RunCommandBuffer("hardalign(greentest, maxloops=0)").rfind("X=", 0), 0u);
  std::string text = zt::ReadFileBytes(path);
  EXPECT_TRUE(Has(text, "\tminutes\t#\tminutes\t#\tX2\tY2\tI2\tG2")) << text;
  auto rows = [](const std::string& t) {
    int n = 0;
    for (std::size_t at = t.find("\n\t"); at != std::string::npos; at = t.find("\n\t", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(rows(text), 1) << text;
  RunCommandBuffer("hardalign(greentest=2, maxloops=1)");
  text = zt::ReadFileBytes(path);
  EXPECT_EQ(rows(text), 3) << text;
  EXPECT_EQ(text.find("\tminutes\t#\tminutes"), text.rfind("\tminutes\t#\tminutes"));
  // Each row carries the reading's X (the closed form's 30 within its noise).
  const std::size_t last = text.rfind("\n\t");
  double seriesMinutes = 0, minutes = 0, x = 0;
  int row = -1, pass = -1;
  ASSERT_EQ(std::sscanf(text.c_str() + last, "\n\t%lf\t%d\t%lf\t%d\t%lf", &seriesMinutes, &row,
                        &minutes, &pass, &x),
            5);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(pass, 1);
  EXPECT_NEAR(x, 30, 0.7);
}

// A simulator that dies during "hardzalign": the lost-link error, no hang,
// the acquisition flags back, the hardware action closed.
TEST_F(TqqAlignSimTest, KilledSimulatorDuringHardZAlignGivesTheLostLinkError) {
  ASSERT_TRUE(StartInitialised());
  const auto flagsBefore = TqqChanEnabled;
  std::atomic<bool> stop{false};
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (Has(HardwareStatusTextGet(), "Auto Aligning Z-Stage")) {
        sim_->Kill();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const std::string reply = RunCommandBuffer("hardzalign(fast=3)");
  stop = true;
  killer.join();
  EXPECT_EQ(reply.rfind("Error:", 0), 0u) << reply;
  EXPECT_TRUE(Has(reply, "Error: Z-Stage align lost hardware initialization.")) << reply;
  EXPECT_NE(notinitall(), 0);
  EXPECT_EQ(TqqChanEnabled, flagsBefore);
  EXPECT_EQ(HardwareActionDepth(), 0);
  EXPECT_EQ(ZAlignRunning.load(), 0);
}

// The tilt auto-alignment of the shared procedure against the family's
// quad reading (the controller's quad acquisition in the short form)
// levels the sample to the simulator's TRUE tilt. Tolerance: searchfine
// plus five standard deviations of a reading's tilt estimate
// (fixtures/tqq_quad_tolerance.py).
TEST_F(TqqAlignSimTest, TiltAutoAlignmentOverTheFamilysQuadReadingFindsTheTrueTilt) {
  constexpr double kTol[] = {
#include "fixtures/tqq_quad_tolerance.inc"
  };
  AddTiltStage();
  ASSERT_TRUE(StartInitialised());
  ASSERT_EQ(CurrentAlignProcedure(), static_cast<AlignProcedure_Class*>(&TqqAlignProcedure()));
  SampleTilt_Class* stage = ActiveSampleTilt();
  ASSERT_NE(stage, nullptr);
  ASSERT_NE(stage->present, 0);
  const int readsBefore = static_cast<int>(SimValue(sim_->Control("quad"), "reads="));
  double angle = 0;
  const int result = TiltAlignment(reinterpret_cast<HWND>(1), 0, &angle, 1);
  EXPECT_EQ(result, 1);
  const std::string q = sim_->Control("quad");
  double tx = 0, ty = 0;
  ASSERT_EQ(std::sscanf(q.c_str() + q.find(" tilt="), " tilt=%lf,%lf", &tx, &ty), 2) << q;
  EXPECT_NEAR(tx, kTrueTiltX, kTol[3]) << q;
  EXPECT_NEAR(ty, kTrueTiltY, kTol[3]) << q;
  EXPECT_GT(SimValue(q, "reads="), readsBefore + 3);
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// The crosshair view repaints as readings arrive: a frame, then (the
// sample's tilt moved under the beam) a different frame; Escape (the
// cancel flag) ends the alignment, whose reply is the last reading (the
// moved spot: X = 100 x 5 x 0.05 / 0.5 = 50).
TEST_F(TqqAlignSimTest, CrosshairViewRepaintsAsReadingsArriveAndStopsOnEscape) {
  ASSERT_TRUE(StartInitialised());
  HardwareLivePlotClear();
  std::shared_ptr<const platform::draw::DisplayList> first, second;
  int moved = 0;
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      auto frame = HardwareLivePlotFrame();
      if (frame != nullptr && first == nullptr) {
        first = frame;
        sim_->Control("quad tiltx 0.05");
        moved = SimDataReplies();
      } else if (frame != nullptr && first != nullptr && SimDataReplies() >= moved + 2 &&
                 !(*frame == *first)) {
        // The reading after the move has been drawn: it is the frame
        // held, or an older one was replaced by it.
        second = frame;
        HardCancelFlag = 1;  // what Escape does
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const std::string reply = RunCommandBuffer("hardalign");
  stop = true;
  watcher.join();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(*first == *second);
  double x = 0;
  ASSERT_EQ(std::sscanf(reply.c_str(), "X=%lf", &x), 1) << reply;
  EXPECT_NEAR(x, 50, 0.7) << reply;
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// The multiple-angle (PRUL) base as the current base at one of its
// positions (3: the focusing position with the probes in), with the
// instrument's top installed on the hardware port as the program does; put
// back after the test whatever happens in it.
struct PrulAtPosition {
  explicit PrulAtPosition(int index) {
    ports::RegisterHardware(&HardwareTopOwner());
    PrulAngle().currentIndex = index;
    CurrentAngleBaseSet(&PrulAngle());
  }
  ~PrulAtPosition() {
    PrulAngle().currentIndex = -1;
    for (int i = 0; i < 3; ++i) PrulAngle().autoAlign[i] = PrulAngle_Class::kAutoAlignDefaults[i];
    ResetAngleBases();
    ports::RegisterHardware(nullptr);
  }
};

// The PRUL base's sample alignment at the focusing position, with no quad
// detector configured, is the automated Z-height alignment: the Z stage
// steered by the spot's X on the array's alignment channels. The simulator
// shifts the spot by ZShift = 5 per mm of height error (the sample level),
// so X = 100 cx / w = 1000 (z - SurfaceZ) while the spot is on the
// channels. From the home (z = 0, the spot off the channels) the stage
// goes once to the reference surface (0.42 mm), then steps by -0.0008 mm
// per percent (0.8 of the error each time) until |X| <= 1. X carries
// 20 x 0.02 = 0.4 percent of noise in one revolution, so the end lies
// within (1 + 5 x 0.4) / 1000 = 0.003 mm of the TRUE height: a false
// failure about once in 1e6 runs. No PRUL frame is sent: the base stays
// where it is; the height reached is the stage's alignment position.
TEST_F(TqqAlignSimTest, PrulAlignSampleAtTheFocusingPositionAlignsTheTrueHeight) {
  HardwareCnfPut("CtlSimQuad", "ZShift", "5");
  HardwareCnfPut("CtlSimSample", "TiltX", "0");
  HardwareCnfPut("CtlSimSample", "TiltY", "0");
  ASSERT_TRUE(StartInitialised());
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->Home(), 0);
  z->zeroThickness = 0.42;
  PrulAtPosition prul(3);
  PrulAngle().autoAlign[2] = PrulAutoAlign{1, 0.4, 2.0, 0.0008, 1, 1};
  ASSERT_FALSE(ports::Hardware().NormalQuadConfigured());
  static int out = -1;
  const std::string reply = Remote([] { CurrentAngleBase()->AlignDo(0, 0, out); }, "");
  EXPECT_FALSE(Has(reply, "Error")) << reply;
  EXPECT_EQ(out, 0);
  EXPECT_NEAR(SimZ(), kTrueSurfaceZ, 0.003) << reply;
  EXPECT_NEAR(z->alignPos[0], SimZ(), 1e-9);
  EXPECT_EQ(PrulAngle().currentIndex, 3);
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// A simulator that dies during the PRUL base's Z-height alignment
// ("hardzalign" at the focusing position): an error reply, no hang, the
// acquisition flags back, the hardware action closed.
TEST_F(TqqAlignSimTest, KilledSimulatorDuringThePrulHeightAlignmentGivesAnErrorAndNoHang) {
  HardwareCnfPut("CtlSimQuad", "ZShift", "5");
  ASSERT_TRUE(StartInitialised());
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->Home(), 0);
  z->zeroThickness = 0.42;
  PrulAtPosition prul(3);
  const auto flagsBefore = TqqChanEnabled;
  std::atomic<bool> stop{false};
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (Has(HardwareStatusTextGet(), "Z-Stage = ")) {
        sim_->Kill();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const std::string reply = RunCommandBuffer("hardzalign");
  stop = true;
  killer.join();
  // Whether the link's loss shows in a reading (the initialisation lost)
  // or in a move and the stop command after it depends on where the kill
  // lands; either way the reply is the link's error.
  EXPECT_EQ(reply.rfind("Error:", 0), 0u) << reply;
  EXPECT_EQ(TqqChanEnabled, flagsBefore);
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// The kill landing in a Z move of the height alignment: every motor move's
// reply is held back 5 s, and the simulator dies once a move of the Z
// stage's motor has reached it, so the program is waiting for that reply.
// The reply names the lost link, not the stop command the program may no
// longer send over it.
TEST_F(TqqAlignSimTest, KilledSimulatorDuringAZMoveOfTheHeightAlignmentSaysTheLinkIsLost) {
  HardwareCnfPut("CtlSimQuad", "ZShift", "5");
  ASSERT_TRUE(StartInitialised());
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->Home(), 0);
  z->zeroThickness = 0.42;
  PrulAtPosition prul(3);
  // The Z motor's moves: "> 8001 REF ..." with the reference the simulator
  // gave the motor of port 0x4647.
  std::string zMoves;
  for (const char* registration : {"> 7FFF ", "> 8000 "})
    for (const std::string& line : sim_->LogLines(registration))
      if (Has(line, "port=" + std::to_string(0x4647) + " ") && Has(line, "-> ref "))
        zMoves =
            "> 8001 " + std::to_string(std::atoi(line.c_str() + line.rfind("-> ref ") + 7)) + " ";
  ASSERT_FALSE(zMoves.empty()) << sim_->Log();
  const std::size_t movesBefore = sim_->LogLines(zMoves).size();
  ASSERT_EQ(sim_->Control("delay 0x8001 5000"), "OK");
  std::atomic<bool> stop{false};
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (sim_->LogLines(zMoves).size() > movesBefore) {
        sim_->Kill();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const std::string reply = RunCommandBuffer("hardzalign");
  stop = true;
  killer.join();
  EXPECT_EQ(reply.rfind("Error:", 0), 0u) << reply;
  EXPECT_TRUE(Has(reply, "lost communication with remote hardware")) << reply;
  EXPECT_FALSE(Has(reply, "exceeded the buffer")) << reply;
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// The height alignment's two failures, a table: a spot never bright enough
// steps down by the largest step (0.2 mm) until the next step would pass
// the Z stage's lower limit (0.032 mm): error #1, the stage left at the
// last height reached (0.42 - 0.2 = 0.22 mm, the next 0.02); a spot the steps never move (gain 0,
// X = 1000 (0.42 - 0.35) = 70 at the reference surface) runs the fifty
// passes and ends with error #2. Either way that height is stored as the
// stage's alignment position.
TEST_F(TqqAlignSimTest, TheHeightAlignmentStopsAtTheLowerLimitOrAfterFiftyPasses) {
  HardwareCnfPut("CtlSimQuad", "ZShift", "5");
  HardwareCnfPut("CtlSimSample", "TiltX", "0");
  HardwareCnfPut("CtlSimSample", "TiltY", "0");
  ASSERT_TRUE(StartInitialised());
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  z->zeroThickness = 0.42;
  ASSERT_GT(z->AllowedMin(), 0.02);
  ASSERT_LT(z->AllowedMin(), 0.22);
  PrulAtPosition prul(3);
  struct Case {
    PrulAutoAlign rec;
    const char* error;
    double endZ;
  };
  for (const Case& c : {Case{PrulAutoAlign{1, 0.2, 1e9, 0.0008, 1, 1}, "Error #1", 0.22},
                        Case{PrulAutoAlign{1, 0.4, 2.0, 0.0, 1, 1}, "Error #2", 0.42}}) {
    SCOPED_TRACE(c.error);
    ASSERT_NE(z->Home(), 0);
    PrulAngle().autoAlign[2] = c.rec;
    static int out = -1;
    const std::string reply = Remote([] { CurrentAngleBase()->AlignDo(0, 0, out); }, "");
    EXPECT_EQ(reply, std::string("Error: Sample Height Alignment ") + c.error);
    EXPECT_NEAR(SimZ(), c.endZ, 1e-3) << reply;
    EXPECT_NEAR(z->alignPos[0], SimZ(), 1e-9);
    EXPECT_EQ(HardwareActionDepth(), 0);
  }
}

// The instrument's auto-alignment on the PRUL base at the focusing
// position (a = 1): the crosshair alignment runs until cancelled (after
// three readings), then, the tilt stage not being motorised and the Z
// stage being so, the Z-height alignment brings the sample to the TRUE
// height (the set-up and tolerance of
// PrulAlignSampleAtTheFocusingPositionAlignsTheTrueHeight). The polarizer
// and the revolutions are as before. On the goniometer a = 1 clears the
// follow-up and nothing moves the Z stage.
TEST_F(TqqAlignSimTest, InstrumentAutoAlignFollowsTheCrosshairWithTheHeightOnThePrulBase) {
  HardwareCnfPut("CtlSimQuad", "ZShift", "5");
  HardwareCnfPut("CtlSimSample", "TiltX", "0");
  HardwareCnfPut("CtlSimSample", "TiltY", "0");
  ASSERT_TRUE(StartInitialised());
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->Home(), 0);
  z->zeroThickness = 0.42;
  // Away from the alignment polarizer, so that its return shows.
  ASSERT_NE(TqqPSG().TqqPolMove(TqqPSG().Az1 + TqqAlignPolarizer + 10), 0);
  const int polBefore = TqqPSG().polPosition;
  const double homedZ = SimZ();
  Revs = 7;
  TqqAutoAlignFollowUp = 1;
  InstrumentObject()->InstrumentAutoAlign(1);
  EXPECT_EQ(TqqAutoAlignFollowUp.load(), 0);
  EXPECT_EQ(SimZ(), homedZ);
  PrulAtPosition prul(3);
  PrulAngle().autoAlign[2] = PrulAutoAlign{1, 0.4, 2.0, 0.0008, 1, 1};
  std::atomic<bool> stop{false};
  std::thread canceller([&] {
    const int start = SimDataReplies();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (SimDataReplies() >= start + 3) {
        HardCancelFlag = 1;  // the operator's Escape
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(InstrumentObject()->InstrumentAutoAlign(1), 1);
  stop = true;
  canceller.join();
  EXPECT_EQ(TqqAutoAlignFollowUp.load(), 1);
  EXPECT_NEAR(SimZ(), kTrueSurfaceZ, 0.003);
  EXPECT_EQ(TqqPSG().polPosition, polBefore);
  EXPECT_EQ(Revs, 7);
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// Away from the focusing position the PRUL base's alignment is the array's
// crosshair alignment with the detector-side set (a = 0), run until
// cancelled: the reply carries the spot of the simulator's TRUE tilt (the
// closed form and tolerance of HardAlignReportsTheSpotOfTheTrueTiltUntilCancelled:
// 5 sigma of the quad noise plus the reply's rounding, a false failure
// about once in 1e6 runs). Outside the family the base aligns nothing.
TEST_F(TqqAlignSimTest, PrulAlignSampleAwayFromTheProbesFindsTheSpotOfTheTrueTilt) {
  ASSERT_TRUE(StartInitialised());
  PrulAtPosition prul(1);
  std::atomic<bool> stop{false};
  std::thread canceller([&] {
    const int start = SimDataReplies();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (SimDataReplies() >= start + 3) {
        HardCancelFlag = 1;  // what "hardcancel" does
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  static int out = -1;
  const std::string reply =
      Remote([] { CurrentAngleBase()->AlignDo(0, 0, out); }, "nodisplay, report");
  stop = true;
  canceller.join();
  double x = 0, y = 0, intensity = 0;
  int gain = 0;
  ASSERT_EQ(std::sscanf(reply.c_str(), "X=%lf,  Y=%lf,  Gain=%d,   Intensity=%lf", &x, &y, &gain,
                        &intensity),
            4)
      << reply;
  const double cx = kQuadK * (0 - kTrueTiltX), cy = -kQuadK * (0 - kTrueTiltY);
  EXPECT_NEAR(x, 100 * cx / kSpotHalfWidth, 0.7) << reply;
  EXPECT_NEAR(y, 100 * cy / kSpotHalfWidth, 0.7) << reply;
  EXPECT_EQ(PrulAngle().currentIndex, 1);
  EXPECT_EQ(HardwareActionDepth(), 0);

  InstrumentFamily = 0;
  const int before = SimDataReplies();
  EXPECT_EQ(Remote([] { CurrentAngleBase()->AlignDo(0, 0, out); }, "nodisplay"), "OK");
  EXPECT_EQ(SimDataReplies(), before);
}

// With a normal-incidence quad configured (QuadFocusing) and the base away
// from the probes, the PRUL base's alignment from the menu is the shared
// procedure's tilt auto-alignment over the quad: it levels the sample to
// the simulator's TRUE tilt within the tolerance of
// TiltAutoAlignmentOverTheFamilysQuadReadingFindsTheTrueTilt, and the base
// keeps its position (it has no configured tilt-alignment position).
TEST_F(TqqAlignSimTest, PrulAlignSampleWithTheQuadLevelsTheTrueTilt) {
  constexpr double kTol[] = {
#include "fixtures/tqq_quad_tolerance.inc"
  };
  AddTiltStage();
  ASSERT_TRUE(StartInitialised());
  ASSERT_NE(ActiveSampleTilt(), nullptr);
  // The tilt aligner runs under the program's main window, as it does in
  // the program.
  struct QuadFocusing {
    HWND window = HardwareMainWindow.load();
    QuadFocusing() {
      TqqAlignProcedure().quadFocusing = 1;
      HardwareMainWindow = reinterpret_cast<HWND>(1);
    }
    ~QuadFocusing() {
      TqqAlignProcedure().quadFocusing = 0;
      HardwareMainWindow = window;
    }
  } quadFocusing;
  PrulAtPosition prul(1);
  ASSERT_TRUE(ports::Hardware().NormalQuadConfigured());
  const int readsBefore = static_cast<int>(SimValue(sim_->Control("quad"), "reads="));
  int out = -1;
  EXPECT_EQ(CurrentAngleBase()->AlignDo(0, 0, out), 0);
  EXPECT_EQ(out, 0);
  const std::string q = sim_->Control("quad");
  double tx = 0, ty = 0;
  ASSERT_EQ(std::sscanf(q.c_str() + q.find(" tilt="), " tilt=%lf,%lf", &tx, &ty), 2) << q;
  EXPECT_NEAR(tx, kTrueTiltX, kTol[3]) << q;
  EXPECT_NEAR(ty, kTrueTiltY, kTol[3]) << q;
  EXPECT_GT(SimValue(q, "reads="), readsBefore + 3);
  EXPECT_EQ(PrulAngle().currentIndex, 1);
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// The unloading preparation homes the angle base and the Z stage and leaves
// Z at the lower end of its range (the simulator's axis); the loading
// preparation does the same and, under a remote command, aligns the new
// sample's height (the simulator's TRUE focus, within the Z test's
// tolerance); the Z alignment at an angle leaves both alignment angles as
// they were.
TEST_F(TqqAlignSimTest, SamplePreparationsHomeTheStagesAndTheLoadAlignsTheHeight) {
  ASSERT_TRUE(StartInitialised());
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->Home(), 0);
  z->Move(5.0, z->CurPos(2), 0);
  ASSERT_NEAR(SimZ(), 5.0, 1e-3);
  static int result = -1;
  Remote([] { result = TqqUnloadPrepare(); }, "");
  EXPECT_EQ(result, 1);
  EXPECT_NEAR(SimZ(), z->AllowedMin(), 1e-3);
  z->alignAoi = 0;
  TqqAutoAlign().zAlignAngle = 70;
  Remote([] { result = TqqLoadPrepare(); }, "fast=3, wvlstart=4000, wvlend=6000");
  EXPECT_EQ(result, 1);
  EXPECT_NEAR(SimZ(), kTrueSurfaceZ, 0.0021);
  Remote([] { TqqZAlignAtAngle(0); }, "fast=3, aoi=65, ang=60, wvlstart=4000, wvlend=6000");
  EXPECT_NEAR(SimValue(sim_->Control("axis 0x0001"), "") / 400.0, 60, 0.01);
  EXPECT_EQ(z->alignAoi, 0);
  EXPECT_EQ(TqqAutoAlign().zAlignAngle, 70);
  ResetSysInitFlags();
  Remote([] { result = TqqUnloadPrepare(); }, "");
  EXPECT_EQ(result, 0);
}

// From the menu the Z alignment at an angle asks for the angle in the
// incidence dialog: prompt 23, or 24 while the goniometer stands in its
// second switch range (range 1 needs input 60 closed). OK aligns at the
// angle typed (the goniometer's sample axis there) to the TRUE focus
// height; Cancel runs no alignment and moves nothing. Both alignment
// angles are as before either way.
TEST_F(TqqAlignSimTest, TheMenuAsksTheAngleInTheIncidenceDialogAndCancelAlignsNothing) {
  HardwareCnfPut("Angle", "GoniometerSafetySwitchConfig1", "60 1 -1 0");
  ASSERT_TRUE(StartInitialised());
  struct TopOnPort {
    TopOnPort() { ports::RegisterHardware(&HardwareTopOwner()); }
    ~TopOnPort() {
      platform::SetDialogResponder(nullptr);
      ports::RegisterHardware(nullptr);
    }
  } top;
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->Home(), 0);
  TqqAutoAlign().fastMode = 1;
  struct Case {
    const char* input60;
    unsigned prompt;
    const char* typed;  // nullptr: Cancel
  };
  for (const Case& c : {Case{"in 60 0", 24, nullptr}, Case{"in 60 1", 23, "62"}}) {
    SCOPED_TRACE(c.input60);
    ASSERT_EQ(sim_->Control(c.input60), "OK");
    z->alignAoi = 70;
    TqqAutoAlign().zAlignAngle = 71;
    const std::string axisBefore = sim_->Control("axis 0x0001");
    const double zBefore = SimZ();
    const int repliesBefore = SimDataReplies();
    int asked = 0;
    platform::SetDialogResponder([&](const platform::DialogRequest& r) {
      ++asked;
      EXPECT_EQ(r.template_name, "HARD_INCIDENCE_DLG");
      EXPECT_EQ(MoveDlgType, c.prompt);
      EXPECT_EQ(platform::GetWindowTextS(platform::GetDlgItem(r.dialog, 203)), "70.00");
      if (c.typed != nullptr) platform::SetDlgItemText(r.dialog, 203, c.typed);
      platform::SendMessage(r.dialog, WM_COMMAND, c.typed != nullptr ? IDOK : IDCANCEL, 0);
      return false;
    });
    TqqZAlignAtAngle(0);
    platform::SetDialogResponder(nullptr);
    EXPECT_EQ(asked, 1);
    if (c.typed == nullptr) {
      EXPECT_EQ(sim_->Control("axis 0x0001"), axisBefore);
      EXPECT_EQ(SimZ(), zBefore);
      EXPECT_EQ(SimDataReplies(), repliesBefore);
    } else {
      EXPECT_NEAR(SimValue(sim_->Control("axis 0x0001"), "") / 400.0, 62, 0.01);
      EXPECT_NEAR(SimZ(), kTrueSurfaceZ, 0.0021);
    }
    EXPECT_EQ(z->alignAoi, 70);
    EXPECT_EQ(TqqAutoAlign().zAlignAngle, 71);
    EXPECT_EQ(HardwareActionDepth(), 0);
  }
}

// Unloading and loading finish only after the lid was seen open and then
// closed (the operator opens it at the first prompt and closes it at the
// second); the latch is shut again at the end. An operator who never opens
// the lid gets an error and no "Complete".
TEST_F(TqqAlignSimTest, LoadLockSequencesFinishOnlyAfterTheLidWasSeenOpenAndClosed) {
  AddLoadLock();
  ASSERT_TRUE(StartInitialised());
  ASSERT_EQ(sim_->Control("in 92 1"), "OK");
  ASSERT_EQ(TqqLoadLock.enabled, 1);
  Operator(true);
  EXPECT_EQ(RunCommandBuffer("loadlockunload"), "OK  Sample UnLoad is Complete");
  EXPECT_EQ(prompts_, 2);
  EXPECT_EQ(sim_->Control("loadlock"), "latch=shut");
  Operator(true);
  const std::string loaded = RunCommandBuffer("loadlockload");
  EXPECT_TRUE(Has(loaded, "  Sample Load is Complete")) << loaded;
  EXPECT_EQ(prompts_, 2);
  EXPECT_EQ(TqqLoadLock.loaded, 1);
  EXPECT_EQ(sim_->Control("loadlock"), "latch=shut");
  Operator(false);
  const std::string never = RunCommandBuffer("loadlockunload");
  EXPECT_EQ(never.rfind("Error:", 0), 0u) << never;
  EXPECT_FALSE(Has(never, "Complete")) << never;
}

// With a park angle the goniometer goes there before the lid is asked for,
// and a move that was made lets the sequence go on (the base answers 0 for
// a move made).
TEST_F(TqqAlignSimTest, TheUnloadParksTheGoniometerAndGoesOn) {
  AddLoadLock();
  HardwareCnfPut("tqqloadlock", "anglepark", "60");
  ASSERT_TRUE(StartInitialised());
  ASSERT_EQ(CurrentAngleBase()->AngleSet(70, 0, 0), 0);
  Operator(true);
  EXPECT_EQ(RunCommandBuffer("loadlockunload"), "OK  Sample UnLoad is Complete");
  EXPECT_EQ(prompts_, 2);
  EXPECT_NEAR(SimValue(sim_->Control("axis 0x0001"), "") / 400.0, 60, 0.01);
}

// A load from the menu with a motorised tilt stage levels the new sample
// after the lid was closed (the base's alignment) and then finds its
// height: the Z stage ends at the simulator's TRUE focus height (the Z
// test's tolerance), the follow-up flag set.
TEST_F(TqqAlignSimTest, AMenuLoadWithAMotorisedTiltStageAlignsTheNewSamplesHeight) {
  AddLoadLock();
  AddTiltStage();
  ASSERT_TRUE(StartInitialised());
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->Home(), 0);
  ASSERT_NE(z->Move(5.0, z->CurPos(2), 0), 0);
  TqqAutoAlign().fastMode = 1;
  TqqAutoAlignFollowUp = 0;
  Operator(true);
  EXPECT_EQ(TqqLoadLock.LoadSample(), 1);
  EXPECT_EQ(prompts_, 2);
  EXPECT_EQ(TqqLoadLock.loaded, 1);
  EXPECT_EQ(TqqAutoAlignFollowUp.load(), 1);
  EXPECT_NEAR(SimZ(), kTrueSurfaceZ, 0.0021);
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// A load from the menu without a motorised tilt stage: the operator opens
// the lid at the prompt and levels the new sample by hand during the
// base's alignment (the tilt camera's prompt, [Hardware] Camera 2), seen
// with the lid open; the next round asks only for the lid's closing, and
// the load completes once it is closed. An operator who opens and closes
// the lid inside the alignment, unseen, is asked for the load again.
TEST_F(TqqAlignSimTest, AMenuLoadWithAManualTiltAlignsWithTheLidOpenAndThenAsksItClosed) {
  AddLoadLock();
  HardwareCnfPut("Hardware", "Camera", "2");
  ASSERT_TRUE(StartInitialised());
  ASSERT_EQ(CurrentAngleBase()->camera, 2);
  for (const bool unseen : {false, true}) {
    SCOPED_TRACE(unseen ? "lid opened and closed inside the alignment" : "lid open throughout");
    ASSERT_EQ(sim_->Control("in 92 1"), "OK");
    TqqLoadLock.loaded = 0;
    std::vector<std::string> seen;  // the boxes in order, with the lid's state
    platform::SetBoxResponder([&](const platform::BoxRequest& r) {
      const bool lidOpen = TqqLoadLock.DoorClosed() == 0;
      if (Has(r.text, "Open the Sample-Chamber Lid, load and align the new sample.")) {
        seen.push_back(std::string("load") + (lidOpen ? "+open" : ""));
        // The second time round the operator does open it at the prompt.
        if (!unseen || seen.size() > 2) sim_->Control("in 92 0");
        return IDOK;
      }
      if (Has(r.text, "Align sample tilt using tilt-alignment camera display")) {
        seen.push_back(std::string("align") + (lidOpen ? "+open" : ""));
        if (unseen && seen.size() == 2) {
          sim_->Control("in 92 0");
          sim_->Control("in 92 1");
        }
        return IDOK;
      }
      if (Has(r.text, "The Sample-Chamber Lid MUST be closed to continue.")) {
        seen.push_back(std::string("close") + (lidOpen ? "+open" : ""));
        sim_->Control("in 92 1");
        return IDOK;
      }
      return platform::DefaultBoxAnswer(r.flags);
    });
    EXPECT_EQ(TqqLoadLock.LoadSample(), 1);
    platform::SetBoxResponder(nullptr);
    const std::vector<std::string> expected =
        unseen ? std::vector<std::string>{"load", "align", "load", "align+open", "close+open"}
               : std::vector<std::string>{"load", "align+open", "close+open"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(TqqLoadLock.loaded, 1);
    EXPECT_EQ(sim_->Control("loadlock"), "latch=shut");
    EXPECT_EQ(HardwareActionDepth(), 0);
  }
}

// The menu's focusing-probe alignment with the answers nobody gives (no
// probe switch: the probe request three times, OK by default; Yes to the
// straight-through measurement) and then with "5" typed for the
// revolutions: the base homed, at 90 for the probes, then at 70; the Z
// stage homed to its lower end; the straight-through points measured (type
// 3) over 50, or the least 10, revolutions; the revolutions, the polarizer,
// the probe command and the single measurement's own settings as before.
TEST_F(TqqAlignSimTest, TheFocusingProbeAlignmentRunsItsQuestionsAndMeasuresStraightThrough) {
  ASSERT_TRUE(StartInitialised());
  struct TopOnPort {
    TopOnPort() { ports::RegisterHardware(&HardwareTopOwner()); }
    ~TopOnPort() { ports::RegisterHardware(nullptr); }
  } top;
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->Home(), 0);
  ASSERT_NE(z->Move(5.0, z->CurPos(2), 0), 0);
  const TqqDynSettings dynBefore = TqqDynSettingsGet();
  for (const char* typed : {static_cast<const char*>(nullptr), "5"}) {
    SCOPED_TRACE(typed != nullptr ? typed : "no dialog");
    zt::FakeWindowPort windows;
    std::vector<std::string> asked;
    if (typed != nullptr)
      windows.inputDialog = [&](const std::string& prompt, std::string& answer) {
        asked.push_back(prompt + " [" + answer + "]");
        answer = typed;
        return InputAnswer::kAnswered;
      };
    zt::ScopedPort<WindowPort> scoped(windows);
    ASSERT_NE(TqqPSG().TqqPolMove(TqqPSG().Az1 + 20), 0);
    const int polBefore = TqqPSG().polPosition;
    Revs = 7;
    TqqAutoAlignFollowUp = 1;
    std::vector<std::string> boxes;
    platform::SetBoxResponder([&](const platform::BoxRequest& r) {
      boxes.push_back(r.text);
      return platform::DefaultBoxAnswer(r.flags);
    });
    const std::size_t framesBefore = sim_->LogLines("> B005 ").size();
    HardwareCommand(WM_COMMAND, 8026, 0);
    platform::SetBoxResponder(nullptr);
    const std::vector<std::string> expected = {
        "Please add the Focusing Probes to the system and align them.",
        "Please add the Focusing Probes to the system and align them.",
        "Please add the Focusing Probes to the system and align them.",
        "Do you want to take a straight-through measurement?"};
    EXPECT_EQ(boxes, expected);
    if (typed != nullptr) {
      EXPECT_EQ(asked,
                std::vector<std::string>{"Enter the number of revs for the measurement [50]"});
    }
    const std::vector<std::string> frames = sim_->LogLines("> B005 ");
    ASSERT_GT(frames.size(), framesBefore) << sim_->Log();
    // The measurement's acquisition start: "> B005 ffffb00a REVS ...".
    EXPECT_EQ(frames[framesBefore].substr(0, 20),
              typed != nullptr ? "> B005 ffffb00a 10 0" : "> B005 ffffb00a 50 0")
        << frames[framesBefore];
    const DataSet& set = ExpData[CurrentDataSlot];
    ASSERT_GT(set.numPoints, 0);
    EXPECT_EQ(set.points[0].type, 3);
    EXPECT_NEAR(SimValue(sim_->Control("axis 0x0001"), "") / 400.0, 70, 0.01);
    EXPECT_NEAR(SimZ(), z->AllowedMin(), 1e-3);
    EXPECT_EQ(Revs, 7);
    EXPECT_EQ(TqqPSG().polPosition, polBefore);
    EXPECT_EQ(CurrentAngleBase()->probeCommand, 0);
    EXPECT_EQ(TqqAutoAlignFollowUp.load(), 0);
    EXPECT_EQ(TqqDynSettingsGet().revs, dynBefore.revs);
    EXPECT_EQ(TqqDynSettingsGet().typeCode[0], dynBefore.typeCode[0]);
    EXPECT_EQ(HardwareActionDepth(), 0);
    EXPECT_EQ(HardwareBusyBits.load(), 0);
  }
}

// The translator interlocked with the goniometer as on a large stage: the
// simulator's inputs 81 and 82 read 1 while the sample axis stands below or
// above its park angle of 60 degrees (24000 steps, +-200), and the
// translator's override refuses every move while either does. The focusing
// -probe alignment finds the translator away from its park position (-5,
// -5 cm), so the base goes to its park position first, the translator then
// parks, and only after that does the base turn to 90 degrees (Cancel at
// the probe request ends it at 70). The Z stage's transmission height is
// its back-off position during the alignment and is put back after it
// (no probes are fitted). A second alignment finds the base still prepared
// for probe work and homes it no more; once its position is lost it homes
// again. With a park angle that leaves the interlock engaged the translator
// cannot park: the logged error, and the base never turns to 90.
TEST_F(TqqAlignSimTest, TheFocusingProbeAlignmentParksTheTranslatorBeforeTheBaseTurns) {
  const char* const keys[][3] = {
      {"Hardware", "Translation", "xy"},
      {"Translation", "basicmotor", "0"},
      {"Translation", "limits1", "42 41 1"},
      {"Translation", "limits2", "45 44 1"},
      {"Translation", "motports1", "60 61 -1"},
      {"Translation", "motports2", "62 63 -1"},
      {"Translation", "ParkPos", "-5 -5 0"},
      {"Translation", "override", "81 1 82 1"},
      {"CtlSimMotors", "Axis11", "0x3C3D 0"},
      {"CtlSimMotors", "Axis12", "0x3E3F 0"},
      {"CtlSimMotors", "Switch20", "42 0x3C3D -1000000 -105000 1"},
      {"CtlSimMotors", "Switch21", "41 0x3C3D 105000 1000000 1"},
      {"CtlSimMotors", "Switch22", "45 0x3E3F -1000000 -105000 1"},
      {"CtlSimMotors", "Switch23", "44 0x3E3F 105000 1000000 1"},
      {"CtlSimMotors", "BackOff1", "0x3C3D"},
      {"CtlSimMotors", "BackOff2", "0x3E3F"},
      {"CtlSimMotors", "Switch24", "81 0x0001 -1000000 23800 1"},
      {"CtlSimMotors", "Switch25", "82 0x0001 24200 1000000 1"},
  };
  for (const auto& k : keys) HardwareCnfPut(k[0], k[1], k[2]);
  for (const char* parkAngle : {"60 120", "50 120"}) {
    SCOPED_TRACE(parkAngle);
    const bool releases = std::string(parkAngle) == "60 120";
    HardwareCnfPut("Angle", "ParkAng", parkAngle);
    // Each round starts where a fresh simulator stands.
    std::remove(home.file("motor_i.cnf").c_str());
    PutBackAll();
    ASSERT_TRUE(StartInitialised());
    struct TopOnPort {
      TopOnPort() { ports::RegisterHardware(&HardwareTopOwner()); }
      ~TopOnPort() { ports::RegisterHardware(nullptr); }
    } top;
    Translator_Class* t = ActiveTranslator();
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->IsPresent(), 0);
    // Where the translator starts: homed (onto its lower switches, -10 cm)
    // while the base stands where the interlock releases it, then the base
    // back to 75.
    GonioBase_Class& g = Gonio();
    ASSERT_EQ(g.MoveAbs(60, 120), 0);
    ASSERT_EQ(t->HomeAndFinish(1), 1);
    ASSERT_EQ(g.AngleSet(75, 0, 0), 0);
    const double transAt[2] = {SimValue(sim_->Control("axis 0x3C3D"), ""),
                               SimValue(sim_->Control("axis 0x3E3F"), "")};
    EXPECT_EQ(t->PositionSafe(), 0);
    ZStage_Class* z = ActiveZStage();
    ASSERT_NE(z, nullptr);
    z->transPos = 3.0;
    Revs = 7;
    const auto gonioHomes = [&] {
      // The goniometer's search moves ("> 8002 REF 800D ...").
      int n = 0;
      const std::string ref = "> 8002 " + std::to_string(g.motor.refdbl) + " 800";
      for (const std::string& line : sim_->LogLines(ref))
        if (line.compare(ref.size(), 1, "D") == 0 || line.compare(ref.size(), 1, "5") == 0) ++n;
      return n;
    };
    struct Run {
      std::vector<std::string> boxes;
      double sampleAtRequest = -1, transPosAtRequest = -1;
      double transAtRequest[2] = {0, 0};
      int homes = 0;
    };
    const auto align = [&] {
      Run run;
      const int homesBefore = gonioHomes();
      platform::SetBoxResponder([&](const platform::BoxRequest& r) {
        run.boxes.push_back(r.text);
        if (r.text != "Please add the Focusing Probes to the system and align them.")
          return platform::DefaultBoxAnswer(r.flags);
        run.sampleAtRequest = SimValue(sim_->Control("axis 0x0001"), "") / 400.0;
        run.transAtRequest[0] = SimValue(sim_->Control("axis 0x3C3D"), "");
        run.transAtRequest[1] = SimValue(sim_->Control("axis 0x3E3F"), "");
        run.transPosAtRequest = z->transPos;
        return IDCANCEL;
      });
      HardwareCommand(WM_COMMAND, 8026, 0);
      platform::SetBoxResponder(nullptr);
      run.homes = gonioHomes() - homesBefore;
      return run;
    };
    const Run first = align();
    const std::string request = "Please add the Focusing Probes to the system and align them.";
    if (releases) {
      ASSERT_EQ(first.boxes, std::vector<std::string>{request}) << sim_->Log().substr(0, 3000);
      EXPECT_NEAR(first.sampleAtRequest, 90, 0.01);
      EXPECT_EQ(first.transAtRequest[0], -50000);
      EXPECT_EQ(first.transAtRequest[1], -50000);
      EXPECT_EQ(first.transPosAtRequest, z->BackOffPos());
      EXPECT_NEAR(SimValue(sim_->Control("axis 0x0001"), "") / 400.0, 70, 0.01);
      EXPECT_GT(first.homes, 0);
      EXPECT_EQ(t->PositionSafe(), 1);
      // Still prepared: no home; its position lost: homed again.
      const Run second = align();
      EXPECT_EQ(second.boxes, std::vector<std::string>{request});
      EXPECT_NEAR(second.sampleAtRequest, 90, 0.01);
      EXPECT_EQ(second.homes, 0);
      g.needsHome = 1;
      const Run third = align();
      EXPECT_EQ(third.boxes, std::vector<std::string>{request});
      EXPECT_GT(third.homes, 0);
    } else {
      const std::string error =
          "Can not move translator to a safe position to Align Focusing Probes!";
      EXPECT_TRUE(std::find(first.boxes.begin(), first.boxes.end(), error) != first.boxes.end())
          << (first.boxes.empty() ? std::string() : first.boxes.back());
      EXPECT_TRUE(std::find(first.boxes.begin(), first.boxes.end(), request) == first.boxes.end());
      EXPECT_NEAR(SimValue(sim_->Control("axis 0x0001"), "") / 400.0, 50, 0.01);
      EXPECT_EQ(SimValue(sim_->Control("axis 0x3C3D"), ""), transAt[0]);
      EXPECT_EQ(SimValue(sim_->Control("axis 0x3E3F"), ""), transAt[1]);
    }
    EXPECT_EQ(z->transPos, 3.0);
    EXPECT_EQ(Revs, 7);
    EXPECT_EQ(g.probeModeOn, 0);
    EXPECT_EQ(HardwareActionDepth(), 0);
    EXPECT_EQ(HardwareBusyBits.load(), 0);
    sim_.reset();
  }
}

// On the multiple-angle base the load lock hands unloading and loading to
// the base's own preparations: the chamber's latch is never opened and the
// operator is never asked for the lid.
TEST_F(TqqAlignSimTest, OnThePrulBaseTheLoadLockLeavesTheChamberShut) {
  AddLoadLock();
  ASSERT_TRUE(StartInitialised());
  PrulAtPosition prul(1);
  Operator(true);
  RunCommandBuffer("loadlockunload");
  RunCommandBuffer("loadlockload");
  EXPECT_EQ(prompts_, 0);
  EXPECT_EQ(sim_->Control("loadlock"), "latch=shut");
  EXPECT_EQ(TqqLoadLock.loaded, 0);
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// A latch that does not open ("lock stuck") stops the sequence at once:
// "Error: ..." and no "Complete", no lid prompt; contradicting options and
// a client the command port's policy does not admit are refused before any
// frame reaches the controller.
TEST_F(TqqAlignSimTest, LoadLockRefusalsStopBeforeTheLidOrAnyMove) {
  AddLoadLock();
  ASSERT_TRUE(StartInitialised());
  ASSERT_EQ(sim_->Control("in 92 1"), "OK");
  Operator(true);
  ASSERT_EQ(sim_->Control("loadlock lock stuck"), "OK");
  const std::string stuck = RunCommandBuffer("loadlockunload");
  EXPECT_EQ(stuck.rfind("Error:", 0), 0u) << stuck;
  EXPECT_TRUE(Has(stuck, "Door Latch is not opening correctly")) << stuck;
  EXPECT_FALSE(Has(stuck, "Complete")) << stuck;
  EXPECT_EQ(prompts_, 0);
  ASSERT_EQ(sim_->Control("loadlock lock free"), "OK");

  const std::size_t before = Codes(*sim_).size();
  EXPECT_EQ(RunCommandBuffer("loadlockload(closeonly=1, openonly=1)"),
            "Error: Incorrect Parameters.");
  {
    RemoteWriteConfinement beyond({});
    EXPECT_EQ(RunCommandBuffer("loadlockunload"),
              "Error: The sample chamber is unlocked only from this machine");
    EXPECT_EQ(RunCommandBuffer("loadlockload(openonly=1)"),
              "Error: The sample chamber is unlocked only from this machine");
  }
  EXPECT_EQ(Codes(*sim_).size(), before);
  EXPECT_EQ(prompts_, 0);
}

// The initialisation stops while the lid stays open: three prompts, then
// "Hardware NOT Initialized" with the link closed; an operator who closes
// the lid at the second prompt lets it finish.
TEST_F(TqqAlignSimTest, InitialisationWaitsForTheLidAndStopsWhenItStaysOpen) {
  AddLoadLock();
  int prompts = 0;
  bool closeAtSecond = false;
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    if (!Has(r.text, "The Sample-Chamber Lid MUST BE CLOSED to finish the Initialization."))
      return platform::DefaultBoxAnswer(r.flags);
    ++prompts;
    if (closeAtSecond && prompts == 2) sim_->Control("in 92 1");
    return IDOK;
  });
  const std::string open = StartAndInit(false);
  EXPECT_EQ(prompts, 3);
  EXPECT_NE(notinitall(), 0) << open;
  EXPECT_TRUE(Has(open, "continue with the Sample-Chamber Lid open")) << open;
  EXPECT_EQ(HardwareStatusTextGet(), "Hardware NOT Initialized");

  prompts = 0;
  closeAtSecond = true;
  const std::string closed = RunCommandBuffer("hardinit");
  EXPECT_EQ(prompts, 2);
  EXPECT_EQ(notinitall(), 0) << closed;
}

// Closing the program with the family initialised parks the stages (the
// base at the load lock's park angle, frames the simulator saw); with a
// sample loaded it asks first, and "No" moves nothing.
TEST_F(TqqAlignSimTest, ExitPositionParksTheStagesOrAsksAboutALoadedSample) {
  AddLoadLock();
  HardwareCnfPut("tqqloadlock", "anglepark", "60");
  ASSERT_TRUE(StartInitialised());
  AngleBase_Class* base = CurrentAngleBase();
  ASSERT_NE(base, nullptr);
  base->AngleSet(70, 0, 0);
  ASSERT_NEAR(SimValue(sim_->Control("axis 0x0001"), "") / 400.0, 70, 0.01);
  HardwareTopOwner().MultichannelShutdownPositioning();
  EXPECT_NEAR(SimValue(sim_->Control("axis 0x0001"), "") / 400.0, 60, 0.01);

  base->AngleSet(70, 0, 0);
  TqqLoadLock.loaded = 1;
  int asked = 0;
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    if (!Has(r.text, "Should the sample currently loaded in the sample chamber be removed"))
      return platform::DefaultBoxAnswer(r.flags);
    ++asked;
    return IDNO;
  });
  const std::size_t before = Codes(*sim_).size();
  HardwareTopOwner().MultichannelShutdownPositioning();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Codes(*sim_).size(), before);
  EXPECT_EQ(sim_->Control("loadlock"), "latch=shut");
}

// The soft-load output tells another controller that the translator goes
// to its load position: under a remote command it is written as "loadpos="
// asks (off without it) around the move and then goes back to the state it
// read before.
TEST_F(TqqAlignSimTest, SoftLoadBitMarksTheLoadMoveAndGoesBack) {
  AddLoadLock();
  HardwareCnfPut("tqqloadlock", "softloadbit", "95");
  ASSERT_TRUE(StartInitialised());
  ASSERT_EQ(sim_->Control("in 95 1"), "OK");
  // The states written to output 95, in order.
  auto written = [this] {
    std::string states;
    for (const std::string& line : sim_->LogLines("> 0050 95 ")) states += line[10];
    return states;
  };
  Operator(true);
  EXPECT_EQ(RunCommandBuffer("loadlockunload(loadpos=1)"), "OK  Sample UnLoad is Complete");
  EXPECT_EQ(written(), "11");
  ASSERT_EQ(sim_->Control("in 95 0"), "OK");
  Operator(true);
  const std::string loaded = RunCommandBuffer("loadlockload");
  EXPECT_TRUE(Has(loaded, "  Sample Load is Complete")) << loaded;
  EXPECT_EQ(written(), "1100");
  EXPECT_EQ(sim_->Control("out 95"), "0");
}

// The instrument's menu command 8025 is the Z alignment at an angle: under
// a remote command at "ang=", ending at the simulator's TRUE focus height
// (the Z test's tolerance).
TEST_F(TqqAlignSimTest, MenuZAlignmentRunsAtTheAskedAngle) {
  ASSERT_TRUE(StartInitialised());
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->Home(), 0);
  z->Move(5.0, z->CurPos(2), 0);
  ASSERT_NEAR(SimZ(), 5.0, 1e-3);
  Remote([] { InstrumentObject()->InstrumentCommand(8025); },
         "fast=3, ang=60, wvlstart=4000, wvlend=6000");
  EXPECT_NEAR(SimValue(sim_->Control("axis 0x0001"), "") / 400.0, 60, 0.01);
  EXPECT_NEAR(SimZ(), kTrueSurfaceZ, 0.0021);
}

// The operator at the alignment display: once the key filter is in place
// presses the right arrow; once the tilt stage was jogged presses Escape (a
// timer of the alignment's own thread, so nothing races; the tick count is
// the deadline).
struct JogOperator {
  HWND hw = nullptr;
  int stage = 0, ticks = 0;
};
JogOperator g_jogOperator;
void JogOperatorTick(HWND, UINT, std::uintptr_t, DWORD) {
  JogOperator& o = g_jogOperator;
  ++o.ticks;
  if (o.stage == 0 && platform::ThreadKeyFilterCount() > 0) {
    platform::PostMessage(o.hw, WM_KEYDOWN, VK_RIGHT, 0);
    o.stage = 1;
  } else if (o.stage == 1 && CurrentTiltJog()->jogCount > 0) {
    HardCancelFlag = 1;
    o.stage = 2;
  }
  if (o.ticks > 20000) HardCancelFlag = 1;
}

// An arrow key pressed while the crosshair alignment runs jogs the tilt
// stage (the simulator's tilt moves), the operator is asked whether to keep
// the new position (Yes: it becomes the alignment position), and the key
// filter is gone afterwards.
TEST_F(TqqAlignSimTest, ArrowKeysJogTheTiltStageDuringTheAlignment) {
  AddTiltStage();
  ASSERT_TRUE(StartInitialised());
  SampleTilt_Class* stage = ActiveSampleTilt();
  ASSERT_NE(stage, nullptr);
  ASSERT_NE(CurrentTiltJog(), nullptr);
  ASSERT_NE(stage->Home(0), 0);
  ASSERT_NE(stage->MoveXY(0, 0, 0), 0);
  stage->alignX = 1;
  platform::WNDCLASS wc;
  wc.name = "TqqAlignTestHardware";
  wc.proc = platform::DefWindowProc;
  platform::RegisterClass(wc);
  HWND hw =
      platform::CreateWindowEx(0, wc.name, "Hardware", WS_OVERLAPPED, 0, 0, 640, 480, nullptr, 0);
  ASSERT_NE(hw, nullptr);
  const HWND keptHw = HardwareWindowHandle.load();
  HardwareWindowHandle = hw;
  int asked = 0;
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    if (!Has(r.text, "Keep changed Tilt stage position"))
      return platform::DefaultBoxAnswer(r.flags);
    ++asked;
    return IDYES;
  });
  auto tiltX = [this] {
    const std::string q = sim_->Control("quad");
    return SimValue(q, " tilt=");
  };
  const double before = tiltX();
  g_jogOperator = JogOperator{hw};
  platform::SetTimer(hw, 1, 5, JogOperatorTick);
  static int result = 1;
  Remote([] { result = TqqAlign(0, 1, 0, 0, 0, 0); }, "nodisplay");
  platform::KillTimer(hw, 1);
  HardwareWindowHandle = keptHw;
  EXPECT_EQ(g_jogOperator.stage, 2);
  platform::DestroyWindow(hw);
  EXPECT_EQ(result, 0);
  EXPECT_GT(std::abs(tiltX() - before), 0.5 / 10000) << sim_->Control("quad");
  EXPECT_EQ(asked, 1);
  EXPECT_NEAR(stage->alignX, tiltX(), 1e-4);
  EXPECT_EQ(platform::ThreadKeyFilterCount(), 0);
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// Without "motor_i.cnf" no stage's position is known: the first
// initialisation writes the file and homes the Z stage (from
// 3 mm onto its lower limit at the simulator's step 0) and the tilt stage
// (onto its lower limits below -2 degrees). With the file in place the next
// initialisation homes nothing.
TEST_F(TqqAlignSimTest, AMissingMotorFileHomesTheStagesAndIsWrittenForTheNextStart) {
  AddTiltStage();
  ASSERT_FALSE(FileExists(home.file("motor_i.cnf").c_str()));
  std::string reply = StartAndInit(true);
  ASSERT_EQ(notinitall(), 0) << reply;
  EXPECT_TRUE(FileExists(home.file("motor_i.cnf").c_str()));
  // Homed: off the limit by the switch's release, some steps.
  EXPECT_LT(std::fabs(SimZ()), 0.05) << sim_->Control("quad");
  for (const char* axis : {"axis 0x4849", "axis 0x4A4B"})
    EXPECT_LE(SimValue(sim_->Control(axis), ""), -19000) << axis;
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  z->Move(5.0, z->CurPos(2), 0);
  ASSERT_NEAR(SimZ(), 5.0, 1e-3);
  reply = RunCommandBuffer("hardinit");
  EXPECT_EQ(notinitall(), 0) << reply;
  EXPECT_NEAR(SimZ(), 5.0, 1e-3);
}

// Without "motor_i.cnf" a translator that can confirm its position (a
// park-validation switch) is offered a home under the recovery's title:
// answered Yes, it homes onto its lower switches (the simulator's steps
// -100000), and the next question offers the translator move, whose dialog
// opens.
TEST_F(TqqAlignSimTest, AMissingMotorFileOffersAValidatedTranslatorItsHomeAndThenItsMove) {
  const char* const keys[][3] = {
      {"Hardware", "Translation", "xy"},
      {"Translation", "basicmotor", "0"},
      {"Translation", "limits1", "42 41 1"},
      {"Translation", "limits2", "45 44 1"},
      {"Translation", "motports1", "60 61 -1"},
      {"Translation", "motports2", "62 63 -1"},
      {"Translation", "ParkValidate", "80 1 -1 1"},
      {"CtlSimMotors", "Axis11", "0x3C3D 30000"},
      {"CtlSimMotors", "Axis12", "0x3E3F -20000"},
      {"CtlSimMotors", "Switch20", "42 0x3C3D -1000000 -100000 1"},
      {"CtlSimMotors", "Switch21", "41 0x3C3D 100000 1000000 1"},
      {"CtlSimMotors", "Switch22", "45 0x3E3F -1000000 -100000 1"},
      {"CtlSimMotors", "Switch23", "44 0x3E3F 100000 1000000 1"},
  };
  for (const auto& k : keys) HardwareCnfPut(k[0], k[1], k[2]);
  std::vector<platform::BoxRequest> questions;
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    if ((r.flags & platform::kMbYesNo) != platform::kMbYesNo)
      return platform::DefaultBoxAnswer(r.flags);
    questions.push_back(r);
    return IDYES;
  });
  std::vector<std::string> dialogs;
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    dialogs.push_back(r.template_name);
    return false;
  });
  ASSERT_FALSE(FileExists(home.file("motor_i.cnf").c_str()));
  std::string reply;
  {
    zt::ScopedPort<HardwarePort> top(HardwareTopOwner());  // the menu's move dialog
    reply = StartAndInit(true);
  }
  platform::SetDialogResponder(nullptr);
  ASSERT_EQ(notinitall(), 0) << reply;
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].text,
            "The sample translator will need to be homed to validate the translator position.\n"
            "\nDo you want to home the translator now?\n");
  EXPECT_EQ(questions[1].text,
            "The translator has been homed.\n\nDo you want to reposition the translator to a new "
            "location now?\n");
  for (const platform::BoxRequest& q : questions)
    EXPECT_EQ(q.title, "Could not find the file 'Motor_i.cnf'");
  EXPECT_EQ(SimValue(sim_->Control("axis 0x3C3D"), ""), -100000);
  EXPECT_EQ(SimValue(sim_->Control("axis 0x3E3F"), ""), -100000);
  EXPECT_EQ(dialogs, std::vector<std::string>{"DRUX_MOVETRANSLATOR_DLG"});
}

// Without "motor_i.cnf" a manual base, whose angle only the operator knows,
// asks for it in the angle settings; the angle typed there is the base's
// angle afterwards.
TEST_F(TqqAlignSimTest, AMissingMotorFileAsksAManualBasesAngleInTheAngleSettings) {
  HardwareCnfPut("Hardware", "BaseType", "manual");
  std::vector<std::string> dialogs;
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    dialogs.push_back(r.template_name);
    platform::SetWindowText(platform::GetDlgItem(r.dialog, 3030), "72.5");
    platform::SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
    return false;
  });
  ASSERT_FALSE(FileExists(home.file("motor_i.cnf").c_str()));
  std::string reply;
  {
    zt::ScopedPort<HardwarePort> top(HardwareTopOwner());
    reply = StartAndInit(true);
  }
  platform::SetDialogResponder(nullptr);
  ASSERT_EQ(notinitall(), 0) << reply;
  ASSERT_EQ(CurrentAngleBase(), &ManualAngle());
  EXPECT_EQ(dialogs, std::vector<std::string>{"INSTRUMENT_ANGLE_SETUP_DLG"});
  EXPECT_EQ(ManualAngle().AngleGet(), 72.5);
}

// The hardware menu's angle settings over the goniometer: the jog buttons
// turn the simulator's TRUE axes by one step each and leave the declared
// angles alone; OK declares the typed angles and nothing turns; its home
// button closes the dialog and homes, which brings back the count and the
// TRUE axes the initialisation's home gave.
TEST_F(TqqAlignSimTest, TheAngleSettingsJogTheTrueStagesDeclareTheAnglesAndHome) {
  ASSERT_TRUE(StartInitialised());
  GonioBase_Class& g = Gonio();
  const auto axis = [&](const char* port) {
    return SimValue(sim_->Control(std::string("axis ") + port), "");
  };
  const double sample0 = axis("0x0001"), detector0 = axis("0x0203");
  const int steps1 = g.sampleSteps, steps2 = g.detectorSteps;
  const auto press = [](const platform::DialogRequest& r, int id) {
    platform::SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  };
  std::vector<std::string> shown;
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    shown.push_back(platform::GetWindowTextS(platform::GetDlgItem(r.dialog, 3030)));
    press(r, 3031);
    press(r, 3031);
    press(r, 3034);
    platform::SetWindowText(platform::GetDlgItem(r.dialog, 3030), "64");
    platform::SetWindowText(platform::GetDlgItem(r.dialog, 3000), "128");
    press(r, IDOK);
    return false;
  });
  InstrumentObject()->InstrumentCommand(8022);
  EXPECT_EQ(axis("0x0001"), sample0 + 2);
  EXPECT_EQ(axis("0x0203"), detector0 - 1);
  EXPECT_EQ(g.sampleSteps, 64 * 400);
  EXPECT_EQ(g.detectorSteps, 128 * 400);
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    press(r, 3035);
    return false;
  });
  InstrumentObject()->InstrumentCommand(8022);
  platform::SetDialogResponder(nullptr);
  EXPECT_EQ(g.sampleSteps, steps1);
  EXPECT_EQ(g.detectorSteps, steps2);
  EXPECT_EQ(axis("0x0001"), sample0);
  EXPECT_EQ(axis("0x0203"), detector0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], StrPrintf("%.5g", steps1 / 400.0));
}

// An initialisation that stands offers the Z-translation alignment (menu
// command 8025) in the hardware menu.
TEST_F(TqqAlignSimTest, TheInitialisationOffersTheZTranslationAlignment) {
  EXPECT_EQ(HardwarePresence.zAlignAvailable.load(), 0);
  ASSERT_TRUE(StartInitialised());
  EXPECT_EQ(HardwarePresence.zAlignAvailable.load(), 1);
  HMENU bar = platform::CreateMenu();
  HardwareMenuBuild(bar, 0);
  EXPECT_EQ(platform::GetMenuString(bar, 8025, platform::MF_BYCOMMAND),
            "Sample &Z-Translation Alignment");
  platform::DestroyMenu(bar);
}

// A goniometer configured to home at a cold start ([Angle] HomeOnInit, with
// its start angle) homes and goes to that angle once the motor file is in
// place; a warm start leaves it where it stands.
TEST_F(TqqAlignSimTest, AGoniometerThatHomesOnInitGoesToItsStartAngle) {
  ASSERT_TRUE(StartInitialised());  // writes the motor file
  HardwareCnfPut("Angle", "HomeOnInit", "1 65");
  ASSERT_EQ(RunCommandBuffer("moveaoi(60)").find("Error"), std::string::npos);
  ASSERT_NEAR(SimValue(sim_->Control("axis 0x0001"), "") / 400.0, 60, 0.01);
  RunCommandBuffer("hardinit(warm)");
  ASSERT_EQ(notinitall(), 0);
  EXPECT_NEAR(SimValue(sim_->Control("axis 0x0001"), "") / 400.0, 60, 0.01);
  RunCommandBuffer("hardinit");
  ASSERT_EQ(notinitall(), 0);
  EXPECT_NEAR(SimValue(sim_->Control("axis 0x0001"), "") / 400.0, 65, 0.01);
}
