// The calibration information log of one point and the one-revolution
// noise table: which entries are written, how many, and in which layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/profile_files.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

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

// The numbers of a line, and the line with each number replaced by "#".
struct InfoTokens {
  std::string shape;
  std::vector<std::string> numbers;
};

InfoTokens Tokenize(const std::string& line) {
  static const std::regex number(R"([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?)");
  InfoTokens out;
  std::size_t at = 0;
  for (auto it = std::sregex_iterator(line.begin(), line.end(), number);
       it != std::sregex_iterator(); ++it) {
    out.shape += line.substr(at, static_cast<std::size_t>(it->position()) - at) + "#";
    out.numbers.push_back(it->str());
    at = static_cast<std::size_t>(it->position() + it->length());
  }
  out.shape += line.substr(at);
  return out;
}

// One unit of the last digit the golden text prints (for "%g" with an
// exponent, of the mantissa's last digit).
double LastDigit(const std::string& token) {
  const std::size_t e = token.find_first_of("eE");
  const std::string mantissa = token.substr(0, e);
  const std::size_t dot = mantissa.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  const int exponent = e == std::string::npos ? 0 : std::stoi(token.substr(e + 1));
  return std::pow(10.0, exponent - decimals);
}

// The log's lines from the first that starts with start, the time stamps
// and the line ends taken off.
std::vector<std::string> EntriesFrom(const std::string& log, const std::string& start) {
  static const std::regex stamp(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}  )");
  std::vector<std::string> out;
  bool on = false;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = std::regex_replace(log.substr(at, end - at), stamp, "");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    on = on || line.rfind(start, 0) == 0;
    if (on) out.push_back(line);
    at = end + 1;
  }
  return out;
}

// The whole block of a five-beam point through windows and delta offsets
// against fixtures/calib_info_golden.txt, which calib_info_reference.py
// derives from the point's settings by Mueller calculus: every text equal,
// every number equal to the printed digits (one unit of the last one for
// the rounding of values computed two ways).
TEST_F(PsgCalibInfoTest, AFiveBeamPointWritesTheReferenceBlock) {
  PSG_Class& g = *psg_;
  g.beampattern = 2;
  g.usesampleroll = 1;
  g.Sample.div = 0.9;
  g.calcwindows = 3;
  g.WinEffects.winEffectsMode = 2;
  g.WinEffects.Ret1 = 1.5;
  g.WinEffects.Ret2 = 0.8;
  g.WinEffects.offsetMode = 1;
  g.WinEffects.DelOff[0] = 2.0;
  g.WinEffects.DelSplit = 0.3;
  // Printed only: the rotations act while the instrument has windows.
  g.WinEffects.rmode = 2, g.WinEffects.rt1 = 0.7, g.WinEffects.rt2 = -0.4;
  g.Sample.SlotPsi[0] = 20, g.Sample.SlotPsiErr[0] = 0.021;
  g.Sample.SlotDelta[0] = 95, g.Sample.SlotDeltaErr[0] = 0.093;
  g.Sample.SlotPsi[1] = 44, g.Sample.SlotPsiErr[1] = 0.05;
  g.Sample.SlotDelta[1] = 170, g.Sample.SlotDeltaErr[1] = 0.2;
  g.Polarizer.ps = 0.35, g.Polarizer.PsErr = 0.0012;
  g.Polarizer.Period1 = 180, g.Polarizer.F1 = 1.0 / 180;
  g.Polarizer.wapa = 20, g.Polarizer.wapb = -15;
  g.Polarizer.Period2 = 90, g.Polarizer.F2 = 1.0 / 90;
  g.Polarizer.mapa = 4, g.Polarizer.mapb = 6;
  g.Equalisation.Attn[0] = 1.06, g.Equalisation.AttnErr[0] = 0.0003;
  g.Equalisation.Attn[1] = 0.98, g.Equalisation.AttnErr[1] = 0.0005;
  g.Analyzer.As[0] = 1.7, g.Analyzer.AsErr[0] = 0.004;
  g.Analyzer.As[1] = -0.4, g.Analyzer.AsErr[1] = 0.01;
  RetarderElement& r = g.Retarder;
  r.calcmode = 4;
  r.K = 11.25, r.K1 = 0.012, r.K2 = 0.003;
  r.d[0] = 0.5, r.d[1] = -0.25;
  r.Scale.pole = 2.25;
  g.arBeamdiv = 0.3, g.arBeamdivB = 0.01, g.arPole3x = 8.9;
  r.WobFreq = 0.1, r.wax = 0.4, r.wbx = -0.3, r.way = 0.2, r.wby = 0.5;
  r.g1 = 1.5, r.g3 = -2, r.g0 = 3, r.ActivityScale = 0.25;
  // As after a calibration: every constant part of the train kept per point.
  g.CalcCacheAllValid();
  g.CacheSnap.forceRefresh = 1;
  g.CalibInfoLog(0);

  const std::string golden =
      zt::ReadFileBytes(zt::SourceDir() + "/tests/hardware/psg/fixtures/calib_info_golden.txt");
  ASSERT_FALSE(golden.empty());
  const std::vector<std::string> want = EntriesFrom(golden, "Calib: InfoFull i=0");
  const std::vector<std::string> got = EntriesFrom(Log(), "Calib: InfoFull i=0");
  ASSERT_EQ(got.size(), want.size()) << Log();
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(want[k]);
    const InfoTokens w = Tokenize(want[k]), h = Tokenize(got[k]);
    ASSERT_EQ(h.shape, w.shape) << got[k];
    ASSERT_EQ(h.numbers.size(), w.numbers.size());
    for (std::size_t n = 0; n < w.numbers.size(); ++n)
      EXPECT_NEAR(std::stod(h.numbers[n]), std::stod(w.numbers[n]), 1.01 * LastDigit(w.numbers[n]))
          << got[k];
  }
}

// A point without light (the polarizer at 0 on a sample that passes only
// p light, Psi 0): Dc is 0 and the normalised pair is taken against the
// floor of 1e-8, not 0/0.
TEST_F(PsgCalibInfoTest, APointWithoutLightNormalisesAgainstTheFloor) {
  PSG_Class& g = *psg_;
  g.beampattern = 0;
  g.CalPoints[0].pol = 0;
  g.Sample.SlotPsi[0] = 0;
  g.CalibInfoLog(0);
  const auto dc = InfoLines(Log(), "Calib: dc=");
  ASSERT_EQ(dc.size(), 1u);
  EXPECT_NE(dc[0].find("Calib: dc=0, a2=0, b2=0, a4=0, b4=0, a2n=0, b2n=0"), std::string::npos)
      << dc[0];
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
