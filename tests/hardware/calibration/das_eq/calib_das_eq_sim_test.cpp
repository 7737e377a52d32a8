// The DAS calibration command over the link: the simulator's chain carries
// a true detector non-linearity; the staged detector fit recovers it from
// the slit scan and writes it to hardware.cnf.
//
// The levels of the scan lie between 0.03 and 0.9 (DC per gain), so the
// detector term's decade factor L = log10(1000 x) spans 1.5 to 3 and the
// quadratic terms (t = x / 100) stay below 1e-4: the fit resolves Mag1 and
// As1, and the guarded stages drop Mag2, As2 and the exponents, which the
// truth leaves at 0 and 1.5. The A/D full scale lies below every level at
// the gain the auto-ranging picks, so the A/D entry, reset, stays empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/profile_files.h"
#include "hardware/psg/psg_measure.h"
#include "tests/hardware/calibration/das_eq/das_cal_fixture.h"

namespace {

using zt::DasCalSimTest;

// The run: the searches inside a narrow wavelength window (the simulator's
// light is flat in wavelength), limits 2 % and 60 % of the detector range.
constexpr const char* kCalibDasEqRun =
    "hardcal(type=200, admeas=1, areset=1, dreset=1, dfit=1, pts=12, maxn=10, keepdata, "
    "lowerlimitabs=2, upperlimitabs=60, wwmin=4950, wwmax=5050";
// The light that puts the start slit at 56 % of the detector range.
constexpr double kCalibDasEqLight = 0.035;

// A value and its 90 % error bar as the final stage's log line gives them.
struct DasEqFitValue {
  double value = 0, bar = -1;
};

// name=value±bar of the last "<title>, final mse=" line of current.log
// (title "DasEq DETFit" or "DasEq ADFit").
DasEqFitValue DasEqFinalValue(const std::string& log, const std::string& name,
                              const std::string& title = "DasEq DETFit") {
  const std::size_t line = log.rfind(title + ", final mse=");
  if (line == std::string::npos) return {};
  const std::size_t at = log.find(" " + name + "=", line);
  if (at == std::string::npos) return {};
  DasEqFitValue v;
  std::sscanf(log.c_str() + at + name.size() + 2, "%lf\xB1%lf", &v.value, &v.bar);
  return v;
}

// The six numbers of a [Hardware] entry (PowerMag Mag1 Mag2 PowerAs As1
// As2): Det0nl, the detector's, or DasEq, the A/D channel's.
std::vector<double> DasEqDet0nl(const char* key = "Det0nl") {
  std::vector<double> out(6, 0.0);
  const std::string text = HardwareCnfGet("Hardware", key, "");
  std::istringstream in(text);
  for (double& v : out) in >> v;
  return out;
}

TEST_F(DasCalSimTest, DetectorFitRecoversTheSimulatorsTruthWithinThreeBars) {
  // Truth: Mag1 0.01, As1 0.3 degrees.
  auto sim = Start("1.5 0.01 0 1.5 0.3 0", kCalibDasEqLight);
  ASSERT_TRUE(sim);
  const std::string reply = RunCommandBuffer(std::string(kCalibDasEqRun) + ")");
  ASSERT_EQ(reply.rfind("OKDAS Calibration: type=200", 0), 0u) << reply;
  const std::string log = ReadCurrentLogHead();
  const DasEqFitValue mag1 = DasEqFinalValue(log, "Mag1");
  const DasEqFitValue as1 = DasEqFinalValue(log, "As1");
  // The bars are 90 % bars (1.65 sigma); each lies well below the value it
  // resolves, so a wrong result cannot hide inside a wide bar.
  ASSERT_GT(mag1.bar, 0);
  ASSERT_GT(as1.bar, 0);
  EXPECT_LT(mag1.bar, 0.01 / 3);
  EXPECT_LT(as1.bar, 0.3 / 3);
  const std::vector<double> det = DasEqDet0nl();
  EXPECT_NEAR(det[1], 0.01, 3 * mag1.bar);
  EXPECT_NEAR(det[4], 0.3, 3 * as1.bar);
  EXPECT_EQ(det[2], 0.0);
  EXPECT_EQ(det[5], 0.0);
  EXPECT_EQ(det[0], 1.5);
  EXPECT_EQ(det[3], 1.5);
  // The A/D entry was reset and stays empty: its key is gone.
  EXPECT_EQ(HardwareCnfGet("Hardware", "DasEq", ""), "");
  EXPECT_NEAR(DasEqComps()[0].det.Mag1, det[1], 1e-6);
  // The wavelength search ends at a reading below the upper limit of 60 %
  // (and above 0.8 of it, the light being flat in wavelength), not
  // overloaded; its DC per percent is the searches' ratio.
  double dc = 0, found = 0;
  ASSERT_EQ(std::sscanf(reply.c_str() + reply.find(", DC=") + 5, "%lf, %%DET=%lf", &dc, &found), 2);
  EXPECT_LE(found, 60);
  EXPECT_GT(found, 0.8 * 60);
  EXPECT_EQ(reply.find("ol=1"), std::string::npos);
  // The scan's narrowest slit is the lower-limit slit: at it the DC is the
  // DC of the 2 % limit within one slit step (5 micrometres; the simulated
  // light is proportional to the slit width) and the searches' noise.
  const double target = 2 * dc / found;
  const CalDataSet* narrow = &DasCalPoints().front();
  for (const CalDataSet& r : DasCalPoints())
    if (r.raw.slit1 < narrow->raw.slit1) narrow = &r;
  const double s2 = narrow->raw.slit1, dc2 = StatMean(narrow->dc.mod1);
  EXPECT_GT(dc2 * (s2 + 5) / s2, target * 0.98) << s2 << " " << dc2 << " " << target;
  EXPECT_LT(dc2 * (s2 - 5) / s2, target * 1.02) << s2 << " " << dc2 << " " << target;
  // The entry it replaced is in the log.
  EXPECT_NE(log.find("[Hardware] Det0nl: previous=("), std::string::npos);
}

TEST_F(DasCalSimTest, TheSameCheckFailsWithTheTruthDoubled) {
  auto sim = Start("1.5 0.02 0 1.5 0.6 0", kCalibDasEqLight);
  ASSERT_TRUE(sim);
  const std::string reply = RunCommandBuffer(std::string(kCalibDasEqRun) + ")");
  ASSERT_EQ(reply.rfind("OKDAS Calibration: type=200", 0), 0u) << reply;
  const std::string log = ReadCurrentLogHead();
  const DasEqFitValue mag1 = DasEqFinalValue(log, "Mag1");
  const DasEqFitValue as1 = DasEqFinalValue(log, "As1");
  ASSERT_GT(mag1.bar, 0);
  ASSERT_GT(as1.bar, 0);
  const std::vector<double> det = DasEqDet0nl();
  // Far from the undoubled truth, near the doubled one.
  EXPECT_GT(std::fabs(det[1] - 0.01), 3 * mag1.bar);
  EXPECT_GT(std::fabs(det[4] - 0.3), 3 * as1.bar);
  EXPECT_NEAR(det[1], 0.02, 3 * mag1.bar);
  EXPECT_NEAR(det[4], 0.6, 3 * as1.bar);
}

// The A/D fit at a fixed gain: "gainval=100" takes the table's nearest
// gain, 80, whose full scale is the level 1.25 (100 / gain), so every level
// of the scan (0.03 to 0.9) lies below it and the A/D term acts with its
// decade factor w = log10(1.25 / level), 0.14 to 1.6. The simulator's
// chain carries a true A/D entry only; the detector entry stays empty.
constexpr const char* kCalibDasEqAdRun =
    "hardcal(type=200, admeas=1, areset=1, dreset=1, afit=1, fixedgain=1, gainval=100, pts=12, "
    "maxn=10, keepdata, lowerlimitabs=2, upperlimitabs=60, wwmin=4950, wwmax=5050)";

// The A/D entry the run wrote, with the bars of the fit's final stage.
// The bars are 90 % bars (1.65 sigma), so 3 bars are 4.95 sigma: a true
// value lies outside them with a chance of 7e-7 per constant, about 1.5e-6
// for the two constants of a run (the noise is seeded, so a run either
// always passes or always fails; the chance is that of a seed that fails).
struct DasEqAdResult {
  DasEqFitValue mag1, as1;
  std::vector<double> entry;
};

DasEqAdResult RunAdFit() {
  DasEqAdResult r;
  const std::string reply = RunCommandBuffer(kCalibDasEqAdRun);
  EXPECT_EQ(reply.rfind("OKDAS Calibration: type=200", 0), 0u) << reply;
  const std::string log = ReadCurrentLogHead();
  r.mag1 = DasEqFinalValue(log, "Mag1", "DasEq ADFit");
  r.as1 = DasEqFinalValue(log, "As1", "DasEq ADFit");
  r.entry = DasEqDet0nl("DasEq");
  return r;
}

TEST_F(DasCalSimTest, AdFitAtAFixedGainRecoversTheSimulatorsTruthWithinThreeBars) {
  // Truth: Mag1 0.01, As1 0.3 degrees, of the A/D channel.
  HardwareCnfPut("CtlSim", "DasEqAD", "1.5 0.01 0 1.5 0.3 0");
  auto sim = Start("", kCalibDasEqLight);
  ASSERT_TRUE(sim);
  const DasEqAdResult r = RunAdFit();
  // Each bar lies below a third of the value it resolves, so a fit that
  // found nothing (a value near 0) cannot pass inside a wide bar.
  ASSERT_GT(r.mag1.bar, 0);
  ASSERT_GT(r.as1.bar, 0);
  EXPECT_LT(r.mag1.bar, 0.01 / 3);
  EXPECT_LT(r.as1.bar, 0.3 / 3);
  EXPECT_NEAR(r.entry[1], 0.01, 3 * r.mag1.bar);
  EXPECT_NEAR(r.entry[4], 0.3, 3 * r.as1.bar);
  EXPECT_EQ(r.entry[2], 0.0);
  EXPECT_EQ(r.entry[5], 0.0);
  EXPECT_NEAR(DasEqComps()[0].ad.Mag1, r.entry[1], 1e-6);
  // The detector entry was reset and not fitted: its key is gone.
  EXPECT_EQ(HardwareCnfGet("Hardware", "Det0nl", ""), "");
  // The records' percent of the A/D full scale: the samples are the 12-bit
  // converter's codes, so a record at p percent of the detector full scale
  // (10 codes over the card's gain g) peaks near p x g / 10 codes, that is
  // p x g x 10 / 2047 percent of the card (its two sides differ by one
  // code in 2048), and never reads a full card.
  ASSERT_FALSE(DasCalPoints().empty());
  for (const CalDataSet& rec : DasCalPoints()) {
    const double ad = StatMean(rec.perAD), det = StatMean(rec.perDET);
    const double g = rec.raw.card.gain;
    EXPECT_GT(ad, 0);
    EXPECT_LT(ad, 50);
    EXPECT_NEAR(ad, det * g * 10 / 2047, 1e-3 * ad) << rec.raw.slit1 << " gain " << g;
  }
}

TEST_F(DasCalSimTest, TheAdFitFollowsTheTruthDoubled) {
  HardwareCnfPut("CtlSim", "DasEqAD", "1.5 0.02 0 1.5 0.6 0");
  auto sim = Start("", kCalibDasEqLight);
  ASSERT_TRUE(sim);
  const DasEqAdResult r = RunAdFit();
  ASSERT_GT(r.mag1.bar, 0);
  ASSERT_GT(r.as1.bar, 0);
  // Far from the undoubled truth, near the doubled one.
  EXPECT_GT(std::fabs(r.entry[1] - 0.01), 3 * r.mag1.bar);
  EXPECT_GT(std::fabs(r.entry[4] - 0.3), 3 * r.as1.bar);
  EXPECT_NEAR(r.entry[1], 0.02, 3 * r.mag1.bar);
  EXPECT_NEAR(r.entry[4], 0.6, 3 * r.as1.bar);
}

}  // namespace

namespace {

// A list of gains per slit ("gainmultimax=2", a threshold every gain
// passes): each slit is measured at the point's own gain and at the next
// lower index, with the same number of acquisitions, both at the same
// light, so their DC levels (the DC over the gain) agree within the
// scatter of their means. The evaluation sorts the list, so the records
// are matched by their slit.
TEST_F(DasCalSimTest, AGainListMeasuresEachSlitAtTwoGains) {
  auto sim = Start("", kCalibDasEqLight);
  ASSERT_TRUE(sim);
  const std::string reply = RunCommandBuffer(
      "hardcal(type=200, admeas=1, pts=3, maxn=10, keepdata, gainmultimax=2, gainperad=0.5, "
      "lowerlimitabs=2, upperlimitabs=60, wwmin=4950, wwmax=5050)");
  ASSERT_EQ(reply.rfind("OKDAS Calibration", 0), 0u) << reply;
  std::map<double, std::vector<const CalDataSet*>> bySlit;
  for (const CalDataSet& r : DasCalPoints()) bySlit[r.raw.slit1].push_back(&r);
  // Three slits (2 x 1 + 1); the equalisation's extra point measures the
  // upper end again.
  ASSERT_EQ(bySlit.size(), 3u) << reply;
  ASSERT_EQ(DasCalPoints().size(), 8u) << reply;
  for (auto& [slit, records] : bySlit) {
    SCOPED_TRACE(slit);
    // By gain: the first half at one index, the second at the next.
    std::sort(records.begin(), records.end(), [](const CalDataSet* x, const CalDataSet* y) {
      return x->raw.gains.gainindex < y->raw.gains.gainindex;
    });
    const std::size_t half = records.size() / 2;
    ASSERT_EQ(records.size(), 2 * half);
    for (std::size_t i = 0; i < half; ++i) {
      const CalDataSet &a = *records[i], &b = *records[i + half];
      EXPECT_EQ(b.raw.gains.gainindex, a.raw.gains.gainindex + 1);
      EXPECT_EQ(a.raw.gains.gainindex, records[0]->raw.gains.gainindex);
      EXPECT_GE(CalDataSet_Count(a), 10);
      EXPECT_EQ(CalDataSet_Count(a), CalDataSet_Count(b));
      const double ma = StatMean(a.dc.mod1), mb = StatMean(b.dc.mod1);
      const double sa = StatDev(a.dc.mod1) / std::sqrt(CalDataSet_Count(a)),
                   sb = StatDev(b.dc.mod1) / std::sqrt(CalDataSet_Count(b));
      EXPECT_NEAR(ma, mb, 4 * std::hypot(sa, sb)) << ma << " " << mb;
    }
  }
}

}  // namespace
