// The multichannel acquisition against the controller simulator with the
// demonstration instrument (ctlsim/demo-array/hardware.cnf) and SiO2 on Si
// (ctlsim/demo/sio2_on_si.mod, materials over 2450-9000 Angstrom) as its
// sample, driven by the remote commands "hardinit", "hardstatus", "hardcal"
// and "hardsignal" as the interpreter runs them. The true values are the
// simulator's: its pixel wavelengths, Psi and Delta ("array pixel N"), its
// dark levels, polarizer axis and noise.
//
// Tolerances: a noiseless measurement reduces to the truth within the
// float resolution of the controller's reply (some 1e-6 of a coefficient),
// held to 1e-3 degrees. With noise the bars are one-sigma (the controller
// sends each coefficient's one-sigma error): every value within five bars
// (2034 values: a normal deviate beyond five fails one run in 1e3), and the
// spread over the bar pooled over 20 seeds x 1017 channels has a relative
// standard error of 1/sqrt(2 x 20340) = 0.5 %, so 0.9 to 1.1 is twenty of
// them. Dark offsets: the mean of r revolutions of 48 scans has sigma
// noise / sqrt(48 r); 5.5 of them keep the 4 x 1021 values under 0.1 %
// false alarm together.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "ctlsim/array/array_chain.h"
#include "data/data_set.h"
#include "data/fit_wvl_link.h"
#include "data/wvl_marks.h"
#include "envgen/gen_data.h"
#include "fit/regression/parm_plot.h"
#include "hardware/calibration/drux_calib.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/link_state.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/motion/stages/hemishell.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_multirev_acq.h"
#include "hardware/multichannel/acquire/tqq_init.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_gen_point.h"
#include "model/material_folders.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_file.h"
#include "model/model_storage.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/hardware/multichannel/tqq_gonio_fixture.h"
#include "tests/support/ctlsim.h"
#include "tests/support/test_paths.h"

namespace {

struct TqqAcqPixelTruth {
  double wvl = 0, psi = 0, delta = 0;
};

class TqqAcquireSimTest : public zt::InitTest {
 protected:
  void SetUp() override {
    zt::InitTest::SetUp();
    zt::TqqPsgPutBack();
    ResetTqqAcquire();
    ResetTqqShutters();
    ResetTqqInit();
    ResetTqqCalFiles();
    InstrumentFamily = 1;
    minDelta_ = Models[CurrentModelIndex].options.MinDelta;
    Models[CurrentModelIndex].options.MinDelta = 0;
    demo_ = zt::SourceDir() + "/ctlsim/demo-array/hardware.cnf";
    zt::WriteFileBytes(home.file("hardware.cnf"), zt::ReadFileBytes(demo_));
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
    std::string error;
    ASSERT_TRUE(ctlsim::LoadArrayTruth(demo_, &truth_, &error)) << error;
    // No layer model in slot 0: a calibration of types 2 to 6 would take it
    // as its first reference sample.
    Model_Clear(Models[0]);
  }
  void TearDown() override {
    sim_.reset();
    MotorFileUnregister("polarizer");
    AttachGeneratorUnregister("multichannel");
    TqqPSG().polMotor.refnum = TqqPSG().polMotor.refsng = -1;
    TqqPSG().polMotor.initsng = 0;
    Models[CurrentModelIndex].options.MinDelta = minDelta_;
    ResetTqqAcquire();
    ResetTqqShutters();
    ResetTqqInit();
    ResetTqqCalFiles();
    zt::TqqPsgPutBack();
    TqqSimulate = 0;
    TqqCoarsePol = 0;
    zt::InitTest::TearDown();
  }

  bool Start() {
    sim_ = std::make_unique<zt::CtlSim>(
        home.path(),
        std::vector<std::string>{"--config", simConfig_.empty() ? demo_ : simConfig_, "--sample",
                                 zt::SourceDir() + "/ctlsim/demo/sio2_on_si.mod"});
    return sim_->started();
  }
  std::string Init(const std::string& args = "") { return Remote(DDE_HardInit, args); }
  std::string Status() { return Remote(DDE_HardStatus, ""); }
  std::string Signal(const std::string& args) { return Remote(DDE_HardSignal, args); }

  TqqAcqPixelTruth Pixel(int pixel) {
    TqqAcqPixelTruth t;
    const std::string r = sim_->Control("array pixel " + std::to_string(pixel));
    std::sscanf(r.c_str(), "wvl=%lf psi=%lf delta=%lf", &t.wvl, &t.psi, &t.delta);
    return t;
  }
  // The calibration a perfect system calibration finds, in the program's
  // polarizer frame (its home sits where the simulator's axis says), with
  // the true dark levels as the stored offsets; declared calibrated.
  void TrueCalibration() {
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
    EXPECT_EQ(Remote(DDE_HardCal, "type=-1, notcal=0"), "OK");
  }
  // Psi and Delta pairs of a reply.
  static std::vector<double> Values(const std::string& reply) {
    std::vector<double> v;
    std::stringstream in(reply);
    std::string item;
    while (std::getline(in, item, ',')) v.push_back(std::atof(item.c_str()));
    return v;
  }
  // The 44-channel file configuration (its card path with the TRUE
  // attenuation, phase and sensitivity of every channel) in place of the
  // demonstration array, its azimuths in "tqq-cal.cnf" away from the truth.
  void UseFileConfiguration() {
    demo_ = zt::SourceDir() + "/ctlsim/demo-array/hardware-44wvl.cnf";
    zt::WriteFileBytes(home.file("hardware.cnf"), zt::ReadFileBytes(demo_));
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
    std::string error;
    ASSERT_TRUE(ctlsim::LoadArrayTruth(demo_, &truth_, &error)) << error;
    zt::WriteFileBytes(home.file("tqq-cal.cnf"),
                       "[Optical Element Calibration Parameters]\nPolarizer Azimuth=-2.000000\n"
                       "Analyzer Azimuth=20.000000\nDetector Azimuth=0.000000\n");
  }
  // The system calibration of type 4 in three remote commands: the wafer
  // (the simulator's sample from the start), bare silicon, then the
  // straight-through beam (the simulator's "sample none"); only the last
  // command fits. Its reply in *reply.
  void CalibrateTypeFour(std::string* reply) {
    platform::ProfileWriteString("Acceptance Limits", "Sys Cal FOM Tolerance", "20",
                                 home.file("rce-cal.cnf"));
    const std::string args = "type=4, pts=6, span=0, revs=4, ";
    EXPECT_EQ(Remote(DDE_HardCal, args + "sample1"), "OK");
    EXPECT_EQ(TqqPSG().pointsPerChannel, 6);
    ASSERT_EQ(sim_->Control("sample " + zt::SourceDir() + "/ctlsim/demo/bare_si.mod"), "OK");
    EXPECT_EQ(Remote(DDE_HardCal, args + "sample2"), "OK");
    EXPECT_EQ(TqqPSG().pointsPerChannel, 12);
    EXPECT_EQ(SystemNotCalibrated.load(), 1);
    ASSERT_EQ(sim_->Control("sample none"), "OK");
    *reply = Remote(DDE_HardCal, args + "sample3");
  }
  std::string Log() { return zt::ReadFileBytes(home.file("current.log")); }
  int Frames(const std::string& code) {
    return static_cast<int>(sim_->LogLines("> " + code).size());
  }

  std::string simConfig_;  // the simulator's instrument file, when not the demonstration's
  std::string demo_;
  ctlsim::ArrayTruth truth_;
  std::unique_ptr<zt::CtlSim> sim_;
  double minDelta_ = 0;
};

TEST_F(TqqAcquireSimTest, HardinitFindsTheTruePixelsAndANoiselessSignalGivesTheModel) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(sim_->Control("array noise 0"), "OK");
  // The reply and the program's log name the step that stopped a failed
  // initialisation.
  const std::string reply = Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos) << Status() << "\n"
                                                        << reply << "\n"
                                                        << Log() << sim_->Log();
  EXPECT_NE(sim_->Control("array state").find("setups=1 intr=5"), std::string::npos);
  ASSERT_EQ(TqqChannels.count, 1017);
  for (int i = 0; i < TqqChannels.count; ++i)
    ASSERT_NEAR(TqqChannelWvl(i), Pixel(RceDetConfig.firstPix1 + i).wvl, 1e-3) << i;
  TrueCalibration();
  const std::vector<double> v = Values(Signal("revs=10"));
  ASSERT_EQ(v.size(), 2u * 1017) << DDE_Return.substr(0, 200);
  double lo = 1e9, hi = -1e9;
  for (int i = 0; i < TqqChannels.count; ++i) {
    const TqqAcqPixelTruth t = Pixel(RceDetConfig.firstPix1 + i);
    ASSERT_NEAR(v[2 * i], t.psi, 1e-3) << i;
    ASSERT_NEAR(std::remainder(v[2 * i + 1] - t.delta, 360.0), 0.0, 1e-3) << i;
    lo = std::min(lo, t.psi), hi = std::max(hi, t.psi);
  }
  EXPECT_GT(hi - lo, 1.0);  // the film's interference shows across the array
  // Ten revolutions were asked for, three discarded before.
  const std::vector<std::string> starts = sim_->LogLines("> B005");
  ASSERT_FALSE(starts.empty());
  EXPECT_NE(starts.back().find("b00a 10 0 selected=1017"), std::string::npos) << starts.back();
}

// A fixed-channel layout (type "44wvl": 44 channels from 4000 Angstrom by
// 100, no detector array) over a rotating-analyzer chain, the wavelength
// limits keeping channels 5 to 30. The controller reads the kept channels
// of the layout from the first index the set-up names, so channel k carries
// the light of the simulator's TRUE channel 5 + k ("array pixel 5 + k");
// noiseless, Psi and Delta of each equal the model there. Read from channel
// k instead, the film's interference moves Psi by degrees.
TEST_F(TqqAcquireSimTest, AFixedLayoutMeasuresEveryKeptChannelAtItsOwnWavelength) {
  std::string config = zt::ReadFileBytes(demo_);
  config += "Rotating=analyzer\nFixedWvl=4000 100\n";  // [CtlSimArray] is the file's last section
  const std::string simConfig = home.file("sim-fixed.cnf");
  zt::WriteFileBytes(simConfig, config);
  std::string error;
  ASSERT_TRUE(ctlsim::LoadArrayTruth(simConfig, &truth_, &error)) << error;
  ASSERT_EQ(truth_.rotatingAnalyzer, 1);
  HardwareCnfPut("Hardware", "type", "44wvl");
  HardwareCnfPut("Hardware", "TqqWvlLimits", "4500 7000");
  sim_ = std::make_unique<zt::CtlSim>(
      home.path(), std::vector<std::string>{"--config", simConfig, "--sample",
                                            zt::SourceDir() + "/ctlsim/demo/sio2_on_si.mod"});
  ASSERT_TRUE(sim_->started());
  ASSERT_EQ(sim_->Control("array noise 0"), "OK");
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos) << Status() << sim_->Log();
  ASSERT_EQ(RceDetConfig.rceFlag, 0);
  ASSERT_EQ(TqqChannels.count, 26);
  // The rotating analyzer's calibration: its zero at the TRUE azimuth, no
  // attenuation or phase of its own (the controller's sums undo the scans').
  TqqPSG_Class& g = TqqPSG();
  const double axisDeg = std::strtol(sim_->Control("axis 0x0405").c_str(), nullptr, 10) / 200.0;
  g.Az1 = truth_.polAz - (axisDeg - static_cast<double>(TqqPolPos()));
  g.Az2 = -truth_.anaAz;
  g.Az3 = 0;
  for (int i = 0; i < TqqChannels.count; ++i) g.Attn[i] = 1, g.Phase[i] = g.Xc[i] = g.Xs[i] = 0;
  for (int r = 0; r < kTqqGainRows; ++r)
    for (int k = 0; k < kTqqMaxChannels; ++k) g.dcOffset[r][k] = static_cast<float>(truth_.dark[r]);
  TqqWinEffects().winEffectsMode = 0;
  TqqWinEffects().offsetMode = 0;
  ASSERT_EQ(Remote(DDE_HardCal, "type=-1, notcal=0"), "OK");
  const std::vector<double> v = Values(Signal("revs=10"));
  ASSERT_EQ(v.size(), 2u * 26) << DDE_Return.substr(0, 200);
  double lo = 1e9, hi = -1e9;
  for (int k = 0; k < 26; ++k) {
    const TqqAcqPixelTruth t = Pixel(5 + k);
    ASSERT_NEAR(t.wvl, 4500 + 100 * k, 1e-9) << k;
    ASSERT_NEAR(TqqChannelWvl(k), t.wvl, 1e-3) << k;
    EXPECT_NEAR(v[2 * k], t.psi, 1e-3) << k;
    EXPECT_NEAR(v[2 * k + 1], std::fabs(std::remainder(t.delta, 360.0)), 1e-3) << k;
    lo = std::min(lo, t.psi), hi = std::max(hi, t.psi);
  }
  EXPECT_GT(hi - lo, 1.0);  // the film's interference shows across the channels
}

TEST_F(TqqAcquireSimTest, WithNoiseEveryValueLiesWithinFiveBarsAndTheBarsAreOneSigma) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  TrueCalibration();
  std::vector<TqqAcqPixelTruth> t;
  for (int i = 0; i < TqqChannels.count; ++i) t.push_back(Pixel(RceDetConfig.firstPix1 + i));
  const TqqPSG_Class& g = TqqPSG();
  double sumPsi = 0, sumDelta = 0;
  int n = 0;
  for (int seed = 1; seed <= 20; ++seed) {
    ASSERT_EQ(sim_->Control("array seed " + std::to_string(seed)), "OK");
    const std::vector<double> v = Values(Signal("revs=10"));
    ASSERT_EQ(v.size(), 2u * 1017) << DDE_Return.substr(0, 200);
    for (int i = 0; i < TqqChannels.count; ++i) {
      const double zp = (v[2 * i] - t[i].psi) / g.PsiErr[i];
      const double zd = std::remainder(v[2 * i + 1] - t[i].delta, 360.0) / g.DeltaErr[i];
      if (seed == 1) {
        ASSERT_LT(std::fabs(zp), 5.0) << i;
        ASSERT_LT(std::fabs(zd), 5.0) << i;
      }
      sumPsi += zp * zp, sumDelta += zd * zd;
      ++n;
    }
  }
  const double spreadPsi = std::sqrt(sumPsi / n), spreadDelta = std::sqrt(sumDelta / n);
  EXPECT_GT(spreadPsi, 0.9);
  EXPECT_LT(spreadPsi, 1.1);
  EXPECT_GT(spreadDelta, 0.9);
  EXPECT_LT(spreadDelta, 1.1);
}

TEST_F(TqqAcquireSimTest, AShiftedArrayDisagreesUntilTheShiftIsConfiguredAndAWarmInit) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(sim_->Control("array noise 0"), "OK");
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  TrueCalibration();
  const int idx[2] = {100, 600};
  const TqqAcqPixelTruth before[2] = {Pixel(RceDetConfig.firstPix1 + idx[0]),
                                      Pixel(RceDetConfig.firstPix1 + idx[1])};
  ASSERT_EQ(sim_->Control("array wvlshift 1"), "OK");
  std::vector<double> v = Values(Signal("revs=10"));
  ASSERT_EQ(v.size(), 2u * 1017);
  for (int j = 0; j < 2; ++j) {
    const int i = idx[j];
    EXPECT_NEAR(Pixel(RceDetConfig.firstPix1 + i).wvl - TqqChannelWvl(i), 10.0, 1e-3);
    // Every point is the sample 10 Angstrom on, seen through a compensator
    // whose retardance is no longer the channel's: off the model.
    EXPECT_GT(std::fabs(v[2 * i] - before[j].psi), 1e-3) << i;
  }
  HardwareCnfPut("RCE", "WvlShift", "1");
  Init("warm");
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  EXPECT_NE(Log().find("Warm Init"), std::string::npos);
  EXPECT_NE(sim_->Control("array state").find("setups=1 "), std::string::npos);  // no new set-up
  for (int i = 0; i < TqqChannels.count; ++i)
    ASSERT_NEAR(TqqChannelWvl(i), Pixel(RceDetConfig.firstPix1 + i).wvl, 1e-3) << i;
  // The calibration constants belong to the channels: with the true ones
  // for the channels' true wavelengths the points are the model again.
  TrueCalibration();
  v = Values(Signal("revs=10"));
  ASSERT_EQ(v.size(), 2u * 1017);
  for (int i = 0; i < TqqChannels.count; ++i) {
    const TqqAcqPixelTruth t = Pixel(RceDetConfig.firstPix1 + i);
    ASSERT_NEAR(v[2 * i], t.psi, 1e-3) << i;
    ASSERT_NEAR(std::remainder(v[2 * i + 1] - t.delta, 360.0), 0.0, 1e-3) << i;
  }
}

TEST_F(TqqAcquireSimTest, CalcDcOffsetStoresTheTrueDarkLevelsWithTheShutterClosed) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  EXPECT_NE(sim_->Control("array state").find("shutter=open"), std::string::npos);
  EXPECT_EQ(Signal("calcdcoffset, revs=10"), "OK");
  // Every data reply of the measurement had the light blocked; the shutter
  // is open again afterwards.
  const std::vector<std::string> data = sim_->LogLines("> B00D");
  ASSERT_EQ(data.size(), 4u);  // MaxGainNum 4: gain steps 0 to 3
  for (const std::string& line : data) EXPECT_NE(line.find("blocked"), std::string::npos) << line;
  EXPECT_NE(sim_->Control("array state").find("shutter=open"), std::string::npos);
  TqqPSG_Class& g = TqqPSG();
  for (auto& row : g.dcOffset)
    for (float& x : row) x = 0;
  RceDcOffset_Read();
  const double bar = truth_.noise / std::sqrt(10.0 * truth_.scans);
  const int elements = TqqChannels.total;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < elements; ++k)
      ASSERT_NEAR(g.dcOffset[r][k], truth_.dark[r], 5.5 * bar) << r << " " << k;
}

// The multi-revolution path's dark offsets, per buffer position: the mean
// of 13 blocks of r revolutions has sigma noise / sqrt(13 r).
TEST_F(TqqAcquireSimTest, CalcDcOffsetOnTheMultiRevolutionPathStoresEveryPositionsDarkLevel) {
  ASSERT_TRUE(Start());
  Init("intrnum=-1");
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  EXPECT_EQ(Signal("calcdcoffset, revs=20"), "OK");
  const std::vector<std::string> data = sim_->LogLines("> B035");
  ASSERT_EQ(data.size(), 4u);
  for (const std::string& line : data) EXPECT_NE(line.find("blocked"), std::string::npos) << line;
  multirev_Class& m = MultiRev;
  std::fill(m.darkOffset.begin(), m.darkOffset.end(), 0.0);
  RceDcOffset_Read();
  const double bar = truth_.noise / std::sqrt(13.0 * 20);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < m.nactual; ++c)
      ASSERT_NEAR(m.darkOffset[static_cast<std::size_t>(r * m.nactual + c)], truth_.dark[r],
                  5.5 * bar)
          << r << " " << c;
}

TEST_F(TqqAcquireSimTest, AShutterThatDoesNotCloseKeepsThePreviousOffsets) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  TqqPSG_Class& g = TqqPSG();
  for (auto& row : g.dcOffset)
    for (float& x : row) x = 123.0f;
  ASSERT_EQ(sim_->Control("array shutter 1"), "OK");
  const std::string reply = Signal("calcdcoffset");
  EXPECT_NE(reply.find("Error: Shutter 0 did not close"), std::string::npos) << reply;
  EXPECT_EQ(Frames("B00D"), 0);
  EXPECT_EQ(g.dcOffset[0][0], 123.0f);
  EXPECT_EQ(g.dcOffset[3][1000], 123.0f);
}

TEST_F(TqqAcquireSimTest, AStatusThatIsNeitherValidNorTimeoutNorPhaseEndsAfterThreeTries) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  TrueCalibration();
  ASSERT_EQ(sim_->Control("array fault status 77"), "OK");
  const std::string reply = Signal("revs=5");
  EXPECT_NE(reply.find("Error: The ellipsometer hardware answered status 77"), std::string::npos)
      << reply;
  EXPECT_EQ(Frames("B00D"), 3);
  for (int i = 0; i < TqqChannels.count; ++i) {
    ASSERT_EQ(TqqChanMeasured[static_cast<std::size_t>(i)], 0) << i;
    ASSERT_EQ(TqqPSG().coefErr[i], 99.0);
  }
  // Three time-outs end with their own message.
  ASSERT_EQ(sim_->Control("array fault status 0"), "OK");
  ASSERT_EQ(sim_->Control("array fault timeout 3"), "OK");
  EXPECT_NE(Signal("revs=5").find("timed out in GetData()"), std::string::npos);
  // A measurement that works again marks every channel measured.
  const std::vector<double> v = Values(Signal("revs=5"));
  EXPECT_EQ(v.size(), 2u * 1017);
  EXPECT_EQ(TqqChanMeasured[500], 1);
}

TEST_F(TqqAcquireSimTest, NoLightAndNoModulationMarksEveryChannelNotMeasuredWithoutNaN) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(sim_->Control("array noise 0"), "OK");
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  TrueCalibration();
  EXPECT_EQ(Signal("shutter=closed"), "");  // the interpreter answers "OK"
  const std::string reply = Signal("revs=10");
  EXPECT_EQ(reply.find("nan"), std::string::npos);
  for (int i = 0; i < TqqChannels.count; ++i) {
    ASSERT_EQ(TqqChanMeasured[static_cast<std::size_t>(i)], 0) << i;
    ASSERT_EQ(TqqPSG().coefErr[i], 99.0);
    ASSERT_TRUE(std::isfinite(TqqPSG().Psi[i]));
  }
}

TEST_F(TqqAcquireSimTest, KillingTheSimulatorDuringAMeasurementIsAnErrorInTime) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  TrueCalibration();
  // The data reply waits; the controller dies while the program waits.
  ASSERT_EQ(sim_->Control("delay 0xB00D 600000"), "OK");
  std::thread killer([this] {
    sim_->WaitForLog(
        [](const std::string& log) { return log.find("> B00D") != std::string::npos; });
    sim_->Kill();
  });
  const std::string reply = Signal("revs=2000");
  killer.join();
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_EQ(reply.find("nan"), std::string::npos);
  for (int i = 0; i < TqqChannels.count; ++i)
    ASSERT_EQ(TqqChanMeasured[static_cast<std::size_t>(i)], 0) << i;
}

TEST_F(TqqAcquireSimTest, AnUnknownDetectorFailsTheInitialisationWithItsMessage) {
  ASSERT_TRUE(Start());
  HardwareCnfPut("RCE", "Det", "UV9999");
  const std::string reply = Init();
  EXPECT_NE(reply.find("Invalid 'Det' entry in the [RCE] section"), std::string::npos) << reply;
  EXPECT_NE(Status().find("Init=0"), std::string::npos);
}

// The multi-revolution path: the program sums, corrects and projects the
// blocks itself. Its bar is the block mean's sigma (chanNoise), while a
// harmonic's sigma is 0.5 sqrt(nblks sum_k P[j][k]^2) times it: 1.52 for
// the second harmonic and 1.72 for the fourth with 13 blocks (computed here
// from the projection). Psi and Delta mix both, so their spread over the
// bar lies between, held within 5 % of either end. 100 revolutions keep the
// squared deviations' (r - 1) / r below 1 % of the variance.
TEST_F(TqqAcquireSimTest, TheMultiRevolutionPathGivesTheModelAndItsBarsAreTheBlockSigma) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(sim_->Control("array noise 0"), "OK");
  Init("intrnum=-1");
  ASSERT_NE(Status().find("Init=1"), std::string::npos) << sim_->Log();
  EXPECT_NE(Log().find("RCE.Enabled"), std::string::npos);
  EXPECT_NE(sim_->Control("array state").find("intr=-1"), std::string::npos);
  ASSERT_EQ(MultiRev.allocated, 1);
  EXPECT_EQ(MultiRev.nblks, 13);
  EXPECT_EQ(MultiRev.nactual, 1029);
  TrueCalibration();
  std::vector<TqqAcqPixelTruth> t;
  for (int i = 0; i < TqqChannels.count; ++i) t.push_back(Pixel(RceDetConfig.firstPix1 + i));
  std::vector<double> v = Values(Signal("revs=10"));
  ASSERT_EQ(v.size(), 2u * 1017) << DDE_Return.substr(0, 300);
  EXPECT_EQ(MultiRev.chanOffset, 7);
  for (int i = 0; i < TqqChannels.count; ++i) {
    ASSERT_NEAR(v[2 * i], t[i].psi, 1e-3) << i;
    ASSERT_NEAR(std::remainder(v[2 * i + 1] - t[i].delta, 360.0), 0.0, 1e-3) << i;
  }
  auto ratio = [](int j) {
    double s = 0;
    for (int k = 0; k < MultiRev.nblks; ++k) s += MultiRev.basisP[j][k] * MultiRev.basisP[j][k];
    return 0.5 * std::sqrt(MultiRev.nblks * s);
  };
  const double lo = ratio(MultiRev.idxCos2), hi = ratio(MultiRev.idxCos4);
  EXPECT_NEAR(lo, 1.52, 0.01);
  EXPECT_NEAR(hi, 1.72, 0.01);
  ASSERT_EQ(sim_->Control("array noise 25"), "OK");
  const TqqPSG_Class& g = TqqPSG();
  double sumPsi = 0, sumDelta = 0;
  int n = 0;
  for (int seed = 1; seed <= 20; ++seed) {
    ASSERT_EQ(sim_->Control("array seed " + std::to_string(seed)), "OK");
    v = Values(Signal("revs=100"));
    ASSERT_EQ(v.size(), 2u * 1017) << DDE_Return.substr(0, 200);
    for (int i = 0; i < TqqChannels.count; ++i) {
      const double zp = (v[2 * i] - t[i].psi) / g.PsiErr[i];
      const double zd = std::remainder(v[2 * i + 1] - t[i].delta, 360.0) / g.DeltaErr[i];
      sumPsi += zp * zp, sumDelta += zd * zd;
      ++n;
    }
  }
  const double spreadPsi = std::sqrt(sumPsi / n), spreadDelta = std::sqrt(sumDelta / n);
  EXPECT_GT(spreadPsi, 0.95 * lo);
  EXPECT_LT(spreadPsi, 1.05 * hi);
  EXPECT_GT(spreadDelta, 0.95 * lo);
  EXPECT_LT(spreadDelta, 1.05 * hi);
}

// The series' psi/delta pass recomputes every stored row from its raw
// readings: with the stored coefficients and the generator's results wiped,
// each selected channel's values come back as the simulator's truth
// (noiseless, so within the reply's float resolution, held to 1e-3
// degrees), with N, C and S their closed forms.
TEST_F(TqqAcquireSimTest, ThePsiDeltaPassReducesEveryStoredRowFromItsRawReadings) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(sim_->Control("array noise 0"), "OK");
  Init("intrnum=-1");
  ASSERT_EQ(MultiRev.allocated, 1) << sim_->Log();
  TrueCalibration();
  multirev_Class& m = MultiRev;
  m.zones = 1;
  m.nmeas = 0;
  ASSERT_EQ(TqqSelectChannels(-1), 0);
  for (int row = 0; row < 3; ++row) {
    ASSERT_EQ(Tqq_GetData(row, 10), kTqqAcqValid) << row;
    m.nmeas = row + 1;
  }
  ASSERT_EQ(m.nused, TqqChannels.count);
  std::fill(m.fcRows.begin(), m.fcRows.end(), 0.0);
  std::fill(m.psiDelRows.begin(), m.psiDelRows.end(), 0.0);
  TqqPSG().Psi.fill(-1);
  ASSERT_EQ(Tqq_PsiDelProcessAll(), 0);
  const int n = m.nused;
  constexpr double kRad = M_PI / 180;
  for (int row = 0; row < 3; ++row) {
    const double* r = m.psiDelRows.data() + static_cast<std::size_t>(row * m.PsiDelStride());
    for (int j = 0; j < n; j += 7) {
      const TqqAcqPixelTruth t = Pixel(RceDetConfig.firstPix1 + j);
      ASSERT_NEAR(r[j], t.wvl, 1e-3) << row << " " << j;
      ASSERT_GT(r[n + j], 0) << j;
      ASSERT_NEAR(r[2 * n + j], t.psi, 1e-3) << row << " " << j;
      ASSERT_NEAR(std::remainder(r[3 * n + j] - t.delta, 360.0), 0.0, 1e-3) << row << " " << j;
      const double psi = r[2 * n + j] * kRad, delta = r[3 * n + j] * kRad;
      EXPECT_DOUBLE_EQ(r[4 * n + j], std::cos(2 * psi));
      EXPECT_DOUBLE_EQ(r[5 * n + j], std::sin(2 * psi) * std::cos(delta));
      EXPECT_DOUBLE_EQ(r[6 * n + j], std::sin(2 * psi) * std::sin(delta));
      EXPECT_GE(r[7 * n + j], 0);
      EXPECT_GE(r[8 * n + j], 0);
    }
  }
  m.nmeas = m.nmeasMax;  // more rows than the record holds
  m.zones = 2;
  EXPECT_EQ(Tqq_PsiDelProcessAll(), -1);
  m.zones = 1, m.nmeas = 0;
}

TEST_F(TqqAcquireSimTest, SimulateWithoutPointsSaysSoAndSendsNothing) {
  ASSERT_TRUE(Start());
  ExpData[0].numPoints = 0;  // an earlier test may have left its points
  // The simulation takes the model's windows.
  WindowEffects_Class& modelWindows = Models[CurrentModelIndex].options.WinEffects;
  const WindowEffects_Class keptWindows = modelWindows;
  struct WindowsBack {
    WindowEffects_Class& w;
    const WindowEffects_Class kept;
    ~WindowsBack() { w = kept; }
  } windowsBack{modelWindows, keptWindows};
  modelWindows.Ret1 = 0.25;
  const std::string reply = Init("simulate, file=nosuchfile.dat");
  EXPECT_EQ(TqqWinEffects().Ret1, 0.25);
  EXPECT_NE(reply.find("No experimental data points for simulation"), std::string::npos) << reply;
  EXPECT_EQ(TqqSimulate, 1);
  EXPECT_EQ(TqqChannels.count, 1);
  EXPECT_TRUE(sim_->LogLines("> B000").empty());
  EXPECT_EQ(TqqMeasure(10, 1), 1);  // the simulation measures nothing on the controller
  EXPECT_TRUE(sim_->LogLines("> B005").empty());
}

TEST_F(TqqAcquireSimTest, MeasureClampsTheRevolutionsToOneAndTwoThousand) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  const struct {
    int asked;
    const char* sent;
  } cases[] = {{0, "b00a 1 0"}, {-4, "b00a 1 0"}, {5000, "b00a 2000 0"}, {7, "b00a 7 0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(TqqMeasure(c.asked, 1), 1) << c.asked;
    const std::vector<std::string> starts = sim_->LogLines("> B005");
    ASSERT_FALSE(starts.empty());
    EXPECT_NE(starts.back().find(c.sent), std::string::npos) << c.asked << " " << starts.back();
  }
}

}  // namespace

// The system calibration over the link. Its bars are 90 % bars (1.65
// sigma): three are about five sigma, a false failure some 6e-7 for each
// of the three azimuths.
TEST_F(TqqAcquireSimTest, HardcalTypeZeroFindsTheTrueAzimuthsAndQueryReportsThem) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  TrueCalibration();
  TqqPSG_Class& g = TqqPSG();
  const double az1 = g.Az1, az2 = g.Az2, az3 = g.Az3;
  // The configured azimuths away from the true ones.
  g.Az1 += 2.5, g.Az2 -= 4, g.Az3 += 3;
  const std::string reply = Remote(DDE_HardCal, "type=0, pts=20, span=0, revs=4");
  EXPECT_EQ(reply.rfind("RCE Calibration:  MSE=", 0), 0u) << reply;
  EXPECT_EQ(SystemNotCalibrated.load(), 0);
  EXPECT_LT(g.Az1Err, 0.01);
  EXPECT_LT(g.Az2Err, 0.01);
  EXPECT_LT(g.Az3Err, 0.01);
  EXPECT_NEAR(g.Az1, az1, 3 * g.Az1Err);
  EXPECT_NEAR(std::remainder(g.Az2 - az2, 180.0), 0, 3 * g.Az2Err);
  EXPECT_NEAR(std::remainder(g.Az3 - az3, 180.0), 0, 3 * g.Az3Err);
  // Ten polarizer positions (the span-0 list), one measurement each.
  EXPECT_EQ(sim_->LogLines("> B00D").size(), 10u);
  const std::string query = Remote(DDE_HardCal, "queryx4vcal");
  char head[120];
  std::snprintf(head, sizeof head, "OK, Cs=%.6f, Ps=%.6f, As=%.6f, ", g.Az2, g.Az3, g.Az1);
  EXPECT_EQ(query.rfind(head, 0), 0u) << query;
}

// A simulator killed once the sweep's first data request is in (its reply
// held back for ten minutes): the lost link is the reply's error, the
// calibration-required flag stays set, nothing is fitted or kept and every
// calibration file is the one before, byte for byte. On the
// rotating-compensator configuration and on the 44-channel file
// configuration (its fast path: no dark offsets before the sweep).
struct TqqKilledSweepCase {
  const char* name;
  bool fileConfiguration;
  const char* args;
  std::vector<const char*> files;
};

void PrintTo(const TqqKilledSweepCase& c, std::ostream* os) { *os << c.name; }

class TqqKilledSweepTest : public TqqAcquireSimTest,
                           public ::testing::WithParamInterface<TqqKilledSweepCase> {};

TEST_P(TqqKilledSweepTest, ASimulatorKilledMidSweepIsALostLinkWithTheFilesUnchanged) {
  const TqqKilledSweepCase& k = GetParam();
  if (k.fileConfiguration) UseFileConfiguration();
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  if (k.fileConfiguration) {
    ASSERT_EQ(RceDetConfig.rceFlag, 0);
    EXPECT_EQ(Remote(DDE_HardCal, "type=-1, notcal=0"), "OK");
  } else {
    TrueCalibration();
  }
  EXPECT_EQ(SystemNotCalibrated.load(), 0);
  // A file absent before (the demonstration's coefficient file) stays
  // absent.
  std::vector<std::string> before;
  for (const char* f : k.files) before.push_back(zt::ReadFileBytes(home.file(f)));
  const double az1 = TqqPSG().Az1;
  ASSERT_EQ(sim_->Control("delay 0xB00D 600000"), "OK");
  std::thread killer([this] {
    sim_->WaitForLog(
        [](const std::string& log) { return log.find("> B00D") != std::string::npos; });
    sim_->Kill();
  });
  const std::string reply = Remote(DDE_HardCal, k.args);
  killer.join();
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_EQ(SystemNotCalibrated.load(), 1);
  EXPECT_EQ(TqqPSG().pointsPerChannel, 0);
  EXPECT_EQ(TqqPSG().Az1, az1);
  for (std::size_t i = 0; i < k.files.size(); ++i)
    EXPECT_EQ(zt::ReadFileBytes(home.file(k.files[i])), before[i]) << k.files[i];
  EXPECT_FALSE(std::ifstream(home.file("tqq-cal.cdt")).good());
}

INSTANTIATE_TEST_SUITE_P(BothConfigurations, TqqKilledSweepTest,
                         ::testing::Values(TqqKilledSweepCase{"RotatingCompensator",
                                                              false,
                                                              "type=0, pts=6, span=0, revs=2",
                                                              {"rce-cal.cnf", "rce-comp.cnf"}},
                                           TqqKilledSweepCase{"FileConfiguration",
                                                              true,
                                                              "type=0, pts=4, span=90, revs=2",
                                                              {"tqq-cal.cnf"}}),
                         [](const ::testing::TestParamInfo<TqqKilledSweepCase>& info) {
                           return info.param.name;
                         });

// Two reference samples measured in two remote commands: the first only
// measures, the second fits. Every channel's retardance is the simulator's
// true dispersion within three of its bars (90 % bars: about five sigma
// each, 1017 channels together a false failure some 6e-4).
TEST_F(TqqAcquireSimTest, HardcalTypeThreeInTwoCommandsFindsTheTrueRetardance) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  TrueCalibration();
  const std::string limits = "Sys Cal FOM Tolerance";
  platform::ProfileWriteString("Acceptance Limits", limits.c_str(), "20", home.file("rce-cal.cnf"));
  EXPECT_EQ(Remote(DDE_HardCal, "type=3, pts=6, span=0, revs=4, sample1"), "OK");
  EXPECT_EQ(TqqPSG().pointsPerChannel, 6);
  EXPECT_EQ(SystemNotCalibrated.load(), 1);
  ASSERT_EQ(sim_->Control("sample " + zt::SourceDir() + "/ctlsim/demo/bare_si.mod"), "OK");
  ParmPlot_ResetForTests();
  const std::string reply = Remote(DDE_HardCal, "type=3, pts=6, span=0, revs=4, sample2");
  EXPECT_EQ(reply.rfind("RCE Sys. Cal. (mode=0):", 0), 0u) << reply;
  EXPECT_EQ(SystemNotCalibrated.load(), 0);
  const TqqPSG_Class& g = TqqPSG();
  EXPECT_EQ(g.pointsPerChannel, 12);
  for (int i = 0; i < TqqChannels.count; ++i) {
    const double ret = ctlsim::ArrayRetardance(truth_, TqqChannelWvl(i));
    ASSERT_LT(std::fabs(g.Attn[i] - ret), 3 * g.AttnErr[i]) << i << " " << g.Attn[i] << " " << ret;
  }
  // The calibration graph (mode 0: four curves): each channel's constants
  // as the fit left them, in the graph's floats; the absolute MSE of a
  // channel is a sum of squares.
  const ParmPlotRecord& p = ParmPlot;
  const int n = TqqChannels.count;
  EXPECT_EQ(p.xTitle, std::string("Wavelength in ") + SpectralUnitSymbol());
  EXPECT_EQ(p.numPoints, n);
  EXPECT_EQ(p.numCurves, 4);
  EXPECT_EQ(p.plotKind, 0);
  const char* labels[8] = {"Absolute MSE", "R",     "C/P",     "d0/d1",
                           "m02/m12",      "d2/d3", "m22/m14", "m04/m34"};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(p.label[static_cast<std::size_t>(k)], labels[k]) << k;
  ASSERT_GE(p.x.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    ASSERT_EQ(p.x[k], static_cast<float>(i)) << i;
    ASSERT_GE(p.value[0][k], 0.0f) << i;
    ASSERT_EQ(p.value[1][k], static_cast<float>(g.Attn[i])) << i;
    ASSERT_EQ(p.error[1][k], static_cast<float>(g.AttnErr[i])) << i;
    ASSERT_EQ(p.value[2][k], static_cast<float>(g.Phase[i])) << i;
    ASSERT_EQ(p.error[2][k], static_cast<float>(g.Xc[i])) << i;
    ASSERT_EQ(p.value[3][k], static_cast<float>(g.d0[i])) << i;
    ASSERT_EQ(p.error[3][k], static_cast<float>(g.Xs[i])) << i;
  }
}

// A cancel during the sweep: no fit, no records kept, the flag set and the
// stored calibration as it was. Each data reply waits a second, so the
// cancel, given once the first data request is in, lands long before the
// six points could finish.
TEST_F(TqqAcquireSimTest, ACancelledSweepFitsNothingAndKeepsTheStoredCalibration) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  TrueCalibration();
  const std::string cal = zt::ReadFileBytes(home.file("rce-cal.cnf"));
  const double az1 = TqqPSG().Az1;
  ASSERT_EQ(sim_->Control("delay 0xB00D 1000"), "OK");
  std::thread canceller([this] {
    sim_->WaitForLog(
        [](const std::string& log) { return log.find("> B00D") != std::string::npos; });
    HardCancelFlag = 1;
  });
  const std::string reply = Remote(DDE_HardCal, "type=0, pts=6, span=0, revs=2");
  canceller.join();
  HardCancelFlag = 0;
  EXPECT_EQ(reply.find("RCE Calibration"), std::string::npos) << reply;
  EXPECT_LT(sim_->LogLines("> B00D").size(), 6u);
  EXPECT_EQ(SystemNotCalibrated.load(), 1);
  EXPECT_EQ(TqqPSG().pointsPerChannel, 0);
  EXPECT_EQ(TqqPSG().Az1, az1);
  EXPECT_EQ(zt::ReadFileBytes(home.file("rce-cal.cnf")), cal);
}

// The lamp's power and indicator lamps are inputs of the controller: the
// simulator's input bits 60 (power), 61 and 62 (the two indicators).
TEST_F(TqqAcquireSimTest, TheLampCheckNamesTheDarkIndicatorAndARemoteNoIsAnErrorReply) {
  ASSERT_TRUE(Start());
  HardwareCnfPut("tqqlamp", "mode", "1");
  HardwareCnfPut("tqqlamp", "power", "60 1");
  HardwareCnfPut("tqqlamp", "Lamp1", "61 1");
  HardwareCnfPut("tqqlamp", "Lamp2", "62 0");
  HardwareCnfPut("tqqlamp", "Name2", "Deuterium");
  for (const char* line : {"in 60 1", "in 61 1", "in 62 1"}) ASSERT_EQ(sim_->Control(line), "OK");
  std::vector<platform::BoxRequest> lampBoxes;
  int answer = 1;
  struct ResponderBack {
    ~ResponderBack() {
      platform::SetBoxResponder(nullptr);
      DDE_mode = 0;
    }
  } responderBack;
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    if (r.title != "Lamp Status") return platform::DefaultBoxAnswer(r.flags);
    lampBoxes.push_back(r);
    return answer;
  });
  const std::string tail =
      "\n\nWithout both lamps functioning properly the system\nperformance will be degraded!";
  const std::string dark = "The Deuterium indicator is not being detected.  ";
  Init();
  EXPECT_NE(Status().find("Init=1"), std::string::npos);
  ASSERT_EQ(lampBoxes.size(), 1u);
  EXPECT_EQ(lampBoxes[0].text, dark + tail);
  EXPECT_EQ(lampBoxes[0].flags & 0xF, platform::kMbOk);
  EXPECT_NE(Log().find(dark), std::string::npos);
  // Both indicators lit: nothing to say.
  ASSERT_EQ(sim_->Control("in 62 0"), "OK");
  EXPECT_EQ(TqqLamp.TqqLamp_Check(1), 1);
  EXPECT_EQ(lampBoxes.size(), 1u);
  // Both dark, before sample loading: a Yes/No question whose No is the
  // remote command's error reply.
  ASSERT_EQ(sim_->Control("in 61 0"), "OK");
  ASSERT_EQ(sim_->Control("in 62 1"), "OK");
  answer = 7;
  DDE_mode = 1;
  DDE_Return = "OK";
  EXPECT_EQ(TqqLamp.TqqLamp_Check(2), 7);
  const std::string reply = DDE_Return;
  DDE_mode = 0;
  const std::string both =
      "Lamp Power was detected, but both indicatiors for the Lamp 1 \nand the Deuterium lamps "
      "are not being detected. " +
      tail + "\n\nDo you want to continue?";
  ASSERT_EQ(lampBoxes.size(), 2u);
  EXPECT_EQ(lampBoxes[1].text, both);
  EXPECT_EQ(lampBoxes[1].flags & 0xF, platform::kMbYesNo);
  EXPECT_EQ(reply, "Error: " + both);
  // No power: the warning names it, and the check lets the caller go on.
  ASSERT_EQ(sim_->Control("in 60 0"), "OK");
  EXPECT_EQ(TqqLamp.TqqLamp_Check(2), 1);
  ASSERT_EQ(lampBoxes.size(), 3u);
  EXPECT_NE(lampBoxes[2].text.find("Lamp Power is not detected"), std::string::npos);
  EXPECT_NE(Log().find("Lamp Power is not detected,"), std::string::npos);
}

// The tilt aligner's quad detector is read by the auxiliary A/D card: a
// configured detector has the card set up at initialisation with the
// detector's output bit held inactive around it; a type-2 detector takes
// its first (settling) reading twice there.
TEST_F(TqqAcquireSimTest, AConfiguredQuadDetectorHasItsAuxiliaryCardSetUpAtInitialisation) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  EXPECT_TRUE(sim_->LogLines("> B022").empty());  // no quad detector, no card
  struct Case {
    int type;
    int quadReads;
  };
  for (const Case c : {Case{1, 0}, Case{2, 2}}) {
    SCOPED_TRACE(c.type);
    HardwareCnfPut("Hardware", "QuadConfig", StrPrintf("%d 7 1 44 0 1", c.type).c_str());
    HardwareCnfPut("Hardware", "AuxADCard", "700 3 4");
    HardwareCnfPut("Hardware", "AuxADCardFreq", "1100 150 3 27 5");
    const std::size_t before = sim_->LogLines("> ").size();
    Init("warm");
    ASSERT_NE(Status().find("Init=1"), std::string::npos);
    const std::vector<std::string> all = sim_->LogLines("> ");
    std::vector<std::string> seen, card, bits;
    for (std::size_t i = before; i < all.size(); ++i) {
      const std::string& line = all[i];
      if (line.rfind("> 6002 0 ", 0) == 0) card.push_back(line);
      if (line.rfind("> B022", 0) == 0) card.push_back(line);
      if (line.rfind("> 0050 44 ", 0) == 0) bits.push_back(line);
      if (line.rfind("> 6002 0 ", 0) == 0 || line.rfind("> B022", 0) == 0 ||
          line.rfind("> 0050 44 ", 0) == 0 || line.rfind("> B011", 0) == 0)
        seen.push_back(line.substr(0, 6));
    }
    std::vector<std::string> want = {"> 6002", "> 0050", "> B022"};
    for (int i = 0; i < c.quadReads; ++i) want.push_back("> B011");
    want.push_back("> 0050");
    EXPECT_EQ(seen, want) << sim_->Log();
    ASSERT_EQ(card.size(), 2u);
    EXPECT_EQ(card[0].rfind("> 6002 0 703 0", 0), 0u) << card[0];
    EXPECT_NE(card[1].find("700 3 4 1100 150 3 27 5"), std::string::npos) << card[1];
    // Active state 1: the bit is held at 0.
    for (const std::string& line : bits) EXPECT_EQ(line.rfind("> 0050 44 0 ", 0), 0u) << line;
  }
}

// "stopmotor" sets counter 0 to 0 (previous 0, no delay, steps -1); a
// controller that does not take it leaves the element spinning and says so.
TEST_F(TqqAcquireSimTest, StopMotorSetsCounterZeroAndClearsTheRunningFlagOnlyWhenAccepted) {
  // The query reaches the counter commands through the instrument's top.
  ports::RegisterHardware(&HardwareTopOwner());
  struct PortBack {
    ~PortBack() { ports::RegisterHardware(nullptr); }
  } portBack;
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  ASSERT_EQ(TqqAcq.motorsRamped, 1);
  ASSERT_EQ(sim_->Control("reply 0xB001 3412"), "OK");  // one reply of status 0x1234
  std::string reply = Signal("stopmotor");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_EQ(TqqAcq.motorsRamped, 1);
  reply = Signal("stopmotor");
  EXPECT_EQ(reply, "OK");
  EXPECT_EQ(TqqAcq.motorsRamped, 0);
  const std::vector<std::string> sent = sim_->LogLines("> B001 ");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.back().rfind("> B001 0 0 0 -1 ", 0), 0u) << sent.back();
}

// Every initialisation, warm ones too, starts the window retardance afresh;
// the window mode and the delta offsets are the active switch
// configuration's, which the generator's configuration applies, so edits
// made to the generator's copy alone do not survive it.
TEST_F(TqqAcquireSimTest, AnInitialisationResetsTheWindowRetardanceOnly) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  WindowEffects_Class& w = TqqWinEffects();
  const double configuredOffset = w.DelOff[0];
  const int configuredMode = w.winEffectsMode;
  w.Ret1 = 0.3, w.Disp1_2 = 0.1, w.Ret7_2 = -0.2, w.Pol = 12, w.zoneAveMode = 0;
  w.DelOff[0] = 0.7, w.winEffectsMode = 1;
  Init("warm");
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  EXPECT_EQ(w.Ret1, 0.0);
  EXPECT_EQ(w.Disp1_2, 0.0);
  EXPECT_EQ(w.Ret7_2, 0.0);
  EXPECT_EQ(w.Pol, 30.0);
  EXPECT_EQ(w.zoneAveMode, 1);
  EXPECT_EQ(w.DelOff[0], configuredOffset);
  EXPECT_EQ(w.winEffectsMode, configuredMode);
}

// The base instrument's window effects in hardware.cnf: the initialisation
// ends with the switch configuration of where the base stands activated,
// so they hold after the window reset earlier in the initialisation.
TEST_F(TqqAcquireSimTest, TheInitialisationEndsWithTheBasesSwitchConfigurationInForce) {
  HardwareCnfPut("Hardware", "WinEffects", "2 0.5 0.25 0 0 0");
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  EXPECT_EQ(TqqWinEffects().winEffectsMode, 2);
  EXPECT_EQ(TqqWinEffects().Ret1, 0.5);
  EXPECT_EQ(AttachWinMode(), 2);
}

// The words of a frame the simulator logged ("> CODE text | hex"): 16-bit
// words from the code on (the frame's 12-byte header skipped).
std::vector<int> FrameWords(const std::string& line) {
  std::vector<int> words;
  const std::size_t bar = line.find("| ");
  if (bar == std::string::npos) return words;
  const std::string hex = line.substr(bar + 2);
  for (std::size_t at = 24; at + 4 <= hex.size(); at += 4)
    words.push_back(static_cast<int>(std::strtol(hex.substr(at + 2, 2).c_str(), nullptr, 16) * 256 +
                                     std::strtol(hex.substr(at, 2).c_str(), nullptr, 16)));
  return words;
}

// The 44- and 88-channel layouts: a fixed channel per wavelength, 4000 +
// 100 k Angstrom unless [Hardware] In-situ_wvls replaces them (each run of
// digits one wavelength), kept between TqqWvlLimits; the controller gets
// the layout in 0x6005 and the timing the tqqfrequency integers give in
// 0xB000 (ctr0 = F3 E F2 F1 / 480, E = 48 or 96 samples a turn).
TEST_F(TqqAcquireSimTest, TheFixedChannelLayoutsBuildTheirChannelsAndTiming) {
  struct Case {
    const char* type;
    const char* insitu;
    const char* limits;
    int count, code, first, last;
    std::vector<float> wvl;  // the first channels
    int samples, f3, ctr0, ctr1, ctr2;
  };
  const Case cases[] = {
      {"44wvl", "", "4500 6000", 16, 0, 5, 20, {4500, 4600}, 28 * 48, 28, 84, 2, 15},
      {"88wvl",
       "4000, 4500;5000",
       "",
       88,
       2,
       0,
       87,
       {4000, 4500, 5000, 4300},
       20 * 96,
       20,
       96,
       2,
       12},
      {"44WVL-2", "4000.5", "", 44, 1, 0, 43, {4000, 5, 4200}, 28 * 48, 28, 84, 2, 15},
      {"44wvl", "", "100 200", 0, 0, 0, -1, {}, 28 * 48, 28, 84, 2, 15},
  };
  ASSERT_TRUE(Start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + std::string(" ") + c.insitu + " " + c.limits);
    HardwareCnfPut("Hardware", "type", c.type);
    HardwareCnfPut("Hardware", "In-situ_wvls", c.insitu);
    HardwareCnfPut("Hardware", "TqqWvlLimits", c.limits);
    const std::size_t before = sim_->LogLines("> ").size();
    Init();
    ASSERT_NE(Status().find("Init=1"), std::string::npos) << DDE_Return;
    EXPECT_EQ(TqqChannels.count, c.count);
    EXPECT_EQ(TqqChannels.total, c.count + TqqChannels.align);
    for (std::size_t i = 0; i < c.wvl.size(); ++i)
      EXPECT_EQ(TqqChannelWvl(static_cast<int>(i)), c.wvl[i]) << i;
    const std::vector<std::string> all = sim_->LogLines("> ");
    std::vector<int> setup, acq;
    for (std::size_t i = before; i < all.size(); ++i) {
      if (all[i].rfind("> 6005", 0) == 0) setup = FrameWords(all[i]);
      if (all[i].rfind("> B000", 0) == 0) acq = FrameWords(all[i]);
    }
    // 0x6005: no gain switching, 0, total channels, layout, first, last.
    ASSERT_GE(setup.size(), 12u) << sim_->Log();
    EXPECT_EQ(setup[0], 0x6005);
    const std::vector<int> head(setup.begin() + 1, setup.begin() + 7);
    EXPECT_EQ(head, (std::vector<int>{0, 0, c.count + TqqChannels.align, c.code, c.first,
                                      c.last & 0xFFFF}));
    EXPECT_EQ(setup.size(), 12u);  // then mask, edges, width, shutter port, debug
    // 0xB000, card form: base, DMA, interrupt, S, F3, then the longs clock,
    // ctr0, ctr1, ctr2 (low word first).
    ASSERT_GE(acq.size(), 14u) << sim_->Log();
    EXPECT_EQ(acq[0], 0xB000);
    EXPECT_EQ(acq[4], c.samples);
    EXPECT_EQ(acq[5], c.f3);
    EXPECT_EQ(acq[6] + 65536 * acq[7], 1000000);
    EXPECT_EQ(acq[8], c.ctr0);
    EXPECT_EQ(acq[10], c.ctr1);
    EXPECT_EQ(acq[12], c.ctr2);
    EXPECT_NEAR(TqqAcq.revRate, 100000.0 / (48.0 * c.ctr0), 1e-12);
  }
  // A lower limit above the upper one is no range: the initialisation stops.
  HardwareCnfPut("Hardware", "TqqWvlLimits", "6000 5000");
  const std::string reply = Init();
  EXPECT_NE(reply.find("TqqWvlLimits"), std::string::npos) << reply;
  EXPECT_NE(Status().find("Init=0"), std::string::npos);
}

// The hemispherical-shell axes belong to the instrument, not to a family:
// the multichannel initialisation creates them where they are configured.
TEST_F(TqqAcquireSimTest, TheInitialisationCreatesTheConfiguredHemisphericalShellAxes) {
  ResetHemiShell();
  struct ShellBack {
    ~ShellBack() { ResetHemiShell(); }
  } shellBack;
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  EXPECT_FALSE(HemiShellAxesHeld()[0]);  // none configured
  HardwareCnfPut("Hardware", "HemiShell", "1");
  Init("warm");
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  for (const auto& axis : HemiShellAxesHeld()) ASSERT_TRUE(axis);
  EXPECT_EQ(HemiShellAxesHeld()[3]->name, "HemiShellAxis4");
}

// The ten diagnostic switches of [Hardware] Diagnose are read by this
// family's initialisation too (the third adds the quad values to the
// alignment's status line, the fourth the tilt aligner's log lines).
TEST_F(TqqAcquireSimTest, TheInitialisationReadsTheDiagnosticSwitches) {
  struct SwitchesBack {
    ~SwitchesBack() { DL_Align = DL_Mono = 0; }
  } switchesBack;
  DL_Align = DL_Mono = 0;
  HardwareCnfPut("Hardware", "Diagnose", "0 0 1 1 0 0 0 0 0 0");
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  EXPECT_EQ(DL_Align.load(), 1);
  EXPECT_EQ(DL_Mono.load(), 1);
}

// Without detector arrays the initialisation measures the dark levels of
// its ten gain steps itself (10 revolutions, the beam blocked by shutter 0),
// unless [Hardware] AutoDCOffset is 0. The mean of 10 revolutions of the
// simulator's scans has sigma noise / sqrt(10 scans); 5.5 of them keep the
// 10 x 16 values under 0.1 % false alarm together.
TEST_F(TqqAcquireSimTest, AFixedChannelInitialisationMeasuresTheTrueDarkLevelsUnlessSwitchedOff) {
  ASSERT_TRUE(Start());
  HardwareCnfPut("Hardware", "type", "44wvl");
  HardwareCnfPut("Hardware", "TqqWvlLimits", "4500 6000");
  for (const char* autoDc : {"1", "0"}) {
    SCOPED_TRACE(std::string("AutoDCOffset=") + autoDc);
    HardwareCnfPut("Hardware", "AutoDCOffset", autoDc);
    const std::size_t before = sim_->LogLines("> B00D").size();
    Init();
    ASSERT_NE(Status().find("Init=1"), std::string::npos) << DDE_Return;
    const std::vector<std::string> data = sim_->LogLines("> B00D");
    const TqqPSG_Class& g = TqqPSG();
    if (autoDc[0] == '0') {
      EXPECT_EQ(data.size(), before);
      EXPECT_EQ(g.dcOffset[0][0], 0.0f);  // the initialisation starts them afresh
      continue;
    }
    ASSERT_EQ(data.size(), before + 10) << data.back() << "\n" << Log();  // gain steps 0 to 9
    for (std::size_t i = before; i < data.size(); ++i)
      EXPECT_NE(data[i].find("blocked"), std::string::npos) << data[i];
    EXPECT_NE(sim_->Control("array state").find("shutter=open"), std::string::npos);
    const double bar = truth_.noise / std::sqrt(10.0 * truth_.scans);
    ASSERT_EQ(TqqChannels.count, 16);
    for (int r = 0; r < 10; ++r)
      for (int k = 0; k < TqqChannels.total; ++k)
        ASSERT_NEAR(g.dcOffset[r][k], truth_.dark[r], 5.5 * bar) << r << " " << k;
  }
}

// At its end the initialisation re-reads the base's configured positions,
// selects its probe set and records the current angle into every position
// memory.
TEST_F(TqqAcquireSimTest, TheInitialisationRefreshesTheBasesPositionsAndMemories) {
  ASSERT_TRUE(Start());
  // The initialisation chooses the configured base: the first one makes it
  // current whatever an earlier test left, the second is the one looked at.
  Init();
  AngleBase_Class* base = CurrentAngleBase();
  for (BaseSetup& s : base->setups) s.angle = -1.0;
  base->idle = BasePosition{};
  HardwareCnfPut("Hardware", "BaseIdlePos", "12.5 30 1");
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos) << DDE_Return;
  ASSERT_EQ(CurrentAngleBase(), base);
  EXPECT_EQ(base->idle.axis1, 12.5);
  EXPECT_EQ(base->idle.axis2, 30.0);
  EXPECT_EQ(base->idle.homeFirst, 1);
  for (const BaseSetup& s : base->setups) EXPECT_EQ(s.angle, base->AngleShown());
  EXPECT_NE(base->currentProbeSet, nullptr);
}

// The angle list as the fit would keep it.
class TqqSimAngles final : public FitWvlLink {
 public:
  int AngleCount() override { return count; }
  double NominalAngle(int) override { return angle; }
  void SetOneAngle(double a) override { count = 1, angle = a; }
  int count = 0;
  double angle = 0;
};

// A simulation over the experimental points: one channel per wavelength up
// to the first repeat, every channel marked for the views, the first,
// middle and last drawn, and point 0's angle the single angle of the list;
// a real initialisation then marks its own channels for drawing.
TEST_F(TqqAcquireSimTest, SimulateTakesTheChannelsMarksAndAngleOfTheExperimentalPoints) {
  ASSERT_TRUE(Start());
  TqqSimAngles angles;
  RegisterFitWvlLink(&angles);
  struct LinkBack {
    ~LinkBack() { RegisterFitWvlLink(nullptr); }
  } linkBack;
  DataSet& set = ExpData[0];
  if (set.points == nullptr) DataSet_Allocate(&set, 0, 0);
  ASSERT_NE(set.points, nullptr);
  const float wvls[] = {4000, 5000, 6000, 7000, 8000};
  for (int i = 0; i < 10; ++i) {
    set.points[i] = DataPoint{};
    set.points[i].wvl = wvls[i % 5];
    set.points[i].angle = 65.5f;
  }
  set.numPoints = 10;
  Init("simulate");
  EXPECT_EQ(TqqSimulate, 1);
  EXPECT_EQ(set.numPoints, 0);
  ASSERT_EQ(TqqChannels.count, 5);
  EXPECT_EQ(WvlMarks.wvl, (std::vector<std::uint8_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(WvlMarks.display, (std::vector<std::uint8_t>{1, 0, 1, 0, 1}));
  EXPECT_EQ(angles.count, 1);
  EXPECT_EQ(angles.angle, 65.5);
  EXPECT_TRUE(sim_->LogLines("> ").empty());  // nothing went to the controller
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos) << DDE_Return;
  const int n = TqqChannels.count;
  ASSERT_GT(n, 2);
  ASSERT_EQ(WvlMarks.display.size(), static_cast<std::size_t>(n));
  int drawn = 0;
  for (std::uint8_t d : WvlMarks.display) drawn += d;
  EXPECT_EQ(drawn, 3);
  EXPECT_EQ(WvlMarks.display[0], 1);
  EXPECT_EQ(WvlMarks.display[static_cast<std::size_t>(n / 2)], 1);
  EXPECT_EQ(WvlMarks.display[static_cast<std::size_t>(n - 1)], 1);
}

namespace {

// With the goniometer, "aoi=" turns the base to the calibration angle
// before the sweep: the simulator's sample stands at 70 degrees. An angle
// the base cannot take is refused before anything moves or is measured.
TEST_F(TqqAcquireSimTest, HardcalTurnsTheBaseToTheCalibrationAngle) {
  zt::TqqGonioGuard guard;
  zt::TqqGonioGuard::Write(home.file("hardware.cnf"), &simConfig_);
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos) << sim_->Log();
  TrueCalibration();
  const auto simAngle = [this] {
    const std::string r = sim_->Control("array pixels 0 1");
    const std::size_t at = r.find("angle=");
    return at == std::string::npos ? -1.0 : std::strtod(r.c_str() + at + 6, nullptr);
  };
  const double before = simAngle();
  const std::size_t measured = sim_->LogLines("> B00D").size();
  EXPECT_EQ(Remote(DDE_HardCal, "type=0, pts=6, span=0, revs=2, aoi=95"),
            "Error: hardcal: \"aoi=\" lies in 0 to 90 degrees");
  EXPECT_EQ(simAngle(), before);
  EXPECT_EQ(sim_->LogLines("> B00D").size(), measured);
  Remote(DDE_HardCal, "type=0, pts=6, span=0, revs=2, aoi=70");
  EXPECT_NEAR(simAngle(), 70.0, 1e-9);
  EXPECT_GT(sim_->LogLines("> B00D").size(), measured);
}

}  // namespace

namespace {

// Type 4 over three commands: the wafer, bare silicon, and the straight-
// through beam (the simulator's "sample none"); only the last command fits.
// Every channel's retardance is the simulator's true dispersion within
// three of its 90 % bars (about five sigma each, 1017 channels together a
// false failure some 6e-4).
TEST_F(TqqAcquireSimTest, HardcalTypeFourWithTheStraightThroughBeamFindsTheTrueRetardance) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  TrueCalibration();
  std::string reply;
  ASSERT_NO_FATAL_FAILURE(CalibrateTypeFour(&reply));
  EXPECT_EQ(reply.rfind("RCE Sys. Cal. (mode=0):", 0), 0u) << reply;
  EXPECT_EQ(SystemNotCalibrated.load(), 0);
  const TqqPSG_Class& g = TqqPSG();
  EXPECT_EQ(g.pointsPerChannel, 18);
  int outside = 0;
  for (int i = 0; i < TqqChannels.count; ++i) {
    const double ret = ctlsim::ArrayRetardance(truth_, TqqChannelWvl(i));
    if (!(std::fabs(g.Attn[i] - ret) < 3 * g.AttnErr[i])) ++outside;
  }
  EXPECT_EQ(outside, 0);
}

// Type 2 on the 250 Angstrom reference wafer with the fixed polarizer lists
// of a zero span (ten and six positions), from constants that hold nothing
// of the truth but the dark levels: the calibration either finds the
// simulator's TRUE constants or is refused, never accepted elsewhere. A
// refusal changes nothing: the stored files stay byte for byte and the
// instrument stays marked as needing a calibration. Accepted, the polarizer
// azimuth (modulo half a turn) and every channel's retardance are the truth
// within three of their 90 % bars (1.65 sigma: three bars are 4.95 sigma, a
// chance of 7.4e-7 each, some 8e-4 for the 1018 values of one run).
TEST_F(TqqAcquireSimTest, TypeTwoWithTheFixedListsFindsTheTruthOrIsRefused) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  const std::string thin = zt::TqqWriteThinWafer(home);
  ASSERT_FALSE(thin.empty());
  ASSERT_EQ(sim_->Control("sample " + thin), "OK");
  TqqPSG_Class& g = TqqPSG();
  const int n = TqqChannels.count;
  for (int pts : {10, 6}) {
    SCOPED_TRACE(pts);
    TrueCalibration();
    const double trueAz1 = g.Az1;
    g.Az1 += 2;
    for (int i = 0; i < n; ++i) g.Attn[i] = 90;
    // Acceptance as the 250 Angstrom wafer's own calibration needs it.
    platform::ProfileWriteString("Acceptance Limits", "Sys Cal FOM Tolerance", "20",
                                 home.file("rce-cal.cnf"));
    const std::string cal = zt::ReadFileBytes(home.file("rce-cal.cnf"));
    const std::string comp = zt::ReadFileBytes(home.file("rce-comp.cnf"));
    const std::string reply =
        Remote(DDE_HardCal, "type=2, pts=" + std::to_string(pts) + ", span=0, revs=4");
    if (SystemNotCalibrated.load() != 0) {
      EXPECT_EQ(reply.rfind("Error", 0), 0u) << reply;
      EXPECT_EQ(zt::ReadFileBytes(home.file("rce-cal.cnf")), cal);
      EXPECT_EQ(zt::ReadFileBytes(home.file("rce-comp.cnf")), comp);
      continue;
    }
    ASSERT_EQ(reply.rfind("RCE Sys. Cal. (mode=0):", 0), 0u) << reply;
    const std::size_t at = reply.find(", Ps=");
    ASSERT_NE(at, std::string::npos) << reply;
    double ps = 0, bar = 0;
    ASSERT_EQ(std::sscanf(reply.c_str() + at + 5, "%lf\xb1%lf", &ps, &bar), 2) << reply;
    EXPECT_GT(bar, 0);
    EXPECT_NEAR(std::remainder(g.Az1 - trueAz1, 180.0), 0, 3 * bar) << reply;
    int outside = 0, worst = 0;
    double worstZ = 0;
    for (int i = 0; i < n; ++i) {
      const double z =
          (g.Attn[i] - ctlsim::ArrayRetardance(truth_, TqqChannelWvl(i))) / g.AttnErr[i];
      if (!(std::fabs(z) < 3)) ++outside;
      if (!(std::fabs(z) <= std::fabs(worstZ))) worstZ = z, worst = i;
    }
    EXPECT_EQ(outside, 0) << "worst " << worstZ << " bars at channel " << worst << "; " << reply;
    // The unnormalised terms: on the true branch of Xc and Phase the small
    // terms the simulator's array leaves (below 0.01 at every channel); on
    // a branch a quarter turn off they run to their bounds of 0.5.
    int off = 0;
    for (int i = 0; i < n; ++i)
      if (!(std::fabs(g.d0[i]) < 0.05 && std::fabs(g.Xs[i]) < 0.05)) ++off;
    EXPECT_EQ(off, 0) << reply;
  }
}

// The file configuration over the link: the 44-channel demonstration
// instrument (its card path with the TRUE attenuation, phase and
// sensitivity of every channel), the program's constants at their defaults
// and its azimuths away from the truth. Straight through (type 3), then on
// SiO2 on Si (types 2 and 0): every channel's attenuation and phase, and
// the polarizer's azimuth, within four of the fit's 90 % bars (6.6 sigma; a
// false failure below 1e-8 over the some 200 values).
TEST_F(TqqAcquireSimTest, TheFileConfigurationsCalibrationFindsTheCardPathsTrueTerms) {
  UseFileConfiguration();
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos) << Status();
  ASSERT_EQ(RceDetConfig.rceFlag, 0);
  ASSERT_EQ(TqqChannels.count, 44);
  TqqPSG_Class& g = TqqPSG();
  const double axisDeg = std::strtol(sim_->Control("axis 0x0405").c_str(), nullptr, 10) / 200.0;
  const double trueAz1 = truth_.polAz - (axisDeg - static_cast<double>(TqqPolPos()));

  ASSERT_EQ(sim_->Control("sample none"), "OK");
  std::string reply = Remote(DDE_HardCal, "type=3, pts=10, span=0, revs=4");
  EXPECT_EQ(reply, "Straight-Through Calibration performed");
  // A straight-through calibration leaves the instrument to be calibrated.
  EXPECT_EQ(SystemNotCalibrated.load(), 1);
  const ctlsim::ArrayCardTerms c0 = ctlsim::ArrayCardAt(truth_, 0);
  for (int j = 0; j < 44; ++j) {
    SCOPED_TRACE(j);
    const ctlsim::ArrayCardTerms c = ctlsim::ArrayCardAt(truth_, j);
    EXPECT_NEAR(g.Attn[j], c.attn, 4 * g.AttnErr[j]);
    EXPECT_NEAR(std::remainder(g.Phase[j] - g.Phase[0] - (c.phase - c0.phase), 360.0), 0,
                4 * std::hypot(g.PhaseErr[j], g.PhaseErr[0]));
    EXPECT_NEAR(std::hypot(g.Xc[j], g.Xs[j]), c.m, 4 * std::hypot(g.XcErr[j], g.XsErr[j]));
  }

  ASSERT_EQ(sim_->Control("sample " + zt::SourceDir() + "/ctlsim/demo/sio2_on_si.mod"), "OK");
  reply = Remote(DDE_HardCal, "type=2, pts=10, span=0, revs=4");
  EXPECT_EQ(reply.rfind("Detector Electronics Calibration:  Ps=", 0), 0u) << reply;
  EXPECT_EQ(SystemNotCalibrated.load(), 0);
  // A polarizer azimuth is one modulo half a turn.
  EXPECT_NEAR(std::remainder(g.Az1 - trueAz1, 180.0), 0, 0.05);
  for (int j = 0; j < 44; ++j) {
    SCOPED_TRACE(j);
    const ctlsim::ArrayCardTerms c = ctlsim::ArrayCardAt(truth_, j);
    EXPECT_NEAR(g.Attn[j], c.attn, 4 * g.AttnErr[j]);
    EXPECT_NEAR(std::remainder(g.Phase[j] - g.Phase[0] - (c.phase - c0.phase), 360.0), 0,
                4 * std::hypot(g.PhaseErr[j], g.PhaseErr[0]));
  }

  // The analyzer's azimuth and the channels' phase stand together for the
  // simulator's: 2 Az2 + Phase is the true phase less twice its analyzer
  // azimuth.
  const double phaseErr0 = g.PhaseErr[0];
  reply = Remote(DDE_HardCal, "type=0, pts=10, span=0, revs=4");
  EXPECT_EQ(reply.rfind("Normal Calib: Ps=", 0), 0u) << reply;
  ASSERT_GT(g.Az1Err, 0);
  EXPECT_LT(g.Az1Err, 0.05);
  EXPECT_NEAR(std::remainder(g.Az1 - trueAz1, 180.0), 0, 4 * g.Az1Err);
  EXPECT_NEAR(std::remainder(2 * g.Az2 + g.Phase[0] - (c0.phase - 2 * truth_.anaAz), 360.0), 0,
              4 * std::hypot(2 * g.Az2Err, phaseErr0));
  EXPECT_FALSE(zt::ReadFileBytes(home.file("tqq-elec.txt")).empty());
  EXPECT_FALSE(zt::ReadFileBytes(home.file("tqq-pds.txt")).empty());
}

}  // namespace

namespace {

// After a system calibration (type 2 on the 250 Angstrom reference wafer;
// type 4 on the 1000 Angstrom wafer, bare silicon and the straight-through
// beam) the instrument measures what the model says:
// "hardsignal(revs=20)" on the 1000 Angstrom wafer against
// "genpoint" of the wafer's model at each channel's wavelength and the
// calibration angle, Psi and Delta of every channel, Delta with its sign
// (the simulator's light carries it, and "genpoint" gives it for the
// points of this instrument). The calibration starts from constants that
// hold nothing of the truth but the dark levels.
//
// Bars. hardsignal's bars are one sigma of the reduction over this
// measurement's noise; they leave out the calibration's own uncertainty.
// In the type-4 calibration, where both reference samples leave the light
// nearly linear (bare silicon's Delta lies within a few degrees of 180
// above 4000 Angstrom, the wafer's passes 180 around 4300-4800 Angstrom)
// little fixes the retardance: the straight-through records fix the
// azimuths only, since the fit compares coefficients normalised to unit
// length and linear light has no second harmonic. There the retardance's
// bar grows to degrees and moves the point by up to some hundred of the
// reduction's bars. The retardance is what counts: with the true one in
// place of the fitted one, every other fitted constant kept, the points
// spread as 0.97 of the reduction's bars. So each value's one-sigma bar
// joins the reduction's bar and the retardance's (the fit's 90 % bar over
// 1.65) times the reduction's sensitivity to it, a central difference of
// 0.01 degree on the same coefficients. Tolerance: five such bars. A
// normal deviate lies beyond five sigma with a chance of 5.7e-7, for the
// 2 x 2034 values 2.3e-3; on the channels the calibration rules, its bar
// is scaled by its fit's own MSE (some 65 degrees of freedom: 4.6e-6 a
// value beyond five, below 1e-3 for a few hundred values); some 3e-3 over
// seeds in all. The deviations over their bars spread as 1 within 0.016
// (2034 values a calibration): the band 0.8 to 1.2 fails honest bars with
// a chance far below 1e-9 and catches bars a fifth too large or too small.
TEST_F(TqqAcquireSimTest, AfterASystemCalibrationHardsignalIsGenpointWithinFiveBars) {
  ASSERT_TRUE(Start());
  Init();
  ASSERT_NE(Status().find("Init=1"), std::string::npos);
  const std::string demo = zt::SourceDir() + "/ctlsim/demo/";
  // The reference wafer of the one-sample calibration.
  ASSERT_FALSE(zt::TqqWriteThinWafer(home).empty());
  const MaterialFolderList folders = MaterialFolders;
  struct ModelsBack {
    const MaterialFolderList& folders;
    ~ModelsBack() {
      ResetAllModels();
      MaterialFolders = folders;
      ExpData[CurrentDataSlot].numPoints = 0;
    }
  } back{folders};
  RegisterDispersionLayers();
  CalcGenPoint_Startup();
  TqqPSG_Class& g = TqqPSG();
  const int n = TqqChannels.count;
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "type 2 on the 250 Angstrom wafer"
                          : "type 4: the wafer, bare silicon, straight through");
    // No layer model in slot 0: the calibration would take it as its first
    // reference sample.
    ResetAllModels();
    TrueCalibration();
    g.Az1 += 2;
    for (int i = 0; i < n; ++i) g.Attn[i] = 90;
    std::string reply;
    if (way == 0) {
      ASSERT_EQ(sim_->Control("sample " + home.file("sio2_250_on_si.mod")), "OK");
      platform::ProfileWriteString("Acceptance Limits", "Sys Cal FOM Tolerance", "20",
                                   home.file("rce-cal.cnf"));
      // The command's own sweep: twenty positions over 90 degrees.
      reply = Remote(DDE_HardCal, "type=2, pts=20, span=90, revs=4");
    } else {
      ASSERT_EQ(sim_->Control("sample " + demo + "sio2_on_si.mod"), "OK");
      ASSERT_NO_FATAL_FAILURE(CalibrateTypeFour(&reply));
    }
    ASSERT_EQ(reply.rfind("RCE Sys. Cal. (mode=0):", 0), 0u) << reply;
    ASSERT_EQ(SystemNotCalibrated.load(), 0);
    // The calibration angle is where the simulator's sample stands.
    const std::string pixels = sim_->Control("array pixels 0 1");
    const std::size_t angleAt = pixels.find("angle=");
    ASSERT_NE(angleAt, std::string::npos) << pixels;
    ASSERT_NEAR(TqqCalAngle, std::strtod(pixels.c_str() + angleAt + 6, nullptr), 1e-6) << pixels;

    ASSERT_EQ(sim_->Control("sample " + demo + "sio2_on_si.mod"), "OK");
    ASSERT_EQ(sim_->Control("array seed " + std::to_string(3 + way)), "OK");
    const std::vector<double> v = Values(Signal("revs=20"));
    ASSERT_EQ(v.size(), 2u * static_cast<std::size_t>(n)) << DDE_Return.substr(0, 200);
    const std::vector<double> psiBar(g.PsiErr.begin(), g.PsiErr.begin() + n);
    const std::vector<double> delBar(g.DeltaErr.begin(), g.DeltaErr.begin() + n);
    // The same coefficients reduced again with every retardance moved by
    // h, the last as measured.
    const TqqChannelTable attn = g.Attn;
    std::vector<double> psi[3], del[3];
    const double h[3] = {0.01, -0.01, 0};
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < n; ++i) g.Attn[i] = attn[i] + h[k];
      TqqReduce(0, 100000.0f, 0);
      psi[k].assign(g.Psi.begin(), g.Psi.begin() + n);
      del[k].assign(g.Delta.begin(), g.Delta.begin() + n);
    }
    g.Attn = attn;
    for (int i = 0; i < n; ++i) {  // the reply's five decimals
      ASSERT_NEAR(psi[2][i], v[2 * i], 1e-5) << i;
      ASSERT_NEAR(del[2][i], v[2 * i + 1], 1e-5) << i;
    }

    MaterialFolders.count = 1;
    MaterialFolders.path[0] = demo;
    ModelFileOpen((demo + "sio2_on_si.mod").c_str());
    ASSERT_EQ(Models[0].layerCount, 2);
    // The measurement as experimental data, as a scan records it:
    // "genpoint" answers for the instrument of the set's points, this one
    // seeing Delta's sign.
    DataSet& set = ExpData[CurrentDataSlot];
    if (set.points == nullptr) DataSet_Allocate(&set, 0, 0);
    ASSERT_NE(set.points, nullptr);
    set.numPoints = 0;
    ASSERT_EQ(TqqStorePsiDeltaAll(set, 0, TqqCalAngle, 0, 0), 1);
    ASSERT_EQ(set.numPoints, n);
    ASSERT_EQ(set.points[0].ellipsometerType, 4);
    double sum = 0, worst = 0;
    int beyond = 0, worstAt = 0;
    for (int i = 0; i < n; ++i) {
      const std::string gp =
          Remote(DDE_GenPoint, StrPrintf("wvl=%.17g, ang=%.17g, type=E",
                                         AngstromToSpectral(TqqChannelWvl(i)), TqqCalAngle));
      double want[2] = {0, 0};
      ASSERT_EQ(std::sscanf(gp.c_str(), "GenPsi=%lf, GenDelta=%lf", &want[0], &want[1]), 2) << gp;
      const double off[2] = {v[2 * i] - want[0], std::remainder(v[2 * i + 1] - want[1], 360.0)};
      const double slope[2] = {(psi[0][i] - psi[1][i]) / 0.02,
                               std::remainder(del[0][i] - del[1][i], 360.0) / 0.02};
      const double reduction[2] = {psiBar[i], delBar[i]};
      for (int k = 0; k < 2; ++k) {
        const double bar = std::hypot(reduction[k], slope[k] * g.AttnErr[i] / 1.65);
        const double z = off[k] / bar;
        sum += z * z;
        if (std::fabs(z) > 5) ++beyond;
        if (std::fabs(z) > std::fabs(worst)) worst = z, worstAt = i;
      }
    }
    EXPECT_EQ(beyond, 0) << "worst " << worst << " bars at channel " << worstAt << " ("
                         << TqqChannelWvl(worstAt) << " Angstrom)";
    const double spread = std::sqrt(sum / (2 * n));
    EXPECT_GT(spread, 0.8);
    EXPECT_LT(spread, 1.2);
    set.numPoints = 0;
  }
}

}  // namespace
