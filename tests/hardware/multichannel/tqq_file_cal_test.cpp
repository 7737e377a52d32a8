// The calibration fit of the multichannel file configuration (44 fixed
// channels, the analyzer rotating) on records the simulator's own chain
// measures over its 44-channel demonstration instrument
// (ctlsim/demo-array/hardware-44wvl.cnf): the TRUE per-channel attenuation
// and phase of the card path and the detector's polarisation-dependent
// sensitivity, and the true azimuths.
//
// Bars: the fit reports 90 % bars (1.65 sigma), so four bars are 6.6
// sigma: a normal deviate lies beyond that about once in 2.5e10, and the
// few hundred values of a test keep the chance of a false failure below
// 1e-7. A difference of two fitted values takes the root sum of squares of
// their bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "ctlsim/array/array_chain.h"
#include "data/data_set.h"
#include "fit/regression/parm_plot.h"
#include "hardware/link/link_state.h"
#include "hardware/multichannel/calibration/tqq_file_cal_fit.h"
#include "hardware/multichannel/calibration/tqq_system_calibrate.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "model/optics/model.h"
#include "model/model_storage.h"
#include "platform/atomic_file.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kChannels = 44;
constexpr double kDeg = 180.0 / 3.14159265358979323846;
// The two solves of one normal matrix differ by rounding: 1e-16 relative
// times the matrix's condition, summed in another order. The fit stops when its merit changes by
// under 1e-10, long after the steps have shrunk below the bars, so both runs end at the same
// minimum and differ by rounding alone (3e-14 degree seen against a 0.002 degree bar). A
// hundred-millionth of a bar lies well above that and far below any difference a wrong solve would
// make.
constexpr double kSameMinimum = 1e-8;

class TqqFileCalTest : public zt::TqqTest {
 protected:
  void SetUp() override {
    zt::TqqTest::SetUp();
    platform::SetAtomicWriteFailureForTests(-1);
    TqqPSG().arrowheadSolve = 1;
    TqqPSG().includeWindowEffects = 0;
    ParmPlot_ResetForTests();
    const std::string demo = zt::SourceDir() + "/ctlsim/demo-array/hardware-44wvl.cnf";
    zt::WriteFileBytes(home.file("hardware.cnf"), zt::ReadFileBytes(demo));
    std::string error;
    ASSERT_TRUE(ctlsim::LoadArrayTruth(demo, &truth, &error)) << error;
    ASSERT_EQ(truth.rotatingAnalyzer, 1);
    ASSERT_EQ(TqqDetConfig(), 1);
    ASSERT_EQ(RceDetConfig.rceFlag, 0);
    // The layout's channels as the initialisation lists them.
    TqqChannels.count = TqqChannels.count1 = kChannels;
    TqqChannels.count2 = 0;
    for (int i = 0; i < kChannels; ++i)
      TqqChannels.wvl[static_cast<std::size_t>(i) + 1] = static_cast<float>(4000 + 100 * i);
    WriteCal(-3.0, -40.0, 0.0, false);
    TqqWinEffects().winEffectsMode = 0;
    TqqWinEffects().offsetMode = 0;
    Model_Clear(Models[0]);
    // Room for a point per channel in the current data set.
    DataSet& set = ExpData[CurrentDataSlot];
    if (set.points == nullptr || DataPointCapacity.load() < kChannels) {
      DataSets_ResetForTests();
      if (DataPointCapacity.load() < kChannels) DataPointCapacity = 2000;
      DataSet_Allocate(&ExpData[CurrentDataSlot], CurrentDataSlot, 0);
    }
    ASSERT_NE(ExpData[CurrentDataSlot].points, nullptr);
    ExpData[CurrentDataSlot].numPoints = 0;
  }
  void TearDown() override {
    platform::SetAtomicWriteFailureForTests(-1);
    DDE_Args.clear();
    DDE_Return.clear();
    zt::TqqTest::TearDown();
  }
  // "tqq-cal.cnf" with the azimuths given and every channel's constants at
  // the program's defaults, or at the truth (the phase relative to the
  // analyzer's azimuth given, PDS with the detector azimuth given).
  void WriteCal(double az1, double az2, double az3, bool trueChannels) {
    std::string text =
        "[Optical Element Calibration Parameters]\nPolarizer Azimuth=" + std::to_string(az1) +
        "\nAnalyzer Azimuth=" + std::to_string(az2) + "\nDetector Azimuth=" + std::to_string(az3) +
        "\n[Electronic Calibration Parameters]\n";
    std::string pds = "[Polarization Dependent Sensitivity (PDS) Calibration Parameters]\n";
    for (int j = 0; j < kChannels; ++j) {
      const ctlsim::ArrayCardTerms c = ctlsim::ArrayCardAt(truth, j);
      // The program's phase stands with twice its analyzer azimuth for the
      // simulator's phase less twice the true analyzer azimuth.
      const double phase = trueChannels ? c.phase - 2 * (truth.anaAz + az2) : 0.0;
      const double phi = (c.t - az3) / kDeg;
      text += "Attn" + std::to_string(j) + "=" + std::to_string(trueChannels ? c.attn : 1.2) +
              "\nPhase" + std::to_string(j) + "=" + std::to_string(phase) + "\n";
      pds += "Xc" + std::to_string(j) + "=" +
             std::to_string(trueChannels ? c.m * std::cos(phi) : 0) + "\nXs" + std::to_string(j) +
             "=" + std::to_string(trueChannels ? c.m * std::sin(phi) : 0) + "\n";
    }
    // The acceptance limits at their defaults, as the fit writes them back.
    const std::string limits =
        "[Acceptance Limits]\nPSD, Ave Error=0.001000\nPSD, Max Error=0.005000\n"
        "Attn, Ave Error=0.001000\nAttn, Max Error=0.005000\nPhase, Ave Error=0.050000\n"
        "Phase, Max Error=0.300000\nPolarizer Azimuth Error=0.200000\n"
        "Analyzer Azimuth Error=0.400000\nDetector Azimuth Error=2.000000\n";
    zt::WriteFileBytes(home.file("tqq-cal.cnf"), text + pds + limits);
    TqqCalRead();
  }
  // One sweep of `points` polarizer offsets over `span` into the records,
  // as the command stores it; straight through, or the fixed sample.
  void Sweep(unsigned seed, int points, double span, bool straight) {
    TqqPSG_Class& g = TqqPSG();
    const std::vector<double> offsets = TqqCalOffsets(&points, span);
    g.recordStride = points;
    g.pointsPerChannel = 0;
    ctlsim::ArrayTruth t = truth;
    if (straight) t.psi = 45, t.delta = 0, t.p = 1;
    std::mt19937_64 rng(seed);
    for (double off : offsets) {
      const float pol = static_cast<float>(g.Az1 + off);
      for (int i = 0; i < TqqChannels.count; ++i) {
        const auto counts = ctlsim::ArrayScanCounts(t, i, pol, rng);
        const ctlsim::ArrayCoefficients c = ctlsim::ArrayReduceScans(t, counts);
        g.a2[i] = c.a2, g.b2[i] = c.b2, g.a4[i] = c.a4, g.b4[i] = c.b4;
        g.coefErr[i] = c.err;
      }
      ASSERT_EQ(TqqRecordAdd(pol), 1);
    }
  }
  std::string Box() const { return boxes.empty() ? "" : boxes.back(); }
  ctlsim::ArrayTruth truth;
};

// Degrees a and b as angles of period p, a - b in (-p/2, p/2].
double Turn(double a, double b, double p) { return std::remainder(a - b, p); }

// The calibration graph after a run of types 2 to 4: the type's labels,
// title and counts, and each channel's point equal to the constants and bars
// the run left (as floats, the graph's type). The polarizer azimuth is fitted
// per channel and the run keeps their mean, so its curve is checked through
// that mean.
void ExpectCalGraph(int type, int n) {
  const TqqPSG_Class& g = TqqPSG();
  const ParmPlotRecord& p = ParmPlot;
  EXPECT_EQ(p.xTitle, std::string("Wavelength in ") + SpectralUnitSymbol());
  EXPECT_EQ(p.numPoints, n);
  EXPECT_EQ(p.numCurves, type + 1);
  EXPECT_EQ(p.plotKind, 0);
  const char* labels[5] = {"As", "Attn", type == 2 ? "Ps" : "Xc", "Xs", type == 2 ? "" : "Ps"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(p.label[static_cast<std::size_t>(c)], labels[c]) << c;
  ASSERT_GE(p.x.size(), static_cast<std::size_t>(n));
  double azSum = 0;
  const std::size_t az = type == 2 ? 2 : 4;
  for (int j = 0; j < n; ++j) {
    SCOPED_TRACE(j);
    const auto k = static_cast<std::size_t>(j);
    EXPECT_EQ(p.x[k], static_cast<float>(j));
    EXPECT_EQ(p.value[0][k], static_cast<float>(g.Phase[j]));
    EXPECT_EQ(p.error[0][k], static_cast<float>(g.PhaseErr[j]));
    EXPECT_EQ(p.value[1][k], static_cast<float>(g.Attn[j]));
    EXPECT_EQ(p.error[1][k], static_cast<float>(g.AttnErr[j]));
    // Type 2 fits no sensitivity: its curve 2 is the azimuth with its bar.
    EXPECT_EQ(p.error[2][k], static_cast<float>(g.XcErr[j]));
    if (type != 2) {
      EXPECT_EQ(p.value[2][k], static_cast<float>(g.Xc[j]));
      EXPECT_EQ(p.value[3][k], static_cast<float>(g.Xs[j]));
      EXPECT_EQ(p.error[3][k], static_cast<float>(g.XsErr[j]));
    }
    if (type != 3) {
      ASSERT_GT(p.error[az][k], 0);
      azSum += p.value[az][k];
    }
  }
  // The float curve's mean against the double mean: a float's rounding
  // (6e-8 relative) of azimuths below 180 degrees.
  if (type != 3) {
    EXPECT_NEAR(azSum / n, g.Az1, 1e-4);
  }
}

TEST_F(TqqFileCalTest, StraightThroughFindsEveryChannelsAttenuationPhaseAndSensitivity) {
  Sweep(5, 10, 0, true);
  TqqPSG_Class& g = TqqPSG();
  g.calType = 3;
  ASSERT_EQ(g.SysCalFit(), 1) << Box();
  EXPECT_DOUBLE_EQ(g.Phase[0], 180.0);
  ExpectCalGraph(3, kChannels);
  const ctlsim::ArrayCardTerms c0 = ctlsim::ArrayCardAt(truth, 0);
  const double phi0 = std::atan2(g.Xs[0], g.Xc[0]) * kDeg;
  for (int j = 0; j < kChannels; ++j) {
    SCOPED_TRACE(j);
    const ctlsim::ArrayCardTerms c = ctlsim::ArrayCardAt(truth, j);
    ASSERT_GT(g.AttnErr[j], 0);
    EXPECT_LT(g.AttnErr[j], 0.01);
    EXPECT_NEAR(g.Attn[j], c.attn, 4 * g.AttnErr[j]);
    const double phaseBar = std::hypot(g.PhaseErr[j], g.PhaseErr[0]);
    EXPECT_LT(phaseBar, 1.0);
    EXPECT_NEAR(Turn(g.Phase[j] - 180, c.phase - c0.phase, 360), 0, 4 * phaseBar);
    const double mBar = std::hypot(g.XcErr[j], g.XsErr[j]);
    EXPECT_NEAR(std::hypot(g.Xc[j], g.Xs[j]), c.m, 4 * mBar);
    // The sensitivity's axis relative to channel 0's: twice its azimuth.
    const double phi = std::atan2(g.Xs[j], g.Xc[j]) * kDeg;
    const double phiBar = (mBar + std::hypot(g.XcErr[0], g.XsErr[0])) / c.m * kDeg;
    EXPECT_NEAR(Turn(phi - phi0, c.t - c0.t, 360), 0, 4 * phiBar);
  }
  // Written: the constants read back, both tables have their line.
  const TqqChannelTable attn = g.Attn, xs = g.Xs;
  TqqCalRead();
  for (int j = 0; j < kChannels; ++j) {
    EXPECT_NEAR(g.Attn[j], attn[j], 1e-6);
    EXPECT_NEAR(g.Xs[j], xs[j], 1e-6);
  }
  const std::string elec = zt::ReadFileBytes(home.file("tqq-elec.txt"));
  EXPECT_EQ(elec.rfind("Time/Date\tAttn0\tAttn1", 0), 0u) << elec.substr(0, 80);
  // One column per channel and table half (the file's lines end as text
  // files do on the platform).
  EXPECT_NE(elec.find("\tPhase43"), std::string::npos);
  EXPECT_EQ(elec.find("Phase44"), std::string::npos);
  const std::string pds = zt::ReadFileBytes(home.file("tqq-pds.txt"));
  EXPECT_EQ(pds.rfind("Time/Date\tMag0\tMag1", 0), 0u);
  EXPECT_NE(pds.find("\tPhi43"), std::string::npos);
}

TEST_F(TqqFileCalTest, TypeTwoFindsThePolarizerAndEveryChannelsElectronicsOnASample) {
  // The sensitivity known (as a straight-through calibration leaves it),
  // the electronics at the defaults.
  WriteCal(-3.0, -40.0, 0.0, true);
  TqqPSG_Class& g = TqqPSG();
  for (int j = 0; j < kChannels; ++j) g.Attn[j] = 1.2, g.Phase[j] = 0;
  Sweep(9, 10, 0, false);
  g.calType = 2;
  ASSERT_EQ(g.SysCalFit(), 1) << Box();
  ExpectCalGraph(2, kChannels);
  EXPECT_NEAR(g.Az1, truth.polAz, 0.05);
  EXPECT_NEAR(g.Az3, 0.0, 2.0);
  const ctlsim::ArrayCardTerms c0 = ctlsim::ArrayCardAt(truth, 0);
  for (int j = 0; j < kChannels; ++j) {
    SCOPED_TRACE(j);
    const ctlsim::ArrayCardTerms c = ctlsim::ArrayCardAt(truth, j);
    EXPECT_NEAR(g.Attn[j], c.attn, 4 * g.AttnErr[j]);
    const double phaseBar = std::hypot(g.PhaseErr[j], g.PhaseErr[0]);
    EXPECT_NEAR(Turn(g.Phase[j] - g.Phase[0], c.phase - c0.phase, 360), 0, 4 * phaseBar);
    // The sample's Psi and Delta at every channel.
    EXPECT_NEAR(g.Psi[j], truth.psi, 4 * g.PsiErr[j]);
    EXPECT_NEAR(std::fabs(Turn(g.Delta[j], 0, 360)), Turn(truth.delta, 0, 360), 4 * g.DeltaErr[j]);
  }
  // Type 2 writes no sensitivity and no "tqq-pds" line, but all three
  // azimuths.
  EXPECT_FALSE(FileExists(home.file("tqq-pds.txt").c_str()));
  EXPECT_TRUE(FileExists(home.file("tqq-elec.txt").c_str()));
  const double az1 = g.Az1;
  TqqCalRead();
  EXPECT_NEAR(g.Az1, az1, 1e-6);
}

TEST_F(TqqFileCalTest, TypesZeroAndOneFindTheTrueAzimuthsOnEachPath) {
  struct Case {
    int type;
    int points;
    double span;
    const char* label;
  };
  for (const Case& k : {Case{0, 10, 0, "Normal Calib: "}, Case{0, 4, 90, "Fast Calib: "},
                        Case{1, 10, 0, "Coarse Calib: "}}) {
    SCOPED_TRACE(k.label);
    WriteCal(-3.0, -40.0, 0.0, true);
    Sweep(13, k.points, k.span, false);
    TqqPSG_Class& g = TqqPSG();
    g.calType = k.type;
    DDE_mode = 1;
    DDE_Args = "type=" + std::to_string(k.type);
    ASSERT_EQ(g.SysCalFit(), 1) << Box();
    DDE_mode = 0;
    EXPECT_EQ(DDE_Return.rfind(k.label, 0), 0u) << DDE_Return;
    ASSERT_GT(g.Az1Err, 0);
    EXPECT_LT(g.Az1Err, 0.05);
    EXPECT_LT(g.Az2Err, 0.05);
    EXPECT_NEAR(g.Az1, truth.polAz, 4 * g.Az1Err);
    // The analyzer's azimuth of the phases written: -40.
    EXPECT_NEAR(Turn(g.Az2, -40.0, 180), 0, 4 * g.Az2Err);
    if (k.points > 4) {
      EXPECT_NEAR(g.Az3, 0.0, 4 * g.Az3Err);
    }
    EXPECT_EQ(ExpData[CurrentDataSlot].numPoints, kChannels);
  }
}

TEST_F(TqqFileCalTest, ARejectionNamesTheBarsAndLeavesTheFileAsItWas) {
  Sweep(3, 10, 0, false);
  const std::string cal = zt::ReadFileBytes(home.file("tqq-cal.cnf"));
  TqqPSG_Class& g = TqqPSG();
  g.calType = 0;
  DDE_mode = 1;
  DDE_Args = "type=0, pserrlimit=0.00001";
  EXPECT_EQ(g.SysCalFit(), 0);
  DDE_mode = 0;
  EXPECT_EQ(
      DDE_Return.rfind("Error: The error bars on the cal. parms exceed the (limits):  PsErr=", 0),
      0u)
      << DDE_Return;
  // The limits written back are the file's own: nothing changed.
  EXPECT_EQ(zt::ReadFileBytes(home.file("tqq-cal.cnf")), cal);
  EXPECT_DOUBLE_EQ(g.Az1, -3.0);
  EXPECT_DOUBLE_EQ(g.Az2, -40.0);
}

// A per-channel calibration whose bars pass a limit: the straight-through
// message, no constant written, no table line, the constants the file's.
TEST_F(TqqFileCalTest, APerChannelRejectionWritesNothing) {
  const std::string file = home.file("tqq-cal.cnf");
  std::string cal = zt::ReadFileBytes(file);
  const std::string key = "Attn, Ave Error=0.001000";
  ASSERT_NE(cal.find(key), std::string::npos);
  cal.replace(cal.find(key), key.size(), "Attn, Ave Error=0.000001");
  zt::WriteFileBytes(file, cal);
  Sweep(21, 10, 0, true);
  TqqPSG_Class& g = TqqPSG();
  g.calType = 3;
  EXPECT_EQ(g.SysCalFit(), 0);
  EXPECT_TRUE(BoxSeen("and then repeat the straight-through calibration procedure.")) << Box();
  EXPECT_EQ(zt::ReadFileBytes(file), cal);
  EXPECT_FALSE(FileExists(home.file("tqq-elec.txt").c_str()));
  for (int j = 0; j < kChannels; ++j) {
    EXPECT_DOUBLE_EQ(g.Attn[j], 1.2);
    EXPECT_DOUBLE_EQ(g.Phase[j], 0.0);
  }
}

// A save that fails: the injected failure (a full disk) lands inside the
// one rewrite of "tqq-cal.cnf" or before it. The limits' write-back and the
// data file come first and take the same bytes on every run, so a
// reference run gives the byte counts. A failed save is an error, the file
// is the previous one byte for byte and the constants in memory are its
// own; with room for the save's bytes the calibration is saved whole.
TEST_F(TqqFileCalTest, ASaveThatFailsLeavesThePreviousFileAndConstants) {
  Sweep(21, 10, 0, true);
  TqqPSG_Class& g = TqqPSG();
  const std::string file = home.file("tqq-cal.cnf");
  const std::string before = zt::ReadFileBytes(file);
  g.calType = 3;
  ASSERT_EQ(g.SysCalFit(), 1) << Box();
  const std::string saved = zt::ReadFileBytes(file);
  const long long limits = static_cast<long long>(before.size());
  const long long data = static_cast<long long>(zt::ReadFileBytes(home.file("tqq-cal.cdt")).size());
  const long long save = static_cast<long long>(saved.size());
  struct Case {
    const char* what;
    long long budget;
    bool written;
  };
  for (const Case& k :
       {Case{"half-way through the save", limits + data + save / 2, false},
        Case{"before anything", 0, false}, Case{"room for the save", limits + data + save, true}}) {
    SCOPED_TRACE(k.what);
    zt::WriteFileBytes(file, before);
    TqqCalRead();
    boxes.clear();
    platform::SetAtomicWriteFailureForTests(k.budget);
    const int result = g.SysCalFit();
    platform::SetAtomicWriteFailureForTests(-1);
    if (k.written) {
      EXPECT_EQ(result, 1) << Box();
      EXPECT_EQ(zt::ReadFileBytes(file), saved);
      continue;
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(BoxSeen("Could not write the calibration file \"tqq-cal.cnf\"")) << Box();
    EXPECT_EQ(zt::ReadFileBytes(file), before);
    for (int j = 0; j < kChannels; ++j) {
      EXPECT_DOUBLE_EQ(g.Attn[j], 1.2);
      EXPECT_DOUBLE_EQ(g.Xc[j], 0.0);
    }
    // No temporary file left beside it.
    for (const auto& e : std::filesystem::directory_iterator(home.file("")))
      EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

// The fast path's global fits (the two azimuths and every channel's Psi
// and Delta) solve each step by the Schur complement of the arrowhead
// normal matrix; the plain Cholesky solve of the same matrix gives the
// same step up to rounding, so both runs walk to the same minimum.
TEST_F(TqqFileCalTest, TheFastPathsArrowheadSolveFindsThePlainSolvesResult) {
  struct Result {
    double az1, az2, az1Err, az2Err;
    std::vector<double> psi, delta, psiErr, deltaErr;
  };
  std::vector<Result> runs;
  for (int arrowhead : {1, 0}) {
    WriteCal(-3.0, -40.0, 0.0, true);
    Sweep(13, 4, 90, false);
    TqqPSG_Class& g = TqqPSG();
    g.arrowheadSolve = arrowhead;
    g.calType = 0;
    ASSERT_EQ(g.SysCalFit(), 1) << Box();
    g.arrowheadSolve = 1;
    Result r{g.Az1, g.Az2, g.Az1Err, g.Az2Err, {}, {}, {}, {}};
    for (int j = 0; j < kChannels; ++j) {
      r.psi.push_back(g.Psi[j]), r.delta.push_back(g.Delta[j]);
      r.psiErr.push_back(g.PsiErr[j]), r.deltaErr.push_back(g.DeltaErr[j]);
    }
    runs.push_back(r);
  }
  const Result &a = runs[0], &p = runs[1];
  ASSERT_GT(p.az1Err, 0);
  ASSERT_GT(p.az2Err, 0);
  EXPECT_NEAR(a.az1, p.az1, kSameMinimum * p.az1Err);
  EXPECT_NEAR(a.az2, p.az2, kSameMinimum * p.az2Err);
  EXPECT_NEAR(a.az1Err, p.az1Err, kSameMinimum * p.az1Err);
  for (int j = 0; j < kChannels; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(a.psi[static_cast<std::size_t>(j)], p.psi[static_cast<std::size_t>(j)],
                kSameMinimum * p.psiErr[static_cast<std::size_t>(j)]);
    EXPECT_NEAR(a.delta[static_cast<std::size_t>(j)], p.delta[static_cast<std::size_t>(j)],
                kSameMinimum * p.deltaErr[static_cast<std::size_t>(j)]);
  }
}

// The fast path's global fit over every channel keeps its arrowhead normal
// matrix in blocks: built from each record's derivatives (the dense
// build's sums, formed in the same order), its steps solved by the Schur
// complement and its bars taken from the block inverse. The dense matrix
// (built whole, factored by Cholesky, inverted whole) gives the same first
// step, final parameters and bars on 8 and 44 channels to a relative 1e-10:
// both hold the same matrix bit for bit, and each solve or inverse is
// backward stable, so the two differ by about the matrix's condition times
// the double's rounding (1.1e-16): the steps were seen to agree to 2e-15,
// the final values and bars (after ten iterations, the bars from two
// different inversions) to 3e-12, some thirty times inside the tolerance,
// while a wrong block or border term changes them at its own size.
TEST_F(TqqFileCalTest, TheFastPathsBlockNormalMatrixGivesTheDenseStepsResultAndBars) {
  constexpr double kRounding = 1e-10;
  TqqPSG_Class& g = TqqPSG();
  for (const int n : {8, 44}) {
    SCOPED_TRACE(n);
    TqqChannels.count = TqqChannels.count1 = n;
    WriteCal(-3.0, -40.0, 0.0, true);
    Sweep(13, 4, 90, false);
    ASSERT_EQ(g.pointsPerChannel, 4);
    TqqFastCal = 1;
    TqqFileFastGlobalParms(n);
    g.FastCalPrepare();
    const int parms = g.parmCount;
    ASSERT_EQ(parms, 2 + 2 * n);
    std::vector<double> start;
    for (int k = 0; k < parms; ++k) start.push_back(*g.parms[static_cast<std::size_t>(k)].value);
    struct Run {
      std::vector<double> step, value, bar;
    };
    std::vector<Run> runs;
    for (const int arrowhead : {1, 0}) {
      g.arrowheadSolve = arrowhead;
      ASSERT_EQ(g.ArrowheadFit(), arrowhead == 1);
      for (int k = 0; k < parms; ++k)
        *g.parms[static_cast<std::size_t>(k)].value = start[static_cast<std::size_t>(k)];
      // The first damped step (lambda 0.001), then the whole fit.
      Run r;
      g.SRFit_ChiSq();
      g.SRFit_CurvatureByPoint();
      g.SRFit_KeepCurvature();
      ASSERT_EQ(g.SRFit_DampedStep(parms, 1.001), 0);
      r.step.assign(g.betaWork.Data(), g.betaWork.Data() + parms);
      ASSERT_LT(g.SRFit_Fit(10), 1e9);
      for (int k = 0; k < parms; ++k) {
        r.value.push_back(*g.parms[static_cast<std::size_t>(k)].value);
        r.bar.push_back(g.SRFit_ParmError(k));
      }
      runs.push_back(r);
    }
    g.arrowheadSolve = 1;
    const Run &a = runs[0], &d = runs[1];
    double stepSize = 0;
    for (double v : d.step) stepSize = std::max(stepSize, std::fabs(v));
    ASSERT_GT(stepSize, 0);
    double worst[3] = {0, 0, 0};
    for (int k = 0; k < parms; ++k) {
      SCOPED_TRACE(k);
      const auto i = static_cast<std::size_t>(k);
      ASSERT_GT(d.bar[i], 0);
      EXPECT_NEAR(a.step[i], d.step[i], kRounding * stepSize);
      EXPECT_NEAR(a.value[i], d.value[i], kRounding * std::fabs(d.value[i]));
      EXPECT_NEAR(a.bar[i], d.bar[i], kRounding * d.bar[i]);
      worst[0] = std::max(worst[0], std::fabs(a.step[i] - d.step[i]) / stepSize);
      worst[1] = std::max(worst[1], std::fabs(a.value[i] - d.value[i]) / std::fabs(d.value[i]));
      worst[2] = std::max(worst[2], std::fabs(a.bar[i] - d.bar[i]) / d.bar[i]);
    }
    std::printf("%d channels: relative differences step %.2g, value %.2g, bar %.2g\n", n, worst[0],
                worst[1], worst[2]);
  }
}

// "useexistingdata" fits the records of the first run's "tqq-cal.cdt" again
// from the constants the first run started from, as the
// rotating-compensator configuration's test does: every refit gives the
// same constants to 1e-9 (the same records and start, so the same
// arithmetic), and every constant with a bar lies within it of the first
// run's (the file keeps the records to six decimals, far below the noise;
// type 2's detector azimuth, a mean of the channels' fits, has none). The
// fast path of type 0 and the per-channel stage of type 2.
TEST_F(TqqFileCalTest, UseExistingDataFitsTheFirstRunsRecordsAgainToTheSameConstants) {
  struct Case {
    int type, points;
    double span;
    const char* args;
    const char* reply;
  };
  TqqPSG_Class& g = TqqPSG();
  const auto constants = [&g] {
    std::vector<double> v{g.Az1, g.Az2, g.Az3};
    for (int j = 0; j < kChannels; ++j) v.push_back(g.Attn[j]), v.push_back(g.Phase[j]);
    return v;
  };
  const auto bars = [&g] {
    std::vector<double> v{g.Az1Err, g.Az2Err, g.Az3Err};
    for (int j = 0; j < kChannels; ++j) v.push_back(g.AttnErr[j]), v.push_back(g.PhaseErr[j]);
    return v;
  };
  for (const Case& k :
       {Case{0, 4, 90, "type=0, pts=4, useexistingdata", "Fast Calib: "},
        Case{2, 10, 0, "type=2, useexistingdata", "Detector Electronics Calibration:  Ps="}}) {
    SCOPED_TRACE(k.args);
    WriteCal(-3.0, -40.0, 0.0, true);
    const std::string stored = zt::ReadFileBytes(home.file("tqq-cal.cnf"));
    Sweep(17, k.points, k.span, false);
    g.calType = k.type;
    ASSERT_EQ(g.SysCalFit(), 1) << Box();
    const std::vector<double> first = constants(), firstBars = bars();
    SystemNotCalibrated = 1;
    const std::string reply = zt::TqqRefitStoredData(home.file("tqq-cal.cnf"), stored, k.args);
    EXPECT_EQ(reply.rfind(k.reply, 0), 0u) << reply;
    EXPECT_EQ(SystemNotCalibrated.load(), 0);
    const std::vector<double> b = constants();
    zt::TqqRefitStoredData(home.file("tqq-cal.cnf"), stored, k.args);
    const std::vector<double> c = constants();
    for (std::size_t i = 0; i < b.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(b[i], c[i], 1e-9);
      if (firstBars[i] > 0) {
        EXPECT_NEAR(b[i], first[i], firstBars[i]);
      }
    }
  }
}

// Type 4 with the window effects, the sample seen through a cell whose
// windows are strained across the plane of incidence (the simulator's
// WindowsOut: their true retardances at 5000 Angstrom and dispersion in the
// instrument file). On 44 channels the global fit's results stand; on 48
// the per-channel stage runs again with the fitted windows in place. Either
// way the reply's retardances and polarizer azimuth, and every channel's
// attenuation, lie within four bars of the truth (6.6 sigma, as above; the
// reply's rounding added); the retardances' bars are small enough for the
// check to fail (a fit without windows would miss by more than four bars).
// The dispersion's bar is about as large as the true value: only its
// agreement is checked. The per-channel limits are opened for the sample's
// noise (the defaults suit the straight-through beam).
TEST_F(TqqFileCalTest, TypeFoursWindowFitFindsTheCellWindowsTrueRetardances) {
  std::string cnf = zt::ReadFileBytes(home.file("hardware.cnf"));
  const std::size_t section = cnf.find("\n[CtlSimArray]");
  ASSERT_NE(section, std::string::npos);
  cnf.insert(cnf.find('\n', section + 1) + 1, "WindowsOut=0.8 0.5 0.03\n");
  const std::string file = home.file("hardware-windows.cnf");
  zt::WriteFileBytes(file, cnf);
  std::string error;
  ASSERT_TRUE(ctlsim::LoadArrayTruth(file, &truth, &error)) << error;
  ASSERT_EQ(truth.windowsOut[0], 0.8);
  for (int n : {44, 48}) {
    SCOPED_TRACE(n);
    TqqChannels.count = TqqChannels.count1 = n;
    for (int i = 0; i < n; ++i)
      TqqChannels.wvl[static_cast<std::size_t>(i) + 1] = static_cast<float>(4000 + 100 * i);
    WriteCal(-3.0, -40.0, 0.0, false);
    std::string cal = zt::ReadFileBytes(home.file("tqq-cal.cnf"));
    for (const char* key :
         {"PSD, Ave Error=0.001000", "PSD, Max Error=0.005000", "Attn, Ave Error=0.001000",
          "Attn, Max Error=0.005000", "Phase, Ave Error=0.050000", "Phase, Max Error=0.300000"}) {
      const std::size_t at = cal.find(key);
      ASSERT_NE(at, std::string::npos) << key;
      cal.replace(cal.find('=', at) + 1, 8, "5.000000");
    }
    zt::WriteFileBytes(home.file("tqq-cal.cnf"), cal);
    TqqCalRead();
    Sweep(31, 10, 0, false);
    TqqPSG_Class& g = TqqPSG();
    g.includeWindowEffects = 1;
    g.calType = 4;
    DDE_mode = 1;
    DDE_Args = "type=4, wineffects";
    ASSERT_EQ(g.SysCalFit(), 1) << DDE_Return;
    DDE_mode = 0;
    ExpectCalGraph(4, n);
    double mse = 0, ps = 0, psBar = 0, ret1 = 0, ret1Bar = 0, ret2 = 0, ret2Bar = 0, disp = 0,
           dispBar = 0;
    ASSERT_EQ(std::sscanf(DDE_Return.c_str(),
                          "Detector Calibration off sample:  Global MSE=%lf, Ps=%lf\xb1%lf, "
                          "WinRet1=%lf\xb1%lf, WinRet2=%lf\xb1%lf, WinDisp1=%lf\xb1%lf",
                          &mse, &ps, &psBar, &ret1, &ret1Bar, &ret2, &ret2Bar, &disp, &dispBar),
              9)
        << DDE_Return;
    const WindowEffects_Class& we = *g.winEffects;
    EXPECT_NEAR(we.Ret1, ret1, 0.005);
    ASSERT_GT(ret1Bar, 0);
    EXPECT_LT(4 * ret1Bar, 0.8);
    EXPECT_LT(4 * ret2Bar, 0.5);
    EXPECT_LT(dispBar, 0.05);
    EXPECT_NEAR(ret1, 0.8, 4 * ret1Bar + 0.005);
    EXPECT_NEAR(ret2, 0.5, 4 * ret2Bar + 0.005);
    EXPECT_NEAR(disp, 0.03, 4 * dispBar + 0.00005);
    // The polarizer azimuth: the global fit's on 44 channels (its bar the
    // reply's); on 48 the mean of the second pass's channels, whose bar the
    // reply does not give: within the 0.05 degree of type 2's test.
    EXPECT_NEAR(g.Az1, truth.polAz, n == 44 ? 4 * psBar + 0.0005 : 0.05);
    EXPECT_EQ(ExpData[CurrentDataSlot].numPoints, n);
    for (int j = 0; j < n; ++j) {
      SCOPED_TRACE(j);
      ASSERT_GT(g.AttnErr[j], 0);
      EXPECT_NEAR(g.Attn[j], ctlsim::ArrayCardAt(truth, j).attn, 4 * g.AttnErr[j]);
    }
  }
}

}  // namespace
