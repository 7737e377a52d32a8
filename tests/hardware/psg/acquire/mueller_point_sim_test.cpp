// A Mueller-matrix point (sample type 7, the polarizer sweep) against the
// simulator with its anisotropic demonstration sample
// (ctlsim/demo/uniaxial_on_si.mod) at 6328 Angstrom and 70 degrees: the
// simulator's generator passes its light through the sample's full Mueller
// matrix, and the program's reduction must give the matrix and the Jones
// ratios of the independent Berreman calculation
// (tests/model/fixtures/berreman_expm.py).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <thread>

#include "core/polarization.h"
#include "hardware/psg/psg_point_result.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"

namespace {

using zt::CtlSim;

const double kMuellerSimRef[2][16] = {
#include "tests/model/fixtures/berreman_demo_sample.inc"
};

// The reference matrix normalised by its m11.
double MuellerSimRefElement(int k) { return kMuellerSimRef[0][k] / kMuellerSimRef[0][0]; }

// Psi and Delta (degrees) of a complex ratio.
void MuellerSimAngles(std::complex<double> z, double* psi, double* delta) {
  *psi = std::atan(std::abs(z)) / zt::kDeg;
  *delta = std::arg(z) / zt::kDeg;
}

// The difference of two Deltas (degrees) within -180..180.
double MuellerSimDeltaDiff(double a, double b) { return std::remainder(a - b, 360.0); }

class MuellerPointSimTest : public zt::TakeDataSimTest {
 protected:
  std::unique_ptr<CtlSim> StartAnisotropic() {
    return Start({"--sample", zt::SourceDir() + "/ctlsim/demo/uniaxial_on_si.mod", "--modulation",
                  "generator"});
  }
  // The point's three Jones pairs against the reference's. The script's
  // amplitudes are those of exp(-i w t) and N = n + ik, so the program's
  // ratios are their conjugates (docs/optics-conventions.md: Delta =
  // -arg(rp / rs)); and the program's sp and ps are the Jones elements in
  // the places MuellerToJones gives them, which are the script's J12 and J21
  // (its "ps" and "sp"): rho_pp = conj(J11 / J22), the program's rho_sp =
  // conj(J12 / J22) and its rho_ps = conj(J21 / J11).
  static void ExpectJonesPairs(double psiTol, double deltaTol) {
    const double* j = kMuellerSimRef[1];
    const std::complex<double> j11(j[0], j[1]), j12(j[2], j[3]), j21(j[4], j[5]), j22(j[6], j[7]);
    const std::complex<double> rho[3] = {std::conj(j11 / j22), std::conj(j12 / j22),
                                         std::conj(j21 / j11)};
    const double got[3][2] = {{PsgPointResult.psi, PsgPointResult.delta},
                              {PsiDeltaSet.value[0], PsiDeltaSet.value[1]},
                              {PsiDeltaSet.value[2], PsiDeltaSet.value[3]}};
    for (int i = 0; i < 3; ++i) {
      double psi = 0, delta = 0;
      MuellerSimAngles(rho[i], &psi, &delta);
      EXPECT_NEAR(got[i][0], psi, psiTol) << i;
      EXPECT_NEAR(MuellerSimDeltaDiff(got[i][1], delta), 0, deltaTol) << i;
    }
  }
};

TEST_F(MuellerPointSimTest, ARetarderModeOnePointIsTheBerremanMatrixOfTheFilm) {
  RetarderKeys();
  auto sim = StartAnisotropic();
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.comppresent, 1);
  {
    const auto state = zt::ControlFields(sim->Control("state"));
    ASSERT_NEAR(state.at("wvl"), 6328, 1e-6);
    ASSERT_NEAR(state.at("angle"), 70, 1e-6);
  }
  g.SampleType = 7;
  g.RetarderMode = 1;
  ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return << sim->Log();
  const std::string das = sim->Control("das");
  EXPECT_EQ(das.find("-error="), std::string::npos) << das;
  ASSERT_EQ(PsgPointResult.measured, 1);
  EXPECT_EQ(g.PointCount % 16, 0);
  const RMat4& mm = g.Sample.SampleMueller;
  for (int k = 1; k < 12; ++k) EXPECT_NEAR(mm.m[k], MuellerSimRefElement(k), 1e-6) << k;
  ExpectJonesPairs(1e-5, 1e-4);

  // With noise, the elements of ten seeds lie within four of their bars
  // (each bar one sigma of the fit, raised to its error bar).
  ASSERT_EQ(sim->Control("das noise 0.02"), "OK");
  double spread = 0;
  for (int seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(sim->Control("das seed " + std::to_string(seed)), "OK");
    ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
    ASSERT_EQ(PsgPointResult.measured, 1);
    for (int k = 1; k < 12; ++k) {
      const double bar = g.Sample.SampleMuellerErr.m[k];
      const double off = g.Sample.SampleMueller.m[k] - MuellerSimRefElement(k);
      EXPECT_GT(bar, 0) << k;
      EXPECT_LT(std::abs(off), 4 * bar) << k << ": " << off;
      spread = std::max(spread, std::abs(off));
    }
  }
  EXPECT_GT(spread, 1e-5);  // the noise does reach the points
}

// Without the retarder the fourth column is not measured: m14, m24, m34
// have error -1 and come from the Jones description of the rest.
TEST_F(MuellerPointSimTest, WithoutTheRetarderTheFourthColumnIsTheJonesDescriptions) {
  auto sim = StartAnisotropic();
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  g.SampleType = 7;
  g.RetarderMode = 0;
  ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return << sim->Log();
  ASSERT_EQ(PsgPointResult.measured, 1);
  const RMat4& mm = g.Sample.SampleMueller;
  for (int k : {1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_NEAR(mm.m[k], MuellerSimRefElement(k), 1e-6) << k;
  // The fourth column is the one of the Jones description the point
  // reports (its handedness is not measured).
  const double t = zt::kDeg;
  auto ratio = [t](double psi, double delta) { return std::polar(std::tan(psi * t), delta * t); };
  const std::complex<double> pp = ratio(PsgPointResult.psi, PsgPointResult.delta),
                             sp = ratio(PsiDeltaSet.value[0], PsiDeltaSet.value[1]),
                             ps = ratio(PsiDeltaSet.value[2], PsiDeltaSet.value[3]) * pp;
  const RMat4 jones = MuellerNormalize(JonesToMueller(
      {pp.real(), pp.imag()}, {1, 0}, {sp.real(), sp.imag()}, {ps.real(), ps.imag()}));
  for (int k : {3, 7, 11}) {
    EXPECT_EQ(g.Sample.SampleMuellerErr.m[k], -1) << k;
    EXPECT_NEAR(mm.m[k], jones.m[k], 1e-6) << k;
  }
  // Without the retarder the handedness is not seen: Psi alone is checked.
  ExpectJonesPairs(1e-4, 360);
}

// A simulator that stops answering in the sweep ends the point not
// measured (the lost link said, no value kept), never with a matrix of the
// azimuths read before.
TEST_F(MuellerPointSimTest, AKilledSimulatorEndsTheSweepNotMeasured) {
  auto sim = StartAnisotropic();
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  g.SampleType = 7;
  g.RetarderMode = 0;
  ASSERT_EQ(sim->Control("delay 0xB010 30000"), "OK");
  std::thread killer([&] {
    // The third azimuth's reading is held, then the simulator ends.
    sim->WaitForLog([](const std::string& log) {
      std::size_t n = 0;
      for (std::size_t at = log.find("> B010 "); at != std::string::npos;
           at = log.find("> B010 ", at + 1))
        ++n;
      return n >= 3;
    });
    sim->Kill();
  });
  EXPECT_EQ(g.TakeData(0), kPointNotMeasured);
  killer.join();
  EXPECT_EQ(PsgPointResult.measured, 0);
  EXPECT_EQ(PsgPointResult.psiErr, 90);
  EXPECT_LT(g.PointCount, 8);
  EXPECT_TRUE(BoxSeen("ZOLTA32 lost communication with remote hardware, ending data collection."));
}

}  // namespace
