// The calibration information log of one point and the one-revolution
// noise table: which entries are written, how many, and in which layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/profile_files.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/support/test_home.h"

namespace {

std::vector<std::string> InfoLines(const std::string& text, const std::string& start) {
  std::vector<std::string> out;
  for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    const std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at));
  }
  return out;
}

class PsgCalibInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    psg_ = std::make_unique<PSG_Class>();
    PSG_Class& g = *psg_;
    g.Equalisation.Attn[0] = 1.0;
    g.PointCount = 1;
    CalPoint& c = g.CalPoints[0];
    c.pol = 30, c.ang = 70, c.wvl = 5000, c.az = 0.5, c.el = -0.25;
    g.Sample.SlotPsi[0] = 30, g.Sample.SlotDelta[0] = 100;
  }
  void TearDown() override { ResetProfileFilesState(); }
  std::string Log() { return zt::ReadFileBytes(home_.file("current.log")); }

  zt::TestHome home_;
  std::unique_ptr<PSG_Class> psg_;
};

TEST_F(PsgCalibInfoTest, ASingleBeamPointWritesTheBeamLineOnce) {
  psg_->beampattern = 1;
  psg_->CalibInfoLog(0);
  const std::string log = Log();
  EXPECT_EQ(InfoLines(log, "Calib: InfoFull div=").size(), 1u) << log;
  EXPECT_EQ(InfoLines(log, "Calib: InfoFull i=0, p=30, x=0.5, y=-0.25, ang=70, wvl=5000").size(),
            1u)
      << log;
}

// The five-beam pattern: one line per beam, then the coefficients (a2n
// and b2n are the normalised pair), the Stokes texts, the matrix and the
// constants in their fixed layouts.
TEST_F(PsgCalibInfoTest, AFiveBeamPointWritesEveryStageInItsLayout) {
  PSG_Class& g = *psg_;
  g.beampattern = 2;
  g.Sample.div = 0.5;
  g.Polarizer.ps = 0.35, g.Polarizer.PsErr = 0.0012;
  g.Equalisation.Attn[0] = 1.06, g.Equalisation.AttnErr[0] = 0.0003;
  g.Analyzer.As[0] = 1.7, g.Analyzer.AsErr[0] = 0.004;
  g.Polarizer.Period1 = 180, g.Polarizer.wapa = 20, g.Polarizer.wapb = -15;
  g.CalibInfoLog(0);
  const std::string log = Log();
  const auto beams = InfoLines(log, "Calib: InfoFull div=");
  ASSERT_EQ(beams.size(), 5u) << log;
  for (std::size_t b = 0; b < beams.size(); ++b)
    EXPECT_NE(beams[b].find(", nbeams=5, beam" + std::to_string(b) + "= ("), std::string::npos)
        << beams[b];
  const auto dc = InfoLines(log, "Calib: dc=");
  ASSERT_EQ(dc.size(), 1u);
  double d = 0, a2 = 0, b2 = 0, a4 = 0, b4 = 0, a2n = 0, b2n = 0;
  ASSERT_EQ(std::sscanf(dc[0].c_str(),
                        "Calib: dc=%lf, a2=%lf, b2=%lf, a4=%lf, b4=%lf, a2n=%lf, "
                        "b2n=%lf",
                        &d, &a2, &b2, &a4, &b4, &a2n, &b2n),
            7)
      << dc[0];
  EXPECT_NEAR(a2n, a2 / d, 1e-5 * std::fabs(a2n) + 1e-12);
  EXPECT_NEAR(b2n, b2 / d, 1e-5 * std::fabs(b2n) + 1e-12);
  EXPECT_EQ(InfoLines(log, "Calib: svi= s1=").size(), 1u);
  EXPECT_EQ(InfoLines(log, "Calib: svo= s1=").size(), 1u);
  EXPECT_EQ(InfoLines(log, "Calib: mm=").size(), 1u);
  EXPECT_EQ(InfoLines(log,
                      "Calib: Ps=0.3500\xB1"
                      "0.0012  Attn=1.0600\xB1"
                      "0.0003  As=1.700\xB1"
                      "0.004  Psi=30.000\xB1")
                .size(),
            1u)
      << log;
  EXPECT_EQ(InfoLines(log,
                      "Calib: Ps=0.3500\xB1"
                      "0.0012  IrAttn=")
                .size(),
            1u);
  EXPECT_EQ(InfoLines(log, "180.0 20.00000 -15.00000").size(), 1u) << log;
  // Line 11 in the configuration's layout: K + 2000 first.
  EXPECT_EQ(InfoLines(log, "2000.00000 0.00000 ").size(), 1u) << log;
}

TEST_F(PsgCalibInfoTest, ThePointIndexMustNameAStoredPoint) {
  psg_->CalibInfoLog(3);
  const std::string log = Log();
  EXPECT_NE(log.find("Calib: InfoFull i=3 is not a calibration point"), std::string::npos);
  EXPECT_EQ(log.find("Calib: dc="), std::string::npos);
}

// Thirteen rows per table, x from -3 to 3; a detector without a
// preamplifier model shows 0.001, and so does every detector of the old
// table without a monochromator.
TEST_F(PsgCalibInfoTest, TheNoiseTableHasThirteenRowsPerEstimate) {
  PSG_Class& g = *psg_;
  g.ElemPreamps.assign(6, std::vector<Preamp>(3));
  EXPECT_EQ(g.Estimate1RevNoise2_new(), 0);
  const std::string diag = zt::ReadFileBytes(home_.file("diagnose.log"));
  for (const char* head :
       {"PSG noise test: Estimate1RevNoise2_new", "PSG noise test: Estimate1RevNoise2_old"}) {
    SCOPED_TRACE(head);
    std::size_t at = diag.find(head);
    ASSERT_NE(at, std::string::npos) << diag;
    at = diag.find('\n', at) + 1;
    std::vector<std::string> rows;
    for (int r = 0; r < 13; ++r) {
      const std::size_t end = diag.find('\n', at);
      rows.push_back(diag.substr(at, end - at));
      at = end + 1;
    }
    EXPECT_NE(rows.front().find("-3.000\t0.001\t\t"), std::string::npos) << rows.front();
    EXPECT_NE(rows.back().find("3.000\t1e+03\t\t"), std::string::npos) << rows.back();
    for (const std::string& row : rows) {
      double s = 0, v[4] = {};
      ASSERT_EQ(std::sscanf(row.c_str(), "%*[^\t]\t%lf\t\t%lf\t\t%lf\t\t%lf\t\t%lf", &s, &v[0],
                            &v[1], &v[2], &v[3]),
                5)
          << row;
      EXPECT_EQ(v[3], 0.001) << row;
    }
  }
}

}  // namespace
