// The global stage of the multichannel calibration fit, type 2 on the
// rotating-compensator configuration (TqqRceGlobalFit): the polarizer
// azimuth and the five constants of each of the 40 listed channels (201
// parameters) fitted together over a sweep of the ten fixed polarizer
// positions of the demonstration UV1024 array on SiO2 (1000 Angstrom) on
// Si, measured by the controller simulator's own chain (ctlsim/array).
// A full type-2 calibration runs once first; each timed stage then starts
// from its constants moved as the per-channel stage leaves them at most
// (the azimuth by 0.05 degree, each retardance by 0.5 degree, each Psi and
// Delta by 0.1 degree), so every stage iterates to the same minimum.
//
// The fast path of the file configuration (four polarizer positions a
// channel): the global fit of the two azimuths and every channel's Psi and
// Delta (2 + 2n parameters), on the 44-channel demonstration instrument
// (FastSetup also narrows or widens the chain to other channel counts:
// wavelengths 4000 Angstrom by 5, the card terms of channel 0 at every
// channel). The normal matrix is an arrowhead: built, solved and inverted
// in its blocks (path 1) or as the dense matrix (path 0: its covariance is
// the inversion of the whole matrix, cubic in the channels, so at 1150
// channels one fit takes seconds and runs once). BM_TqqFastSolve times one
// step's solve, the plain Cholesky factorisation against the Schur
// complement; BM_TqqFastGlobalFit the whole fit (its counters: the
// iterations, and the time per iteration).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/profile_files.h"
#include "ctlsim/array/array_chain.h"
#include "ctlsim/sim_sample.h"
#include "hardware/multichannel/calibration/tqq_file_cal_fit.h"
#include "hardware/multichannel/calibration/tqq_system_calibrate.h"
#include "hardware/multichannel/tqq/tqq_arrowhead.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "model/optics/model.h"
#include "model/model_storage.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"

namespace {

void CalFitWrite(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A fresh program folder named for this process with the instrument file
// `cnf` copied in. The configuration's path is forgotten first: it keeps
// the first folder's, which an earlier case has removed, and the instrument
// would read as no configuration at all.
std::filesystem::path CalFitFolder(const std::string& name, const std::string& cnf) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (name + "." + std::to_string(getpid()));
  fs::create_directories(dir);
  platform::SetProgramFolder(dir.string() + "/");
  ResetProfileFilesState();
  std::ifstream in(cnf, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  CalFitWrite((dir / "hardware.cnf").string(), text.str());
  return dir;
}

// The program folder with the demonstration instrument, the true
// retardance as the stored coefficients and a sweep in the records; false
// with the reason.
bool CalFitSetup(ctlsim::ArrayTruth& truth, std::string* error) {
  const std::string demo = ZOLTA_CTLSIM_DIR;
  const std::filesystem::path dir =
      CalFitFolder("zolta-bench-calfit", demo + "/demo-array/hardware.cnf");
  if (!ctlsim::LoadArrayTruth(demo + "/demo-array/hardware.cnf", &truth, error)) return false;
  if (TqqDetConfig() != 1) return (*error = "the detector configuration failed"), false;
  const int first = RceDetConfig.firstPix1;
  std::string comp = "4\t" + std::to_string(TqqChannels.count) + "\t2450.0";
  for (int i = 0; i < TqqChannels.count; ++i) {
    comp += "\n" +
            std::to_string(ctlsim::ArrayRetardance(truth, ctlsim::ArrayPixelWvl(truth, first + i)));
    for (int k = 0; k < 22; ++k) comp += "\t0.000000";
  }
  CalFitWrite((dir / "rce-comp.cnf").string(), comp);
  CalFitWrite((dir / "rce-cal.cnf").string(),
              "[Optical Element Calibration Parameters]\n"
              "Polarizer Azimuth=-41.000000\nAnalyzer Azimuth=2.000000\n"
              "Compensator Azimuth=54.000000\nCalMode=0\n"
              "[Acceptance Limits]\nPolarizer Azimuth Error=0.100000\n"
              "Analyzer Azimuth Error=0.100000\nCompensator Azimuth Error=0.100000\n"
              "Sys Cal FOM Tolerance=20\n");
  TqqCalRead();
  TqqWinEffects().winEffectsMode = 0;
  TqqWinEffects().offsetMode = 0;
  const auto sample = ctlsim::SimSample::FromModelFile(demo + "/demo/sio2_on_si.mod", error);
  if (!sample) return false;
  ctlsim::ArraySampleCache cache;
  if (!cache.Update(truth, sample, 70, 1024, error)) return false;
  TqqPSG_Class& g = TqqPSG();
  int points = 10;
  const std::vector<double> offsets = TqqCalOffsets(&points, 0);
  g.recordStride = points;
  g.pointsPerChannel = 0;
  std::mt19937_64 rng(11);
  for (double off : offsets) {
    const float pol = static_cast<float>(g.Az1 + off);
    for (int i = 0; i < TqqChannels.count; ++i) {
      const auto counts = ctlsim::ArrayScanCounts(truth, first + i, pol, rng, &cache);
      const ctlsim::ArrayCoefficients c = ctlsim::ArrayReduceScans(truth, counts);
      g.a2[i] = c.a2, g.b2[i] = c.b2, g.a4[i] = c.a4, g.b4[i] = c.b4;
      g.coefErr[i] = c.err;
    }
    if (TqqRecordAdd(pol) != 1) return (*error = "the records are full"), false;
  }
  // The sample's model file went into model slot 0, where a calibration of
  // types 2 to 6 would take it as its first reference sample (and fit the
  // model's parameters too): this stage fits Psi and Delta per channel.
  Model_Clear(Models[0]);
  g.calType = 2;
  // A refused calibration says why in a box: the skip message carries it.
  std::string box;
  platform::SetBoxResponder([&box](const platform::BoxRequest& r) {
    box = r.text;
    return platform::DefaultBoxAnswer(r.flags);
  });
  const int accepted = g.SysCalFit();
  platform::SetBoxResponder(nullptr);
  if (accepted != 1) return (*error = "the first calibration failed: " + box), false;
  return true;
}

void BM_TqqCalGlobalStage40(benchmark::State& state) {
  ctlsim::ArrayTruth truth;
  std::string error;
  if (!CalFitSetup(truth, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  TqqPSG_Class& g = TqqPSG();
  g.calType = 2;
  // The stage as the calibration runs it: coefficients normalised, and no
  // d0 or Xs yet (the calibration fits them after this stage, with the
  // azimuth fixed; left in, they move the stage's minimum off its azimuth).
  TqqModel.coefficientNormalisationFlag = 1;
  for (int j = 0; j < 40; ++j) {
    const int ch = g.channelList[static_cast<std::size_t>(j)];
    g.d0[ch] = 0, g.Xs[ch] = 0;
  }
  const double az1 = g.Az1;
  std::vector<double> attn, psi, delta;
  for (int j = 0; j < 40; ++j) {
    const int ch = g.channelList[static_cast<std::size_t>(j)];
    attn.push_back(g.Attn[ch]), psi.push_back(g.Psi[ch]), delta.push_back(g.Delta[ch]);
  }
  double mse = 0;
  std::string text;
  for (auto _ : state) {
    state.PauseTiming();
    g.Az1 = az1 + 0.05;
    for (int j = 0; j < 40; ++j) {
      const int ch = g.channelList[static_cast<std::size_t>(j)];
      g.Attn[ch] = attn[static_cast<std::size_t>(j)] + 0.5;
      g.Psi[ch] = psi[static_cast<std::size_t>(j)] + 0.1;
      g.Delta[ch] = delta[static_cast<std::size_t>(j)] + 0.1;
    }
    state.ResumeTiming();
    mse = TqqRceGlobalFit(0, &text);
    benchmark::DoNotOptimize(mse);
  }
  state.counters["mse"] = mse;
  if (!(std::fabs(g.Az1 - az1) < 0.01)) state.SkipWithError("the stage did not come back");
  std::error_code ec;
  std::filesystem::remove_all(platform::ProgramFolder(), ec);
}

// The program folder with the 44-channel demonstration instrument widened
// to `channels`, its true card terms and azimuths in "tqq-cal.cnf", and a
// fast-path sweep (four positions over 90 degrees) in the records; a fast
// calibration run once, so the fit starts near its minimum.
bool FastSetup(int channels, std::string* error) {
  const std::string demo = std::string(ZOLTA_CTLSIM_DIR) + "/demo-array/hardware-44wvl.cnf";
  const std::filesystem::path dir = CalFitFolder("zolta-bench-fastcal", demo);
  ctlsim::ArrayTruth truth;
  if (!ctlsim::LoadArrayTruth(demo, &truth, error)) return false;
  if (TqqDetConfig() != 1) return (*error = "the detector configuration failed"), false;
  if (channels > kTqqMaxChannels) return (*error = "more channels than the program holds"), false;
  if (channels != 44) {
    // The card terms' polynomials in the channel number are the demo's 44
    // channels'; wider, every channel takes channel 0's.
    truth.fixedWvl[1] = 5;
    truth.cardAttn[1] = truth.cardAttn[2] = 0;
    truth.cardPhase[1] = truth.cardPhase[2] = 0;
    truth.pds[1] = truth.pds[3] = 0;
  }
  TqqChannels.count = TqqChannels.count1 = channels;
  TqqChannels.count2 = 0;
  for (int i = 0; i < channels; ++i)
    TqqChannels.wvl[static_cast<std::size_t>(i) + 1] =
        static_cast<float>(truth.fixedWvl[0] + truth.fixedWvl[1] * i);
  constexpr double kDeg = 180.0 / 3.14159265358979323846;
  const double az2 = -40;
  std::string text =
      "[Optical Element Calibration Parameters]\nPolarizer Azimuth=-3\n"
      "Analyzer Azimuth=-40\nDetector Azimuth=0\n"
      "[Electronic Calibration Parameters]\n";
  std::string pds = "[Polarization Dependent Sensitivity (PDS) Calibration Parameters]\n";
  for (int j = 0; j < channels; ++j) {
    const ctlsim::ArrayCardTerms c = ctlsim::ArrayCardAt(truth, j);
    const double phi = c.t / kDeg;
    text += "Attn" + std::to_string(j) + "=" + std::to_string(c.attn) + "\nPhase" +
            std::to_string(j) + "=" + std::to_string(c.phase - 2 * (truth.anaAz + az2)) + "\n";
    pds += "Xc" + std::to_string(j) + "=" + std::to_string(c.m * std::cos(phi)) + "\nXs" +
           std::to_string(j) + "=" + std::to_string(c.m * std::sin(phi)) + "\n";
  }
  CalFitWrite((dir / "tqq-cal.cnf").string(),
              text + pds +
                  "[Acceptance Limits]\nPolarizer Azimuth Error=1\n"
                  "Analyzer Azimuth Error=1\nDetector Azimuth Error=5\n");
  TqqCalRead();
  TqqWinEffects().winEffectsMode = 0;
  TqqWinEffects().offsetMode = 0;
  TqqPSG_Class& g = TqqPSG();
  int points = 4;
  const std::vector<double> offsets = TqqCalOffsets(&points, 90);
  g.recordStride = points;
  g.pointsPerChannel = 0;
  std::mt19937_64 rng(13);
  for (double off : offsets) {
    const float pol = static_cast<float>(g.Az1 + off);
    for (int i = 0; i < channels; ++i) {
      const auto counts = ctlsim::ArrayScanCounts(truth, i, pol, rng);
      const ctlsim::ArrayCoefficients c = ctlsim::ArrayReduceScans(truth, counts);
      g.a2[i] = c.a2, g.b2[i] = c.b2, g.a4[i] = c.a4, g.b4[i] = c.b4;
      g.coefErr[i] = c.err;
    }
    if (TqqRecordAdd(pol) != 1) return (*error = "the records are full"), false;
  }
  g.calType = 0;
  if (g.SysCalFit() != 1) return (*error = "the fast calibration failed"), false;
  return true;
}

// The fast path's global fit over every channel, its parameters listed as
// the calibration lists them.
void FastGlobalFitParms() {
  TqqPSG_Class& g = TqqPSG();
  TqqFastCal = 1;
  TqqFileFastGlobalParms(TqqChannels.count);
  g.FastCalPrepare();
}

void FastCleanUp() {
  TqqPSG_Class& g = TqqPSG();
  g.sharedParms = 0;
  g.parmsPerChannel = 1;
  g.arrowheadSolve = 1;
  TqqFastCal = 0;
  std::error_code ec;
  std::filesystem::remove_all(platform::ProgramFolder(), ec);
}

// One step's solve of the fast path's damped normal matrix (lambda 0.001,
// as the fit's first step): the plain solve factors a copy of the dense
// matrix, the arrowhead solve takes the blocks as the fit keeps them.
void BM_TqqFastSolve(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const bool arrowhead = state.range(1) != 0;
  std::string error;
  if (!FastSetup(channels, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  TqqPSG_Class& g = TqqPSG();
  FastGlobalFitParms();
  const int n = g.parmCount;
  g.SRFit_ChiSq();
  g.arrowheadSolve = 0;  // the dense build, whose matrix both solves take
  g.SRFit_CurvatureByPoint();
  std::vector<std::vector<double>> normal(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    for (int l = 0; l <= k; ++l)
      normal[static_cast<std::size_t>(k)].push_back(g.alphaWork[k][l] * (k == l ? 1.001 : 1.0));
  std::vector<double> gradient(g.betaWork.Data(), g.betaWork.Data() + n);
  std::vector<std::vector<double>> work = normal;
  std::vector<double*> rows(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    rows[static_cast<std::size_t>(k)] = work[static_cast<std::size_t>(k)].data();
  TqqArrowhead blocks;
  blocks.Reset(2, channels, 2);
  blocks.FromRows(rows.data());
  TqqArrowheadWork scratch;
  std::vector<double> b(gradient.size());
  int failed = 0;
  for (auto _ : state) {
    b = gradient;
    if (arrowhead) {
      failed += TqqArrowheadSolve(blocks, 1.0, b.data(), scratch);
    } else {
      for (int k = 0; k < n; ++k)
        std::copy(normal[static_cast<std::size_t>(k)].begin(),
                  normal[static_cast<std::size_t>(k)].end(),
                  work[static_cast<std::size_t>(k)].begin());
      if (g.SRFit_CholeskyFactor(n, rows.data()) != 0)
        ++failed;
      else
        SRFit::SRFit_CholeskySolve(n, rows.data(), b.data());
    }
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["parameters"] = n;
  if (failed != 0) state.SkipWithError("the normal matrix is not positive definite");
  FastCleanUp();
}

// The whole global fit of the fast path from its minimum moved (the
// azimuths by 0.05 degree, every Psi and Delta by 0.1 degree), with each
// solve: the time per fit, the iterations as a counter.
void BM_TqqFastGlobalFit(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  std::string error;
  if (!FastSetup(channels, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  TqqPSG_Class& g = TqqPSG();
  g.arrowheadSolve = static_cast<int>(state.range(1));
  FastGlobalFitParms();
  const double az1 = g.Az1, az2 = g.Az2;
  const TqqChannelTable psi = g.Psi, delta = g.Delta;
  double iterations = 0, fits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g.Az1 = az1 + 0.05, g.Az2 = az2 + 0.05;
    for (int ch = 0; ch < channels; ++ch) g.Psi[ch] = psi[ch] + 0.1, g.Delta[ch] = delta[ch] + 0.1;
    state.ResumeTiming();
    benchmark::DoNotOptimize(g.SRFit_Fit(10));
    iterations += g.iterations;
    ++fits;
  }
  state.counters["iterations"] = fits > 0 ? iterations / fits : 0;
  // Seconds per iteration (the fit's time over its iterations).
  state.counters["per_iteration"] =
      benchmark::Counter(iterations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (!(std::fabs(g.Az1 - az1) < 0.01)) state.SkipWithError("the fit did not come back");
  FastCleanUp();
}

}  // namespace

// At 1150 channels the widened chain's calibrated minimum leaves one
// channel's Delta without curvature (diagonal 273 is not positive), so a
// single solve of that matrix is not timed there.
BENCHMARK(BM_TqqFastSolve)
    ->ArgsProduct({{40, 44}, {0, 1}})
    ->ArgNames({"channels", "arrowhead"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TqqFastGlobalFit)
    ->ArgsProduct({{40, 44, 1150}, {1}})
    ->ArgNames({"channels", "arrowhead"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TqqFastGlobalFit)
    ->ArgsProduct({{40, 44}, {0}})
    ->ArgNames({"channels", "arrowhead"})
    ->Unit(benchmark::kMillisecond);
// The dense path at 1150 channels: seconds a fit, so one.
BENCHMARK(BM_TqqFastGlobalFit)
    ->Args({1150, 0})
    ->ArgNames({"channels", "arrowhead"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TqqCalGlobalStage40)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
