// The detector noise model over the link: the simulator's chain carries
// true noise terms of its detector element ([CtlSim] DetNoise0: N0, NDC,
// NRTDC), the DAS calibration's slit scan measures the scatter of the
// normalised pair at levels across the detector range, and the noise fit
// recovers the terms and stores them in the element's "det0n" key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "hardware/calibration/das_eq/das_eq_noise_fit.h"
#include "hardware/mono/mono.h"
#include "tests/hardware/calibration/das_eq/das_cal_fixture.h"

namespace {

using zt::DasCalSimTest;

// The truth: modulation, background and shot level as the noise keys hold
// them.
constexpr double kNoiseTrueN0 = 0.001, kNoiseTrueNdc = 0.0004, kNoiseTrueNrtdc = 1.0 / 48000;

// name=value±bar of the last line of text holding "fitN0=".
struct NoiseSimValue {
  double value = 0, bar = -1;
};
NoiseSimValue NoiseSimFitted(const std::string& text, const std::string& name) {
  const std::size_t line = text.rfind("fitN0=");
  if (line == std::string::npos) return {};
  const std::size_t at = text.find(name + "=", line);
  if (at == std::string::npos) return {};
  NoiseSimValue v;
  std::sscanf(text.c_str() + at + name.size() + 1, "%lf\xB1%lf", &v.value, &v.bar);
  return v;
}

// The scan's levels span a factor of about 30 (DC 0.03 to 0.9), where the
// background term (NDC / level) dominates: NDC is resolved, the
// modulation and shot terms only bounded. The shot level is the
// multiplier's gain ((48000 NRTDC)^2), here 1, so the light is the
// equalisation run's.
TEST_F(DasCalSimTest, NoiseFitRecoversTheSimulatorsTrueTerms) {
  HardwareCnfPut("CtlSim", "DetNoise0",
                 (std::to_string(kNoiseTrueN0) + " " + std::to_string(kNoiseTrueNdc) + " " +
                  std::to_string(kNoiseTrueNrtdc))
                     .c_str());
  HardwareCnfPut("Hardware", "det0n", "0.000700 0.002000 0.000000");
  auto sim = Start("", 0.035);
  ASSERT_TRUE(sim);
  constexpr int kRepeats = 10;
  const std::string reply = RunCommandBuffer(
      "hardcal(type=200, fitn0=1, fitndc=1, fitnrtdc=1, pts=12, minn=10, maxn=10, "
      "lowerlimitabs=2, upperlimitabs=60, wwmin=4950, wwmax=5050)");
  const NoiseSimValue n0 = NoiseSimFitted(reply, "fitN0");
  const NoiseSimValue ndc = NoiseSimFitted(reply, "fitNDC");
  const NoiseSimValue nrtdc = NoiseSimFitted(reply, "fitNRTDC");
  ASSERT_GT(ndc.bar, 0) << reply;
  EXPECT_NEAR(ndc.value, kNoiseTrueNdc, 3 * ndc.bar);
  EXPECT_LT(ndc.bar, kNoiseTrueNdc) << "the background term is resolved";
  EXPECT_NEAR(n0.value, kNoiseTrueN0, 3 * n0.bar);
  EXPECT_NEAR(nrtdc.value, kNoiseTrueNrtdc, 3 * nrtdc.bar);
  // The merit is the scatter of log10 of each point's deviation about the
  // model: a deviation over n repeats has the relative error sqrt(1 / (2 (n
  // - 1))), so log10 of it scatters by 0.434 of that. A fit that ignores
  // the data misses this by far.
  double mse = 0;
  const std::size_t at = reply.rfind("mse=");
  ASSERT_NE(at, std::string::npos);
  std::sscanf(reply.c_str() + at, "mse=%lf", &mse);
  const double expected = 0.434 * std::sqrt(1.0 / (2 * (kRepeats - 1)));
  EXPECT_GT(mse, 0.5 * expected);
  EXPECT_LT(mse, 2 * expected);
  // The determined terms were stored in the element's key.
  double stored[3] = {};
  ASSERT_EQ(std::sscanf(HardwareCnfGet("Hardware", "det0n", "").c_str(), "%lf %lf %lf", &stored[0],
                        &stored[1], &stored[2]),
            3);
  EXPECT_NEAR(stored[1], ndc.value, 1e-6);
  EXPECT_NEAR(CurMono->DetGroups[0].elements[0].NDC, ndc.value, 1e-6);
}

// The rows of the last noise table in text (after its header line, which
// names the columns): each row's DC level, channel deviations, revolutions
// and repeats.
struct NoiseSimRow {
  double dc = 0, da = 0, db = 0;
  int revs = 0, repeats = 0;
};
std::vector<NoiseSimRow> NoiseSimRows(const std::string& text) {
  const std::size_t header = text.rfind("\tok\tgrp\twvl\t<DC>");
  if (header == std::string::npos) return {};
  std::istringstream lines(text.substr(header));
  std::string line;
  std::getline(lines, line);
  auto split = [](const std::string& l) {
    std::vector<std::string> cells;
    std::istringstream in(l);
    for (std::string c; std::getline(in, c, '\t');) cells.push_back(c);
    return cells;
  };
  const std::vector<std::string> names = split(line);
  auto column = [&names](const char* name) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return names.size();
  };
  const std::size_t cDc = column("<DC>"), cDa = column("da"), cDb = column("db"),
                    cRevs = column("revs"), cN = column("numave");
  std::vector<NoiseSimRow> rows;
  while (std::getline(lines, line)) {
    const std::vector<std::string> cells = split(line);
    if (cells.size() < names.size() || cells.empty() || cells[0].empty() ||
        !std::isdigit(static_cast<unsigned char>(cells[0][0])))
      break;
    rows.push_back({std::atof(cells[cDc].c_str()), std::atof(cells[cDa].c_str()),
                    std::atof(cells[cDb].c_str()), std::atoi(cells[cRevs].c_str()),
                    std::atoi(cells[cN].c_str())});
  }
  return rows;
}

// The stored terms predict the noise of further readings: after a fit of
// 40 repeats per level, 200 further repeats at each of three levels, and
// the middle level's deviation per revolution (both channels pooled,
// unbiased for the fitted drift) within 15 % of DetElemNoiseModel. The
// fit's curve there is known to about 4 % (log10 deviations of 40 repeats
// scatter by 0.050, 26 of them, three terms) and the pooled deviation of
// 2 x 200 repeats to 3.6 %: 15 % is about 2.8 sigma of the two together, a
// false failure about once in 200 runs.
TEST_F(DasCalSimTest, TheStoredTermsPredictTheSpreadOf200FurtherReadings) {
  HardwareCnfPut("CtlSim", "DetNoise0",
                 (std::to_string(kNoiseTrueN0) + " " + std::to_string(kNoiseTrueNdc) + " " +
                  std::to_string(kNoiseTrueNrtdc))
                     .c_str());
  const std::string before = "0.000700 0.002000 0.000000";
  HardwareCnfPut("Hardware", "det0n", before.c_str());
  auto sim = Start("", 0.035);
  ASSERT_TRUE(sim);
  const std::string fitted = RunCommandBuffer(
      "hardcal(type=200, fitn0=1, fitndc=1, fitnrtdc=1, pts=12, revs=5, minn=40, maxn=40, "
      "lowerlimitabs=2, upperlimitabs=60, fixedwvl1=5000)");
  const std::string stored = HardwareCnfGet("Hardware", "det0n", "");
  ASSERT_NE(stored, before) << fitted;
  const std::string reply = RunCommandBuffer(
      "hardcal(type=200, fitn0=0, fitndc=0, fitnrtdc=0, pts=3, revs=5, minn=200, maxn=200, "
      "lowerlimitabs=9, upperlimitabs=11, fixedwvl1=5000)");
  EXPECT_EQ(HardwareCnfGet("Hardware", "det0n", ""), stored) << "no fit was asked for";
  std::vector<NoiseSimRow> rows = NoiseSimRows(reply);
  ASSERT_EQ(rows.size(), 3u) << reply;
  std::sort(rows.begin(), rows.end(),
            [](const NoiseSimRow& a, const NoiseSimRow& b) { return a.dc < b.dc; });
  const NoiseSimRow& mid = rows[1];
  ASSERT_EQ(mid.repeats, 200) << reply;
  ASSERT_GT(mid.dc, 0) << reply;
  const double n = mid.repeats;
  const double spread = std::sqrt((mid.da * mid.da + mid.db * mid.db) / 2 * n / (n - 2)) *
                        std::sqrt(static_cast<double>(mid.revs));
  const double predicted = CurMono->DetElemNoiseModel(mid.dc, 0, 0, 0);
  EXPECT_NEAR(spread / predicted, 1, 0.15) << "level " << mid.dc << "\n" << reply;
}

}  // namespace
