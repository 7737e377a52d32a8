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
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ctlsim/array/array_chain.h"
#include "ctlsim/sim_sample.h"
#include "hardware/multichannel/calibration/tqq_system_calibrate.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "platform/program_folder.h"

namespace {

void CalFitWrite(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The program folder with the demonstration instrument, the true
// retardance as the stored coefficients and a sweep in the records; false
// with the reason.
bool CalFitSetup(ctlsim::ArrayTruth& truth, std::string* error) {
  namespace fs = std::filesystem;
  const std::string demo = ZOLTA_CTLSIM_DIR;
  const fs::path dir =
      fs::temp_directory_path() / ("zolta-bench-calfit." + std::to_string(getpid()));
  fs::create_directories(dir);
  platform::SetProgramFolder(dir.string() + "/");
  std::ifstream in(demo + "/demo-array/hardware.cnf", std::ios::binary);
  std::stringstream cnf;
  cnf << in.rdbuf();
  CalFitWrite((dir / "hardware.cnf").string(), cnf.str());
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
  g.calType = 2;
  if (g.SysCalFit() != 1) return (*error = "the first calibration failed"), false;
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

}  // namespace

BENCHMARK(BM_TqqCalGlobalStage40)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
