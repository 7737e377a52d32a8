// Offline with the buffer-level simulator (Simulation 1 turns full-buffer
// simulation on): the initialisation sets the simulator up and logs
// "Simulation Init", and a point measured in-process goes through the
// simulated cards, the low-level acquisition and the point's reduction.
// The reference is the closed form of a film on a substrate (three-phase
// Airy sum), independent of the program's model calculation; non-absorbing
// materials keep it free of the sign convention of k.
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/hardware_port.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/acquisition/cutoff_filter.h"
#include "hardware/acquisition/das_eq_func.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/acquisition/sim/sim_buffer.h"
#include "hardware/link/top/hardware_command.h"
#include "platform/crt.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/support/ui_script.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/psg_point_result.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/measurement/offline_point.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

constexpr double kDeg = 3.141592653589793238462643383279502884 / 180.0;
constexpr double kSubstrate = 3.88, kFilm = 1.457, kFilmA = 1000;

// The initialisation's fixture, used beside the model's.
struct InitEnv : zt::InitTest {
  void TestBody() override {}
  using zt::InitTest::Remote;
  using zt::InitTest::SetUp;
  using zt::InitTest::TearDown;
  std::string Log() const { return zt::ReadFileBytes(home.file("current.log")); }
};

// Psi and Delta (radians) of a film (index n1, thickness d) on a substrate
// (n2) at aoi degrees and wvl Angstrom.
void FilmOnSubstrate(double n1, double d, double n2, double wvl, double aoi, double* psi,
                     double* delta) {
  using C = std::complex<double>;
  const double s0 = std::sin(aoi * kDeg), c0 = std::cos(aoi * kDeg);
  const C c1 = std::sqrt(C(1.0 - s0 * s0 / (n1 * n1))),
          c2 = std::sqrt(C(1.0 - s0 * s0 / (n2 * n2)));
  const C rp01 = (n1 * c0 - c1) / (n1 * c0 + c1), rs01 = (c0 - n1 * c1) / (c0 + n1 * c1);
  const C rp12 = (n2 * c1 - n1 * c2) / (n2 * c1 + n1 * c2);
  const C rs12 = (n1 * c1 - n2 * c2) / (n1 * c1 + n2 * c2);
  const C e = std::exp(C(0, -4 * 3.141592653589793 * d * n1 / wvl) * c1);
  const C rp = (rp01 + rp12 * e) / (1.0 + rp01 * rp12 * e);
  const C rs = (rs01 + rs12 * e) / (1.0 + rs01 * rs12 * e);
  *psi = std::atan(std::abs(rp / rs));
  *delta = std::arg(rp / rs);
}

// The threads of this process.
int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

class OfflineSimPointTest : public GenCalcTest {
 protected:
  void SetUp() override {
    GenCalcTest::SetUp();
    env_.SetUp();
    ports::RegisterHardware(&HardwareTopOwner());
    simbuffer = SimBuffer{};
  }
  void TearDown() override {
    ports::RegisterHardware(nullptr);
    simbuffer = SimBuffer{};
    // The monochromator models as built: the offline point moved and
    // opened them, and the tests of this binary run in any order.
    zt::PutBackMonoModels();
    CurMono = nullptr;
    env_.TearDown();
    GenCalcTest::TearDown();
  }
  // The offline initialisation, the film on its substrate as the sample at
  // 6328 Angstrom and 70 degrees, and the generator's isotropic point.
  void InitOffline() {
    HardwareCnfPut("Simulation", "Simulation", "1");
    HardwareCnfPut("Hardware", "BaseType", "manual");
    ASSERT_EQ(env_.Remote(DDE_HardInit, ""), "OK");
    ASSERT_NE(SimulateFullBuffer.load(), 0);
    Build(0, {Layer({kSubstrate, 0}, 0.0), Layer({kFilm, 0}, kFilmA)});
    ASSERT_NE(CurMono, nullptr);
    // Slits open as the recorded intensities assume (an earlier test may
    // have left the monochromator otherwise).
    CurMono->HasSlits = 1;
    CurMono->curslit = 1000;
    CurMono->midslit = 2000;
    CurMono->Wvl(6328);
    CurrentAngleBase()->AngleSet(70, 0, 0);
    zt::OfflineIsotropicPoint();
    // The detector filters' response at the harmonics would need the
    // simulator's channel equalisation, which is not part of the program
    // yet: a flat filter chain (mean removal with gain).
    simbuffer.filter_model = 1;
  }
  InitEnv env_;
};

TEST_F(OfflineSimPointTest, APointThroughTheSimulatedCardsIsTheModelsPsiAndDelta) {
  InitOffline();
  EXPECT_NE(env_.Log().find("Simulation Init"), std::string::npos) << env_.Log();
  EXPECT_EQ(simbuffer.sim_time > 0, true);  // the keep-alives of the initialisation
  const int threads = ThreadCount();
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.TakeData(0), kPointTaken);
  EXPECT_EQ(ThreadCount(), threads);  // the simulation starts no thread
  ASSERT_EQ(PsgPointResult.measured, 1);
  const CalPoint& r = g.CalPoints[0];
  EXPECT_EQ(r.wvl, 6328);
  EXPECT_EQ(r.ang, 70);
  EXPECT_GT(r.DcLevel, 1);  // light on the detector
  double psi = 0, delta = 0;
  FilmOnSubstrate(kFilm, kFilmA, kSubstrate, r.wvl, r.ang, &psi, &delta);
  const double psiBar = std::max(PsgPointResult.psiErr, 1e-6);
  const double deltaBar = std::max(PsgPointResult.deltaErr, 1e-6);
  EXPECT_NEAR(PsgPointResult.psi, psi / kDeg, 4 * psiBar) << PsgPointResult.psiErr;
  EXPECT_NEAR(std::abs(PsgPointResult.delta), std::abs(delta / kDeg), 4 * deltaBar)
      << PsgPointResult.delta << " " << PsgPointResult.deltaErr;
}

// With the simulator's noise off, the acquired pair is the generator's
// modulation: within 1e-6 without quantisation, 1e-4 with it.
TEST_F(OfflineSimPointTest, ANoiselessReadingCarriesTheGeneratorsTerms) {
  InitOffline();
  for (int quantize = 0; quantize < 2; ++quantize) {
    SCOPED_TRACE(quantize);
    simbuffer.noise_thermal = simbuffer.noise_shot = simbuffer.noise_modulation = 0;
    simbuffer.noise_quantization = quantize;
    DetChannel& c = DetChannels()[0];
    ASSERT_EQ(LowLevelAcquire(c, 4, 0, nullptr), 0);
    ASSERT_EQ(simbuffer.psg_terms.size(), 2u);
    const double dc = simbuffer.psg_terms[0].c;
    ASSERT_GT(dc, 0);
    const double tol = quantize != 0 ? 1e-4 : 1e-6;
    EXPECT_NEAR(CurPoint_Alpha(), simbuffer.psg_terms[1].c / dc, tol);
    EXPECT_NEAR(CurPoint_Beta(), simbuffer.psg_terms[1].s / dc, tol);
  }
}

// Light beyond the A/D range: the cards' automatic gain steps down as the
// light grows; at the lowest gain the card overloads and the detector
// channel's recovery narrows the monochromator's slit until the reading
// fits.
TEST_F(OfflineSimPointTest, OverloadStepsTheGainDownThenNarrowsTheSlit) {
  InitOffline();
  Mono_Class& m = *CurMono;
  // Recorded intensities of detector 0, measured with the slits 200, 1000
  // and 2000: the light scales with slit 1 from there.
  auto light = [](double nA) {
    simbuffer.intensity_db.assign(1, {});
    simbuffer.intensity_db[0].assign(1, {});
    simbuffer.intensity_db[0][0].assign(1, {});
    for (int t = 0; t < 3; ++t)
      simbuffer.intensity_db[0][0][0].push_back({SimRtPoint{6328, 200, 1000, 2000, 0, nA}});
  };
  DetChannel& c = DetChannels()[0];
  int lastIndex = 99;
  for (double nA : {0.1, 0.5, 2.0}) {
    SCOPED_TRACE(nA);
    light(nA);
    ASSERT_EQ(LowLevelAcquire(c, 1, 0, nullptr), 0);
    const int index = simbuffer.cards[0].gain_index;
    EXPECT_LT(index, lastIndex);
    lastIndex = index;
  }
  light(40.0);
  EXPECT_NE(LowLevelAcquire(c, 1, 0, nullptr), 0);
  EXPECT_EQ(simbuffer.cards[0].gain_index, 0);
  EXPECT_NE(simbuffer.cards[0].overloads, 0);
  EXPECT_EQ(MeasWithOverload(c, 2), 0);
  EXPECT_GE(c.closeCount, 1);
  EXPECT_LT(m.curslit, 1000);
  EXPECT_EQ(simbuffer.cards[0].overloads, 0);
}

// The offline point on a thread of its own, as the command port's reader
// runs a remote command (the ThreadSanitizer set runs it).
TEST_F(OfflineSimPointTest, TheOfflinePointOnTheCommandRunnerThread) {
  InitOffline();
  int result = -99, measured = 0;
  std::thread runner([&] {
    for (int i = 0; i < 2; ++i) result = CurrentPsg()->TakeData(0);
    measured = PsgPointResult.measured;
  });
  runner.join();
  EXPECT_EQ(result, kPointTaken);
  EXPECT_EQ(measured, 1);
}

// The cards' default digital filter chain: its response at each harmonic,
// divided by the reference harmonic's (the pair is normalised by it), as
// measured by the simulator's filter analysis, becomes level-independent
// knots at k x fbuf (Mag1 = |ratio| - 1, As1 = arg(ratio): the reduction's
// pairs carry the phase of the filter analysis' responses with the opposite
// sign; PowerMag = PowerAs = 0) of the simulator set; the set's correction then takes the
// chain out of the point, within four of its bars of the reference. Without
// the knots the point misses the reference by far more than four bars. The
// knots are the detector element's ([simDet]): the point's DC level lies
// above the A/D full scale 100 / gain of the simulated cards, where an A/D
// channel's functions correct nothing.
TEST_F(OfflineSimPointTest, TheFilterChainsKnotsTakeItsResponseOutOfThePoint) {
  InitOffline();
  simbuffer.filter_model = 2;  // the digital chain
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.TakeData(0), kPointTaken);  // the cards take their filters
  const SimCard& card = simbuffer.cards[0];
  ASSERT_FALSE(card.filter.stages.empty());
  const double fbuf = simbuffer.fbuf;
  const int nb = static_cast<int>(std::lround(simbuffer.fblade / fbuf));
  ASSERT_EQ(nb, g.HarmonicNorm);
  std::vector<Complex> H;
  ASSERT_EQ(SimBuffer_FilterAnalyze(simbuffer, 2 * nb, &H), 0);
  ASSERT_GT(static_cast<int>(H.size()), g.HarmonicF);
  for (int k = 1; k < static_cast<int>(H.size()); ++k) {
    const Complex r = DigitalFilter_Response(card.filter, k * fbuf);
    ASSERT_NEAR(H[k].re, r.re, 1e-6);
    ASSERT_NEAR(H[k].im, r.im, 1e-6);
  }
  double psi = 0, delta = 0;
  FilmOnSubstrate(kFilm, kFilmA, kSubstrate, 6328, 70, &psi, &delta);
  auto missBars = [&](bool knots) {
    HardwareCnfPut(
        "simDet", "Det0nlDef",
        knots ? StrPrintf("%d 18 %.17g", static_cast<int>(H.size()) - 1, fbuf).c_str() : nullptr);
    for (int k = 1; k < static_cast<int>(H.size()); ++k) {
      const Complex ref = H[static_cast<std::size_t>(nb)];
      const double d = ref.re * ref.re + ref.im * ref.im;
      const Complex ratio{(H[k].re * ref.re + H[k].im * ref.im) / d,
                          (H[k].im * ref.re - H[k].re * ref.im) / d};
      const std::string key = StrPrintf("Det0nl_%d", k - 1);
      HardwareCnfPut("simDet", key.c_str(),
                     knots ? StrPrintf("%.17g 1 0 %.17g 0 0 %.17g 0", k * fbuf,
                                       std::hypot(ratio.re, ratio.im) - 1,
                                       std::atan2(ratio.im, ratio.re) / kDeg)
                                 .c_str()
                           : nullptr);
    }
    DasEqFuncGroupSet_Config(g.dasEqGroupsB, "sim", 4, 6, 8, 4, 4);
    EXPECT_EQ(g.dasEqGroupsB.detectors[0][0].functions.size(), knots ? H.size() - 1 : 0u);
    EXPECT_EQ(g.TakeData(0), kPointTaken);
    const double psiBar = std::max(PsgPointResult.psiErr, 1e-6);
    const double deltaBar = std::max(PsgPointResult.deltaErr, 1e-6);
    const double psiMiss = std::fabs(PsgPointResult.psi - psi / kDeg) / psiBar;
    const double deltaMiss =
        std::fabs(std::abs(PsgPointResult.delta) - std::abs(delta / kDeg)) / deltaBar;
    std::printf("knots %d: psi %.6f (%.2g) delta %.6f (%.2g); misses %.3g %.3g bars\n", knots,
                PsgPointResult.psi, PsgPointResult.psiErr, PsgPointResult.delta,
                PsgPointResult.deltaErr, psiMiss, deltaMiss);
    return std::max(psiMiss, deltaMiss);
  };
  EXPECT_GT(missBars(false), 4);
  EXPECT_LT(missBars(true), 4);
}

// The noise-model dialog's preamplifier reaches the next offline readings:
// with only the thermal noise simulated, the spread of the pair's alpha
// over 200 seeded readings scales as 1 / sqrt(Rn) (the thermal current
// noise sqrt(4kT B / Rn) against an unchanged signal), so a noise
// resistance cut to a quarter in the dialog doubles it. A sample standard
// deviation of 200 values has a relative standard error of 1 / sqrt(398),
// 5 %, the ratio of two of them 7 %: 15 % is two of those (a chance of
// about 4 % that a new seed fails; the seed is fixed).
TEST_F(OfflineSimPointTest, TheNoiseDialogsPreampSetsTheNextReadingsSpread) {
  InitOffline();
  simbuffer.noise_shot = simbuffer.noise_modulation = simbuffer.noise_quantization = 0;
  simbuffer.noise_thermal = 1;
  DetChannel& c = DetChannels()[0];
  ASSERT_EQ(LowLevelAcquire(c, 1, 0, nullptr), 0);  // the cards take their elements
  const int grp = simbuffer.cards[0].grp, elem = simbuffer.cards[0].elem;
  ASSERT_TRUE(grp >= 0 && grp < 4 && elem >= 0 && elem < 4) << grp << " " << elem;
  auto spread = [&c](int n) {
    platform::CrtSrand(11);
    std::vector<double> a(static_cast<std::size_t>(n));
    for (double& x : a) {
      EXPECT_EQ(LowLevelAcquire(c, 1, 0, nullptr), 0);
      x = CurPoint_Alpha();
    }
    double mean = 0, sum2 = 0;
    for (double x : a) mean += x / n;
    for (double x : a) sum2 += (x - mean) * (x - mean);
    return std::sqrt(sum2 / (n - 1));
  };
  const PreampTable before = simbuffer.druxsim_preamp_db;
  const double rn = before[static_cast<std::size_t>(grp)][static_cast<std::size_t>(elem)].Rn;
  ASSERT_GT(rn, 0);
  const double s1 = spread(200);
  {
    zt::UiScript ui;
    const int groups[] = {3000, 3004, 3005, 3006}, elements[] = {3007, 3009, 3011, 3013};
    ui.Dialog([&](const platform::DialogRequest& r) {
      platform::UserClick(platform::GetDlgItem(r.dialog, groups[grp]));
      platform::UserClick(platform::GetDlgItem(r.dialog, elements[elem]));
      platform::SetDlgItemText(r.dialog, 31026, StrPrintf("%.17g", rn / 4));
      platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
    });
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8063, 0), 0);
  }
  const PreampTable& after = simbuffer.druxsim_preamp_db;
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i)
    for (std::size_t j = 0; j < after[i].size(); ++j)
      EXPECT_EQ(after[i][j].Rn, static_cast<int>(i) == grp && static_cast<int>(j) == elem
                                    ? rn / 4
                                    : before[i][j].Rn)
          << i << " " << j;
  const double s2 = spread(200);
  simbuffer.noise_thermal = 0;
  const double s0 = spread(20);
  EXPECT_LE(s0, 0.05 * s1) << s0 << " " << s1;  // the spread is the thermal noise's
  EXPECT_NEAR(s2 / s1, 2.0, 0.3) << s1 << " " << s2;
}

}  // namespace
