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
#include <string>
#include <thread>

#include "core/hardware_port.h"
#include "hardware/acquisition/sim/sim_buffer.h"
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

}  // namespace
