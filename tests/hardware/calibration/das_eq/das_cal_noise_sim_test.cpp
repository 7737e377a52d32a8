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
// modulation and shot terms only bounded (NoiseFitPinsEachTrueTermWhereItLeads
// pins all three).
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
  int revs = 0, repeats = 0, ok = 0;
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
                    cRevs = column("revs"), cN = column("numave"), cOk = column("ok");
  std::vector<NoiseSimRow> rows;
  while (std::getline(lines, line)) {
    const std::vector<std::string> cells = split(line);
    if (cells.size() < names.size() || cells.empty() || cells[0].empty() ||
        !std::isdigit(static_cast<unsigned char>(cells[0][0])))
      break;
    rows.push_back({std::atof(cells[cDc].c_str()), std::atof(cells[cDa].c_str()),
                    std::atof(cells[cDb].c_str()), std::atoi(cells[cRevs].c_str()),
                    std::atoi(cells[cN].c_str()), std::atoi(cells[cOk].c_str())});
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

// The 90 % bars the noise fit should give its log10 terms: each channel's
// log10 deviation from n repeats (about their fitted drift, n - 2 degrees
// of freedom) scatters by 0.434 sqrt(1 / (2 (n - 2))), the fit's merit
// estimates that, and a term's bar is 1.65 x merit x the root of its
// diagonal element of (J^T J)^-1, J the model's derivatives at the true
// terms (two channels per point).
struct NoiseSimBars {
  double n0 = 0, nrtdc = 0, ndc = 0;
};
NoiseSimBars NoiseSimExpectedLogBars(const std::vector<NoiseSimRow>& rows, double n0, double nrtdc,
                                     double ndc) {
  double a[3][3] = {};
  double spread = 0;
  for (const NoiseSimRow& r : rows) {
    const double m = 2 * n0 * n0, s = 2 * nrtdc * nrtdc / r.dc, b = 2 * ndc * ndc / (r.dc * r.dc);
    const double t = m + s + b;
    const double j[3] = {m / t, s / t, b / t};  // d log10(deviation) / d log10(term)
    for (int p = 0; p < 3; ++p)
      for (int q = 0; q < 3; ++q) a[p][q] += 2 * j[p] * j[q];
    spread = 0.4343 * std::sqrt(1.0 / (2.0 * (r.repeats - 2)));
  }
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  const double c[3] = {(a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det,
                       (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det,
                       (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det};
  return {1.65 * spread * std::sqrt(c[0]), 1.65 * spread * std::sqrt(c[1]),
          1.65 * spread * std::sqrt(c[2])};
}

// Each true term leads over part of the scan's levels (0.03 to 0.9): the
// background below about 0.08, the shot term from there to about 0.35, the
// modulation above. With 40 repeats per level the fit pins all three
// (bars of 15 to 30 %), each within 3 of its 90 % bars (4.9 sigma), and
// the bars are the ones the points' scatter gives: the merit over 21
// degrees of freedom is known to about 15 %, so bars outside 0.4 .. 1.8 of
// the expected ones are over 3.5 of its deviations away (a false failure
// under 1 in 2000; four seeds gave 0.59 to 1.18), while a fit that
// ignores the data (start values, or a term it cannot see) misses them by
// far. The stored terms then predict the spread of further readings.
TEST_F(DasCalSimTest, NoiseFitPinsEachTrueTermWhereItLeads) {
  constexpr double kN0 = 0.001, kNrtdc = 0.00059, kNdc = 0.000167;
  HardwareCnfPut(
      "CtlSim", "DetNoise0",
      (std::to_string(kN0) + " " + std::to_string(kNdc) + " " + std::to_string(kNrtdc)).c_str());
  HardwareCnfPut("Hardware", "det0n", "0.000700 0.002000 0.000000");
  auto sim = Start("", 0.035);
  ASSERT_TRUE(sim);
  const std::string reply = RunCommandBuffer(
      "hardcal(type=200, fitn0=1, fitndc=1, fitnrtdc=1, pts=12, minn=40, maxn=40, "
      "lowerlimitabs=2, upperlimitabs=60, fixedwvl1=5000)");
  const std::vector<NoiseSimRow> rows = NoiseSimRows(reply);
  ASSERT_GE(rows.size(), 10u) << reply;
  double lo = rows.front().dc, hi = lo;
  for (const NoiseSimRow& r : rows) {
    ASSERT_EQ(r.repeats, 40) << reply;
    lo = std::min(lo, r.dc), hi = std::max(hi, r.dc);
  }
  // Each term leads somewhere in the scan.
  ASSERT_LT(lo, kNdc * kNdc / (kNrtdc * kNrtdc)) << reply;
  ASSERT_GT(hi, kNrtdc * kNrtdc / (kN0 * kN0)) << reply;
  const NoiseSimValue n0 = NoiseSimFitted(reply, "fitN0");
  const NoiseSimValue ndc = NoiseSimFitted(reply, "fitNDC");
  const NoiseSimValue nrtdc = NoiseSimFitted(reply, "fitNRTDC");
  const NoiseSimBars want = NoiseSimExpectedLogBars(rows, kN0, kNrtdc, kNdc);
  const struct {
    const char* name;
    NoiseSimValue got;
    double truth, bar;
  } terms[] = {
      {"N0", n0, kN0, want.n0}, {"NRTDC", nrtdc, kNrtdc, want.nrtdc}, {"NDC", ndc, kNdc, want.ndc}};
  for (const auto& t : terms) {
    SCOPED_TRACE(t.name);
    ASSERT_GT(t.got.bar, 0) << reply;
    EXPECT_NEAR(t.got.value, t.truth, 3 * t.got.bar) << reply;
    // The reply's bar is the term's: value x (10^bar - 1).
    const double logBar = std::log10(1 + t.got.bar / t.got.value);
    EXPECT_GT(logBar, 0.4 * t.bar) << reply;
    EXPECT_LT(logBar, 1.8 * t.bar) << reply;
  }
  // The stored terms predict the spread of 200 further readings where the
  // shot term leads (the accepted level, about 10 % of the detector's
  // range), within 15 % as in TheStoredTermsPredictTheSpreadOf200FurtherReadings.
  ASSERT_NE(HardwareCnfGet("Hardware", "det0n", ""), "0.000700 0.002000 0.000000") << reply;
  const std::string further = RunCommandBuffer(
      "hardcal(type=200, fitn0=0, fitndc=0, fitnrtdc=0, pts=3, revs=5, minn=200, maxn=200, "
      "lowerlimitabs=9, upperlimitabs=11, fixedwvl1=5000)");
  const std::vector<NoiseSimRow> spread = NoiseSimRows(further);
  const auto accepted =
      std::find_if(spread.begin(), spread.end(), [](const NoiseSimRow& r) { return r.ok == 1; });
  ASSERT_NE(accepted, spread.end()) << further;
  const NoiseSimRow& mid = *accepted;
  ASSERT_EQ(mid.repeats, 200) << further;
  ASSERT_GT(mid.dc, kNdc * kNdc / (kNrtdc * kNrtdc)) << further;
  ASSERT_LT(mid.dc, kNrtdc * kNrtdc / (kN0 * kN0)) << further;
  const double n = mid.repeats;
  const double measured = std::sqrt((mid.da * mid.da + mid.db * mid.db) / 2 * n / (n - 2)) *
                          std::sqrt(static_cast<double>(mid.revs));
  EXPECT_NEAR(measured / CurMono->DetElemNoiseModel(mid.dc, 0, 0, 0), 1, 0.15)
      << "level " << mid.dc << "\n"
      << further;
}

}  // namespace
