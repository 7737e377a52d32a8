// The multichannel calibration fit on records the simulator's own chain
// measures (ctlsim/array: its Mueller chain and scan reduction over the
// demonstration instrument), the calibration data file, and the command's
// option handling.
//
// Bars: the fit reports 90 % bars (1.65 sigma), so three bars are about
// five sigma: a normal deviate lies beyond that once in 1.7 million, and
// three azimuths over two truths put the chance of a false failure near
// 4e-6.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "core/fit_port.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "ctlsim/array/array_chain.h"
#include "ctlsim/sim_sample.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_startup.h"
#include "hardware/link/link_state.h"
#include "hardware/multichannel/calibration/tqq_cal_data.h"
#include "hardware/multichannel/calibration/tqq_system_calibrate.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_gen_point.h"
#include "model/optics/layer_base.h"
#include "model/material_folders.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_file.h"
#include "model/model_storage.h"
#include "platform/atomic_file.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/support/test_paths.h"

namespace {

class TqqCalibrateTest : public zt::TqqTest {
 protected:
  void SetUp() override {
    zt::TqqTest::SetUp();
    platform::SetAtomicWriteFailureForTests(-1);
    const std::string demo = zt::SourceDir() + "/ctlsim/demo-array/hardware.cnf";
    zt::WriteFileBytes(home.file("hardware.cnf"), zt::ReadFileBytes(demo));
    std::string error;
    ASSERT_TRUE(ctlsim::LoadArrayTruth(demo, &truth, &error)) << error;
    ASSERT_EQ(TqqDetConfig(), 1);
    first = RceDetConfig.firstPix1;
    // The stored calibration: the true retardance of every channel, the
    // azimuths some degrees away from the true ones.
    std::string comp = "4\t" + std::to_string(TqqChannels.count) + "\t2450.0";
    for (int i = 0; i < TqqChannels.count; ++i) {
      comp += "\n" + std::to_string(
                         ctlsim::ArrayRetardance(truth, ctlsim::ArrayPixelWvl(truth, first + i)));
      for (int k = 0; k < 22; ++k) comp += "\t0.000000";
    }
    storedComp = comp;
    zt::WriteFileBytes(home.file("rce-comp.cnf"), comp);
    zt::WriteFileBytes(home.file("rce-cal.cnf"),
                       "[Optical Element Calibration Parameters]\n"
                       "Polarizer Azimuth=-41.000000\nAnalyzer Azimuth=2.000000\n"
                       "Compensator Azimuth=54.000000\nCalMode=0\n"
                       "[Acceptance Limits]\nPolarizer Azimuth Error=0.100000\n"
                       "Analyzer Azimuth Error=0.100000\nCompensator Azimuth Error=0.100000\n"
                       "Sys Cal FOM Tolerance=0.100000\n");
    TqqCalRead();
    TqqWinEffects().winEffectsMode = 0;
    TqqWinEffects().offsetMode = 0;
    // No layer model in slot 0: a calibration of types 2 to 6 would take it
    // as its first reference sample.
    Model_Clear(Models[0]);
  }
  void TearDown() override {
    platform::SetAtomicWriteFailureForTests(-1);
    DDE_Args.clear();
    DDE_Return.clear();
    zt::TqqTest::TearDown();
  }
  // One sweep of the span-0 list over every channel into the records, as
  // the command stores it.
  void Sweep(unsigned seed, const ctlsim::ArraySampleCache* sample = nullptr) {
    TqqPSG_Class& g = TqqPSG();
    int points = 10;
    const std::vector<double> offsets = TqqCalOffsets(&points, 0);
    g.recordStride = points;
    g.pointsPerChannel = 0;
    std::mt19937_64 rng(seed);
    for (double off : offsets) {
      const float pol = static_cast<float>(g.Az1 + off);
      for (int i = 0; i < TqqChannels.count; ++i) {
        const auto counts = ctlsim::ArrayScanCounts(truth, first + i, pol, rng, sample);
        const ctlsim::ArrayCoefficients c = ctlsim::ArrayReduceScans(truth, counts);
        g.a2[i] = c.a2, g.b2[i] = c.b2, g.a4[i] = c.a4, g.b4[i] = c.b4;
        g.coefErr[i] = c.err;
      }
      ASSERT_EQ(TqqRecordAdd(pol), 1);
    }
    // The sample's model file lives in this process's model slot 0, where
    // the calibration would take it as its first reference sample; the
    // records hold what it gave.
    Model_Clear(Models[0]);
  }
  // A type-2 calibration on the wafer of the model file at path, checked
  // against the truth.
  void TypeTwoFindsTheTrueRetardance(const std::string& wafer);
  ctlsim::ArrayTruth truth;
  int first = 0;
  std::string storedComp;  // the stored calibration's coefficient file
};

// The true values the generator's constants stand for (as the reduction
// tests put them).
struct TrueAzimuths {
  double az1, az2, az3;
};
TrueAzimuths TrueOf(const ctlsim::ArrayTruth& t) { return {t.polAz, t.anaAz - t.compAz, -t.anaAz}; }

TEST_F(TqqCalibrateTest, TypeZeroFindsTheTrueAzimuthsAndFollowsThemWhenTheyMove) {
  const ctlsim::ArrayTruth base = truth;
  for (double shift : {0.0, 0.1}) {
    SCOPED_TRACE(shift);
    truth = base;
    truth.polAz += shift, truth.compAz += shift, truth.anaAz += shift;
    TqqCalRead();
    Sweep(7);
    TqqPSG_Class& g = TqqPSG();
    g.calType = 0;
    ASSERT_EQ(g.SysCalFit(), 1) << (boxes.empty() ? "" : boxes.back());
    const TrueAzimuths t = TrueOf(truth);
    EXPECT_LT(g.Az1Err, 0.01);
    EXPECT_LT(g.Az2Err, 0.01);
    EXPECT_LT(g.Az3Err, 0.01);
    EXPECT_GT(g.Az1Err, 0);
    EXPECT_NEAR(g.Az1, t.az1, 3 * g.Az1Err);
    EXPECT_NEAR(std::remainder(g.Az2 - t.az2, 180.0), 0, 3 * g.Az2Err);
    EXPECT_NEAR(std::remainder(g.Az3 - t.az3, 180.0), 0, 3 * g.Az3Err);
    // Written as the stored calibration.
    const double az1 = g.Az1, az2 = g.Az2, az3 = g.Az3;
    TqqCalRead();
    EXPECT_NEAR(g.Az1, az1, 1e-6);
    EXPECT_NEAR(g.Az2, az2, 1e-6);
    EXPECT_NEAR(g.Az3, az3, 1e-6);
  }
}

// Type 1 (coarse) searches the azimuths over their whole half turn before
// the global stage, so it finds them from a stored calibration far from the
// truth: the fixture's (-41, 2, 54 against 0.375, 57, -44.6) and one with
// every azimuth about a quarter turn off. An azimuth is a direction, so it
// is compared modulo 180 degrees. Bars and the false-failure chance as at
// the top of this file (three 90 % bars, about five sigma: near 4e-6 for
// the six comparisons).
TEST_F(TqqCalibrateTest, TypeOneFindsTheTrueAzimuthsFromAFarStart) {
  struct Start {
    double az1, az2, az3;
  };
  for (const Start& start : {Start{-41, 2, 54}, Start{95, -30, 40}}) {
    SCOPED_TRACE(testing::Message() << start.az1 << " " << start.az2 << " " << start.az3);
    TqqCalRead();
    TqqPSG_Class& g = TqqPSG();
    g.Az1 = start.az1, g.Az2 = start.az2, g.Az3 = start.az3;
    Sweep(19);
    g.calType = 1;
    ASSERT_EQ(g.SysCalFit(), 1) << (boxes.empty() ? "" : boxes.back());
    const TrueAzimuths t = TrueOf(truth);
    ASSERT_GT(g.Az1Err, 0);
    EXPECT_LT(g.Az1Err, 0.01);
    EXPECT_LT(g.Az2Err, 0.01);
    EXPECT_LT(g.Az3Err, 0.01);
    EXPECT_NEAR(std::remainder(g.Az1 - t.az1, 180.0), 0, 3 * g.Az1Err);
    EXPECT_NEAR(std::remainder(g.Az2 - t.az2, 180.0), 0, 3 * g.Az2Err);
    EXPECT_NEAR(std::remainder(g.Az3 - t.az3, 180.0), 0, 3 * g.Az3Err);
    const double az1 = g.Az1, az2 = g.Az2, az3 = g.Az3;
    TqqCalRead();
    EXPECT_NEAR(g.Az1, az1, 1e-6);
    EXPECT_NEAR(g.Az2, az2, 1e-6);
    EXPECT_NEAR(g.Az3, az3, 1e-6);
  }
}

// Type 2 on SiO2 on Si, the 1000 Angstrom wafer and the 250 Angstrom
// reference wafer: the compensator retardance of every channel is the
// simulator's true dispersion within three of its bars.
TEST_F(TqqCalibrateTest, TypeTwoFindsTheTrueRetardanceAtEveryChannel) {
  const std::string demo = zt::SourceDir() + "/ctlsim/demo/";
  const std::string thin = zt::TqqWriteThinWafer(home);
  ASSERT_FALSE(thin.empty());
  for (const std::string& wafer : {demo + "sio2_on_si.mod", thin}) {
    SCOPED_TRACE(wafer);
    TypeTwoFindsTheTrueRetardance(wafer);
  }
}

void TqqCalibrateTest::TypeTwoFindsTheTrueRetardance(const std::string& wafer) {
  zt::WriteFileBytes(home.file("rce-comp.cnf"), storedComp);
  TqqCalRead();
  std::string error;
  const auto sample = ctlsim::SimSample::FromModelFile(wafer, &error);
  ASSERT_TRUE(sample) << error;
  ctlsim::ArraySampleCache cache;
  ASSERT_TRUE(cache.Update(truth, sample, 70, 1024, &error)) << error;
  Sweep(11, &cache);
  TqqPSG_Class& g = TqqPSG();
  g.calType = 2;
  // The figure of merit pools every bar of every channel; where the film
  // leaves the light nearly linear (Delta near 0 or 180) the retardance bars
  // grow to degrees and the pool reaches about 7 at the demonstration noise.
  platform::ProfileWriteString("Acceptance Limits", "Sys Cal FOM Tolerance", "20",
                               home.file("rce-cal.cnf"));
  // As a remote command: the reply is the result line with the global
  // stage's azimuth and its bar.
  DDE_mode = 1;
  ASSERT_EQ(g.SysCalFit(), 1) << (boxes.empty() ? "" : boxes.back());
  DDE_mode = 0;
  EXPECT_NEAR(g.Az1, truth.polAz, 0.05);
  // Every listed channel starts the global stage from its own fit, so the
  // stage reaches the noise: its MSE is the reduced chi-square against the
  // reduction's own error estimates, 1 within about 0.04 (some 1400 degrees
  // of freedom), and 2 is over twenty sigma away. The list's first channel
  // once started at zero and left the stage at an MSE of 336, its azimuth
  // twenty of the sound fit's bars off. The azimuth is the truth within
  // three of its 90 % bars (about five sigma: a false failure once in 1.7
  // million).
  const std::size_t mseAt = DDE_Return.find("MSE=");
  const std::size_t at = DDE_Return.find(", Ps=");
  ASSERT_NE(mseAt, std::string::npos) << DDE_Return;
  ASSERT_NE(at, std::string::npos) << DDE_Return;
  double mse = 0, ps = 0, bar = 0;
  ASSERT_EQ(std::sscanf(DDE_Return.c_str() + mseAt + 4, "%lf", &mse), 1) << DDE_Return;
  ASSERT_EQ(std::sscanf(DDE_Return.c_str() + at + 5, "%lf\xb1%lf", &ps, &bar), 2) << DDE_Return;
  EXPECT_LT(mse, 2) << DDE_Return;
  EXPECT_NEAR(ps, g.Az1, 1e-4 * std::fabs(g.Az1) + 1e-9);
  EXPECT_GT(bar, 0);
  EXPECT_NEAR(g.Az1, truth.polAz, 3 * bar) << DDE_Return;
  double sum = 0;
  int worst = 0;
  for (int i = 0; i < TqqChannels.count; ++i) {
    const double ret = ctlsim::ArrayRetardance(truth, ctlsim::ArrayPixelWvl(truth, first + i));
    const double z = (g.Attn[i] - ret) / g.AttnErr[i];
    sum += z * z;
    if (std::fabs(z) >
        std::fabs((g.Attn[worst] -
                   ctlsim::ArrayRetardance(truth, ctlsim::ArrayPixelWvl(truth, first + worst))) /
                  g.AttnErr[worst]))
      worst = i;
  }
  const double ret = ctlsim::ArrayRetardance(truth, ctlsim::ArrayPixelWvl(truth, first + worst));
  EXPECT_LT(std::fabs(g.Attn[worst] - ret), 3 * g.AttnErr[worst])
      << worst << " " << g.Attn[worst] << " " << ret << " " << g.AttnErr[worst] << " spread "
      << std::sqrt(sum / TqqChannels.count);
  // Written whole: the coefficient file reads back to the same constants.
  const TqqChannelTable attn = g.Attn;
  TqqCalRead();
  for (int i = 0; i < TqqChannels.count; i += 50) EXPECT_NEAR(g.Attn[i], attn[i], 1e-6) << i;
}

TEST_F(TqqCalibrateTest, ARejectedCalibrationLeavesTheFilesAndTheConstantsAsTheyWere) {
  const std::string cal = zt::ReadFileBytes(home.file("rce-cal.cnf"));
  const std::string comp = zt::ReadFileBytes(home.file("rce-comp.cnf"));
  Sweep(3);
  TqqPSG_Class& g = TqqPSG();
  g.calType = 0;
  // A remote calibration with a limit no fit can meet: refused, and the
  // reply names the rejection.
  const auto rejected = [&g] {
    DDE_mode = 1;
    DDE_Args = "type=0, pserrlimit=0.00001";
    EXPECT_EQ(g.SysCalFit(), 0);
    DDE_mode = 0;
    EXPECT_EQ(
        DDE_Return.rfind(
            "Error: The error bars on the calibration parameters exceed the suggested limits", 0),
        0u)
        << DDE_Return;
  };
  rejected();
  EXPECT_EQ(zt::ReadFileBytes(home.file("rce-cal.cnf")), cal);
  EXPECT_EQ(zt::ReadFileBytes(home.file("rce-comp.cnf")), comp);
  EXPECT_DOUBLE_EQ(g.Az1, 2.0);
  EXPECT_DOUBLE_EQ(g.Az2, 54.0);
  EXPECT_DOUBLE_EQ(g.Az3, -41.0);
  // A first calibration (no coefficient file yet): the reload after the
  // rejection fails too, and the reply still names the rejection.
  ASSERT_EQ(std::remove(home.file("rce-comp.cnf").c_str()), 0);
  rejected();
  EXPECT_FALSE(FileExists(home.file("rce-comp.cnf").c_str()));
}

TEST_F(TqqCalibrateTest, TheLimitsAreWrittenBackWithEveryKeyAndAnOverrideStaysOutOfTheFile) {
  zt::WriteFileBytes(home.file("rce-cal.cnf"),
                     "[Optical Element Calibration Parameters]\n"
                     "Polarizer Azimuth=-41\n");
  TqqPSG_Class& g = TqqPSG();
  g.calType = 9;  // no stages: the entry steps alone
  DDE_mode = 1;
  DDE_Args = "cserrlimit=0.5";
  EXPECT_EQ(g.SysCalFit(), 0);
  DDE_mode = 0;
  EXPECT_DOUBLE_EQ(g.acceptLimits[2], 0.5);
  const std::string text = zt::ReadFileBytes(home.file("rce-cal.cnf"));
  for (const char* key :
       {"Polarizer Azimuth Error=0.100000", "Analyzer Azimuth Error=0.100000",
        "Compensator Azimuth Error=0.100000", "Sys Cal FOM Tolerance=0.100000", "CalMode=0"})
    EXPECT_NE(text.find(key), std::string::npos) << key;
}

TEST_F(TqqCalibrateTest, TheCalibrationDataFileReadsBackAndAFileOfAnotherArrayIsRefused) {
  Sweep(5);
  TqqPSG_Class& g = TqqPSG();
  const std::string path = home.file("tqq-cal.cdt");
  std::string error;
  ASSERT_TRUE(TqqCalDataWrite(path, error)) << error;
  const std::vector<TqqCalRecord> kept(g.records.begin(),
                                       g.records.begin() + TqqChannels.count * g.recordStride);
  zt::TqqRecordsClear(g.records);
  g.pointsPerChannel = 0;
  ASSERT_TRUE(TqqCalDataRead(path, error)) << error;
  EXPECT_EQ(g.pointsPerChannel, 10);
  for (std::size_t j = 0; j < kept.size(); j += 97) {
    EXPECT_EQ(g.records[j].channel, kept[j].channel);
    EXPECT_NEAR(g.records[j].pol, kept[j].pol, 1e-6);
    EXPECT_NEAR(g.records[j].a4, kept[j].a4, 1e-6);
    EXPECT_NEAR(g.records[j].err, kept[j].err, 1e-6);
  }
  const std::string whole = zt::ReadFileBytes(path);
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"2000 channels", "2000\t10" + whole.substr(whole.find('\n'))},
      {"records beyond the room",
       std::to_string(TqqChannels.count) + "\t5000" + whole.substr(whole.find('\n'))},
      {"a cut file", whole.substr(0, whole.size() / 2)},
      {"no counts", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zt::WriteFileBytes(path, c.text);
    g.records[3].a2 = 0.25;
    error.clear();
    EXPECT_FALSE(TqqCalDataRead(path, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(g.pointsPerChannel, 10);
    EXPECT_EQ(g.records[3].a2, 0.25);
  }
}

TEST_F(TqqCalibrateTest, ASpanOfZeroTakesTheFixedOffsetLists) {
  int points = 6;
  EXPECT_EQ(TqqCalOffsets(&points, 0), (std::vector<double>{-52.2, -45, -37.8, 37.8, 45, 52.2}));
  points = 20;
  EXPECT_EQ(TqqCalOffsets(&points, 0).size(), 10u);
  EXPECT_EQ(points, 10);
  points = 4;
  EXPECT_EQ(TqqCalOffsets(&points, 90), (std::vector<double>{-45, -15, 15, 45}));
}

TEST_F(TqqCalibrateTest, QueryRepliesWithTheAzimuthsAndWindowTermsAndClearZeroesTheWindows) {
  TqqWinEffects().Ret1 = 0.3;
  DDE_mode = 1;
  DDE_Args = "clearx4vcal";
  TqqSystemCalibrate(0);
  DDE_mode = 0;
  EXPECT_EQ(TqqWinEffects().Ret1, 0.0);
  EXPECT_EQ(DDE_Return.rfind("OK, Cs=54.000000, Ps=-41.000000, As=2.000000, Win1_200=", 0), 0u)
      << DDE_Return;
  EXPECT_NE(DDE_Return.find("DelMeas_1000="), std::string::npos);
  EXPECT_EQ(DDE_Return.substr(DDE_Return.size() - 2), ", ");
}

TEST_F(TqqCalibrateTest, TooManyPointsAreRefusedBeforeAnythingMoves) {
  const std::uint32_t flags = SysInitFlags.load();
  SysInitFlags = flags | 0x3FFF;
  for (const char* args : {"type=6, pts=100", "type=0, pts=2000000000, span=90"}) {
    SCOPED_TRACE(args);
    DDE_mode = 1;
    DDE_Args = args;
    DDE_Return = "OK";
    TqqPSG().pointsPerChannel = 7;
    TqqSystemCalibrate(0);
    DDE_mode = 0;
    EXPECT_NE(DDE_Return.find("exceed the room of the calibration records"), std::string::npos)
        << DDE_Return;
    EXPECT_EQ(TqqPSG().pointsPerChannel, 7);
  }
  SysInitFlags = flags;
}

}  // namespace

namespace {

// "useexistingdata" fits the records of "tqq-cal.cdt" again: from the same
// stored calibration it gives the same constants every time, close to
// those of the measured records (the file keeps six decimals), and a file
// of another array is refused with the constants unchanged.
TEST_F(TqqCalibrateTest, UseExistingDataFitsTheStoredRecordsAgainAndRefusesAForeignFile) {
  const std::string stored = zt::ReadFileBytes(home.file("rce-cal.cnf"));
  Sweep(13);
  TqqPSG_Class& g = TqqPSG();
  g.calType = 0;
  ASSERT_EQ(g.SysCalFit(), 1);
  const double az1 = g.Az1, err1 = g.Az1Err;
  auto refit = [&] {
    zt::TqqRefitStoredData(home.file("rce-cal.cnf"), stored, "type=0, useexistingdata");
    return std::array<double, 3>{g.Az1, g.Az2, g.Az3};
  };
  const auto b = refit();
  EXPECT_EQ(DDE_Return.rfind("RCE Calibration:", 0), 0u) << DDE_Return;
  EXPECT_EQ(SystemNotCalibrated.load(), 0);
  const auto c = refit();
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(b[k], c[k], 1e-9) << k;
  EXPECT_NEAR(b[0], az1, err1);

  const std::string cdt = zt::ReadFileBytes(home.file("tqq-cal.cdt"));
  zt::WriteFileBytes(home.file("tqq-cal.cdt"), "2000\t10" + cdt.substr(cdt.find('\n')));
  SystemNotCalibrated = 1;
  const auto d = refit();
  EXPECT_NE(DDE_Return.find("TQQ-CAL.CDT holds 2000 channels"), std::string::npos) << DDE_Return;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(d[k], k == 0 ? 2.0 : k == 1 ? 54.0 : -41.0) << k;
  EXPECT_EQ(SystemNotCalibrated.load(), 1);
  EXPECT_EQ(zt::ReadFileBytes(home.file("rce-cal.cnf")), stored);
}

// A system calibration whose azimuths cannot be saved after its new
// coefficient file is in place: the injected failure (a full disk) lands
// half-way through the rewrite of "rce-cal.cnf". Everything written before
// it (the limits' write-back, "CalMode", the data file, "rce-comp.cnf")
// takes the same bytes on every run, so a reference run gives the counts.
// The failure is an error, both files are the previous ones byte for byte
// (the coefficient file put back) and the constants those they hold.
TEST_F(TqqCalibrateTest, AnAzimuthSaveThatFailsPutsTheCoefficientFileBack) {
  std::string error;
  const auto sample =
      ctlsim::SimSample::FromModelFile(zt::SourceDir() + "/ctlsim/demo/sio2_on_si.mod", &error);
  ASSERT_TRUE(sample) << error;
  ctlsim::ArraySampleCache cache;
  ASSERT_TRUE(cache.Update(truth, sample, 70, 1024, &error)) << error;
  Sweep(11, &cache);
  // In the form the limits' write-back gives it, which then leaves the
  // file's bytes as they are.
  platform::ProfileWriteString("Acceptance Limits", "Sys Cal FOM Tolerance", "20.000000",
                               home.file("rce-cal.cnf"));
  TqqCalRead();
  const std::string cal = zt::ReadFileBytes(home.file("rce-cal.cnf"));
  const std::string comp = zt::ReadFileBytes(home.file("rce-comp.cnf"));
  TqqPSG_Class& g = TqqPSG();
  const double az1 = g.Az1, az2 = g.Az2, az3 = g.Az3;
  const TqqChannelTable attn = g.Attn;
  g.calType = 2;
  ASSERT_EQ(g.SysCalFit(), 1) << (boxes.empty() ? "" : boxes.back());
  // The limits' write-back and "CalMode" each rewrite the file unchanged.
  const long long before =
      2 * static_cast<long long>(cal.size()) +
      static_cast<long long>(zt::ReadFileBytes(home.file("tqq-cal.cdt")).size()) +
      static_cast<long long>(zt::ReadFileBytes(home.file("rce-comp.cnf")).size());
  const long long azimuths =
      static_cast<long long>(zt::ReadFileBytes(home.file("rce-cal.cnf")).size());
  ASSERT_TRUE(zt::ReadFileBytes(home.file("rce-comp.cnf")) != comp);
  EXPECT_FALSE(FileExists(home.file("rce-comp.cnf.prev").c_str()));

  zt::WriteFileBytes(home.file("rce-cal.cnf"), cal);
  zt::WriteFileBytes(home.file("rce-comp.cnf"), comp);
  TqqCalRead();
  boxes.clear();
  platform::SetAtomicWriteFailureForTests(before + azimuths / 2);
  const int result = g.SysCalFit();
  platform::SetAtomicWriteFailureForTests(-1);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(BoxSeen("Could not write the calibration file \"rce-cal.cnf\""))
      << (boxes.empty() ? "" : boxes.back());
  EXPECT_TRUE(zt::ReadFileBytes(home.file("rce-cal.cnf")) == cal);
  EXPECT_TRUE(zt::ReadFileBytes(home.file("rce-comp.cnf")) == comp);
  EXPECT_FALSE(FileExists(home.file("rce-comp.cnf.prev").c_str()));
  EXPECT_DOUBLE_EQ(g.Az1, az1);
  EXPECT_DOUBLE_EQ(g.Az2, az2);
  EXPECT_DOUBLE_EQ(g.Az3, az3);
  for (int i = 0; i < TqqChannels.count; ++i) ASSERT_DOUBLE_EQ(g.Attn[i], attn[i]) << i;
}

}  // namespace

// The retardance bars are honest: over ten seeds, pooled over the channels,
// the error over the 90 % bar (1.65 sigma) spreads as 1/1.65 = 0.61, a
// little more for the t distribution of a bar scaled by its own fit's MSE
// (ten points of three independent numbers less five parameters: 25 degrees
// of freedom, so 0.61 * sqrt(25/23) = 0.63). Ten seeds of 1024 channels pin
// the spread to about 1 % (the spread of each seed was 0.62-0.66), so the
// band 0.5-0.75 fails an honest fit with a chance far below 1e-9, and bars
// 20 % too small or too large fall outside it.
//
// The 250 Angstrom wafer's Delta crosses 180 degrees in the band at every
// angle of incidence; there the light is linear, the retardance is not
// determined by one sample, and its bar grows to degrees or more. Those
// channels' bars are no linear estimate; only channels whose bar is below
// one degree are pooled. The same channels put the figure of merit (the root
// mean square of every bar) above any ordinary tolerance on some seeds, so
// the tolerance is opened: this test is about the bars.
TEST_F(TqqCalibrateTest, TypeTwoRetardanceBarsAreHonestOverTenSeeds) {
  std::string error;
  const auto sample =
      ctlsim::SimSample::FromModelFile(zt::SourceDir() + "/ctlsim/demo/sio2_on_si.mod", &error);
  ASSERT_TRUE(sample) << error;
  ctlsim::ArraySampleCache cache;
  ASSERT_TRUE(cache.Update(truth, sample, 70, 1024, &error)) << error;
  double sum = 0;
  int count = 0;
  for (unsigned seed = 101; seed < 111; ++seed) {
    SCOPED_TRACE(seed);
    // Each seed starts from the same stored calibration.
    zt::WriteFileBytes(home.file("rce-comp.cnf"), storedComp);
    platform::ProfileWriteString("Acceptance Limits", "Sys Cal FOM Tolerance", "1e9",
                                 home.file("rce-cal.cnf"));
    TqqCalRead();
    Sweep(seed, &cache);
    TqqPSG_Class& g = TqqPSG();
    g.calType = 2;
    ASSERT_EQ(g.SysCalFit(), 1) << (boxes.empty() ? "" : boxes.back());
    for (int i = 0; i < TqqChannels.count; ++i) {
      if (!(g.AttnErr[i] > 0 && g.AttnErr[i] < 1)) continue;
      const double ret = ctlsim::ArrayRetardance(truth, ctlsim::ArrayPixelWvl(truth, first + i));
      const double z = (g.Attn[i] - ret) / g.AttnErr[i];
      sum += z * z;
      ++count;
    }
  }
  ASSERT_GT(count, 9000);
  const double spread = std::sqrt(sum / count);
  EXPECT_GT(spread, 0.5) << count;
  EXPECT_LT(spread, 0.75) << count;
  std::printf("pooled spread %.4f over %d channels\n", spread, count);
}

namespace {

// Type 2 with the wafer's layer model as the reference sample: its film
// thickness is fitted with the constants. From a start 30 Angstrom under
// the truth the global fit reaches the noise (its MSE, the reduced
// chi-square against the reduction's own errors, is 1 within about 0.04 at
// some 1500 degrees of freedom; 2 is over twenty sigma away) and the
// thickness is the simulator's 1000 Angstrom within three of its 90 % bars
// (about five sigma: a false failure once in 1.7 million). Where the film's
// Delta lies near 180 degrees the start's model once gave points the wrong
// sign, their channels' phase a quarter turn off: from 970 Angstrom the fit
// ended at an MSE of 90 and 998.7 Angstrom, some 95 true bars off.
TEST_F(TqqCalibrateTest, TypeTwoWithTheWafersModelFindsItsFilmThickness) {
  std::string error;
  const std::string demo = zt::SourceDir() + "/ctlsim/demo/";
  const auto sample = ctlsim::SimSample::FromModelFile(demo + "sio2_on_si.mod", &error);
  ASSERT_TRUE(sample) << error;
  ctlsim::ArraySampleCache cache;
  ASSERT_TRUE(cache.Update(truth, sample, 70, 1024, &error)) << error;
  // The model regression's parameters come with the model file.
  const MaterialFolderList folders = MaterialFolders;
  struct Back {
    const MaterialFolderList& folders;
    const double angle = TqqCalAngle;
    ~Back() {
      ResetAllModels();
      ports::RegisterFit(nullptr);
      FitArrays_ResetForTests();
      MaterialFolders = folders;
      ExpData[0].numPoints = 0;
      TqqCalAngle = angle;
    }
  } back{folders};
  FitRegression_Startup();
  FitArraysAllocate();
  InstallFitPort();
  RegisterDispersionLayers();
  CalcGenPoint_Startup();
  DataSet& set = ExpData[0];
  if (set.points == nullptr) DataSet_Allocate(&set, 0, 0);
  ASSERT_NE(set.points, nullptr);
  Sweep(11, &cache);
  ResetAllModels();
  MaterialFolders.count = 1;
  MaterialFolders.path[0] = demo;
  ModelFileOpen((demo + "sio2_on_si.mod").c_str());
  ASSERT_EQ(Models[0].layerCount, 2);
  ASSERT_EQ(ports::Fit().ParmCount(), 1);
  Models[0].layers[1]->thickness = 970;
  set.numPoints = 0;
  // The model's angle: where the sweep's sample stood, whatever angle an
  // earlier calibration left.
  TqqCalAngle = 70;
  platform::ProfileWriteString("Acceptance Limits", "Sys Cal FOM Tolerance", "20",
                               home.file("rce-cal.cnf"));
  TqqPSG_Class& g = TqqPSG();
  g.calType = 2;
  DDE_mode = 1;
  ASSERT_EQ(g.SysCalFit(), 1) << DDE_Return;
  DDE_mode = 0;
  const std::size_t mseAt = DDE_Return.find("MSE=");
  const std::size_t at = DDE_Return.find(", Thick.1=");
  ASSERT_NE(mseAt, std::string::npos) << DDE_Return;
  ASSERT_NE(at, std::string::npos) << DDE_Return;
  double mse = 0, thick = 0, bar = 0;
  ASSERT_EQ(std::sscanf(DDE_Return.c_str() + mseAt + 4, "%lf", &mse), 1) << DDE_Return;
  ASSERT_EQ(std::sscanf(DDE_Return.c_str() + at + 10, "%lf\xb1%lf", &thick, &bar), 2) << DDE_Return;
  EXPECT_LT(mse, 2) << DDE_Return;
  EXPECT_GT(bar, 0);
  EXPECT_NEAR(Models[0].layers[1]->thickness, thick, 0.01);
  EXPECT_NEAR(thick, 1000.0, 3 * bar) << DDE_Return;
}

}  // namespace
